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
  try {
    m_thread = StartThread([this] { Run(); });
  } catch (const std::system_error& e) {
    throw Exception(std::string("Thread creation error: ") + e.code().message());
  }
}

TDataThread::~TDataThread() {
  {
    std::lock_guard lock(m_sleepLock);
    m_stop = true;
  }
  m_sleep.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void TDataThread::StopAndWait() {
  {
    std::lock_guard lock(m_sleepLock);
    m_stop = true;
  }
  m_sleep.notify_all();
  m_handover.ServeUntil([this] { return Finished(); });
  if (m_thread.joinable()) m_thread.join();
}

void TDataThread::SleepOnePass() {
  std::unique_lock lock(m_sleepLock);
  m_sleep.wait_for(lock, kPass, [this] { return m_stop.load(); });
}

void TDataThread::Run() {
  try {
    // A pass that sees the stop request, before or during it, is the last.
    while (!m_stop) {
      SleepOnePass();
      if (std::optional<QByteArray> chunk = m_queue.Take()) {
        const QString asciiLine = TextLine(*chunk);
        const QString hexLine = HexLine(*chunk);
        m_handover.RunOnUiThread([&] { m_show(asciiLine, hexLine); });
      }
    }
  } catch (...) {
    // An error of the worker's own ends it without a report; chunks are still
    // queued but no longer shown.
  }
  m_finished = true;
  m_handover.Wake();
}
