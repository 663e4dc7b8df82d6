// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "receive/data_thread.h"

#include "common/errors.h"
#include "receive/chunk_lines.h"
#include "receive/recv_queue.h"
#include "ui/handover.h"

#include <system_error>

namespace {

std::thread StartStdThread(std::function<void()> body) { return std::thread(std::move(body)); }

}  // namespace

std::thread (*TDataThread::StartThread)(std::function<void()>) = StartStdThread;

TDataThread::TDataThread(TRecvQueue& queue, ui::Handover& handover, ShowLines show)
    : m_queue(queue), m_handover(handover), m_show(std::move(show)) {
  // Every chunk added wakes a worker that waits for one.
  m_queue.OnAdded = [this] { m_handover.Wake(); };
  try {
    m_thread = StartThread([this] { Run(); });
  } catch (const std::system_error& e) {
    m_queue.OnAdded = nullptr;
    throw Exception(std::string("Thread creation error: ") + e.code().message());
  }
}

TDataThread::~TDataThread() {
  RequestStop();
  if (m_thread.joinable()) m_thread.join();
  m_queue.OnAdded = nullptr;
}

void TDataThread::RequestStop() {
  m_stop = true;
  m_handover.Wake();
}

void TDataThread::StopAndWait() {
  RequestStop();
  m_handover.ServeUntil([this] { return Finished(); });
  if (m_thread.joinable()) m_thread.join();
}

bool TDataThread::HasWork() const { return m_stop.load() || m_queue.Count() > 0; }

void TDataThread::Run() {
  const auto hasWork = [this] { return HasWork(); };
  const auto stopped = [this] { return m_stop.load(); };
  auto passBegan = ui::Handover::Clock::time_point();
  try {
    for (;;) {
      // Sleeps until there is work, and at least a pass after the last began.
      m_handover.WaitUntil(hasWork);
      m_handover.WaitUntil(stopped, passBegan + kPass);
      passBegan = ui::Handover::Clock::now();
      if (std::optional<QByteArray> chunk = m_queue.Take()) {
        const QString asciiLine = TextLine(*chunk);
        const QString hexLine = HexLine(*chunk);
        chunk.reset();
        // Returns once the lines are shown and there is work again: one sleep
        // between chunks, not one for the update and one for the next chunk.
        m_handover.RunOnUiThread([&] { m_show(asciiLine, hexLine); }, hasWork);
      }
      // A pass that sees the stop request, before or during it, is the last.
      if (m_stop) break;
    }
  } catch (...) {
    // An error of the worker's own ends it without a report; chunks are still
    // queued but no longer shown.
  }
  m_finished = true;
  m_handover.Wake();
}
