#pragma once

#include "common/errors.h"

#include <QString>

#include <exception>
#include <functional>
#include <string>

// The one road by which an error that leaves UI-thread code reaches the user.
// Every handler the toolkit calls (clicks, timer ticks, data events, the
// window's creation and destruction) runs inside Guarded; nothing else catches.
namespace ui {

// Shows one error text (the period rule already applied). The program shows a
// modal box; tests substitute a recorder.
using ErrorReporter = std::function<void(const QString& text)>;

// Replaces the reporter and returns the one it replaces.
ErrorReporter SetErrorReporter(ErrorReporter reporter);

// Reports an error message: cancels any mouse capture, applies the period rule
// and hands the text to the reporter. A report made while another is still on
// screen waits and is shown once that one is closed; identical waiting texts
// are shown once and at most kMaxWaitingReports wait, so boxes never pile up.
void ReportError(const std::string& message);

// True while the reporter is showing a report (an error box is open).
bool ReportShowing();

inline constexpr int kMaxWaitingReports = 8;

// Runs a handler; an error that leaves it ends it at the failing step and is
// reported. Never lets an exception out, so none crosses the toolkit's frames.
template <class Handler>
void Guarded(Handler&& handler) noexcept {
  try {
    handler();
  } catch (const Exception& e) {
    ReportError(e.Message());
  } catch (const std::exception& e) {
    ReportError(e.what());
  } catch (...) {
    ReportError("Unknown error");
  }
}

}  // namespace ui
