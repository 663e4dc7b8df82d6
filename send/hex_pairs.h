// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "common/errors.h"

#include <optional>
#include <string>
#include <string_view>

// What the hex field's text stands for, read as consecutive pairs whatever
// they hold: the bytes of the pairs, in order, up to the end of the text or
// to the first pair that is not two hex digits, and that pair's conversion
// error. A pair is converted as "$" and the pair through StrToInt, so a
// blank, a line break, an x, a sign or a byte above 127 fails its pair, and
// the error names "$" and the pair. A trailing single byte is dropped
// without an error.
struct HexPairs {
  std::string bytes;
  std::optional<EConvertError> failure;
};

HexPairs ParseHexPairs(std::string_view text);
