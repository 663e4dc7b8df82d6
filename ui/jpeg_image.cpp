// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "ui/jpeg_image.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>

QImage DecodeJpeg(std::span<const unsigned char> bytes) {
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
