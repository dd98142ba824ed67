/*
 * Shows a conversion's text results and its preview. ResultWindow keeps a read-only field fitted
 * inside its edges. PreviewBox holds both a picture and a list of outlines, and showPicture_ says
 * which one is seen: SetRows switches to the picture, DrawLines to the outlines, and Clear picks
 * by whether it is given a size. Painting, off-screen rendering and the mouse coordinates follow
 * that same choice.
 */
#include "ui/ResultWindows.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace marovin::ui {

// An inch has 1440 twips, so 96 dpi gives 15 twips per pixel. A missing widget or an unusable dpi
// counts as 96.
double TwipsPerPixel(const QWidget* w) {
  int dpi = w ? w->logicalDpiX() : 96;
  return 1440.0 / (dpi > 0 ? dpi : 96);
}

ResultWindow::ResultWindow(const QString& name, const QString& caption, const QString& fieldName, int marginTwips,
                           QWidget* parent)
    : QWidget(parent, Qt::Window), margin_(marginTwips) {
  setObjectName(name);
  setWindowTitle(caption);
  text_ = new QPlainTextEdit(this);
  text_->setObjectName(fieldName);
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  resize(520, 320);
}

void ResultWindow::SetText(const QString& text) {
  QString shown = text;
  text_->setPlainText(shown.replace("\r\n", "\n"));
}

void ResultWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The field keeps its place and stays inside the right and bottom edges.
  double tpp = TwipsPerPixel(this);
  int m = static_cast<int>(margin_ / tpp);
  int inset = static_cast<int>(120 / tpp);
  // At least one pixel, so a window smaller than its margins never gives the field a zero or
  // negative size. At 96 dpi the inset is 8 pixels and this is 1.
  int least = static_cast<int>(10 / tpp) + 1;
  text_->setGeometry(m, m, std::max(width() - inset - m, least), std::max(height() - inset - m, least));
}

namespace {
// Older outlines give way to newer ones, so the box shows what is being converted now.
constexpr size_t kShownLines = 4000;
}  // namespace

PreviewBox::PreviewBox(QWidget* parent) : QWidget(parent) {
  setObjectName("PictureTexture");
  setMinimumSize(128, 128);
  setMouseTracking(true);
}

void PreviewBox::Clear(int width, int height) {
  lines_.clear();
  showPicture_ = width > 0 && height > 0;
  picture_ = showPicture_ ? QImage(width, height, QImage::Format_RGB32) : QImage();
  if (showPicture_) picture_.fill(Qt::white);
  update();
}

void PreviewBox::DrawLines(std::span<const PreviewSegment> lines) {
  showPicture_ = false;
  lines_.insert(lines_.end(), lines.begin(), lines.end());
  // Erases from the front, where the oldest outlines are.
  if (lines_.size() > kShownLines) lines_.erase(lines_.begin(), lines_.end() - kShownLines);
  update();
}

void PreviewBox::SetRows(int firstRow, int width, std::span<const std::uint32_t> bgr) {
  if (width <= 0 || firstRow < 0) return;
  // Pixels that do not fill a whole row are ignored: 10 pixels at width 4 make 2 rows.
  int rows = static_cast<int>(bgr.size() / static_cast<size_t>(width));
  // Row 0 always starts a new picture, even at the same width. Rows 0 to 15 at width 256 create a
  // 256 by 256 image; 16 rows from row 256 on later stretch it to 272, keeping what was drawn.
  if (picture_.isNull() || picture_.width() != width || firstRow == 0) {
    // A new map: square until its rows show otherwise.
    picture_ = QImage(width, std::max(width, firstRow + rows), QImage::Format_RGB32);
    picture_.fill(Qt::white);
  } else if (firstRow + rows > picture_.height()) {
    QImage taller(width, firstRow + rows, QImage::Format_RGB32);
    taller.fill(Qt::white);
    QPainter(&taller).drawImage(0, 0, picture_);
    picture_ = taller;
  }
  showPicture_ = true;
  for (int r = 0; r < rows; ++r) {
    auto* line = reinterpret_cast<QRgb*>(picture_.scanLine(firstRow + r));
    for (int c = 0; c < width; ++c) {
      std::uint32_t v = bgr[static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c)];
      // The lowest byte is red, so 0x0000FF comes out as pure red.
      line[c] = qRgb(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
    }
  }
  update();
}

// Both sides are at least 1, so a single point or a straight horizontal line does not make the
// scale divide by zero.
QRectF PreviewBox::Extent() const {
  if (lines_.empty()) return {0, 0, 1, 1};
  double x0 = lines_[0].X1, x1 = x0, y0 = lines_[0].Y1, y1 = y0;
  for (const PreviewSegment& l : lines_) {
    x0 = std::min({x0, double(l.X1), double(l.X2)});
    x1 = std::max({x1, double(l.X1), double(l.X2)});
    y0 = std::min({y0, double(l.Y1), double(l.Y2)});
    y1 = std::max({y1, double(l.Y1), double(l.Y2)});
  }
  return {x0, y0, std::max(x1 - x0, 1.0), std::max(y1 - y0, 1.0)};
}

void PreviewBox::Draw(QPainter& p, QSize size) const {
  p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  if (showPicture_ && !picture_.isNull()) {
    p.drawImage(QRect(QPoint(0, 0), size), picture_);
  } else if (!lines_.empty()) {
    QRectF e = Extent();
    // One scale for both directions keeps the outlines' proportions, with 2 pixels free at the
    // edges. An extent of 100 by 50 in a 204 by 204 box gives min(2, 4) = 2. A picture, in
    // contrast, is stretched to fill the box.
    double f = std::min((size.width() - 4) / e.width(), (size.height() - 4) / e.height());
    p.setPen(QPen(Qt::black, 0));
    auto at = [&](double x, double y) { return QPointF(2 + (x - e.x()) * f, 2 + (y - e.y()) * f); };
    for (const PreviewSegment& l : lines_) p.drawLine(at(l.X1, l.Y1), at(l.X2, l.Y2));
  }
  p.setPen(Qt::gray);
  p.drawRect(QRect(QPoint(0, 0), size).adjusted(0, 0, -1, -1));
}

QImage PreviewBox::Render(QSize size) const {
  QImage image(size, QImage::Format_RGB32);
  QPainter p(&image);
  Draw(p, size);
  return image;
}

void PreviewBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Draw(p, size());
}

// Reverses the mapping in Draw, so the scale and the 2 pixel offset must change in both places.
// With x starting at 0 and a scale of 2, the mouse at 102 reports 50. With nothing shown, the
// position in the widget is reported.
void PreviewBox::mouseMoveEvent(QMouseEvent* event) {
  double x = event->position().x(), y = event->position().y();
  if (showPicture_ && !picture_.isNull()) {
    x = x * picture_.width() / std::max(width(), 1);
    y = y * picture_.height() / std::max(height(), 1);
  } else if (!lines_.empty()) {
    QRectF e = Extent();
    double f = std::min((width() - 4) / e.width(), (height() - 4) / e.height());
    x = e.x() + (x - 2) / f;
    y = e.y() + (y - 2) / f;
  }
  emit CoordinatesChanged(QString("Coordinates: %1, %2").arg(static_cast<int>(x)).arg(static_cast<int>(y)));
}

}  // namespace marovin::ui
