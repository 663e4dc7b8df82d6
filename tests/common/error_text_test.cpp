// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "common/error_text.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace std::string_literals;

// The error box ends a message with a period unless its last character is
// coded 46 (the period) or lower.
struct PeriodCase {
  // Becomes the last part of the test's name, so it must be unique in the table and use only
  // letters and digits, as GoogleTest requires.
  const char* name;
  // A std::string carries its own length, so a message can end in a NUL.
  std::string message;
  std::string shown;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const PeriodCase& c, std::ostream* os) { *os << c.name; }

class ErrorBoxPeriod : public testing::TestWithParam<PeriodCase> {};

TEST_P(ErrorBoxPeriod, ShowsTheMessageAsTheBoxShouldRead) {
  // The whole string is compared, so a kept message must also keep its trailing blank, line feed
  // or NUL.
  EXPECT_EQ(ErrorBoxText(GetParam().message), GetParam().shown);
}

// Rows sit on both sides of the limit: comma (44), hyphen (45) and period (46) are kept, slash
// (47) gets a period. The last byte of "caf\xC3\xA9" is 169 unsigned but -87 as a signed char, so
// a signed comparison would wrongly keep it. The NUL is appended to a std::string because
// conversion from a plain literal stops at the first NUL.
const PeriodCase kCases[] = {
    {"AnEmptyMessageStaysEmpty", "", ""},
    {"AConversionErrorGetsAPeriod", "'abc' is not a valid integer value",
     "'abc' is not a valid integer value."},
    {"AnOpenErrorEndingInADigitGetsAPeriod", "Can't open device COM3", "Can't open device COM3."},
    {"AComponentErrorEndingInABlankIsKept", "Write data error [requested: 1, free: 0] - AfComPort1 ",
     "Write data error [requested: 1, free: 0] - AfComPort1 "},
    {"AMessageEndingInAPeriodIsKept", "Done.", "Done."},
    {"AMessageEndingInACommaIsKept", "a,", "a,"},
    {"AMessageEndingInAHyphenIsKept", "a-", "a-"},
    {"AMessageEndingInAClosingParenthesisIsKept", "(a)", "(a)"},
    {"AMessageEndingInAnApostropheIsKept", "'a'", "'a'"},
    {"AMessageEndingInAnExclamationMarkIsKept", "a!", "a!"},
    {"AMessageEndingInALineFeedIsKept", "a\n", "a\n"},
    {"AMessageEndingInANulIsKept", "a"s + '\0', "a"s + '\0'},
    {"ASlashJustAboveThePeriodGetsAPeriod", "a/", "a/."},
    {"AClosingBracketGetsAPeriod", "[a]", "[a]."},
    {"ATildeGetsAPeriod", "a~", "a~."},
    {"AByteAbove127GetsAPeriod", "caf\xC3\xA9", "caf\xC3\xA9."},
    {"ASingleLetterGetsAPeriod", "a", "a."},
    {"ASinglePeriodIsKept", ".", "."},
};

INSTANTIATE_TEST_SUITE_P(Table, ErrorBoxPeriod, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PeriodCase>& test) {
                           // Without this function GoogleTest would name the cases by their index
                           // in the table.
                           return std::string(test.param.name);
                         });

}  // namespace
