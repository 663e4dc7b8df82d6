// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "ui/readable_colours.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

// Palettes a user meets: Qt's own light one, GNOME's dark one as Qt's GTK
// theme gives it, and two high-contrast ones (black on white, and white and
// yellow on black).
struct Scheme {
  // Becomes part of the gtest test name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // The schemes below fill these by position, and two swapped colours would still compile.
  QColor window, windowText, base, text, highlight, highlightedText, dark;
};
// gtest uses this to print the parameter when a test fails; without it the message would show raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Scheme& scheme) { return out << scheme.name; }

// setColor without a group sets the role for the active, inactive and disabled groups alike, so
// both groups checked below start from the same colours.
QPalette PaletteOf(const Scheme& scheme) {
  QPalette palette;
  palette.setColor(QPalette::Window, scheme.window);
  palette.setColor(QPalette::WindowText, scheme.windowText);
  palette.setColor(QPalette::Base, scheme.base);
  palette.setColor(QPalette::Text, scheme.text);
  palette.setColor(QPalette::Highlight, scheme.highlight);
  palette.setColor(QPalette::HighlightedText, scheme.highlightedText);
  palette.setColor(QPalette::Dark, scheme.dark);
  return palette;
}

class EveryPalette : public testing::TestWithParam<Scheme> {};

TEST_P(EveryPalette, TheOutlinesStandOutFromTheWindowAndFromAGroupsFace) {
  const QPalette palette = PaletteOf(GetParam());
  for (const QColor& outline : {ui::FocusOutlineColour(palette), ui::FieldOutlineColour(palette)}) {
    EXPECT_GE(ui::ContrastRatio(outline, palette.color(QPalette::Window)), ui::kReadableContrast)
        << outline.name().toStdString();
    EXPECT_GE(ui::ContrastRatio(outline, ui::GroupFace(palette)), ui::kReadableContrast)
        << outline.name().toStdString();
  }
}

// Highlight is absent from the unchanged roles because it is the one allowed to move: the selected
// text keeps its colour and the background behind it gives way. In QtLight, white on 0x308cc6
// starts at only about 3.7:1.
TEST_P(EveryPalette, SelectedTextReadsAtSevenToOneAndTheRestIsTheSystems) {
  const QPalette system = PaletteOf(GetParam());
  const QPalette readable = ui::ReadablePalette(system);
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    EXPECT_GE(ui::ContrastRatio(readable.color(group, QPalette::Highlight),
                                readable.color(group, QPalette::HighlightedText)),
              7.0);
  }
  for (const QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Base,
                                         QPalette::Text, QPalette::HighlightedText, QPalette::Dark})
    EXPECT_EQ(readable.color(role), system.color(role)) << role;
}

INSTANTIATE_TEST_SUITE_P(
    ReadableColours, EveryPalette,
    testing::Values(Scheme{"QtLight", QColor(0xefefef), QColor(Qt::black), QColor(Qt::white),
                           QColor(Qt::black), QColor(0x308cc6), QColor(Qt::white), QColor(0x9f9f9f)},
                    Scheme{"AdwaitaDark", QColor(0x353535), QColor(0xeeeeec), QColor(0x2d2d2d),
                           QColor(0xeeeeec), QColor(0x308cc6), QColor(Qt::white), QColor(0x232323)},
                    Scheme{"HighContrastBlackOnWhite", QColor(Qt::white), QColor(Qt::black),
                           QColor(Qt::white), QColor(Qt::black), QColor(Qt::black), QColor(Qt::white),
                           QColor(Qt::black)},
                    Scheme{"HighContrastYellowOnBlack", QColor(Qt::black), QColor(Qt::white),
                           QColor(Qt::black), QColor(Qt::yellow), QColor(Qt::yellow), QColor(Qt::black),
                           QColor(Qt::white)}),
    [](const testing::TestParamInfo<Scheme>& scheme) { return std::string(scheme.param.name); });

TEST(ReadableColours, ContrastRatiosAreWcags) {
  EXPECT_DOUBLE_EQ(ui::ContrastRatio(Qt::black, Qt::white), 21.0);
  EXPECT_DOUBLE_EQ(ui::ContrastRatio(QColor(0x777777), QColor(0x777777)), 1.0);
  // The grey that WCAG's own examples give as just passing on white.
  EXPECT_NEAR(ui::ContrastRatio(QColor(0x767676), Qt::white), 4.54, 0.01);
  EXPECT_DOUBLE_EQ(ui::ContrastRatio(QColor(0x308cc6), Qt::white),
                   ui::ContrastRatio(Qt::white, QColor(0x308cc6)));
}

// 0x202020 has about 16:1 on white, so it must come back exactly as it was.
TEST(ReadableColours, AColourThatAlreadyReadsIsKept) {
  EXPECT_EQ(ui::ReadableOn(QColor(0x202020), {QColor(Qt::white)}), QColor(0x202020));
}

TEST(ReadableColours, AColourMovesOnlyAsFarAsItMustAndKeepsItsHue) {
  // Starts at about 3.2:1 on the light grey used below.
  const QColor blue(0x308cc6);
  const QColor moved = ui::ReadableOn(blue, {QColor(0xefefef)});
  const double reached = ui::ContrastRatio(moved, QColor(0xefefef));
  EXPECT_GE(reached, ui::kReadableContrast);
  // The lower bound alone would accept a jump to black, which has about 18:1 on this grey; this
  // one holds the move to what is needed.
  EXPECT_LT(reached, ui::kReadableContrast + 0.5) << "moved further than it had to";
  // Hue is a fraction of a full turn, so 0.02 allows about 7 degrees, leaving room for rounding in
  // the colour channels.
  EXPECT_NEAR(moved.hslHueF(), blue.hslHueF(), 0.02);
}

TEST(ReadableColours, OnAMidGreyTheNearestOfBlackAndWhiteIsTheBestThereIs) {
  // No colour reaches 7:1 on a middle grey; the better extreme is given.
  const QColor grey(0x777777);
  // Against 0x777777 black gives about 4.69:1 and white about 4.48:1, so 7.0 is out of reach both
  // ways and black is the better of the two. The next check would accept either extreme; the one
  // after it demands the higher ratio.
  const QColor got = ui::ReadableOn(QColor(0x808080), {grey}, 7.0);
  EXPECT_TRUE(got == QColor(Qt::black) || got == QColor(Qt::white)) << got.name().toStdString();
  EXPECT_DOUBLE_EQ(ui::ContrastRatio(got, grey),
                   std::max(ui::ContrastRatio(Qt::black, grey), ui::ContrastRatio(Qt::white, grey)));
}

}  // namespace
