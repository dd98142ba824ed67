#include "core/Numbers.h"

#include "core/TextRoutines.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// "00" .. "99".
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839404142434445464748495051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

// The six-decimal text of m * 2^-shift (1e-6 <= it < 2^52, not an integer) into first, rounded to
// nearest with ties away from zero, from the exact binary value (m * 10^6 holds in 128 bits), trailing
// zeros dropped but one decimal kept. Returns the end.
char* SixDecimals(std::uint64_t m, int shift, char* first) {
  const unsigned __int128 n = static_cast<unsigned __int128>(m) * 1000000u;
  // Halves up: the quotient by 2^(shift - 1), plus one, halved.
  const unsigned __int128 q = ((n >> (shift - 1)) + 1) >> 1;
  std::uint64_t whole;
  std::uint32_t frac;
  if (static_cast<std::uint64_t>(q >> 64) == 0) {
    const auto q64 = static_cast<std::uint64_t>(q);
    whole = q64 / 1000000u;
    frac = static_cast<std::uint32_t>(q64 - whole * 1000000u);
  } else {
    whole = static_cast<std::uint64_t>(q / 1000000u);
    frac = static_cast<std::uint32_t>(q % 1000000u);
  }
  char* end = std::to_chars(first, first + 24, whole).ptr;
  *end++ = '.';
  const std::uint32_t hi = frac / 10000, mid = frac / 100 % 100, lo = frac % 100;
  std::memcpy(end, kPairs + 2 * hi, 2);
  std::memcpy(end + 2, kPairs + 2 * mid, 2);
  std::memcpy(end + 4, kPairs + 2 * lo, 2);
  int keep = 6;
  if (lo != 0)
    keep = lo % 10 == 0 ? 5 : 6;
  else if (mid != 0)
    keep = mid % 10 == 0 ? 3 : 4;
  else
    keep = hi % 10 == 0 ? 1 : 2;
  return end + keep;
}

// FormatFlt's characters into buf (64 bytes); returns their start (the end is end).
char* FltChars(double x, char* buf, char*& end) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const int e = static_cast<int>(bits >> 52 & 0x7FF);
  if (e == 0x7FF) RequireFinite(x);
  const double a = std::fabs(x);
  if (a < 1e-6) {  // 0 as well
    *buf = '0';
    end = buf + 1;
    return buf;
  }
  // a = m * 2^-shift; with shift <= 0 it is an integer of 2^52 or more.
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int shift = 1075 - e;
  if (shift <= 0 || (shift <= 52 && (m << (64 - shift)) == 0)) {
    // Below 10^15 the general form of an integer is its digits.
    if (a < 1e15) {
      char* at = buf;
      if (x < 0) *at++ = '-';
      end = std::to_chars(at, buf + 64, m >> shift).ptr;
      return buf;
    }
    end = GeneralChars(x, buf);
    return buf;
  }

  // The nearest six-decimal value of the binary value itself, ties away from zero.
  // |x| < 2^52 here (larger doubles are integers): at most 16 digits before the point.
  char* const first = buf + 1;  // room for the sign
  end = SixDecimals(m, shift, first);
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

char* WriteFlt(char* out, double x) {
  char buf[64];
  char* end = nullptr;
  char* begin = FltChars(x, buf, end);
  const auto n = static_cast<size_t>(end - begin);
  std::memcpy(out, begin, n);
  return out + n;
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
