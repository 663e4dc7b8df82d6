// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The text cursor stops blinking once the user has left the keyboard and the
// mouse alone, and blinks again at the next key: in a single-line field and in
// a multi-line one.
#include "ui/cursor_blink.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Counts how often a widget is drawn.
class Paints : public QObject {
 public:
  explicit Paints(QWidget* widget) { widget->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

// How often the field is drawn in `span` with nothing else happening: a
// blinking cursor draws it every half flash. A multi-line field draws its
// text in its viewport.
int PaintsOver(QWidget* field, std::chrono::milliseconds span) {
  auto* area = qobject_cast<QAbstractScrollArea*>(field);
  Paints paints(area ? area->viewport() : field);
  QTest::qWait(static_cast<int>(span.count()));
  return paints.count;
}

template <class Field>
class CursorBlinkLimit : public ::testing::Test {};

using Fields = ::testing::Types<QLineEdit, QPlainTextEdit>;
TYPED_TEST_SUITE(CursorBlinkLimit, Fields);

TYPED_TEST(CursorBlinkLimit, StopsTheBlinkingAfterAQuietSpellAndAKeyBringsItBack) {
  const int flashTime = QApplication::cursorFlashTime();
  ASSERT_GT(flashTime, 0);
  TypeParam field;
  field.show();
  field.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
  field.setFocus();
  EXPECT_GE(PaintsOver(&field, std::chrono::milliseconds(flashTime)), 1) << "the cursor blinks";
  {
    ui::CursorBlinkLimit limit(300ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !limit.Blinking(); }, 2000));
    QTest::qWait(100);
    EXPECT_EQ(PaintsOver(&field, std::chrono::milliseconds(2 * flashTime)), 0)
        << "a steady cursor draws nothing";
    EXPECT_TRUE(field.hasFocus()) << "the focus stays where it was";

    QTest::keyClick(&field, Qt::Key_A);
    EXPECT_TRUE(limit.Blinking());
    EXPECT_EQ(QApplication::cursorFlashTime(), flashTime);
    EXPECT_GE(PaintsOver(&field, std::chrono::milliseconds(flashTime)), 1) << "it blinks again";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !limit.Blinking(); }, 2000));
  }
  EXPECT_EQ(QApplication::cursorFlashTime(), flashTime) << "the limit gone, the flash time is as it was";
}

}  // namespace
