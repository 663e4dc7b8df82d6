// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// StrToInt against a plain model of the integer rules: any disagreement on
// the value, on failing or not, or on the message, and any exception other
// than EConvertError, aborts the run.
#include "common/convert.h"
#include "common/errors.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string_view WithoutLeadingZeros(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
}

// The text is cut into blanks, sign or prefix, and digits; each part is
// checked on its own and the digits are read by std::from_chars.
std::optional<std::int32_t> Model(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(start);

  std::string_view hex;
  bool isHex = false;
  if (rest.starts_with("0x") || rest.starts_with("0X")) {
    hex = rest.substr(2);
    isHex = true;
  } else if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
    hex = rest.substr(1);
    isHex = true;
  }
  if (isHex) {
    if (hex.empty() || !std::all_of(hex.begin(), hex.end(), IsHexDigit)) return std::nullopt;
    const std::string_view significant = WithoutLeadingZeros(hex);
    if (significant.size() > 8) return std::nullopt;
    std::uint32_t pattern = 0;
    std::from_chars(significant.data(), significant.data() + significant.size(), pattern, 16);
    return static_cast<std::int32_t>(pattern);
  }

  const bool negative = rest.starts_with('-');
  if (negative || rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty() || !std::all_of(rest.begin(), rest.end(), IsDigit)) return std::nullopt;
  const std::string_view significant = WithoutLeadingZeros(rest);
  if (significant.size() > 10) return std::nullopt;
  long long magnitude = 0;
  std::from_chars(significant.data(), significant.data() + significant.size(), magnitude);
  const long long value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

[[noreturn]] void Disagree(std::string_view text, const char* what) {
  std::fprintf(stderr, "StrToInt and the model disagree (%s) on %zu bytes:", what, text.size());
  for (unsigned char c : text) std::fprintf(stderr, " %02X", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> expected = Model(text);
  try {
    const std::int32_t value = StrToInt(text);
    if (!expected) Disagree(text, "accepted, the model fails");
    if (*expected != value) Disagree(text, "values differ");
  } catch (const EConvertError& e) {
    if (expected) Disagree(text, "failed, the model accepts");
    // what() is a C string: it carries the message up to a NUL in the text.
    const std::string message = "'" + std::string(text) + "' is not a valid integer value";
    if (std::string_view(e.what()) != std::string_view(message.c_str())) Disagree(text, "message differs");
  } catch (...) {
    Disagree(text, "an exception other than EConvertError");
  }
  return 0;
}
