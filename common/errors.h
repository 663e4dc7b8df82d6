// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// Every error the program raises derives from Exception and carries the exact
// text the user will read in the error box.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message), m_message(message) {}

  // The whole text, byte for byte; what() stops at a zero byte inside it.
  const std::string& Message() const { return m_message; }

 private:
  std::string m_message;
};

// A text that is not a valid integer (port number, period, try limit, hex pair).
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A failure of the serial component outside opening, already in the
// component-error format (see ComponentErrorText).
class EAfComPortError : public Exception {
 public:
  using Exception::Exception;
};

// A failure while opening the port; the message is the text alone.
class EAfComPortCoreError : public Exception {
 public:
  using Exception::Exception;
};

// "%s - %s ": the serial component's errors name the component after the text,
// so they end in " - AfComPort1 ".
std::string ComponentErrorText(std::string_view text, std::string_view componentName);
