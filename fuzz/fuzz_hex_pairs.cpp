// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// ParseHexPairs against a plain model of the pair rules: the bytes, whether
// the parse fails, and at which pair with which message must match; an
// exception aborts the run.
#include "common/errors.h"
#include "send/hex_pairs.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Outcome {
  std::vector<std::uint8_t> written;
  std::optional<std::string> error;  // the message as what() carries it
};

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Walks the text two bytes at a time; a pair of two hex digits is one byte,
// anything else ends the walk with the conversion message for "$" and the
// pair. An odd last byte is left over.
Outcome Model(std::string_view text) {
  Outcome outcome;
  for (std::size_t i = 0; i + 2 <= text.size(); i += 2) {
    const int high = Nibble(text[i]);
    const int low = Nibble(text[i + 1]);
    if (high < 0 || low < 0) {
      const std::string message = "'$" + std::string(text.substr(i, 2)) + "' is not a valid integer value";
      outcome.error = message.c_str();
      break;
    }
    outcome.written.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return outcome;
}

[[noreturn]] void Disagree(std::string_view text, const char* what) {
  std::fprintf(stderr, "ParseHexPairs and the model disagree (%s) on %zu bytes:", what, text.size());
  for (unsigned char c : text) std::fprintf(stderr, " %02X", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Outcome actual;
  try {
    const HexPairs parsed = ParseHexPairs(text);
    actual.written.assign(parsed.bytes.begin(), parsed.bytes.end());
    if (parsed.failure) actual.error = parsed.failure->what();
  } catch (...) {
    Disagree(text, "an exception");
  }
  const Outcome expected = Model(text);
  if (actual.written != expected.written) Disagree(text, "bytes written differ");
  if (actual.error != expected.error) Disagree(text, "failure or its message differs");
  return 0;
}
