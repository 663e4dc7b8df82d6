// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "ui/window_size.h"

#include <cmath>
#include <gtest/gtest.h>
#include <ostream>

namespace {

constexpr QSize kForm(670, 553);

// What one dimension becomes on the way through Qt and a window manager, as
// seen under openbox: Qt asks for the logical size times the ratio, rounded,
// and announces a resize step of one logical pixel rounded to device pixels
// from a base of minus one step; the window manager keeps a whole number of
// steps, rounding down (1005 at 1.5 became 1004, 1675 at 2.5 became 1674);
// Qt reads the device size back as logical pixels, rounded.
struct Outcome {
  int device;
  int logical;
};
Outcome ThroughTheWindowManager(int asked, qreal ratio) {
  const long step = std::max(1L, std::lround(ratio));
  const int device = static_cast<int>(std::lround(asked * ratio) / step * step);
  return {device, static_cast<int>(std::lround(device / ratio))};
}

struct Scale {
  qreal ratio;
};
std::ostream& operator<<(std::ostream& out, const Scale& scale) { return out << scale.ratio; }

class EveryCommonScale : public testing::TestWithParam<Scale> {};

TEST_P(EveryCommonScale, TheClientAreaHoldsTheFormAfterTheWindowManagerRoundsItDown) {
  const qreal ratio = GetParam().ratio;
  const QSize asked = ui::ClientAreaFor(kForm, ratio);
  for (const auto& [askedLength, formLength] :
       {std::pair{asked.width(), kForm.width()}, std::pair{asked.height(), kForm.height()}}) {
    const Outcome got = ThroughTheWindowManager(askedLength, ratio);
    EXPECT_GE(got.device, static_cast<int>(std::ceil(formLength * ratio))) << "asked " << askedLength;
    EXPECT_GE(got.logical, formLength) << "asked " << askedLength;
  }
}

TEST_P(EveryCommonScale, OnlyAFractionalScaleAsksForMoreThanTheForm) {
  const qreal ratio = GetParam().ratio;
  const bool whole = ratio == std::round(ratio);
  EXPECT_EQ(ui::ClientAreaFor(kForm, ratio), whole ? kForm : kForm + QSize(1, 1));
}

INSTANTIATE_TEST_SUITE_P(WindowSize, EveryCommonScale,
                         testing::Values(Scale{1.0}, Scale{1.25}, Scale{1.5}, Scale{1.75}, Scale{2.0},
                                         Scale{2.5}, Scale{3.0}),
                         [](const testing::TestParamInfo<Scale>& scale) {
                           return "Percent" + std::to_string(static_cast<int>(scale.param.ratio * 100));
                         });

TEST(WindowSize, WithoutTheRoomTheFormWouldLoseAColumnAtOneAndAHalf) {
  // The fault this guards against: asked exactly, the form lost a device
  // column and Qt saw a client area one logical pixel too narrow.
  const Outcome got = ThroughTheWindowManager(kForm.width(), 1.5);
  EXPECT_EQ(got.device, 1004);
  EXPECT_EQ(got.logical, 669);
}

// The name says where the window opens and what its client area is then.
struct Opening {
  const char* name;
  QSize frame;  // empty: the platform does not tell it yet
  QSize available;
  QSize client;
};
std::ostream& operator<<(std::ostream& out, const Opening& opening) { return out << opening.name; }

class OpeningClientArea : public testing::TestWithParam<Opening> {};

TEST_P(OpeningClientArea, FollowsTheOuterSizeButNeverCutsTheFormWhereTheScreenHasRoom) {
  constexpr QSize kOuter(686, 591);
  const Opening& opening = GetParam();
  EXPECT_EQ(ui::OpeningClientArea(kOuter, opening.frame, kForm, opening.available), opening.client);
}

INSTANTIATE_TEST_SUITE_P(
    WindowSize, OpeningClientArea,
    testing::Values(
        Opening{"FrameNotKnownYetGivesTheFormsSize", QSize(0, 0), QSize(1280, 1000), kForm},
        Opening{"FrameOf8And30And8LeavesTheFormsSize", QSize(16, 38), QSize(1280, 1000), kForm},
        Opening{"ThinFrameGivesTheOuterSizeWithMoreRoom", QSize(2, 25), QSize(1280, 1000), QSize(684, 566)},
        Opening{"TitleBarWithoutSideBordersGivesTheOuterSize", QSize(0, 30), QSize(1280, 1000),
                QSize(686, 561)},
        Opening{"ThickFrameNeverGivesLessThanTheForm", QSize(20, 60), QSize(1280, 1000), kForm},
        Opening{"SmallScreenGivesTheScreenLessTheFrame", QSize(2, 25), QSize(640, 480), QSize(638, 455)},
        Opening{"SmallScreenWithTheFrameNotKnownGivesTheScreen", QSize(0, 0), QSize(640, 480),
                QSize(640, 480)},
        Opening{"NoScreenToMeasureGivesTheFormsSize", QSize(0, 0), QSize(), kForm}),
    [](const testing::TestParamInfo<Opening>& opening) { return std::string(opening.param.name); });

}  // namespace
