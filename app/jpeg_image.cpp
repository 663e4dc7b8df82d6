#include "app/jpeg_image.h"

#include <QPainter>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace {

// libjpeg's own error_exit ends the process. Ours jumps back into DecodeInto,
// whose frame holds nothing that needs destroying, and reports failure.
struct JumpingErrors {
  jpeg_error_mgr base;
  std::jmp_buf back;
};

[[noreturn]] void JumpBack(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JumpingErrors*>(info->err)->back, 1);
}

// A picture in the window is no place for libjpeg's text on stderr.
void KeepQuiet(j_common_ptr) {}

// Everything the jump may leave half-changed lives outside the function
// that calls setjmp, so its state after a jump is well defined.
struct Decoder {
  jpeg_decompress_struct info;
  JumpingErrors errors;
};

// Fills `out` and tells whether the whole picture decoded without a single
// complaint from libjpeg.
bool DecodeInto(Decoder& decoder, const unsigned char* data, std::size_t size, QImage& out) {
  jpeg_decompress_struct& info = decoder.info;
  info.err = jpeg_std_error(&decoder.errors.base);
  decoder.errors.base.error_exit = JumpBack;
  decoder.errors.base.output_message = KeepQuiet;

  if (setjmp(decoder.errors.back) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  if (info.output_components != 3) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  out = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
               QImage::Format_RGB888);
  if (out.isNull()) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.scanLine(static_cast<int>(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  const bool clean = decoder.errors.base.num_warnings == 0;
  jpeg_destroy_decompress(&info);
  return clean;
}

}  // namespace

QImage DecodeJpeg(std::span<const unsigned char> bytes) {
  QImage picture;
  Decoder decoder{};
  if (bytes.empty() || !DecodeInto(decoder, bytes.data(), bytes.size(), picture)) {
    return QImage();
  }
  return picture;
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
  painter.drawImage(PictureOrigin(size(), picture.size()), picture);
}
