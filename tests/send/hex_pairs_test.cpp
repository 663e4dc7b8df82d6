// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "send/hex_pairs.h"

#include "common/errors.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;

// What one parse gave: the bytes, in order, and the message of the
// conversion error that ended it, if one did.
struct Outcome {
  Bytes written;
  // Kept apart from the bytes because no bytes does not mean failure: "7" gives neither bytes nor
  // an error, while "+1" gives no bytes and an error.
  std::optional<std::string> error;

  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* os) {
  *os << "written {" << testing::PrintToString(outcome.written) << "}, "
      << (outcome.error ? "error " + testing::PrintToString(*outcome.error) : "no error");
}

// Copies the bytes whether or not the parse failed, so a test can see what was read before the bad
// pair.
Outcome Parse(const std::string& text) {
  const HexPairs parsed = ParseHexPairs(text);
  Outcome outcome;
  outcome.written.assign(parsed.bytes.begin(), parsed.bytes.end());
  if (parsed.failure) outcome.error = parsed.failure->what();
  return outcome;
}

// The expected message shows the pair with a dollar sign before it: "zz" gives '$zz'.
std::string Message(const std::string& pair) { return "'$" + pair + "' is not a valid integer value"; }

struct PairCase {
  const char* name;
  // A std::string rather than a C string, because one case has a NUL in the middle of its text.
  std::string text;
  Bytes written;
  std::optional<std::string> error;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class PairTexts : public testing::TestWithParam<PairCase> {};

TEST_P(PairTexts, GiveTheBytesBeforeAnyBadPair) {
  const PairCase& c = GetParam();
  const Outcome outcome = Parse(c.text);
  // Both halves are checked for each text: "01zz0203" must keep the 01, report zz, and show no
  // trace of 02 and 03.
  EXPECT_EQ(outcome.written, c.written);
  EXPECT_EQ(outcome.error, c.error);
}

// The expectations follow from cutting the text into twos from the left, with no character
// skipped. "01 02" becomes "01", " 0" and a lone "2", so the blank spoils the second pair. A lone
// last character is dropped without being looked at, which is why "01 " succeeds but "1 " fails.
const PairCase kCases[] = {
    {"FivePairsSpellHello", "48656C6C6F", {0x48, 0x65, 0x6C, 0x6C, 0x6F}, std::nullopt},
    {"EitherCaseOfHexDigits", "0a0B", {0x0A, 0x0B}, std::nullopt},
    {"ATrailingSingleCharacterIsDropped", "ABC", {0xAB}, std::nullopt},
    {"ATrailingSingleNonHexCharacterIsDroppedToo", "01 ", {0x01}, std::nullopt},
    {"ABlankFallsIntoAPairAndFails", "01 02", {0x01}, Message(" 0")},
    {"AZeroXPrefixFailsOnItsFirstPair", "0x41", {}, Message("0x")},
    {"ALineBreakBetweenPairsFails", "0102\r\n0304", {0x01, 0x02}, Message("\r\n")},
    {"ALineBreakAfterPairsFailsAfterThem", "0A0B\r\n", {0x0A, 0x0B}, Message("\r\n")},
    {"UpperCaseFFIsTheByte255", "FF", {0xFF}, std::nullopt},
    {"LowerCaseFFIsTheByte255", "ff", {0xFF}, std::nullopt},
    {"ZeroZeroIsTheZeroByte", "00", {0x00}, std::nullopt},
    {"OneCharacterSendsNothing", "7", {}, std::nullopt},
    {"AnEmptyTextSendsNothing", "", {}, std::nullopt},
    {"ABlankThenADigitFailsAtOnce", " 1", {}, Message(" 1")},
    {"ADigitThenABlankFails", "1 ", {}, Message("1 ")},
    {"ATabFails", "\t1", {}, Message("\t1")},
    {"APlusSignFails", "+1", {}, Message("+1")},
    {"AMinusSignFails", "-1", {}, Message("-1")},
    {"ADollarFails", "$1", {}, Message("$1")},
    {"AnXFails", "x1", {}, Message("x1")},
    {"ANonHexLetterFails", "0G", {}, Message("0G")},
    {"AByteAbove127Fails", "41\xC3\xA9", {0x41}, Message("\xC3\xA9")},
    {"ANulByteFailsAfterTheGoodPairs",
     "41"s + '\0' + "1",
     {0x41},
     // what() is a C string, so the message reads up to the NUL
     std::string(Message('\0' + "1"s).c_str())},
    {"ABadPairStopsTheRestFromBeingRead", "01zz0203", {0x01}, Message("zz")},
    {"PairsDoNotRealignAroundABlank", "0 10", {}, Message("0 ")},
};

INSTANTIATE_TEST_SUITE_P(Table, PairTexts, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PairCase>& test) {
                           // googletest accepts only letters, digits and underscores in these
                           // names, and each must be unique within the table.
                           return std::string(test.param.name);
                         });

// Every pair of hex digits, in all case mixes, is the byte it names.
TEST(HexPairsBytes, EveryByteValueRoundTripsInBothCases) {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  static constexpr char kLower[] = "0123456789abcdef";
  std::string upper;
  std::string lower;
  std::string mixed;
  Bytes expected;
  for (int value = 0; value < 256; ++value) {
    // The high four bits pick the first digit and the low four the second: 171 is 10 and 11,
    // giving "AB" here, "ab" in lower and "aB" in mixed.
    upper += {kUpper[value >> 4], kUpper[value & 15]};
    lower += {kLower[value >> 4], kLower[value & 15]};
    mixed += {kLower[value >> 4], kUpper[value & 15]};
    expected.push_back(static_cast<std::uint8_t>(value));
  }
  // All 256 values go through in one text of 512 characters, so this checks their order as well as
  // their values. The extra parentheses keep the macro from splitting the braces at the comma.
  EXPECT_EQ(Parse(upper), (Outcome{expected, std::nullopt}));
  EXPECT_EQ(Parse(lower), (Outcome{expected, std::nullopt}));
  EXPECT_EQ(Parse(mixed), (Outcome{expected, std::nullopt}));
}

}  // namespace
