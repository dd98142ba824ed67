#include "core/Numbers.h"

#include "core/TextRoutines.h"

#include <cmath>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace marovin {

std::string GeneralNumber(double x) {
  if (x == 0) return "0";
  // to_chars is locale-independent; its general form strips trailing zeros like VB's Str.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 15);
  std::string s(buf, res.ptr);
  size_t e = s.find('e');
  if (e != std::string::npos) s[e] = 'E';
  return s;
}

std::string FormatFlt(double x) {
  if (x == 0) return "0";
  if (x == std::floor(x)) return GeneralNumber(x);
  if (std::fabs(x) < 1e-6) return "0";

  // Round the 15-digit decimal form, not the binary value, as the original's formatter did.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(x), std::chars_format::scientific, 14);
  *res.ptr = 0;
  // buf: d.dddddddddddddde[+-]XX
  std::string mant;
  mant.push_back(buf[0]);
  mant.append(buf + 2, 14);
  int exp10 = std::atoi(std::strchr(buf, 'e') + 1);
  // Value = 0.mant * 10^(exp10+1). Build digits with the decimal point placed.
  // intDigits = number of digits before the point.
  int pointPos = exp10 + 1;  // digits of mant before the point
  std::string intPart, fracPart;
  if (pointPos <= 0) {
    intPart = "0";
    fracPart = std::string(static_cast<size_t>(-pointPos), '0') + mant;
  } else if (pointPos >= static_cast<int>(mant.size())) {
    intPart = mant + std::string(static_cast<size_t>(pointPos) - mant.size(), '0');
  } else {
    intPart = mant.substr(0, static_cast<size_t>(pointPos));
    fracPart = mant.substr(static_cast<size_t>(pointPos));
  }
  if (fracPart.size() < 7) fracPart.append(7 - fracPart.size(), '0');
  bool roundUp = fracPart[6] >= '5';
  std::string digits = intPart + fracPart.substr(0, 6);
  if (roundUp) {
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0) {
      if (digits[static_cast<size_t>(i)] == '9') {
        digits[static_cast<size_t>(i)] = '0';
        --i;
      } else {
        ++digits[static_cast<size_t>(i)];
        break;
      }
    }
    if (i < 0) digits.insert(digits.begin(), '1');
  }
  std::string ip = digits.substr(0, digits.size() - 6);
  std::string fp = digits.substr(digits.size() - 6);
  size_t firstNonZero = ip.find_first_not_of('0');
  ip = firstNonZero == std::string::npos ? "0" : ip.substr(firstNonZero);
  while (fp.size() > 1 && fp.back() == '0') fp.pop_back();
  std::string out;
  if (x < 0) out.push_back('-');
  out += ip;
  out.push_back('.');
  out += fp;
  return out;
}

std::string NumberFieldText(const std::string& typed) {
  // VRML's float grammar: sign, digits with an optional point (or a point and digits), exponent.
  size_t i = 0;
  const size_t n = typed.size();
  auto digits = [&] {
    size_t from = i;
    while (i < n && typed[i] >= '0' && typed[i] <= '9') ++i;
    return i > from;
  };
  if (i < n && (typed[i] == '+' || typed[i] == '-')) ++i;
  bool whole = digits();
  bool fraction = false;
  if (i < n && typed[i] == '.') {
    ++i;
    fraction = digits();
  }
  bool ok = whole || fraction;
  if (ok && i < n && (typed[i] == 'e' || typed[i] == 'E')) {
    ++i;
    if (i < n && (typed[i] == '+' || typed[i] == '-')) ++i;
    ok = digits();
  }
  if (ok && i == n) return typed;
  return FormatFlt(LeadingNumber(typed));
}

}  // namespace marovin
