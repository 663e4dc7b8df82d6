// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "port/af_com_port.h"
#include "receive/data_thread.h"
#include "tests/support/controls_table.h"
#include "tests/support/window_fixture.h"
#include "ui/jpeg_image.h"
#include "ui/timer.h"

#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <system_error>

namespace {

using MainWindow = WindowTest;

// The name assistive technology reads for a control (a list's name on Linux
// is the value it shows; its label comes beside it).
QString AccessibleName(QWidget* control) {
  // The query can return null. The empty name given then fails the caller's check on that control
  // instead of crashing the whole test program.
  QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(control);
  return readable ? readable->text(QAccessible::Name) : QString();
}

TEST_F(MainWindow, EveryControlSitsWhereTheLayoutPutsItWithANameAScreenReaderCanRead) {
  // With an empty table the loop below would never run and the test would pass without having
  // looked at a single control.
  ASSERT_FALSE(ControlsTable().empty());
  for (const ControlRow& row : ControlsTable()) {
    const std::string name = row.name.toStdString();
    auto* control = window->findChild<QWidget*>(row.name);
    // ASSERT rather than EXPECT, because the lines that follow dereference the control. A missing
    // control therefore ends the test at that row, while a wrong parent, place or name is reported
    // and the loop goes on.
    ASSERT_NE(control, nullptr) << name;
    EXPECT_EQ(control->parentWidget()->objectName(), row.parent) << name;
    EXPECT_EQ(control->geometry(), row.place) << name;
    EXPECT_FALSE(AccessibleName(control).trimmed().isEmpty()) << name;
  }
  // The loop only asks that a name is there. These two fix the exact wording, one for a memo and
  // one for a single-line field.
  EXPECT_EQ(AccessibleName(window->Memo2), "Receive Hex");
  EXPECT_EQ(AccessibleName(window->Edit1), "Port No.");
}

TEST_F(MainWindow, StartsWithTheValuesOfAFreshRun) {
  EXPECT_EQ(window->windowTitle(), "Quillon Ver1.0");
  const std::pair<QLabel*, const char*> captions[] = {{window->StaticText1, "Port No."},
                                                      {window->StaticText2, "Baud Rate"},
                                                      {window->StaticText3, "Data Bit"},
                                                      {window->StaticText4, "Stop Bit"},
                                                      {window->StaticText5, "Parity"},
                                                      {window->Label1, "ms"},
                                                      {window->Label2, "ms"}};
  for (const auto& [label, text] : captions) EXPECT_EQ(label->text(), text);

  // Each row holds the list, the selected index, the text shown and the number of entries. Index
  // and text are checked apart because the lists are editable: the text could read "115200" while
  // another entry, or none, is selected.
  const std::tuple<QComboBox*, int, const char*, int> lists[] = {{window->ComboBox1, 12, "115200", 15},
                                                                 {window->ComboBox2, 4, "8", 5},
                                                                 {window->ComboBox3, 0, "One", 3},
                                                                 {window->ComboBox4, 0, "None", 5}};
  for (const auto& [combo, index, text, count] : lists) {
    EXPECT_EQ(combo->currentIndex(), index) << text;
    EXPECT_EQ(combo->currentText(), text);
    EXPECT_EQ(combo->count(), count);
    EXPECT_TRUE(combo->isEditable());
    EXPECT_EQ(combo->maxVisibleItems(), 8);
  }
  EXPECT_EQ(window->ComboBox1->itemText(0), "110");
  // The last entry: ComboBox1 has 15 entries, so its indexes run from 0 to 14, and the selected 12
  // is the third from the end.
  EXPECT_EQ(window->ComboBox1->itemText(14), "256000");
  EXPECT_EQ(window->ComboBox3->itemText(1), "OneAndHalf");
  EXPECT_EQ(window->ComboBox4->itemText(4), "Space");

  EXPECT_EQ(window->Edit1->text(), "");
  EXPECT_EQ(window->Edit2->text(), "5000");
  EXPECT_EQ(window->Edit3->text(), "5000");
  EXPECT_EQ(window->Edit4->text(), "0");
  for (QPlainTextEdit* memo : {window->Memo1, window->Memo2, window->Memo3, window->Memo4}) {
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    EXPECT_FALSE(memo->isReadOnly());
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  }
  EXPECT_EQ(window->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(window->Memo2->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(window->Memo3->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(window->Memo4->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  // Holds although the port is still closed, so a press on a send or timer button at this point
  // does reach its handler.
  for (QPushButton* b : window->findChildren<QPushButton*>())
    EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
  EXPECT_EQ(window->Button11->text(), "Timer Run");
  EXPECT_EQ(window->Button12->text(), "Timer Run");
  // The blank at the end is part of the title and of the comparison.
  EXPECT_EQ(window->GroupBox5->title(), "Period Ascii ");

  EXPECT_FALSE(window->AfComPort1->Active());
  // The component starts with a port number of its own, 12, while the form's number is 0 and Edit1
  // is empty. Start-up does not bring the three into line.
  EXPECT_EQ(window->AfComPort1->ComNumber(), 12);
  EXPECT_EQ(window->AfComPort1->InBufSize(), 102400);
  EXPECT_FALSE(window->Timer2->Enabled());
  EXPECT_FALSE(window->Timer3->Enabled());
  // The period fields already show 5000, yet both timers still hold 1000: filling the fields at
  // start does not set the intervals.
  EXPECT_EQ(window->Timer2->Interval(), 1000u);
  EXPECT_EQ(window->Timer3->Interval(), 1000u);
  EXPECT_EQ(TfrmMainProbe::PortNo(*window), 0);
  EXPECT_EQ(TfrmMainProbe::AsciiTimerOn(*window), 0);
  EXPECT_EQ(TfrmMainProbe::HexTimerOn(*window), 0);
  EXPECT_EQ(TfrmMainProbe::HexTryLimit(*window), 0);
  EXPECT_EQ(TfrmMainProbe::HexTryCount(*window), 0);
  EXPECT_NE(TfrmMainProbe::RecvQueue(*window), nullptr);
  EXPECT_NE(TfrmMainProbe::DataThread(*window), nullptr);
  EXPECT_EQ(ErrorRecorder::Count(), 0);
}

TEST_F(MainWindow, TabWalksTheControlsInTheirOrder) {
  const QStringList expected = TabOrder();
  ASSERT_FALSE(expected.isEmpty());
  // A widget only reports keyboard focus while its window is active, so the window is activated
  // first and the wait below gives the window system time to do it.
  window->activateWindow();
  window->Edit1->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->Edit1->hasFocus(); }, 2000));
  QStringList walked;
  // The focus is noted before Tab is pressed, so the first name recorded is Edit1 itself, and the
  // Tab after the last control leads to a place that is not checked.
  for (int i = 0; i < expected.size(); ++i) {
    QWidget* focus = QApplication::focusWidget();
    // A combo box's edit field holds the focus for its combo box.
    while (focus && !focus->parentWidget()->inherits("QGroupBox") && focus->parentWidget() != window->Client)
      focus = focus->parentWidget();
    // With no focus at all an empty name is recorded, which shows up as a difference in the lists
    // compared below.
    walked.push_back(focus ? focus->objectName() : QString());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_EQ(walked, expected);
}

TEST_F(MainWindow, TheClientAreaHoldsEveryControlAndScrollsWhenTheWindowIsSmaller) {
  // Only direct children, because geometry() is relative to a widget's own parent. The rectangle
  // of a control inside a group box could not be compared with the client area's.
  for (QWidget* child : window->Client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    EXPECT_TRUE(window->Client->rect().contains(child->geometry())) << child->objectName().toStdString();
  EXPECT_GE(window->ScrollBox->viewport()->width(), window->Client->width());
  // Smaller than the client area in both directions, so both scroll bars have to appear; the short
  // wait lets the resize and the layout it causes be processed first.
  window->resize(300, 200);
  QTest::qWait(20);
  EXPECT_TRUE(window->ScrollBox->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(window->ScrollBox->verticalScrollBar()->isVisible());
  EXPECT_EQ(window->Memo1->size(), QSize(313, 169)) << "controls keep their sizes";
}

TEST_F(MainWindow, EachClearButtonEmptiesOnlyItsOwnMemo) {
  const std::pair<QPushButton*, QPlainTextEdit*> pairs[] = {{window->Button5, window->Memo1},
                                                            {window->Button6, window->Memo2},
                                                            {window->Button8, window->Memo3},
                                                            {window->Button10, window->Memo4}};
  for (const auto& [button, cleared] : pairs) {
    // All four memos are refilled before each button, so no round depends on the one before. Each
    // text starts with the memo's own name, so text that ended up in the wrong memo would be
    // noticed as well.
    for (const auto& [unused, memo] : pairs) memo->setPlainText(memo->objectName() + " text\nsecond line");
    Click(button);
    for (const auto& [unused, memo] : pairs) {
      if (memo == cleared)
        EXPECT_TRUE(memo->toPlainText().isEmpty()) << memo->objectName().toStdString();
      else
        EXPECT_EQ(memo->toPlainText(), memo->objectName() + " text\nsecond line");
    }
    Click(button);  // clearing an empty memo changes nothing
    EXPECT_TRUE(cleared->toPlainText().isEmpty());
  }
  EXPECT_EQ(ErrorRecorder::Count(), 0);
}

TEST_F(MainWindow, OpenWithNoPortNumberShowsTheConversionErrorWithAPeriod) {
  ClickOpen();
  // Edit1 is empty, so the quotes enclose nothing. The message of StrToInt itself has no period
  // (see tests/common/convert_test.cpp); it is added on the way to the recorder. Comparing the
  // whole list also proves that exactly one error was shown.
  EXPECT_EQ(ErrorRecorder::Messages(), QStringList{"'' is not a valid integer value."});
  EXPECT_FALSE(window->AfComPort1->Active());
}

TEST_F(MainWindow, ExitAndTheFrameCloseTakeTheSamePathWithoutAQuestion) {
  for (const bool byExit : {true, false}) {
    // A window of the test's own beside the fixture's, so that it can be closed and destroyed here
    // for each of the two ways out.
    auto w = std::make_unique<TfrmMain>();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    if (byExit)
      Click(w->Button3);
    else
      EXPECT_TRUE(w->close());  // what the frame's close button asks
    EXPECT_FALSE(w->isVisible());
    // Closing only hides the window: the worker is still there afterwards and ends when the window
    // is destroyed below.
    TDataThread* worker = TfrmMainProbe::DataThread(*w);
    ASSERT_NE(worker, nullptr);
    w.reset();  // teardown joins the worker
  }
  EXPECT_EQ(ErrorRecorder::Count(), 0);
}

// A plain TEST, since the fixture has its window built before a test body runs, and here the
// thread start must be replaced before the constructor is called.
TEST(MainWindowStart, AWorkerThatCannotStartIsReportedAndTheWindowStillOpens) {
  ErrorRecorder::Clear();
  const auto realStart = TDataThread::StartThread;
  // Throws what std::thread throws when the system has no thread to give, without ever calling the
  // function it was handed.
  TDataThread::StartThread = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  auto w = std::make_unique<TfrmMain>();
  // StartThread is static and shared by every window, so it is put back at once; otherwise later
  // windows in this process would get no worker either.
  TDataThread::StartThread = realStart;
  // ASSERT, because the checks below read the last message and need one to exist.
  ASSERT_EQ(ErrorRecorder::Count(), 1);
  EXPECT_TRUE(ErrorRecorder::Last().startsWith("Thread creation error: "))
      << ErrorRecorder::Last().toStdString();
  EXPECT_TRUE(ErrorRecorder::Last().endsWith(".")) << "the period rule applies";
  EXPECT_EQ(TfrmMainProbe::DataThread(*w), nullptr);
  // The queue exists even without a worker, so the failure leaves the window partly set up rather
  // than empty.
  EXPECT_NE(TfrmMainProbe::RecvQueue(*w), nullptr);
  // Steps after the failing one were not done: the mode fields keep the
  // values they had before FormCreate, which are the same zeros.
  w->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  w.reset();  // teardown skips the wait
  // Still the one error from the start: neither showing the window nor destroying it without a
  // worker added another.
  EXPECT_EQ(ErrorRecorder::Count(), 1);
  ErrorRecorder::Clear();
}

}  // namespace
