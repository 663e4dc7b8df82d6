// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

// A plain model of the integer rules, written apart from common/convert.cpp,
// against which StrToInt is checked: by the generated inputs of
// tests/common/convert_test.cpp and by the fuzzer fuzz/fuzz_strtoint.cpp.
// The text is cut into blanks, sign or prefix, and digits; each part is
// checked on its own and the digits are read by std::from_chars.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace strtoint_model {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

inline std::string_view WithoutLeadingZeros(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
}

// The value the text stands for, or nothing when it is not a valid integer.
inline std::optional<std::int32_t> Model(std::string_view text) {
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
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace strtoint_model
