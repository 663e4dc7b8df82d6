// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The application icon comes in the sizes a desktop asks for, each a rounded
// tile: opaque in the middle, (nearly) see-through at the corners.
#include "resources/images.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

class AppIconSize : public testing::TestWithParam<int> {};

TEST_P(AppIconSize, IsDrawnAtThisSize) {
  const int side = GetParam();
  const QIcon icon = AppIcon();
  ASSERT_TRUE(icon.availableSizes().contains(QSize(side, side)));
  const QImage image = icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(image.size(), QSize(side, side));
  // Antialiasing leaves a trace of the rounded edge in a 16-pixel corner.
  EXPECT_LT(qAlpha(image.pixel(0, 0)), 32) << "top-left corner";
  EXPECT_LT(qAlpha(image.pixel(side - 1, side - 1)), 32) << "bottom-right corner";
  EXPECT_EQ(qAlpha(image.pixel(side / 2, side / 2)), 255) << "middle";
}

INSTANTIATE_TEST_SUITE_P(Sides, AppIconSize, testing::Values(16, 22, 24, 32, 48, 64, 128, 256));

TEST(AppIcon, HasExactlyTheEightSizes) {
  const QList<QSize> sizes = AppIcon().availableSizes();
  EXPECT_EQ(sizes, (QList<QSize>{
                       {16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));
}

TEST(WindowIcon, IsTheApplicationIconUpToSixtyFourPixels) {
  const QIcon app = AppIcon();
  const QIcon window = WindowIcon();
  EXPECT_EQ(window.availableSizes(),
            (QList<QSize>{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}));
  for (const QSize& size : window.availableSizes())
    EXPECT_EQ(window.pixmap(size).toImage(), app.pixmap(size).toImage()) << size.width();
}

}  // namespace
