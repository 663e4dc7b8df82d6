// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The one conversion behind every number the user types. This file is long
// because it is mostly tables: 41 accepted and 65 refused inputs with their
// exact results, then 200,000 generated inputs checked against a model of
// the rule written independently of the code.
#include "common/convert.h"

#include "common/errors.h"
#include "tests/common/strtoint_model.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// The text stands between the quotes unchanged, with its blanks and control bytes: a single blank
// gives "' ' is not a valid integer value". There is no period at the end.
std::string ExpectedMessage(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid integer value";
}

// what() is a C string and ends at the first NUL of a text. Where the error
// class also keeps its text as a string of known length, the bytes after a
// NUL are checked too.
template <class Error>
concept KeepsWholeMessage = requires(const Error& e) {
  // Only has to compile; it is not run. An error class without a Message() that converts to a
  // string makes the concept false, and the tests fall back to what().
  std::string(e.Message());
};

template <class Error>
std::string CarriedMessage(const Error& e) {
  // The choice is made at compile time, and because this is a template the branch not taken is not
  // compiled for Error. A class without Message() therefore still builds.
  if constexpr (KeepsWholeMessage<Error>) {
    return std::string(e.Message());
  } else {
    return e.what();
  }
}

// The message for `text` as much of it as the error can carry.
std::string ExpectedCarried(std::string_view text) {
  const std::string message = ExpectedMessage(text);
  // Going through c_str() cuts the message where what() would end. For the text "12", NUL, the
  // full message goes on after the NUL, but only "'12" is left to compare.
  return KeepsWholeMessage<EConvertError> ? message : std::string(message.c_str());
}

