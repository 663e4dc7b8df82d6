// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "send/hex_pairs.h"

#include "common/convert.h"

#include <array>

HexPairs ParseHexPairs(std::string_view text) {
  HexPairs parsed;
  parsed.bytes.reserve(text.size() / 2);
  // The "$" makes StrToInt read the pair as hexadecimal; it also keeps a
  // leading blank from being skipped, so a blank always fails its pair.
  std::array<char, 3> pair{'$', 0, 0};
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    pair[1] = text[i];
    pair[2] = text[i + 1];
    try {
      // Two hex digits give 0 to 255, so the cast keeps the value.
      parsed.bytes.push_back(static_cast<char>(StrToInt(std::string_view(pair.data(), pair.size()))));
    } catch (const EConvertError& e) {
      parsed.failure = e;
      break;
    }
  }
  return parsed;
}
