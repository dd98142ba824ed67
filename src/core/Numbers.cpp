#include "core/Numbers.h"

#include "core/TextRoutines.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace marovin {

namespace {

// A scene holds numbers only: an overflow upstream ends the conversion instead of writing inf or nan.
void RequireFinite(double x) {
  if (!std::isfinite(x))
    throw std::domain_error(std::string("a computed number is not finite (") +
                            (std::isnan(x) ? "nan" : x > 0 ? "inf" : "-inf") + ")");
}

}  // namespace

namespace {

// GeneralNumber's characters into buf (64 bytes); returns their end.
char* GeneralChars(double x, char* buf) {
  if (x == 0) {
    *buf = '0';
    return buf + 1;
  }
  RequireFinite(x);
  // to_chars is locale-independent; its general form drops trailing zeros and a trailing point.
  auto res = std::to_chars(buf, buf + 64, x, std::chars_format::general, 15);
  char* e = std::find(buf, res.ptr, 'e');
  if (e != res.ptr) *e = 'E';
  return res.ptr;
}

// The six-decimal text of a (1e-6 <= a < 2^52, not an integer) into first, rounded to nearest
// with ties away from zero, from the exact binary value: a = m * 2^-shift, and m * 10^6 holds in
// 128 bits. Returns the end, trailing zeros not yet dropped.
char* SixDecimals(double a, char* first) {
  int exp = 0;
  const double f = std::frexp(a, &exp);  // a = f * 2^exp, 0.5 <= f < 1
  const auto m = static_cast<std::uint64_t>(std::ldexp(f, 53));
  const int shift = 53 - exp;  // 1..73 for a in range
  const unsigned __int128 n = static_cast<unsigned __int128>(m) * 1000000u;
  unsigned __int128 q = n >> shift;
  const unsigned __int128 r = n - (q << shift);
  if (r >= (static_cast<unsigned __int128>(1) << (shift - 1))) ++q;
  const auto whole = static_cast<std::uint64_t>(q / 1000000u);
  auto frac = static_cast<std::uint32_t>(q % 1000000u);
  char* end = std::to_chars(first, first + 24, whole).ptr;
  *end++ = '.';
  for (int d = 5; d >= 0; --d) {
    end[d] = static_cast<char>('0' + frac % 10);
    frac /= 10;
  }
  return end + 6;
}

// FormatFlt's characters into buf (64 bytes); returns their start (the end is end).
char* FltChars(double x, char* buf, char*& end) {
  if (x != 0) RequireFinite(x);
  if (x != 0 && x == std::floor(x)) {
    // Below 10^15 the general form of an integer is its digits.
    if (std::fabs(x) < 1e15) {
      end = std::to_chars(buf, buf + 64, static_cast<std::int64_t>(x)).ptr;
      return buf;
    }
    end = GeneralChars(x, buf);
    return buf;
  }
  const double a = std::fabs(x);
  if (a < 1e-6) {  // 0 as well
    *buf = '0';
    end = buf + 1;
    return buf;
  }

  // The nearest six-decimal value of the binary value itself. A tie is a value whose 128-fold is an odd
  // integer (j / 128 is the only binary fraction with a 5 in the seventh decimal and nothing after);
  // to_chars breaks ties to even, the rule here is away from zero, so a tie is written with its seven
  // exact decimals and its sixth raised by one. That sixth decimal of j / 128 (odd j) is always 2 or 7,
  // so the raise never carries.
  // |x| < 2^52 here (larger doubles are integers): at most 16 digits before the point.
  char* const first = buf + 1;  // room for the sign
  end = SixDecimals(a, first);
  // Trailing zeros go, one decimal stays.
  while (end[-1] == '0' && end[-2] != '.') --end;
  char* begin = first;
  if (x < 0) *--begin = '-';
  return begin;
}

}  // namespace

std::string GeneralNumber(double x) {
  char buf[64];
  return std::string(buf, GeneralChars(x, buf));
}

std::string FormatFlt(double x) {
  char buf[64];
  char* end = nullptr;
  char* begin = FltChars(x, buf, end);
  return std::string(begin, end);
}

void AppendFlt(std::string& out, double x) {
  char buf[64];
  char* end = nullptr;
  char* begin = FltChars(x, buf, end);
  out.append(begin, end);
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
  if (ok && i == n) {
    // A plain number beyond the range of a double (1e999) is no number a scene can hold.
    double v = 0;
    const char* b = typed.data() + (typed[0] == '+' ? 1 : 0);
    if (std::from_chars(b, typed.data() + n, v).ec != std::errc::result_out_of_range) return typed;
  }
  return FormatFlt(LeadingNumber(typed));
}

}  // namespace marovin
