// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "ui/text_view.h"

#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A receive-sized view, shown so that it lays out at its real width.
class TextView : public ::testing::Test {
 protected:
  void SetUp() override {
    memo.setGeometry(0, 0, 313, 153);
    memo.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    memo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(12);
    memo.setFont(font);
    memo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
  }
  QPlainTextEdit memo;
};

TEST_F(TextView, AppendPutsEachLineOnItsOwnRowFollowedByABreak) {
  ui::AppendLine(&memo, "one");
  ui::AppendLine(&memo, "two");
  EXPECT_EQ(memo.toPlainText(), "one\ntwo\n");
  EXPECT_EQ(ui::LineCount(&memo), 2);
}

TEST_F(TextView, AppendAfterTextTypedWithoutABreakPutsTheBreakBefore) {
  memo.setPlainText("typed");
  ui::AppendLine(&memo, "line");
  EXPECT_EQ(memo.toPlainText(), "typed\nline");
  EXPECT_EQ(ui::LineCount(&memo), 2);
  ui::AppendLine(&memo, "next");
  EXPECT_EQ(memo.toPlainText(), "typed\nline\nnext");
}

TEST_F(TextView, AnEmptyLineIsARowAndAnEmptyViewHasNone) {
  EXPECT_EQ(ui::LineCount(&memo), 0);
  ui::AppendLine(&memo, "");
  EXPECT_EQ(memo.toPlainText(), "\n");
  EXPECT_EQ(ui::LineCount(&memo), 1);
  ui::AppendLine(&memo, "A\n");  // a chunk ending in a line break: a row and an empty row
  EXPECT_EQ(ui::LineCount(&memo), 3);
}

TEST_F(TextView, WrappedRowsCount) {
  const QString hex = QString("41 ").repeated(200);  // far wider than the view
  ui::AppendLine(&memo, hex);
  const int rows = ui::LineCount(&memo);
  EXPECT_GT(rows, 5);
  // A row holds a whole number of "41 " groups; no group is split.
  const int perRow = memo.viewport()->width() / QFontMetrics(memo.font()).horizontalAdvance("41 ");
  EXPECT_LE(rows, 200 / std::max(1, perRow - 1) + 1);
}

TEST_F(TextView, TheCheapBoundNeverExceedsTheRowsALineReallyTakes) {
  for (int bytes : {0, 1, 10, 33, 100, 250, 1000, 3000}) {
    memo.clear();
    const QString hex = QString("0D ").repeated(bytes);
    const int bound = ui::RowsAtLeast(&memo, hex);
    ui::AppendLine(&memo, hex);
    EXPECT_LE(bound, ui::LineCount(&memo)) << bytes << " bytes";
    EXPECT_GE(bound, 1);
  }
}

}  // namespace
