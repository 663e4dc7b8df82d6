#include "app/jpeg_image.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>

namespace {

constexpr int kStartOfImage = 0xD8;
constexpr int kEndOfImage = 0xD9;
constexpr int kStartOfScan = 0xDA;

// Markers that stand alone, with no length and no body: TEM and RST0 to RST7.
bool StandsAlone(int marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// Qt's reader decodes a file that ends early, or whose coded data stops at a
// stray end-of-image marker, and fills what is missing with grey; it only
// logs a warning. So the bytes must first be one whole JPEG file: the
// start-of-image marker, marker segments, each scan followed by its coded
// data, and the end-of-image marker as the last two bytes.
bool IsWholeJpeg(std::span<const unsigned char> bytes) {
  const auto at = [&](std::size_t i) -> int { return i < bytes.size() ? bytes[i] : -1; };
  if (at(0) != 0xFF || at(1) != kStartOfImage) {
    return false;
  }
  std::size_t i = 2;
  while (at(i) == 0xFF) {
    while (at(i) == 0xFF) {
      ++i;  // fill bytes before a marker
    }
    const int marker = at(i++);
    if (marker == kEndOfImage) {
      return i == bytes.size();
    }
    if (marker < 0 || at(i + 1) < 0) {
      return false;
    }
    if (StandsAlone(marker)) {
      continue;
    }
    const std::size_t length = static_cast<std::size_t>(at(i) << 8 | at(i + 1));
    if (length < 2 || i + length > bytes.size()) {
      return false;
    }
    i += length;
    if (marker == kStartOfScan) {
      // Coded data runs to the next marker that is neither a stuffed zero
      // nor a restart marker.
      while (i + 1 < bytes.size() && !(at(i) == 0xFF && at(i + 1) != 0x00 && !StandsAlone(at(i + 1)))) {
        ++i;
      }
    }
  }
  return false;
}

}  // namespace

QImage DecodeJpeg(std::span<const unsigned char> bytes) {
  if (!IsWholeJpeg(bytes)) {
    return QImage();
  }
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "jpeg");
  reader.setAutoDetectImageFormat(false);  // a JPEG or nothing
  QImage picture;
  if (!reader.read(&picture)) {
    return QImage();
  }
  return picture.convertToFormat(QImage::Format_RGB888);
}

JpegImage::JpegImage(QWidget* parent) : QWidget(parent) {}

void JpegImage::SetJpeg(std::span<const unsigned char> bytes) {
  m_jpeg.assign(bytes.begin(), bytes.end());
  m_picture = QImage();
  m_decoded = false;
  update();
}

QImage JpegImage::Decoded() {
  if (!m_decoded) {
    m_picture = DecodeJpeg(m_jpeg);
    m_decoded = true;
  }
  return m_picture;
}

QPoint JpegImage::PictureOrigin(QSize box, QSize picture) {
  // Integer division rounds towards zero: with an odd surplus the picture
  // sits half a pixel left, and the extra column is cut at the right.
  return {(box.width() - picture.width()) / 2, (box.height() - picture.height()) / 2};
}

void JpegImage::paintEvent(QPaintEvent*) {
  const QImage picture = Decoded();
  if (picture.isNull()) {
    return;
  }
  QPainter painter(this);
  // At a scale factor the picture is drawn at the device pixel ratio, each
  // of its pixels spread over that many device pixels: filtered, so that at
  // 1.5 every pixel is as wide as the next and none is doubled.
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(PictureOrigin(size(), picture.size()), picture);
}
