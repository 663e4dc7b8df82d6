// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "line/network/network_target.h"

#include <arpa/inet.h>
#include <cctype>
#include <netinet/in.h>

namespace {

// Takes the text of a network target apart from left to right: scheme, slashes, host, port.
// ParseNetworkTarget cuts each accepted piece off the front of a view, so a later step sees only
// what is left, and the first piece that fails ends the parse with nothing. The helpers judge one
// piece each and keep no state; no name is looked up here.
constexpr std::string_view kScheme = "rfc2217:";
constexpr std::string_view kSlashes = "//";

// The prefix must be in lower case, since only the text's characters are lowered.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

bool IsLetterOrDigit(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// A host name as RFC 1123 writes one: dot-separated labels of 1 to 63
// letters, digits and hyphens, none beginning or ending with a hyphen; 253
// characters at most. An IPv4 address is one too.
bool IsHostName(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = name.find('.', start);
    // Without a further dot the label runs to the end. "a..b" and "a." both yield an empty label,
    // refused below.
    const std::string_view label = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (const char c : label)
      if (!IsLetterOrDigit(c) && c != '-') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool IsIpv6Address(std::string_view text) {
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return false;
  // inet_pton needs a terminating null, which a view does not promise.
  const std::string address(text);
  in6_addr parsed{};
  return ::inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

std::optional<std::uint16_t> PortNumber(std::string_view digits) {
  // Five digits reach 99999 at most, so the sum cannot overflow; "00080" passes as 80.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

bool IsNetworkTarget(std::string_view text) { return StartsWithIgnoringCase(text, kScheme); }

std::optional<NetworkTarget> ParseNetworkTarget(std::string_view text) {
  if (!IsNetworkTarget(text)) return std::nullopt;
  text.remove_prefix(kScheme.size());
  if (text.substr(0, kSlashes.size()) != kSlashes) return std::nullopt;
  text.remove_prefix(kSlashes.size());

  NetworkTarget target;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // In "[::1]:7001" the bracket closes at 4, giving "::1" and leaving ":7001".
    const std::string_view address = text.substr(1, close - 1);
    if (!IsIpv6Address(address)) return std::nullopt;
    target.host = address;
    rest = text.substr(close + 1);
  } else {
    // The first colon ends the host, so an IPv6 address without brackets fails.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view name = text.substr(0, colon);
    if (!IsHostName(name)) return std::nullopt;
    target.host = name;
    rest = text.substr(colon);
  }
  if (rest.empty() || rest.front() != ':') return std::nullopt;
  // Anything after the digits, such as a path, fails here too.
  const std::optional<std::uint16_t> port = PortNumber(rest.substr(1));
  if (!port) return std::nullopt;
  target.port = *port;
  return target;
}
