#include <gtest/gtest.h>

#include "core/Numbers.h"

namespace marovin {
namespace {

struct NumCase {
  double x;
  const char* text;
};

TEST(FormatFlt, TableOfCases) {
  const NumCase cases[] = {
      {0, "0"},          {7, "7"},           {-7, "-7"},          {4e-7, "0"},
      {-4e-7, "0"},      {0.5, "0.5"},       {2.25, "2.25"},      {-0.1234567, "-0.123457"},
      {3.0000001, "3.0"}, {0.9999996, "1.0"}, {1.2345678, "1.234568"}, {1e-6, "0.000001"},
      {-2.5, "-2.5"},    {123456.75, "123456.75"}, {1e20, "1E+20"}, {0.0000015, "0.000002"},
      // Halves round away from zero on the 15-digit decimal form.
      {0.1234565, "0.123457"}, {-0.0000005, "0"}, {99.9999999, "100.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFlt(c.x), c.text) << c.x;
}

TEST(GeneralNumber, TableOfCases) {
  const NumCase cases[] = {
      {1.5, "1.5"},      {100, "100"},          {0.0001, "0.0001"}, {1.5e16, "1.5E+16"},
      {1e-5, "1E-05"},   {0, "0"},              {-0.0, "0"},        {-3.25, "-3.25"},
      {0.019, "0.019"},  {5, "5"},              {1e15, "1E+15"},    {999999999999999, "999999999999999"},
      {1.0 / 3, "0.333333333333333"}, {2.5, "2.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(GeneralNumber(c.x), c.text) << c.x;
}

TEST(NumberFieldText, PlainNumbersStayAsTypedOthersBecomeTheirLeadingNumber) {
  const std::pair<const char*, const char*> cases[] = {
      {".2", ".2"}, {"1", "1"}, {"-0.5", "-0.5"}, {"2.", "2."}, {"1e3", "1e3"}, {"+3", "+3"},
      {"1,5", "1"}, {"", "0"}, {"abc", "0"}, {"0.25x", "0.25"}, {" 7", "7"}, {"1e", "1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NumberFieldText(in), out) << in;
}

}  // namespace
}  // namespace marovin
