// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "ui/focus_ring.h"

#include "ui/outlined_text_edit.h"
#include "ui/readable_colours.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A window with the kinds of controls the main window has: a field, a list
// (whose edit field takes the focus), a button and a memo, in a group box.
class FocusRingTest : public testing::Test {
 protected:
  // The window has to be active, not just exposed, before a test sets the focus, or the focus
  // change may never arrive. A failed ASSERT here makes gtest skip the test body.
  void SetUp() override {
    window.resize(300, 200);
    auto* group = new QGroupBox(QStringLiteral("Group"), &window);
    group->setGeometry(10, 10, 280, 180);
    edit = new QLineEdit(group);
    edit->setGeometry(10, 20, 100, 21);
    combo = new QComboBox(group);
    combo->setEditable(true);
    combo->setGeometry(10, 50, 100, 21);
    button = new QPushButton(QStringLiteral("Press"), group);
    button->setGeometry(10, 80, 75, 25);
    memo = new ui::OutlinedTextEdit(group);
    memo->setGeometry(130, 20, 120, 80);
    ring = new ui::FocusRing(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  // Owns the group box, and through it the controls, so the pointers below are never deleted by
  // hand.
  QWidget window;
  QLineEdit* edit = nullptr;
  QComboBox* combo = nullptr;
  QPushButton* button = nullptr;
  ui::OutlinedTextEdit* memo = nullptr;
  ui::FocusRing* ring = nullptr;
};

TEST_F(FocusRingTest, FollowsTheFocusAndStandsJustOutsideEachControl) {
  for (QWidget* control : std::initializer_list<QWidget*>{edit, combo, button, memo}) {
    control->setFocus(Qt::TabFocusReason);
    // The focus may move a little later than the call, hence the wait. For the combo box the
    // target must be the box itself, though its inner edit field holds the focus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ring->Target() == control; }, 2000))
        << control->metaObject()->className();
    EXPECT_TRUE(ring->isVisible());
    EXPECT_EQ(ring->parentWidget(), control->parentWidget());
    const int w = ui::FocusRing::kWidth;
    // Both rectangles are in the shared parent's coordinates. The edit at (10, 20), 100 by 21,
    // needs a ring at (10 - w, 20 - w), 100 + 2w by 21 + 2w.
    EXPECT_EQ(ring->geometry(), control->geometry().adjusted(-w, -w, w, w));
    // It covers its ring only, never the control inside.
    EXPECT_FALSE(ring->mask().intersects(QRect(QPoint(w, w), control->size())));
    EXPECT_TRUE(ring->mask().contains(QPoint(0, 0)));
  }
}

TEST_F(FocusRingTest, IsDrawnInTheReadableFocusColour) {
  edit->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ring->Target() == edit; }, 2000));
  const QImage picture = window.grab().toImage();
  const QPoint corner = ring->mapTo(&window, QPoint(0, 0));
  // Widget positions are in logical pixels and the grabbed image is in device pixels, so the point
  // is scaled: at a ratio of 2, (9, 19) is read at (18, 38).
  EXPECT_EQ(picture.pixelColor(corner * picture.devicePixelRatio()).name().toStdString(),
            ui::FocusOutlineColour(ring->palette()).name().toStdString());
}

TEST_F(FocusRingTest, GoesWhenTheFocusLeavesTheWindow) {
  edit->setFocus(Qt::TabFocusReason);
  // The ring must be seen first; otherwise the wait for it to hide could succeed before the focus
  // had moved at all.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ring->isVisible(); }, 2000));
  QWidget other;
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  auto* elsewhere = new QLineEdit(&other);
  elsewhere->show();
  other.activateWindow();
  elsewhere->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ring->isVisible(); }, 2000));
  EXPECT_EQ(ring->Target(), nullptr);
}

TEST_F(FocusRingTest, TheMemosEdgeIsDrawnInTheReadableOutlineColour) {
  const QImage picture = window.grab().toImage();
  // The middle of the top edge, x = 60 on the 120 wide memo, keeps clear of the corners.
  const QPoint corner = memo->mapTo(&window, QPoint(memo->width() / 2, 0));
  EXPECT_EQ(picture.pixelColor(corner * picture.devicePixelRatio()).name().toStdString(),
            ui::FieldOutlineColour(memo->palette()).name().toStdString());
}

}  // namespace
