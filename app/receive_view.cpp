#include "app/main_window.h"
#include "common/errors.h"
#include "port/af_com_port.h"
#include "receive/recv_queue.h"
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
  if (ui::LineCount(Memo2) + ui::RowsAtLeast(Memo2, hexLine) >= kRowCap) {
    Memo2->clear();
    Memo1->clear();
    return;
  }
  ui::AppendLine(Memo1, asciiLine);
  ui::AppendLine(Memo2, hexLine);
  if (ui::LineCount(Memo2) >= kRowCap) {
    Memo2->clear();
    Memo1->clear();
  }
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
