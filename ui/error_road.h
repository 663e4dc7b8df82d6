// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "common/errors.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <string>

// The one road by which an error that leaves UI-thread code reaches the user.
// Every handler the toolkit calls (clicks, timer ticks, data events, the
// window's creation and destruction) runs inside Guarded, or inside ErrorOf
// whose message then goes to ReportError. Nothing else turns an error into a
// report: other code catches only to raise an error in the program's own
// words (a thread that cannot start) or to end the receive worker quietly.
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

// Runs a handler and hands back the message of an error that leaves it, or
// no value when it returns normally. Never lets an exception out.
template <class Handler>
std::optional<std::string> ErrorOf(Handler&& handler) noexcept {
  try {
    handler();
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("Unknown error");
  }
  return std::nullopt;
}

// Runs a handler; an error that leaves it ends it at the failing step and is
// reported. Never lets an exception out, so none crosses the toolkit's frames.
template <class Handler>
void Guarded(Handler&& handler) noexcept {
  if (std::optional<std::string> message = ErrorOf(handler)) ReportError(*message);
}

}  // namespace ui
