// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "common/errors.h"

// Joins text and component name in one reserved buffer; the 4 extra bytes hold " - " and the
// closing blank.
std::string ComponentErrorText(std::string_view text, std::string_view componentName) {
  std::string message;
  message.reserve(text.size() + componentName.size() + 4);
  message.append(text).append(" - ").append(componentName).append(" ");
  return message;
}
