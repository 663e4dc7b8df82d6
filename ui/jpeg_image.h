// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QImage>
#include <QWidget>

#include <span>
#include <vector>

// Decodes JPEG bytes with Qt's JPEG reader into an RGB888 image; bytes the
// reader refuses give a null image, and the window then shows no picture.
// The logo is compiled into the program, and its test proves it whole.
QImage DecodeJpeg(std::span<const unsigned char> bytes);

// The image control (Image1): holds JPEG bytes, decodes them the first time
// it is drawn and keeps the result. The picture is drawn at its own size,
// centred in the control and never stretched, so a picture wider than the
// control loses a strip at its left and right. With an odd difference the
// extra column is cut at the right: a 120-pixel picture in a 105-pixel box
// shows its columns 7 to 111.
class JpegImage : public QWidget {
 public:
  explicit JpegImage(QWidget* parent = nullptr);

  // Replaces the picture; it is decoded again when next drawn.
  void SetJpeg(std::span<const unsigned char> bytes);

  // The decoded picture, decoding it now if it has not been drawn yet; null
  // when the bytes do not decode.
  QImage Decoded();
  bool HasDecoded() const { return m_decoded; }

  // Where the picture's top-left corner lands in a box of this size.
  static QPoint PictureOrigin(QSize box, QSize picture);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<unsigned char> m_jpeg;
  QImage m_picture;
  bool m_decoded = false;
};
