// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "port/af_com_port.h"
#include "receive/chunk_lines.h"
#include "receive/recv_queue.h"
#include "tests/support/pty_link.h"
#include "tests/support/window_fixture.h"
#include "ui/text_view.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

#include <atomic>
#include <random>
#include <thread>

namespace {

constexpr std::uint16_t kPort = 41;

// The window with port 41 open on a pseudo-terminal, and a record of every
// pair of lines the worker hands to the views, taken before any clearing.
class ReceivePipeline : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    links.Link(kPort, device.SlavePath());
    window->OnLinesShown = [this](const QString& asciiLine, const QString& hexLine) {
      asciiLines.push_back(asciiLine);
      hexLines.push_back(hexLine);
      hexBytes += QByteArray::fromHex(hexLine.toLatin1());
    };
    window->Edit1->setText(QString::number(kPort));
    ClickOpen();
    ASSERT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
    ASSERT_TRUE(window->AfComPort1->Active());
  }

  // Waits until `count` chunks have been shown.
  bool WaitForLines(int count, int ms = 5000) {
    return QTest::qWaitFor([&] { return hexLines.size() >= count; }, ms);
  }

  // Sends one chunk and waits until it is shown.
  void SendChunk(const QByteArray& bytes) {
    const qsizetype before = hexLines.size();
    device.Send(bytes);
    ASSERT_TRUE(WaitForLines(static_cast<int>(before) + 1));
  }

  PortLinks links;
  Pty device;
  QStringList asciiLines;
  QStringList hexLines;
  QByteArray hexBytes;  // every byte shown, in order
};

QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray bytes;
  for (int v : values) bytes.append(static_cast<char>(v));
  return bytes;
}

