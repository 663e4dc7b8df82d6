// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The image control decodes its JPEG on first draw, shows it at its own size
// centred in its box, and shows nothing for bytes that do not decode.
#include "ui/jpeg_image.h"

#include "resources/images.h"

#include <QImage>
#include <QRegion>

#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace {

// A colour the picture does not contain, so untouched pixels are seen.
constexpr QRgb kUntouched = qRgb(255, 0, 255);

std::vector<unsigned char> LogoBytes() { return LogoJpeg(); }

// Draws the widget as the window would, without a background, onto a box
// that starts out in the untouched colour.
QImage Render(JpegImage& image, QSize box) {
  image.resize(box);
  QImage target(box, QImage::Format_RGB32);
  target.fill(kUntouched);
  image.render(&target, QPoint(), QRegion(), QWidget::RenderFlags());
  return target;
}

int CountTouched(const QImage& target) {
  int touched = 0;
  for (int y = 0; y < target.height(); ++y) {
    for (int x = 0; x < target.width(); ++x) {
      touched += target.pixel(x, y) != kUntouched ? 1 : 0;
    }
  }
  return touched;
}

TEST(JpegImage, DecodesTheLogoTo120By78Rgb) {
  JpegImage image;
  image.SetJpeg(LogoBytes());
  const QImage decoded = image.Decoded();
  EXPECT_EQ(decoded.size(), QSize(120, 78));
  EXPECT_EQ(decoded.format(), QImage::Format_RGB888);
}

TEST(JpegImage, DecodesOnlyWhenFirstDrawn) {
  JpegImage image;
  image.SetJpeg(LogoBytes());
  EXPECT_FALSE(image.HasDecoded());
  Render(image, QSize(105, 78));
  EXPECT_TRUE(image.HasDecoded());
}

TEST(JpegImage, NewBytesAreDecodedAgain) {
  JpegImage image;
  image.SetJpeg(std::vector<unsigned char>{0x00, 0x01});
  EXPECT_TRUE(image.Decoded().isNull());
  image.SetJpeg(LogoBytes());
  EXPECT_FALSE(image.HasDecoded());
  EXPECT_EQ(image.Decoded().size(), QSize(120, 78));
}

// The placement checks below compare column by column; they only mean
// something if a picture shifted by one column would look different.
TEST(JpegImage, LogoHasDetailThatRevealsAOnePixelShift) {
  const QImage decoded = DecodeJpeg(LogoBytes());
  ASSERT_FALSE(decoded.isNull());
  int differing = 0;
  for (int y = 0; y < 78; ++y) {
    for (int x = 7; x <= 111; ++x) {
      differing += decoded.pixel(x, y) != decoded.pixel(x + 1, y) ? 1 : 0;
    }
  }
  EXPECT_GT(differing, 105 * 78 / 4);
}

struct Placement {
  const char* name;
  QSize box;
  QPoint origin;  // where the picture's top-left pixel lands in the box
};

void PrintTo(const Placement& p, std::ostream* out) { *out << p.name; }

class JpegImagePlacement : public testing::TestWithParam<Placement> {};

// Every pixel of the box shows the picture's pixel at (box pixel - origin),
// one for one, or is left untouched where the picture does not reach.
TEST_P(JpegImagePlacement, ShowsThePictureUnstretchedAtItsOrigin) {
  const Placement& p = GetParam();
  JpegImage image;
  image.SetJpeg(LogoBytes());
  const QImage shown = Render(image, p.box);
  const QImage picture = image.Decoded();
  ASSERT_EQ(picture.size(), QSize(120, 78));

  int wrong = 0;
  for (int y = 0; y < p.box.height(); ++y) {
    for (int x = 0; x < p.box.width(); ++x) {
      const QPoint source = QPoint(x, y) - p.origin;
      const QRgb expected = picture.rect().contains(source) ? picture.pixel(source) : kUntouched;
      if (shown.pixel(x, y) != expected) {
        ++wrong;
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels that differ from the picture placed at (" << p.origin.x() << ", "
                      << p.origin.y() << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, JpegImagePlacement,
    testing::Values(
        // The window's Image1: columns 7 to 111 of the picture are shown.
        Placement{"WindowBoxCutsSevenColumnsLeftAndEightRight", QSize(105, 78), QPoint(-7, 0)},
        Placement{"BoxOfThePicturesOwnSizeShowsItAll", QSize(120, 78), QPoint(0, 0)},
        Placement{"LargerBoxCentresWithMarginsAllRound", QSize(130, 90), QPoint(5, 6)},
        Placement{"OddSurplusLeavesTheExtraPixelRightAndBelow", QSize(123, 81), QPoint(1, 1)},
        Placement{"NarrowerAndShorterBoxCutsAllSides", QSize(100, 70), QPoint(-10, -4)}),
    [](const testing::TestParamInfo<Placement>& param) { return std::string(param.param.name); });

// The picture is wider than the window's box and as tall: no strip of the
// box is left undrawn.
TEST(JpegImage, TheLogoTouchesEveryPixelOfTheWindowBox) {
  JpegImage image;
  image.SetJpeg(LogoBytes());
  EXPECT_EQ(CountTouched(Render(image, QSize(105, 78))), 105 * 78);
}

}  // namespace
