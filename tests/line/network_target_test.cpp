// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// What a COM<n> link's text must be to name a port served over the network.
#include "line/network/network_target.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Puts link texts to ParseNetworkTarget, which yields a host and a port or nothing at all, and to
// IsNetworkTarget, which looks just at how the text begins. The two may disagree on purpose: a
// text with the right scheme and a faulty rest is a network port that cannot be parsed.
struct TargetCase {
  const char* name;
  const char* text;
  const char* host;  // nullptr: not a target
  std::uint16_t port;
};

class Target : public ::testing::TestWithParam<TargetCase> {};

TEST_P(Target, IsReadExactlyOrNotAtAll) {
  const TargetCase& c = GetParam();
  const std::optional<NetworkTarget> parsed = ParseNetworkTarget(c.text);
  if (c.host == nullptr) {
    // The message is built just when the check fails, and then parsed holds a value, so following
    // it is sound.
    EXPECT_FALSE(parsed) << parsed->host << ":" << parsed->port;
  } else {
    ASSERT_TRUE(parsed);
    // The host is compared as text, so an IPv6 address must come back without its brackets.
    EXPECT_EQ(*parsed, (NetworkTarget{c.host, c.port}));
  }
  EXPECT_TRUE(IsNetworkTarget(c.text)) << "every case begins with the scheme";
}

// The accepted rows show that the scheme is read without regard to case and that ports 1 and 65535
// are both inside the range. In the refused rows, whatever follows the port's digits spoils the
// text, even a single slash, and a colon inside the host is taken just within brackets.
INSTANTIATE_TEST_SUITE_P(
    Texts, Target,
    ::testing::Values(TargetCase{"AHostName", "rfc2217://bench-pi:7001", "bench-pi", 7001},
                      TargetCase{"AQualifiedName", "rfc2217://rack3.lab.example.org:2001",
                                 "rack3.lab.example.org", 2001},
                      TargetCase{"AnIpv4Address", "rfc2217://127.0.0.1:7001", "127.0.0.1", 7001},
                      TargetCase{"AnIpv6Address", "rfc2217://[::1]:7001", "::1", 7001},
                      TargetCase{"TheSchemeInCapitals", "RFC2217://bench-pi:1", "bench-pi", 1},
                      TargetCase{"TheHighestPort", "rfc2217://h:65535", "h", 65535},
                      TargetCase{"NoSlashes", "rfc2217:bench-pi:7001", nullptr, 0},
                      TargetCase{"NoPort", "rfc2217://bench-pi", nullptr, 0},
                      TargetCase{"AnEmptyPort", "rfc2217://bench-pi:", nullptr, 0},
                      TargetCase{"PortZero", "rfc2217://bench-pi:0", nullptr, 0},
                      TargetCase{"APortAbove65535", "rfc2217://bench-pi:65536", nullptr, 0},
                      TargetCase{"ASignedPort", "rfc2217://bench-pi:+7001", nullptr, 0},
                      TargetCase{"NoHost", "rfc2217://:7001", nullptr, 0},
                      TargetCase{"APath", "rfc2217://bench-pi:7001/", nullptr, 0},
                      TargetCase{"AUser", "rfc2217://me@bench-pi:7001", nullptr, 0},
                      TargetCase{"ABlank", "rfc2217://bench pi:7001", nullptr, 0},
                      TargetCase{"AShellCharacter", "rfc2217://bench;pi:7001", nullptr, 0},
                      TargetCase{"ALabelEndingInAHyphen", "rfc2217://bench-.lab:7001", nullptr, 0},
                      TargetCase{"AnEmptyLabel", "rfc2217://bench..lab:7001", nullptr, 0},
                      TargetCase{"AnIpv6AddressWithoutBrackets", "rfc2217://::1:7001", nullptr, 0},
                      TargetCase{"AnIpv4AddressInBrackets", "rfc2217://[127.0.0.1]:7001", nullptr, 0},
                      TargetCase{"AnUnclosedBracket", "rfc2217://[::1:7001", nullptr, 0}),
    [](const auto& row) { return std::string(row.param.name); });

// The word rfc2217 alone is not enough. With a colon after it, as in the NoSlashes row, the text
// counts as a network port even though it has no valid target.
TEST(Target, OtherTextsAreNoNetworkPort) {
  for (const char* text : {"/dev/ttyUSB0", "", "rfc2217", "tcp://bench-pi:7001", "ssh://bench-pi"})
    EXPECT_FALSE(IsNetworkTarget(text)) << text;
}

}  // namespace
