// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// StrToInt against the model of the integer rules that the unit tests use
// too (tests/common/strtoint_model.h): any disagreement on
// the value, on failing or not, or on the message, and any exception other
// than EConvertError, aborts the run.
#include "common/convert.h"
#include "common/errors.h"
#include "tests/common/strtoint_model.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Disagree(std::string_view text, const char* what) {
  std::fprintf(stderr, "StrToInt and the model disagree (%s) on %zu bytes:", what, text.size());
  for (unsigned char c : text) std::fprintf(stderr, " %02X", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> expected = strtoint_model::Model(text);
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
