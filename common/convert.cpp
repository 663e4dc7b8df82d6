// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "common/convert.h"

#include "common/errors.h"

namespace {

// Parses text in one pass: leading spaces are skipped, then a prefix selects the hexadecimal loop,
// and without one the decimal loop runs. Both loops check the range digit by digit, so the running
// value never overflows. Failures go through Fail, which quotes the whole input, skipped spaces
// included.
[[noreturn]] void Fail(std::string_view text) {
  std::string message;
  message.reserve(text.size() + 32);
  message.append("'").append(text).append("' is not a valid integer value");
  throw EConvertError(message);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::int32_t StrToInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string_view rest = text.substr(i);
  if (rest.empty()) Fail(text);

  std::string_view hexDigits;
  if (rest.front() == '$' || rest.front() == 'x' || rest.front() == 'X') {
    hexDigits = rest.substr(1);
  } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    hexDigits = rest.substr(2);
  } else {
    // Decimal: optional sign, then digits. The magnitude is kept in 64 bits
    // and checked against the limit of its sign after every digit.
    bool negative = false;
    if (rest.front() == '+' || rest.front() == '-') {
      negative = rest.front() == '-';
      rest.remove_prefix(1);
    }
    // A lone sign has to fail here; the loop below would not run and the result would be 0.
    if (rest.empty()) Fail(text);
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t value = 0;
    for (char c : rest) {
      if (c < '0' || c > '9') Fail(text);
      value = value * 10 + (c - '0');
      // Stopping at the first excess keeps `value * 10` far inside 64 bits, however long the text.
      if (value > limit) Fail(text);
    }
    return static_cast<std::int32_t>(negative ? -value : value);
  }

  if (hexDigits.empty()) Fail(text);
  std::uint32_t value = 0;
  for (char c : hexDigits) {
    const int digit = HexDigit(c);
    if (digit < 0) Fail(text);
    // Tested before the shift, which would push the top digit out; leading zeros pass, so
    // $000000001 gives 1.
    if (value > 0x0FFFFFFFu) Fail(text);  // a ninth significant digit
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return static_cast<std::int32_t>(value);
}
