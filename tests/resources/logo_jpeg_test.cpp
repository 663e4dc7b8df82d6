// The logo compiled into Quillon is a baseline JPEG of 120 x 78 pixels with
// three components, and it is the picture our motif draws.
#include "resources/logo_jpeg.h"

#include "app/jpeg_image.h"
#include "resources/motif.h"
#include "tests/resources/jpeg_markers.h"

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <gtest/gtest.h>
#include <span>

namespace {

std::span<const unsigned char> Logo() { return {kLogoJpeg, kLogoJpegSize}; }

TEST(LogoJpeg, IsAWellFormedChainOfSegmentsFromStartToEnd) {
  const auto segments = ReadSegments(Logo());
  ASSERT_TRUE(segments.has_value());
  EXPECT_EQ(segments->front().marker, 0xD8);
  EXPECT_EQ(segments->back().marker, 0xD9);
  EXPECT_EQ(segments->back().offset + 2, kLogoJpegSize) << "bytes after the end-of-image marker";
}

TEST(LogoJpeg, HasOneBaselineFrameAndNoProgressiveOne) {
  const auto segments = ReadSegments(Logo());
  ASSERT_TRUE(segments.has_value());
  const auto frames = ReadFrames(Logo(), *segments);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].marker, 0xC0) << "SOF0, baseline sequential";
  EXPECT_FALSE(FindSegment(*segments, 0xC2).has_value()) << "a progressive frame (SOF2)";
  EXPECT_EQ(frames[0].precision, 8);
}

TEST(LogoJpeg, Is120By78WithThreeComponents) {
  const auto segments = ReadSegments(Logo());
  ASSERT_TRUE(segments.has_value());
  const auto frames = ReadFrames(Logo(), *segments);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].width, 120);
  EXPECT_EQ(frames[0].height, 78);
  EXPECT_EQ(frames[0].components, 3);
}

TEST(LogoJpeg, HasOneScanAsABaselinePictureDoes) {
  const auto segments = ReadSegments(Logo());
  ASSERT_TRUE(segments.has_value());
  int scans = 0;
  for (const JpegSegment& s : *segments) {
    scans += s.marker == 0xDA ? 1 : 0;
  }
  EXPECT_EQ(scans, 1);
}

// JPEG at quality 90 with halved chroma resolution moves colours at the sharp
// amber and cyan edges (a mean of about 5 per channel here); a picture with
// swapped channels, shifted rows or another drawing is far outside this.
TEST(LogoJpeg, DecodesToWhatTheMotifDraws) {
  const QImage decoded = DecodeJpeg(Logo());
  ASSERT_EQ(decoded.size(), QSize(120, 78));

  QImage drawn(120, 78, QImage::Format_RGB888);
  drawn.fill(Qt::black);
  QPainter painter(&drawn);
  PaintQuillonMotif(painter, QRectF(0, 0, 120, 78), MotifShape::Banner);
  painter.end();

  long long total = 0;
  int far = 0;
  for (int y = 0; y < 78; ++y) {
    for (int x = 0; x < 120; ++x) {
      const QRgb a = decoded.pixel(x, y);
      const QRgb b = drawn.pixel(x, y);
      const int diff =
          std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
      total += diff;
      far += diff > 90 ? 1 : 0;
    }
  }
  const double mean = static_cast<double>(total) / (120.0 * 78.0 * 3.0);
  EXPECT_LT(mean, 8.0);
  EXPECT_LT(far, 120 * 78 / 50) << "more than 2% of pixels far from the drawing; mean " << mean;
}

}  // namespace
