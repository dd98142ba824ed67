#pragma once
// The modeless result windows ("Missing Stuff", "Image Pre-Load Javascript") and the picture box
// that shows the texture outlines and height maps of a running conversion.
#include <QImage>
#include <QPlainTextEdit>
#include <QWidget>
#include <cstdint>
#include <span>
#include <vector>

namespace marovin::ui {

class ResultWindow : public QWidget {
  Q_OBJECT
 public:
  // margin: the text field's distance from the left and top edges, in twips.
  ResultWindow(const QString& name, const QString& caption, const QString& fieldName, int marginTwips,
               QWidget* parent);
  void SetText(const QString& text);
  QString Text() const { return text_->toPlainText(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPlainTextEdit* text_;
  int margin_;
};

struct PreviewSegment {
  std::int16_t X1, Y1, X2, Y2;
};

// Shows the latest texture outlines, fitted to their extent, or the height-map picture as its
// rows arrive.
class PreviewBox : public QWidget {
  Q_OBJECT
 public:
  explicit PreviewBox(QWidget* parent = nullptr);
  // Starts afresh; a picture of width by height pixels follows when both are positive.
  void Clear(int width = 0, int height = 0);
  void DrawLines(std::span<const PreviewSegment> lines);
  // Rows of 0x00BBGGRR pixels, row firstRow first.
  void SetRows(int firstRow, int width, std::span<const std::uint32_t> bgr);
  // What the box shows, drawn at the given size.
  QImage Render(QSize size) const;
  size_t LineCount() const { return lines_.size(); }

 signals:
  void CoordinatesChanged(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void Draw(QPainter& p, QSize size) const;
  QRectF Extent() const;
  std::vector<PreviewSegment> lines_;  // the most recent outlines
  QImage picture_;
  bool showPicture_ = false;
};

// Pixels per twip of a widget's screen (a twip is 1/1440 inch).
double TwipsPerPixel(const QWidget* w);

}  // namespace marovin::ui