TEST_F(ReceivePipeline, ABurstWrittenByteByByteBecomesOneLineInEachView) {
  const QByteArray burst = "Hello!";
  std::thread writer([&] {
    for (char c : burst) {
      device.Send(QByteArray(1, c));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  ASSERT_TRUE(WaitForLines(1));
  writer.join();
  QTest::qWait(100);
  EXPECT_EQ(hexLines, QStringList{"48 65 6C 6C 6F 21 "});
  EXPECT_EQ(window->Memo1->toPlainText(), "Hello!\n");
  EXPECT_EQ(window->Memo2->toPlainText(), "48 65 6C 6C 6F 21 \n");
}

TEST_F(ReceivePipeline, ALineBreakAtTheEndOfAChunkLeavesAnEmptyTextLine) {
  SendChunk(Bytes({65, 13, 10}));
  EXPECT_EQ(window->Memo1->toPlainText(), "A\n\n");
  EXPECT_EQ(ui::LineCount(window->Memo1), 2);
  EXPECT_EQ(window->Memo2->toPlainText(), "41 0D 0A \n");
  EXPECT_EQ(ui::LineCount(window->Memo2), 1);
}

TEST_F(ReceivePipeline, TheTextViewStopsAtAZeroByteAndTheHexViewShowsEveryByte) {
  SendChunk(Bytes({65, 66, 0, 67}));
  SendChunk(Bytes({0, 68}));  // adds nothing to the text view
  EXPECT_EQ(window->Memo1->toPlainText(), "AB\n");
  EXPECT_EQ(window->Memo2->toPlainText(), "41 42 00 43 \n00 44 \n");
}

TEST_F(ReceivePipeline, AChunkWiderThanTheHexViewCountsItsWrappedRows) {
  SendChunk(QByteArray(60, 'x'));  // 180 characters of hex
  const int rows = ui::LineCount(window->Memo2);
  EXPECT_GE(rows, 3);
  // Such chunks reach the cap of 100 rows long before 100 lines.
  int lines = 1;
  while (!window->Memo2->toPlainText().isEmpty() && lines < 100) {
    SendChunk(QByteArray(60, 'x'));
    ++lines;
  }
  EXPECT_LE(lines, 100 / rows + 1);
  EXPECT_TRUE(window->Memo2->toPlainText().isEmpty());
  EXPECT_TRUE(window->Memo1->toPlainText().isEmpty());
}

TEST_F(ReceivePipeline, TheAppendThatReachesOneHundredRowsEmptiesBothViews) {
  for (int i = 0; i < 99; ++i) SendChunk(QByteArray::number(i % 10));
  EXPECT_EQ(ui::LineCount(window->Memo2), 99);
  EXPECT_EQ(ui::LineCount(window->Memo1), 99);
  SendChunk("x");
  EXPECT_TRUE(window->Memo2->toPlainText().isEmpty());
  EXPECT_TRUE(window->Memo1->toPlainText().isEmpty());
  SendChunk("y");  // and the views fill again
  EXPECT_EQ(window->Memo2->toPlainText(), "79 \n");
}

TEST_F(ReceivePipeline, OneHugeChunkEmptiesBothViewsOnItsOwn) {
  SendChunk("before");
  // One write the system holds whole, so it is read as one chunk: its hex
  // line alone is hundreds of rows.
  const QByteArray huge(3000, 'Z');
  SendChunk(huge);
  ASSERT_EQ(hexLines.size(), 2) << "the bytes came as one chunk";
  EXPECT_EQ(hexLines.back().size(), 3 * huge.size());
  EXPECT_TRUE(window->Memo2->toPlainText().isEmpty());
  EXPECT_TRUE(window->Memo1->toPlainText().isEmpty());
  EXPECT_EQ(hexBytes, "before" + huge);
}

TEST_F(ReceivePipeline, AMegabyteChunkEmptiesBothViewsWithoutBeingLaidOut) {
  SendChunk("before");
  const QByteArray huge(1 << 20, '7');
  window->ShowChunkLines(TextLine(huge), HexLine(huge));
  EXPECT_TRUE(window->Memo2->toPlainText().isEmpty());
  EXPECT_TRUE(window->Memo1->toPlainText().isEmpty());
  SendChunk("after");  // the views go on as before
  EXPECT_EQ(window->Memo2->toPlainText(), "61 66 74 65 72 \n");
}

TEST_F(ReceivePipeline, ClearingOneViewLeavesTheOther) {
  SendChunk("one");
  Click(window->Button6);
  EXPECT_TRUE(window->Memo2->toPlainText().isEmpty());
  EXPECT_EQ(window->Memo1->toPlainText(), "one\n");
  SendChunk("two");
  EXPECT_EQ(window->Memo2->toPlainText(), "74 77 6F \n");
  Click(window->Button5);
  EXPECT_TRUE(window->Memo1->toPlainText().isEmpty());
  EXPECT_EQ(window->Memo2->toPlainText(), "74 77 6F \n");
}

TEST_F(ReceivePipeline, ChunksTakenBeforeCloseAreStillShownInOrder) {
  TRecvQueue* queue = TfrmMainProbe::RecvQueue(*window);
  // Bytes that have arrived but are still being gathered when Close is
  // pressed are taken as a chunk, not lost.
  QTimer* gather = window->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(gather, nullptr);
  device.Send("gathered");
  ASSERT_TRUE(QTest::qWaitFor([&] { return gather->isActive(); }, 2000));
  queue->Add("queued 1");
  queue->Add("queued 2");
  Click(window->Button2);
  EXPECT_FALSE(window->AfComPort1->Active());
  ASSERT_TRUE(WaitForLines(3));
  QTest::qWait(50);
  EXPECT_EQ(asciiLines.size(), 3);
  EXPECT_TRUE(asciiLines.contains("gathered")) << asciiLines.join('|').toStdString();
  EXPECT_LT(asciiLines.indexOf("queued 1"), asciiLines.indexOf("queued 2"));
}

TEST_F(ReceivePipeline, ADataEventWithACountOfZeroOrLessReadsNothing) {
  window->AfComPort1->StopEvents();  // the test raises the events itself
  device.Send("waiting");
  ASSERT_TRUE(QTest::qWaitFor([&] { return device.Pending() == 0; }, 2000));
  QTest::qWait(50);
  window->AfComPort1DataRecived(window->AfComPort1.get(), 0);
  window->AfComPort1DataRecived(window->AfComPort1.get(), -1);
  QTest::qWait(100);
  EXPECT_EQ(TfrmMainProbe::RecvQueue(*window)->Count(), 0u);
  EXPECT_TRUE(hexLines.isEmpty());
  EXPECT_EQ(window->AfComPort1->ReadAvailable(), "waiting") << "the bytes are still waiting";
}

TEST_F(ReceivePipeline, ClosingTheWindowWithChunksQueuedShowsAtMostOneMore) {
  TRecvQueue* queue = TfrmMainProbe::RecvQueue(*window);
  for (int i = 0; i < 50; ++i) queue->Add(QByteArray::number(i));
  window.reset();  // teardown
  EXPECT_LE(hexLines.size(), 1);
  EXPECT_EQ(ErrorRecorder::Count(), 0);
}

// Whether the view shows the last line it holds (the one before the empty
// row that follows the final line break).
bool ShowsLastLine(QPlainTextEdit* view) {
  QTextCursor end(view->document());
  end.movePosition(QTextCursor::End);
  end.movePosition(QTextCursor::PreviousBlock);
  return view->viewport()->rect().contains(view->cursorRect(end).center());
}

TEST_F(ReceivePipeline, AViewAtItsNewestLineFollowsItAndOneScrolledUpKeepsItsPlace) {
  // Forty one-row chunks: more rows than either view shows, fewer than the cap.
  for (int i = 0; i < 40; ++i) SendChunk(QByteArray::number(i));
  for (QPlainTextEdit* view : {window->Memo1, window->Memo2}) {
    SCOPED_TRACE(view->objectName().toStdString());
    ASSERT_GT(view->verticalScrollBar()->maximum(), 0) << "the view must hold more than it shows";
    EXPECT_TRUE(ShowsLastLine(view));
  }

  // The user scrolls the text view up to read; more arrives.
  window->Memo1->verticalScrollBar()->setValue(3);
  for (int i = 40; i < 45; ++i) SendChunk(QByteArray::number(i));
  EXPECT_EQ(window->Memo1->verticalScrollBar()->value(), 3) << "the text view keeps its place";
  EXPECT_FALSE(ShowsLastLine(window->Memo1));
  EXPECT_TRUE(ShowsLastLine(window->Memo2)) << "the hex view still follows";

  // Back at the bottom, it follows again.
  window->Memo1->verticalScrollBar()->setValue(window->Memo1->verticalScrollBar()->maximum());
  SendChunk("45");
  EXPECT_TRUE(ShowsLastLine(window->Memo1));
  EXPECT_TRUE(window->Memo1->toPlainText().endsWith("45\n"));
}

// Streams `total` bytes of known content from the device side, in writes of
// `step` bytes every `pause`, and checks that the hex lines carry exactly them.
void StreamAndCompare(ReceivePipeline& t, Pty& device, const QByteArray& sent, qsizetype step,
                      std::chrono::microseconds pause, const QByteArray& shown, int deadlineMs) {
  std::atomic<bool> done{false};
  std::thread writer([&] {
    auto next = std::chrono::steady_clock::now();
    for (qsizetype at = 0; at < sent.size(); at += step) {
      device.Send(sent.mid(at, step));
      if (pause.count() > 0) {
        next += pause;
        std::this_thread::sleep_until(next);
      }
    }
    done = true;
  });
  const bool all = QTest::qWaitFor([&] { return done && shown.size() >= sent.size(); }, deadlineMs);
  writer.join();
  (void)t;
  ASSERT_TRUE(all) << shown.size() << " of " << sent.size() << " bytes shown";
  ASSERT_EQ(shown.size(), sent.size());
  EXPECT_TRUE(shown == sent) << "bytes lost or reordered";
}

QByteArray KnownContent(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  std::mt19937 random(7);
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST_F(ReceivePipeline, OneMegabyteAtTheDevicesFullSpeedArrivesWholeAndInOrder) {
  StreamAndCompare(*this, device, KnownContent(1 << 20), 4096, std::chrono::microseconds(0), hexBytes, 60000);
}

TEST_F(ReceivePipeline, TenSecondsAtTheLineRateOf256000BaudArriveWholeAndInOrder) {
  // 25,600 bytes a second: 256 bytes every 10 ms.
  StreamAndCompare(*this, device, KnownContent(25600 * 10), 256, std::chrono::microseconds(10000), hexBytes,
                   40000);
}

}  // namespace
