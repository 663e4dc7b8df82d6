// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// How the receive views are drawn: a scroll bar drawn in bands looks as the
// style's own, and the pacer lets changes through at most every 100 ms.
#include "ui/banded_scroll_bar.h"
#include "ui/paint_pacer.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QImage Drawn(QScrollBar& bar, int value) {
  bar.setRange(0, 500);
  bar.setPageStep(40);
  bar.setValue(value);
  bar.resize(16, 169);  // a receive view's height: more rows than one band
  return bar.grab().toImage();
}

// The pixels where two pictures of one size differ.
int DifferentPixels(const QImage& a, const QImage& b) {
  int different = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) different += a.pixel(x, y) != b.pixel(x, y);
  return different;
}

TEST(BandedScrollBar, LooksAsTheStylesOwnScrollBarAtEveryPosition) {
  for (int value : {0, 137, 500}) {
    QScrollBar plain(Qt::Vertical);
    ui::BandedScrollBar banded(Qt::Vertical);
    const QImage expected = Drawn(plain, value);
    const QImage drawn = Drawn(banded, value);
    ASSERT_EQ(drawn.size(), expected.size());
    EXPECT_EQ(DifferentPixels(drawn, expected), 0) << "at value " << value;
  }
}

TEST(PaintPacer, DrawsAChangeAfterAQuietSpellAtOnceAndHoldsBackTheRestBriefly) {
  QWidget view;
  ui::PaintPacer pacer({&view});

  pacer.BeforeChange();
  EXPECT_TRUE(view.updatesEnabled()) << "the first change is drawn at once";
  pacer.BeforeChange();
  EXPECT_FALSE(view.updatesEnabled()) << "a change right after it is held back";
  pacer.BeforeChange();
  EXPECT_FALSE(view.updatesEnabled());

  // Nothing more changes: what is held back is drawn all the same.
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.updatesEnabled(); }, 2000));

  // A steady stream lets a change through once the gap has passed.
  pacer.BeforeChange();
  EXPECT_FALSE(view.updatesEnabled());
  QTest::qSleep(static_cast<int>(ui::PaintPacer::kGap.count()) + 10);  // no event loop: the timer cannot help
  pacer.BeforeChange();
  EXPECT_TRUE(view.updatesEnabled());
}

TEST(PaintPacer, DrawsAChangeThatMayWaitWithTheNextChangeOrSoonAfter) {
  QWidget view;
  ui::PaintPacer pacer({&view});
  pacer.BeforeChangeThatMayWait();
  EXPECT_FALSE(view.updatesEnabled()) << "held back";
  QTest::qSleep(static_cast<int>(ui::PaintPacer::kGap.count()) + 10);
  pacer.BeforeChange();
  EXPECT_TRUE(view.updatesEnabled()) << "drawn with the next change";

  pacer.BeforeChangeThatMayWait();
  EXPECT_FALSE(view.updatesEnabled());
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.updatesEnabled(); }, 2000)) << "and drawn if none comes";
}

TEST(PaintPacer, AChangeThatMayWaitIsHeldLongerWhileAnotherIsOnItsWay) {
  QWidget view;
  ui::PaintPacer pacer({&view});
  pacer.MoreComing = [] { return true; };
  QElapsedTimer held;
  held.start();
  pacer.BeforeChangeThatMayWait();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.updatesEnabled(); }, 2000))
      << "drawn in the end all the same";
  EXPECT_GE(held.elapsed(), ui::PaintPacer::kGap.count()) << "not after the short hold";
}

TEST(PaintPacer, WhatIsHeldBackIsNotDrawnWhileTheLatestChangeMayWait) {
  // A stream: a line drawn, the next held back, then the views emptied at
  // the cap while the next chunk is on its way.
  QWidget view;
  ui::PaintPacer pacer({&view});
  pacer.MoreComing = [] { return true; };
  pacer.BeforeChange();
  pacer.BeforeChange();
  QTest::qWait(static_cast<int>(ui::PaintPacer::kGap.count()));
  QElapsedTimer emptied;
  emptied.start();
  pacer.BeforeChangeThatMayWait();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.updatesEnabled(); }, 2000));
  // The line held back is not drawn over the emptied views at its own time:
  // the empty frame waits for the next chunk.
  EXPECT_GE(emptied.elapsed(), ui::PaintPacer::kGap.count());
}

TEST(PaintPacer, AChangeAfterOneThatMayWaitIsPacedAsAnyOther) {
  QWidget view;
  ui::PaintPacer pacer({&view});
  pacer.BeforeChange();  // drawn at once
  QElapsedTimer sinceDrawn;
  sinceDrawn.start();
  pacer.BeforeChangeThatMayWait();
  pacer.BeforeChange();  // a steady stream's next chunk
  EXPECT_FALSE(view.updatesEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.updatesEnabled(); }, 2000));
  // Not at the short hold of the change that may wait, but as late as the
  // pace lets it (a busy machine only makes it later).
  EXPECT_GE(sinceDrawn.elapsed(), ui::PaintPacer::kGap.count());
}

}  // namespace
