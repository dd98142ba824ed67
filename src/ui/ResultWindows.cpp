#include "ui/ResultWindows.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace marovin::ui {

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
  int least = static_cast<int>(10 / tpp) + 1;
  text_->setGeometry(m, m, std::max(width() - inset - m, least), std::max(height() - inset - m, least));
}

PreviewBox::PreviewBox(QWidget* parent) : QWidget(parent) {
  setObjectName("PictureTexture");
  setMinimumSize(128, 128);
  setMouseTracking(true);
  Clear(256, 256);
}

void PreviewBox::Clear(int width, int height) {
  scaleW_ = std::max(width, 1);
  scaleH_ = std::max(height, 1);
  // The picture is held at most 1024 pixels a side; coordinates are scaled into it.
  double f = std::min(1.0, 1024.0 / std::max(scaleW_, scaleH_));
  image_ = QImage(std::max(1, static_cast<int>(scaleW_ * f)), std::max(1, static_cast<int>(scaleH_ * f)),
                  QImage::Format_RGB32);
  image_.fill(Qt::white);
  update();
}

QPointF PreviewBox::ToImage(double x, double y) const {
  return {x * image_.width() / scaleW_, y * image_.height() / scaleH_};
}

void PreviewBox::DrawLines(std::span<const PreviewSegment> lines) {
  QPainter p(&image_);
  p.setPen(QPen(Qt::black, 0));
  for (const PreviewSegment& l : lines) p.drawLine(ToImage(l.X1, l.Y1), ToImage(l.X2, l.Y2));
  update();
}

void PreviewBox::SetRows(int firstRow, int width, std::span<const std::uint32_t> bgr) {
  if (width <= 0) return;
  size_t rows = bgr.size() / static_cast<size_t>(width);
  for (size_t r = 0; r < rows; ++r) {
    for (int c = 0; c < width; ++c) {
      QPointF at = ToImage(c, firstRow + static_cast<double>(r));
      int x = static_cast<int>(at.x()), y = static_cast<int>(at.y());
      if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) continue;
      std::uint32_t v = bgr[r * static_cast<size_t>(width) + static_cast<size_t>(c)];
      image_.setPixel(x, y, qRgb(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF));
    }
  }
  update();
}

void PreviewBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().base());
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(rect(), image_);
  p.setPen(palette().mid().color());
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void PreviewBox::mouseMoveEvent(QMouseEvent* event) {
  double x = event->position().x() * scaleW_ / std::max(width(), 1);
  double y = event->position().y() * scaleH_ / std::max(height(), 1);
  emit CoordinatesChanged(QString("Coordinates: %1, %2").arg(static_cast<int>(x)).arg(static_cast<int>(y)));
}

}  // namespace marovin::ui
