// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

// Reads the hex field's bytes as consecutive pairs, whatever they hold, and
// hands the byte each pair stands for to `write` before the next pair is read.
// A pair is converted as "$" and the pair through StrToInt, so a pair that is
// not two hex digits (a blank, a line break, an x, a sign, a byte above 127)
// ends the parse with that EConvertError, naming "$" and the pair, after the
// bytes of the pairs before it have been written. A trailing single byte is
// dropped without an error. Errors raised by `write` pass through unchanged.
void ParseHexPairs(std::string_view text, const std::function<void(std::uint8_t)>& write);
