// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The logo compiled into Quillon is resources/logo.jpg, a baseline JPEG of
// 120 x 78 pixels with three components, showing the amber letter Q.
#include "resources/images.h"
#include "tests/resources/jpeg_markers.h"
#include "ui/jpeg_image.h"

#include <QFile>
#include <QImage>

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace {

const std::vector<unsigned char>& Logo() {
  static const std::vector<unsigned char> bytes = LogoJpeg();
  return bytes;
}

TEST(Logo, IsTheRepositorysFileCompiledIn) {
  QFile file(QStringLiteral(QUILLON_LOGO_FILE));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << QUILLON_LOGO_FILE;
  const QByteArray onDisk = file.readAll();
  ASSERT_FALSE(Logo().empty()) << "no logo among the compiled-in resources";
  EXPECT_EQ(Logo(), std::vector<unsigned char>(onDisk.begin(), onDisk.end()));
}

TEST(Logo, IsAWellFormedChainOfSegmentsFromStartToEnd) {
  const auto segments = ReadSegments(Logo());
  ASSERT_TRUE(segments.has_value());
  EXPECT_EQ(segments->front().marker, 0xD8);
  EXPECT_EQ(segments->back().marker, 0xD9);
  EXPECT_EQ(segments->back().offset + 2, Logo().size()) << "bytes after the end-of-image marker";
}

TEST(Logo, HasOneBaselineFrameAndNoProgressiveOne) {
  const auto segments = ReadSegments(Logo());
  ASSERT_TRUE(segments.has_value());
  const auto frames = ReadFrames(Logo(), *segments);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].marker, 0xC0) << "SOF0, baseline sequential";
  EXPECT_FALSE(FindSegment(*segments, 0xC2).has_value()) << "a progressive frame (SOF2)";
  EXPECT_EQ(frames[0].precision, 8);
}

TEST(Logo, Is120By78WithThreeComponents) {
  const auto segments = ReadSegments(Logo());
  ASSERT_TRUE(segments.has_value());
  const auto frames = ReadFrames(Logo(), *segments);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].width, 120);
  EXPECT_EQ(frames[0].height, 78);
  EXPECT_EQ(frames[0].components, 3);
}

TEST(Logo, HasOneScanAsABaselinePictureDoes) {
  const auto segments = ReadSegments(Logo());
  ASSERT_TRUE(segments.has_value());
  int scans = 0;
  for (const JpegSegment& s : *segments) {
    scans += s.marker == 0xDA ? 1 : 0;
  }
  EXPECT_EQ(scans, 1);
}

int Distance(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// The Q is a ring of radius 0.33 and pen width 0.095 of the picture's height
// around its centre: amber (#F4B942) all the way round, dark inside and at
// the corners. A decoder that swaps channels or shifts the picture by more
// than a few pixels misses the ring; JPEG's rounding moves a colour by far
// less than the tolerance.
TEST(Logo, DecodesToTheAmberRingOfTheQ) {
  const QImage decoded = DecodeJpeg(Logo());
  ASSERT_EQ(decoded.size(), QSize(120, 78));
  const QRgb amber = qRgb(0xF4, 0xB9, 0x42);
  const double radius = 78 * 0.33;
  for (int step = 0; step < 24; ++step) {
    const double angle = step * std::numbers::pi / 12.0;
    const int x = static_cast<int>(std::lround(60.0 + radius * std::cos(angle)));
    const int y = static_cast<int>(std::lround(39.0 + radius * std::sin(angle)));
    EXPECT_LT(Distance(decoded.pixel(x, y), amber), 60) << "ring at " << step * 15 << " degrees";
  }
  for (const QPoint dark : {QPoint(60, 30), QPoint(2, 2), QPoint(117, 2), QPoint(2, 75)}) {
    EXPECT_GT(Distance(decoded.pixel(dark), amber), 300) << "(" << dark.x() << ", " << dark.y() << ")";
  }
}

}  // namespace