// The text as the test output shows it: control bytes and bytes above 127 in
// hex, so a failing case can be read.
std::string Visible(std::string_view text) {
  std::string out;
  // Unsigned, so that bytes above 127 stay positive. As a signed char 0xFF would be -1, fail the
  // range test, and then index kHex with a negative number.
  for (unsigned char c : text) {
    if (c >= 32 && c < 127) {
      out.push_back(static_cast<char>(c));
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      // High half first, then the low half: 0xB9 gives index 11, "B", and then index 9, "9".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Texts that convert, with the value each gives.

struct AcceptCase {
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters, digits or underscores only, as GoogleTest requires.
  const char* name;
  std::string text;
  std::int32_t value;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

class StrToIntAccepts : public testing::TestWithParam<AcceptCase> {};

TEST_P(StrToIntAccepts, GivesTheValue) {
  const AcceptCase& c = GetParam();
  // An error thrown by StrToInt is not caught here; GoogleTest then reports the case as failed.
  EXPECT_EQ(StrToInt(c.text), c.value) << "text: \"" << Visible(c.text) << '"';
}

// Decimal and hex texts have different limits. A decimal must lie within the signed 32-bit range,
// while hex gives the bit pattern: "$7FFFFFFF" is the largest value, "$80000000" the smallest and
// "$FFFFFFFF" is -1. Leading zeros are free in both, so a hex text may be longer than eight digits
// as long as no more than eight remain after its zeros.
const AcceptCase kAccepted[] = {
    {"ZeroIsZero", "0", 0},
    {"ASingleDigitIsItsValue", "7", 7},
    {"APlusSignIsAllowed", "+7", 7},
    {"AMinusSignNegates", "-7", -7},
    {"MinusZeroIsZero", "-0", 0},
    {"PlusZeroIsZero", "+0", 0},
    {"ALongerDecimalNumber", "123456", 123456},
    {"OneLeadingBlankIsSkipped", " 42", 42},
    {"ManyLeadingBlanksAreSkipped", "          42", 42},
    {"BlanksMayPrecedeTheSign", "   -42", -42},
    {"LeadingZerosDoNotMeanOctal", "010", 10},
    {"LeadingZerosBeforeAnEightAreFine", "08", 8},
    {"ManyLeadingZerosAreFree", "0000000000000000000000000042", 42},
    {"TheLargestValue", "2147483647", kMax},
    {"TheLargestValueWithAPlusSign", "+2147483647", kMax},
    {"TheLargestValueWithLeadingZeros", "000002147483647", kMax},
    {"TheSmallestValue", "-2147483648", kMin},
    {"TheSmallestValueWithLeadingZeros", "-00000000002147483648", kMin},
    {"OneBelowTheLargestValue", "2147483646", kMax - 1},
    {"OneAboveTheSmallestValue", "-2147483647", kMin + 1},
    {"DollarPrefixReadsHex", "$10", 16},
    {"LowerXPrefixReadsHex", "x10", 16},
    {"UpperXPrefixReadsHex", "X10", 16},
    {"ZeroLowerXPrefixReadsHex", "0x10", 16},
    {"ZeroUpperXPrefixReadsHex", "0X10", 16},
    {"HexZero", "$0", 0},
    {"LowerCaseHexDigits", "$ff", 255},
    {"UpperCaseHexDigits", "$FF", 255},
    {"MixedCaseHexDigits", "$aBcD", 0xABCD},
    {"EveryHexDigit", "$01234567", 0x01234567},
    {"EveryHexLetter", "0x89abcdef", static_cast<std::int32_t>(0x89ABCDEFu)},
    {"BlanksMayPrecedeAHexPrefix", "   $1A", 26},
    {"BlanksMayPrecedeTheZeroXPrefix", "  0x1a", 26},
    {"EightHexDigitsOfFIsMinusOne", "$FFFFFFFF", -1},
    {"EightLowerCaseHexDigitsOfFIsMinusOne", "0xffffffff", -1},
    {"TheTopBitAloneIsTheSmallestValue", "$80000000", kMin},
    {"TheLargestPositiveHexPattern", "$7FFFFFFF", kMax},
    {"LeadingHexZerosAreNotCountedAsDigits", "$000000000FFFFFFFF", -1},
    {"ManyLeadingHexZerosBeforeOneDigit", "0x00000000000001", 1},
    {"OnlyHexZerosAreZero", "x0000000000000000", 0},
    {"ZeroXWithAZeroDigitIsZero", "0x0", 0},
};

INSTANTIATE_TEST_SUITE_P(Table, StrToIntAccepts, testing::ValuesIn(kAccepted),
                         [](const testing::TestParamInfo<AcceptCase>& test) {
                           // Without this function the cases would be numbered, and a failure
                           // would not say which row it came from.
                           return std::string(test.param.name);
                         });

// ---------------------------------------------------------------------------
// Texts that fail, each with the message naming the whole text.

struct RejectCase {
  const char* name;
  // A std::string and not a C string, so that a row can hold a NUL and the text still keeps its
  // full length.
  std::string text;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class StrToIntRejects : public testing::TestWithParam<RejectCase> {};

TEST_P(StrToIntRejects, WithTheMessageNamingTheText) {
  const RejectCase& c = GetParam();
  try {
    // Reaching the next line means that the text converted, so the failure must be raised by hand;
    // without it a wrongly accepted text would pass unnoticed.
    const std::int32_t value = StrToInt(c.text);
    ADD_FAILURE() << "text \"" << Visible(c.text) << "\" converted to " << value;
  } catch (const EConvertError& e) {
    EXPECT_EQ(CarriedMessage(e), ExpectedCarried(c.text)) << "text: \"" << Visible(c.text) << '"';
  }
}

// Many rows sit one step beyond an accepted one: "2147483648" fails although "-2147483648"
// converts, and "$100000000" has one significant digit too many. Rows with a NUL are built from
// "s" literals, since a plain literal would end at it. "\xB9" and "1" are separate literals
// because a hex escape takes in every hex digit after it and would swallow the 1.
const RejectCase kRejected[] = {
    {"AnEmptyText", ""},
    {"OneBlankOnly", " "},
    {"BlanksOnly", "     "},
    {"ALeadingTab", "\t1"},
    {"ATrailingTab", "1\t"},
    {"ATrailingBlank", "1 "},
    {"ATrailingBlankAfterHex", "$1 "},
    {"ABlankBetweenDigits", "1 2"},
    {"ABlankAfterTheSign", "- 1"},
    {"ABlankAfterThePrefix", "$ 1"},
    {"ABlankInsideTheZeroXPrefix", "0 x1"},
    {"ABlankAfterTheZeroXPrefix", "0x 1"},
    {"APlusSignAlone", "+"},
    {"AMinusSignAlone", "-"},
    {"ASignAfterBlanksAlone", "   -"},
    {"TwoSigns", "+-1"},
    {"TwoMinusSigns", "--1"},
    {"ASignAfterTheNumber", "1-"},
    {"OneAboveTheLargestValue", "2147483648"},
    {"OneAboveTheLargestValueWithLeadingZeros", "0002147483648"},
    {"OneBelowTheSmallestValue", "-2147483649"},
    {"TheUnsignedLimitInDecimal", "4294967295"},
    {"TheUnsignedLimitPlusOneInDecimal", "4294967296"},
    {"ANumberFarBeyondTheRange", "99999999999999999999999"},
    {"ADollarAlone", "$"},
    {"ALowerXAlone", "x"},
    {"AnUpperXAlone", "X"},
    {"AZeroXPrefixAlone", "0x"},
    {"AZeroUpperXPrefixAlone", "0X"},
    {"APrefixAloneAfterBlanks", "  $"},
    {"NineSignificantHexDigits", "$100000000"},
    {"NineSignificantHexDigitsAfterLeadingZeros", "$000123456789"},
    {"NineHexDigitsOfF", "0xFFFFFFFFF"},
    {"AMinusSignBeforeTheDollar", "-$1"},
    {"APlusSignBeforeTheDollar", "+$1"},
    {"AMinusSignBeforeZeroX", "-0x1"},
    {"APlusSignBeforeLowerX", "+x1"},
    {"AMinusSignBeforeUpperX", "-X1"},
    {"ASignAfterTheDollar", "$-1"},
    {"APlusAfterTheDollar", "$+1"},
    {"ANonHexLetterAfterThePrefix", "$G"},
    {"ANonHexLetterAfterAHexDigit", "$1g"},
    {"ANonHexLetterAfterZeroX", "0xg"},
    {"HexLettersWithoutAPrefix", "FF"},
    {"ATrailingHexSuffix", "10h"},
    {"TwoDollars", "$$1"},
    {"ADollarAfterZeroX", "0x$1"},
    {"TwoXs", "0xx1"},
    {"XAfterX", "x0x1"},
    {"TwoZerosBeforeX", "00x1"},
    {"ADigitBeforeTheDollar", "1$1"},
    {"ADecimalPoint", "1.0"},
    {"AnExponent", "1e3"},
    {"AThousandsSeparator", "1,000"},
    {"ABinaryPrefix", "0b1"},
    {"ALineFeedBefore", "\n1"},
    {"ALineBreakAfter", "1\r\n"},
    {"ANulAfterTheDigits", "12"s + '\0'},
    {"ANulBeforeTheDigits", '\0' + "12"s},
    {"ANulBetweenDigits", "1"s + '\0' + "2"},
    {"AByteAbove127BeforeTheDigits",
     "\xB9"
     "1"},
    {"AByteAbove127AfterTheDigits", "1\xFF"},
    {"AByteAbove127AfterThePrefix", "$\xE9"},
    {"ANonBreakingSpaceInUtf8",
     "\xC2\xA0"
     "1"},
    {"AFullWidthDigitInUtf8", "\xEF\xBC\x91"},
};

INSTANTIATE_TEST_SUITE_P(Table, StrToIntRejects, testing::ValuesIn(kRejected),
                         [](const testing::TestParamInfo<RejectCase>& test) {
                           return std::string(test.param.name);
                         });

// ---------------------------------------------------------------------------
// The message carries the text exactly as given, whatever bytes it holds.

TEST(StrToIntMessage, NamesAPairWithALineBreakInsideIt) {
  try {
    // The text ParseHexPairs hands over when a pair falls on a line break: "$" and the two bytes.
    StrToInt("$\r\n");
    FAIL() << "the pair of a line break converted";
  } catch (const EConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "'$\r\n' is not a valid integer value");
  }
}

TEST(StrToIntMessage, KeepsLeadingBlanksAndEveryByteOfALongText) {
  std::string text = "   12";
  // Starts at 1 because a NUL would cut what() short; the next test covers that case. The counter
  // is an int, since an unsigned char could never reach 256 and the loop would not end.
  for (int c = 1; c < 256; ++c) text.push_back(static_cast<char>(c));
  try {
    StrToInt(text);
    FAIL() << "a text holding every byte converted";
  } catch (const EConvertError& e) {
    EXPECT_EQ(std::string(e.what()), ExpectedMessage(text));
  }
}

// The message begins with a quote and "12", so the NUL is at index 3 and what() must give exactly
// those three characters. The bytes after it can only be checked where the error also keeps its
// text with a length.
TEST(StrToIntMessage, KeepsTheBytesOnBothSidesOfANul) {
  const std::string text = "12"s + '\0' + "34\n";
  const std::string expected = ExpectedMessage(text);
  try {
    StrToInt(text);
    FAIL() << "a text with a NUL converted";
  } catch (const EConvertError& e) {
    // Whatever else keeps the text, what() must carry the message's start,
    // byte for byte, up to the NUL.
    EXPECT_EQ(std::string(e.what()), expected.substr(0, expected.find('\0')));
    if constexpr (KeepsWholeMessage<EConvertError>) {
      EXPECT_EQ(CarriedMessage(e), expected);
    } else {
      // Marks the test as skipped, so the output shows that the second half was not checked. The
      // check of what() above has been made by then.
      GTEST_SKIP() << "the error offers its text only through what(), which ends at the NUL";
    }
  }
}

TEST(StrToIntMessage, IsAConvertErrorReachableAsTheCommonBase) {
  try {
    StrToInt("abc");
    FAIL() << "abc converted";
  } catch (const Exception& e) {
    // Caught by reference to the base class, so the object keeps its real type and the cast can
    // find it.
    EXPECT_NE(dynamic_cast<const EConvertError*>(&e), nullptr);
    EXPECT_EQ(std::string(e.what()), "'abc' is not a valid integer value");
  }
}

// ---------------------------------------------------------------------------
// Many generated texts checked against the model (strtoint_model.h).

using strtoint_model::Model;

// The model itself must get the landmark cases right, or agreeing with it
// proves nothing.
TEST(StrToIntModel, AgreesWithTheLandmarks) {
  // The model answers with the value, or with nullopt where StrToInt must throw. The cases take
  // both decimal limits, the step beyond the upper one, and the hex rules: "0x000100000000" is
  // refused because nine digits remain after its leading zeros.
  EXPECT_EQ(Model("  -2147483648"), kMin);
  EXPECT_EQ(Model("2147483647"), kMax);
  EXPECT_EQ(Model("2147483648"), std::nullopt);
  EXPECT_EQ(Model("$FFFFFFFF"), -1);
  EXPECT_EQ(Model("0x000100000000"), std::nullopt);
  EXPECT_EQ(Model("0x"), std::nullopt);
  EXPECT_EQ(Model("-0x1"), std::nullopt);
  EXPECT_EQ(Model("007"), 7);
  EXPECT_EQ(Model("1 "), std::nullopt);
}

// Texts built from the pieces the rules care about, often near the limits.
class TextMaker {
 public:
  // The same seed gives the same sequence of texts, so a failure can be repeated. That holds for
  // one standard library only, as the distributions may draw differently in another.
  explicit TextMaker(std::uint32_t seed) : m_random(seed) {}

  std::string Next() {
    // The four kinds are equally likely; default stands for the draw of 3.
    switch (Pick(4)) {
      case 0:
        return RandomBytes();
      case 1:
        return FromPieces();
      case 2:
        return NearDecimalLimit();
      default:
        return NearHexLimit();
    }
  }

 private:
  // Gives 0 to n - 1, each equally likely. n must be at least 1, because n - 1 would wrap around
  // for 0.
  std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random); }

  std::string RandomBytes() {
    // Zero to seven bytes, so the empty text comes up too. Almost all of these are refused.
    std::string text(Pick(8), '\0');
    for (char& c : text) c = static_cast<char>(Pick(256));
    return text;
  }

  std::string FromPieces() {
    // A piece listed twice, such as the blank or "0", is drawn twice as often. The NUL needs its
    // "s" suffix: as a plain literal it would be an empty string.
    static const std::vector<std::string> kPieces = {
        " ", " ", "\t", "+", "-", "$",   "x",    "X",    "0x",   "0X",       "0",          "0",       "1",
        "7", "9", "a",  "F", "g", "\0"s, "\r\n", "\xFF", "\x80", "00000000", "2147483648", "FFFFFFFF"};
    std::string text;
    // Up to six pieces, such as "-", "0x" and "7", which join into "-0x7"; none at all gives the
    // empty text.
    const std::size_t count = Pick(7);
    for (std::size_t i = 0; i < count; ++i) text += kPieces[Pick(kPieces.size())];
    return text;
  }

  std::string Decorate(std::string number, bool allowSign) {
    // One text in three gets up to three leading blanks, which the rules allow.
    std::string prefix(Pick(3) == 0 ? Pick(4) : 0, ' ');
    if (allowSign) {
      // The empty sign is listed twice, so half of the numbers have none and a quarter each have
      // "+" or "-".
      static const char* const kSigns[] = {"", "", "+", "-"};
      prefix += kSigns[Pick(4)];
    }
    // The zeros go in front of the digits before the blanks and the sign are added, so they end up
    // behind the sign, where they must not change the value.
    if (Pick(3) == 0) number.insert(0, Pick(12), '0');
    std::string text = prefix + number;
    // Three draws of the twelve add a character that makes a decimal text invalid, so about a
    // quarter are spoiled this way.
    switch (Pick(12)) {  // now and then a stray character at an end
      case 0:
        text += ' ';
        break;
      case 1:
        text.insert(0, "\t");
        break;
      case 2:
        text += 'x';
        break;
      default:
        break;
    }
    return text;
  }

  std::string NearDecimalLimit() {
    // The smallest value is widened to 64 bits before it is negated, as its positive counterpart
    // does not fit in 32.
    static const std::int64_t kLandmarks[] = {
        0, kMax, -std::int64_t{kMin}, 4294967295LL, 9999999999LL, 21474836470LL};
    // Moves each landmark by -3 to +3; from kMax that is 2147483644 to 2147483650, on both sides
    // of the limit for either sign. The draw is cast before 3 is subtracted, because it is
    // unsigned and would wrap around.
    const std::int64_t value =
        kLandmarks[Pick(std::size(kLandmarks))] + static_cast<std::int64_t>(Pick(7)) - 3;
    // Around the landmark 0 the value can be negative. Its minus is dropped here because Decorate
    // chooses the sign.
    return Decorate(std::to_string(value < 0 ? -value : value), true);
  }

  std::string NearHexLimit() {
    static const std::uint64_t kLandmarks[] = {
        0, 0x7FFFFFFFull, 0x80000000ull, 0xFFFFFFFFull, 0x100000000ull, 0xFFFFFFFFFull};
    // Unsigned arithmetic: landmark 0 with a draw below 3 wraps around to a number of sixteen hex
    // digits, which is simply one more text beyond the limit.
    const std::uint64_t value = kLandmarks[Pick(std::size(kLandmarks))] + Pick(7) - 3;
    char digits[32];
    // to_chars writes no terminating NUL, so the string is built from the end pointer it returns.
    // A 64-bit value needs at most 16 of the 32 places.
    const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    std::string number(digits, end);
    if (Pick(2) == 0) {
      // to_chars writes small letters; half of the texts are turned to capitals so that both cases
      // are read.
      for (char& c : number) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
      }
    }
    // The last three are there for the other side. "-$" and "+0x" put a sign before hex, which is
    // refused, and with no prefix the digits are read as decimal: "80000000" converts to eighty
    // million, while "7fffffff" fails.
    static const char* const kPrefixes[] = {"$", "x", "X", "0x", "0X", "", "-$", "+0x"};
    const char* prefix = kPrefixes[Pick(std::size(kPrefixes))];
    // No sign from Decorate: the prefix is inserted afterwards and would land in front of it, as
    // in "$-1". Signs come from kPrefixes instead.
    std::string text = Decorate(number, false);
    const std::size_t firstNonBlank = text.find_first_not_of(' ');
    // The prefix goes behind the leading blanks and before any added zeros, so "  0ff" becomes "
    // $0ff". A stray tab counts as non-blank, so the prefix lands in front of it.
    text.insert(firstNonBlank == std::string::npos ? text.size() : firstNonBlank, prefix);
    return text;
  }

  std::mt19937 m_random;
};

TEST(StrToIntAgainstModel, AgreesOnManyGeneratedTexts) {
  TextMaker maker(20240611);
  int accepted = 0;
  int rejected = 0;
  int disagreements = 0;
  // Ten disagreements are enough to show a pattern; without this stop a broken rule could fill the
  // output with thousands of them.
  for (int i = 0; i < 200000 && disagreements < 10; ++i) {
    const std::string text = maker.Next();
    const std::optional<std::int32_t> expected = Model(text);
    try {
      const std::int32_t value = StrToInt(text);
      ++accepted;
      // An empty optional is unequal to every value, so this also catches a text that converts
      // although the model refuses it.
      if (expected != value) {
        ++disagreements;
        ADD_FAILURE() << "\"" << Visible(text) << "\" gave " << value << ", the model "
                      << (expected ? std::to_string(*expected) : "an error");
      }
    } catch (const EConvertError& e) {
      ++rejected;
      if (expected) {
        ++disagreements;
        // Refusing is not enough in itself: where the model refuses too, the branch below still
        // compares the message with the text, byte for byte as far as the error carries it.
        ADD_FAILURE() << "\"" << Visible(text) << "\" failed, the model gives " << *expected;
      } else if (CarriedMessage(e) != ExpectedCarried(text)) {
        ++disagreements;
        ADD_FAILURE() << "\"" << Visible(text) << "\" failed with \"" << Visible(e.what()) << '"';
      }
    }
  }
  // The generator must reach both sides often, or the comparison is hollow.
  EXPECT_GT(accepted, 20000);
  // Either minimum can also be missed because the loop stopped early at ten disagreements, so look
  // at those failures first.
  EXPECT_GT(rejected, 20000);
}

}  // namespace
