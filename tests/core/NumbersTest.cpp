/*
 * Pins the exact text that numbers take. FormatFlt, AppendFlt and WriteFlt must agree, so one
 * table is run through the three of them; GeneralNumber has a table of its own, and
 * NumberFieldText works on typed text instead of a double. The functions that take a double share
 * one failure: a value that is not finite throws std::domain_error naming it.
 */
#include <gtest/gtest.h>

#include "core/Numbers.h"

#include <limits>
#include <stdexcept>

namespace marovin {
namespace {

struct NumCase {
  double x;
  const char* text;
};

TEST(FormatFlt, TableOfCases) {
  // At most six decimals are kept: 4e-7 becomes 0, and -4e-7 loses its sign as well. 3.0000001
  // gives 3.0, while an exact 7 gives 7. 2.1640625 is exactly 2164062.5 millionths and goes up to
  // 2.164063. From 1e15 on the exponent form takes over.
  const NumCase cases[] = {
      {0, "0"},          {7, "7"},           {-7, "-7"},          {4e-7, "0"},
      {-4e-7, "0"},      {0.5, "0.5"},       {2.25, "2.25"},      {-0.1234567, "-0.123457"},
      {3.0000001, "3.0"}, {0.9999996, "1.0"}, {1.2345678, "1.234568"}, {1e-6, "0.000001"},
      {-2.5, "-2.5"},    {123456.75, "123456.75"}, {1e20, "1E+20"}, {0.0000015, "0.000002"},
      {-0.0000005, "0"}, {99.9999999, "100.0"},
      // The binary value decides, not its 15-digit text: each of these lies just below a half.
      {1.0000015, "1.000001"}, {-1.0000015, "-1.000001"}, {0.1234565, "0.123456"},
      {1.6154054999999998277, "1.615405"}, {0.0390624999999999931, "0.039062"},
      {-36.32799049999995589, "-36.32799"}, {(0.0125 + 1) * 1 * 0.019, "0.019237"},
      // Exact halves (j / 128) round away from zero.
      {2.1640625, "2.164063"}, {-3.1171875, "-3.117188"}, {0.0078125, "0.007813"}, {-0.9921875, "-0.992188"},
      {1.9999995, "1.999999"}, {4503599627370495.5, "4503599627370495.5"}, {1 / 128.0 + 7, "7.007813"},
      // Trailing zeros of each pair of decimals, and millionths beyond 2^64.
      {0.1, "0.1"}, {0.01, "0.01"}, {0.001, "0.001"}, {0.0001, "0.0001"}, {0.00001, "0.00001"},
      {10.5, "10.5"}, {0.000725, "0.000725"}, {20000000000000.25, "20000000000000.25"},
      {-123456789012345.125, "-123456789012345.125"}, {1e15 - 1, "999999999999999"}, {-1e15, "-1E+15"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFlt(c.x), c.text) << c.x;
    std::string appended = "x ";
    AppendFlt(appended, c.x);
    EXPECT_EQ(appended, "x " + std::string(c.text)) << c.x;
    char written[64];
    // The extent of the text comes from WriteFlt's return value, so the check does not rely on a
    // terminating zero.
    EXPECT_EQ(std::string(written, WriteFlt(written, c.x)), c.text) << c.x;
  }
}

TEST(GeneralNumber, TableOfCases) {
  // Fifteen significant digits are kept, as the text for a third shows. Plain notation runs from
  // 0.0001 to below 1e15; outside that range the exponent has a sign and two digits, as in 1E-05.
  const NumCase cases[] = {
      {1.5, "1.5"},      {100, "100"},          {0.0001, "0.0001"}, {1.5e16, "1.5E+16"},
      {1e-5, "1E-05"},   {0, "0"},              {-0.0, "0"},        {-3.25, "-3.25"},
      {0.019, "0.019"},  {5, "5"},              {1e15, "1E+15"},    {999999999999999, "999999999999999"},
      {1.0 / 3, "0.333333333333333"}, {2.5, "2.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(GeneralNumber(c.x), c.text) << c.x;
}

TEST(NumberFieldText, PlainNumbersStayAsTypedOthersBecomeTheirLeadingNumber) {
  // Text is cut where it stops being a number: 1,5 gives 1, and so does 1e, because no exponent
  // digits follow. Without a leading number, or with one too large for a double, the result is 0.
  const std::pair<const char*, const char*> cases[] = {
      {".2", ".2"}, {"1", "1"}, {"-0.5", "-0.5"}, {"2.", "2."}, {"1e3", "1e3"}, {"+3", "+3"},
      {"1,5", "1"}, {"", "0"}, {"abc", "0"}, {"0.25x", "0.25"}, {" 7", "7"}, {"1e", "1"},
      {"1e999", "0"}, {"-1e999", "0"}, {"inf", "0"}, {"nan", "0"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NumberFieldText(in), out) << in;
}

TEST(FormatFlt, NonFiniteValuesThrowNamingTheValue) {
  const std::pair<double, const char*> cases[] = {
      {std::numeric_limits<double>::infinity(), "(inf)"},
      {-std::numeric_limits<double>::infinity(), "(-inf)"},
      {std::numeric_limits<double>::quiet_NaN(), "(nan)"},
  };
  for (const auto& [x, name] : cases) {
    for (auto format : {&FormatFlt, &GeneralNumber}) {
      try {
        format(x);
        ADD_FAILURE() << "no throw for " << name;
      } catch (const std::domain_error& e) {
        // The brackets are part of the search, so a message with (-inf) does not pass for (inf).
        EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
      }
    }
    try {
      std::string out;
      AppendFlt(out, x);
      ADD_FAILURE() << "no throw for " << name << " appended";
    } catch (const std::domain_error& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
    try {
      char written[64];
      WriteFlt(written, x);
      ADD_FAILURE() << "no throw for " << name << " written";
    } catch (const std::domain_error& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace marovin
