// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <functional>
#include <string_view>

// Reads the hex field's bytes as consecutive pairs, whatever they hold, and
// hands the bytes the pairs stand for to `write`, in order, as one block. A
// pair is converted as "$" and the pair through StrToInt, so a pair that is
// not two hex digits (a blank, a line break, an x, a sign, a byte above 127)
// ends the parse with that EConvertError, naming "$" and the pair, after the
// bytes of the pairs before it have been written. A trailing single byte is
// dropped without an error. `write` is called once (with no bytes when no
// pair comes before the end or a bad pair); its errors pass through
// unchanged, before the conversion error of a later pair.
void ParseHexPairs(std::string_view text, const std::function<void(std::string_view bytes)>& write);
