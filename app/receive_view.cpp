// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "app/main_window.h"
#include "common/errors.h"
#include "port/af_com_port.h"
#include "receive/recv_queue.h"
#include "ui/paint_pacer.h"
#include "ui/text_view.h"

#include <QPlainTextEdit>
#include <QTimer>

namespace {

// Both views are emptied once the hex view holds this many rows.
constexpr int kRowCap = 100;

}  // namespace

void TfrmMain::ShowChunkLines(const QString& asciiLine, const QString& hexLine) {
  if (OnLinesShown) OnLinesShown(asciiLine, hexLine);
  // A hex line that brings the view to the cap on its own length would be
  // laid out only to be cleared at once: the result is the same empty views.
  if (ui::LineCount(Memo2) + ui::RowsAtLeast(Memo2, hexLine) >= kRowCap) return ClearReceiveViews();
  m_viewPacer->BeforeChange();
  // A view showing its newest line goes on showing it; one the user has
  // scrolled up to read keeps its place.
  const bool textFollows = ui::ShowsNewest(Memo1);
  const bool hexFollows = ui::ShowsNewest(Memo2);
  // The text view takes a line up to its first zero byte, so a chunk that
  // begins with one adds nothing there; its text line is empty exactly then.
  if (!asciiLine.isEmpty()) ui::AppendLine(Memo1, asciiLine);
  ui::AppendLine(Memo2, hexLine);
  if (ui::LineCount(Memo2) >= kRowCap) return ClearReceiveViews();
  if (textFollows) ui::ScrollToNewest(Memo1);
  if (hexFollows) ui::ScrollToNewest(Memo2);
}

void TfrmMain::ClearReceiveViews() {
  m_viewPacer->BeforeChangeThatMayWait();
  ui::ClearView(Memo2);
  ui::ClearView(Memo1);
}

void TfrmMain::AfComPort1DataRecived(TAfComPort* /*Sender*/, std::int32_t Count) {
  if (Count <= 0) return;
  // Bytes that arrive during a gather under way are read at its end, as one
  // chunk with the bytes that started it.
  if (m_gather->isActive()) return;
  m_gather->start();
}

void TfrmMain::AfComPort1DeviceLost(TAfComPort* /*Sender*/, const std::string& Message) {
  throw EAfComPortError(Message);
}

void TfrmMain::GatherElapsed() {
  QByteArray chunk = AfComPort1->ReadAvailable();
  if (!chunk.isEmpty() && RecvQueue) RecvQueue->Add(std::move(chunk));
}

void TfrmMain::FinishGather() {
  if (!m_gather->isActive()) return;
  m_gather->stop();
  GatherElapsed();
}
