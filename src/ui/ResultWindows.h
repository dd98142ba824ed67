#pragma once
// The modeless result windows ("Missing Stuff", "Image Pre-Load Javascript") and the picture box
// that shows the texture outlines and height maps of a running conversion.
#include <QImage>
#include <QPlainTextEdit>
#include <QWidget>
#include <cstdint>
#include <span>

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

class PreviewBox : public QWidget {
  Q_OBJECT
 public:
  explicit PreviewBox(QWidget* parent = nullptr);
  // A blank picture whose scale units are width by height.
  void Clear(int width, int height);
  void DrawLines(std::span<const PreviewSegment> lines);
  // Rows of 0x00BBGGRR pixels, row firstRow first.
  void SetRows(int firstRow, int width, std::span<const std::uint32_t> bgr);
  const QImage& Image() const { return image_; }
  QSize ScaleSize() const { return {scaleW_, scaleH_}; }

 signals:
  void CoordinatesChanged(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QPointF ToImage(double x, double y) const;
  QImage image_;
  int scaleW_ = 1, scaleH_ = 1;
};

// Pixels per twip of a widget's screen (a twip is 1/1440 inch).
double TwipsPerPixel(const QWidget* w);

}  // namespace marovin::ui
