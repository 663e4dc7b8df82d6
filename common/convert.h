// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <cstdint>
#include <string_view>

// The one conversion behind every number the user types and every hex pair.
// Accepts leading blanks (space only), then either a decimal number with an
// optional sign in the signed 32-bit range, or an unsigned hexadecimal number
// after one of the prefixes $, x, X, 0x, 0X with at most 8 significant digits
// (read as a 32-bit pattern, so $FFFFFFFF is -1), and nothing after it.
// Throws EConvertError "'<text>' is not a valid integer value" otherwise.
std::int32_t StrToInt(std::string_view text);
