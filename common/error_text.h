// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <string>
#include <string_view>

// The text the error box shows for an error message: a period is added when the
// message is not empty and its last character codes above the period itself
// (46); a message ending in a period, blank, comma, hyphen, closing
// parenthesis, apostrophe or any other character coded 46 or lower is kept.
std::string ErrorBoxText(std::string_view message);
