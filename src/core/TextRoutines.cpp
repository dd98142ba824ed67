#include "core/TextRoutines.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace marovin {

namespace {
bool IsSep(char c) { return c == ':' || c == '/' || c == '\\'; }
// ASCII letters only, as the C library's case functions in the "C" locale the converter runs in.
char Up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char Low(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
}  // namespace

std::string FileNameOf(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i)
    if (IsSep(path[i - 1])) return std::string(path.substr(i));
  return std::string(path);
}

// Keeps the last separator, so FolderOf plus FileNameOf gives the path again: "C:\Maps\" and
// "a.t3d".
std::string FolderOf(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i)
    if (IsSep(path[i - 1])) return std::string(path.substr(0, i));
  return std::string();
}

// Cuts at the last backslash and tries a slash only when there is none: "a/b\c/d" gives "a/b".
// Without either, the path comes back whole.
std::string ParentFolder(std::string_view path) {
  size_t p = path.rfind('\\');
  if (p == std::string_view::npos) p = path.rfind('/');
  if (p == std::string_view::npos) return std::string(path);
  return std::string(path.substr(0, p));
}

std::string ExtensionOf(std::string_view name) {
  size_t p = name.rfind('.');
  std::string ext(".");
  ext.append(p == std::string_view::npos ? name : name.substr(p + 1));
  return ext;
}

// Expects a bare file name, since the last dot anywhere counts: "a.b/c" gives "a".
std::string StripExtension(std::string_view name) {
  size_t p = name.rfind('.');
  if (p == std::string_view::npos) return std::string(name);
  return std::string(name.substr(0, p));
}

// The search goes on behind each match in the source, so inserted text is not searched again:
// "aaa" with "aa" to "a" gives "aa". Turning LF into CR LF relies on this.
std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement) {
  // An empty find would match without moving on, and the loop would not end.
  if (find.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  while (true) {
    size_t p = text.find(find, from);
    if (p == std::string_view::npos) {
      out.append(text.substr(from));
      return out;
    }
    out.append(text.substr(from, p - from));
    out.append(replacement);
    from = p + find.size();
  }
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Low(a[i]) != Low(b[i])) return false;
  return true;
}

std::string ToUpper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Up(c);
  return r;
}

std::string ToLower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Low(c);
  return r;
}

namespace {
// A byte test that ignores ASCII letter case: x matches when (x | Fold) == Value.
struct CaseFold {
  unsigned char Fold, Value;
  explicit CaseFold(char c) {
    const bool letter = Low(c) != Up(c);
    Fold = letter ? 0x20 : 0;
    Value = static_cast<unsigned char>(static_cast<unsigned char>(c) | Fold);
  }
};

// The search over starts [i, starts): candidates are where the first and last characters of find
// stand (either case), checked in order.
struct NoCaseScan {
  std::string_view Text, Find;
  CaseFold First, Last;
  size_t Starts;
  size_t I;
  bool Check(size_t at) const { return EqualsNoCase(Text.substr(at, Find.size()), Find); }
};

#ifdef __SSE2__
// Sixteen starts a step while they last; returns the start found, or npos with I at the first
// start not looked at.
size_t NoCaseVectors(NoCaseScan& scan) {
  const char* const a = scan.Text.data();
  const char* const b = a + scan.Find.size() - 1;
  const __m128i fa = _mm_set1_epi8(static_cast<char>(scan.First.Fold)), va = _mm_set1_epi8(static_cast<char>(scan.First.Value));
  const __m128i lastFold = _mm_set1_epi8(static_cast<char>(scan.Last.Fold));
  const __m128i lastValue = _mm_set1_epi8(static_cast<char>(scan.Last.Value));
  for (; scan.I + 16 <= scan.Starts; scan.I += 16) {
    const __m128i x = _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + scan.I)), fa), va);
    const __m128i y = _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + scan.I)), lastFold), lastValue);
    for (auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(x, y))); m != 0; m &= m - 1) {
      const size_t at = scan.I + static_cast<size_t>(__builtin_ctz(m));
      if (scan.Check(at)) return at;
    }
  }
  return std::string_view::npos;
}
#endif

#if defined(__GNUC__) && defined(__x86_64__)
#define MAROVIN_NOCASE_AVX2 1
// The same thirty-two starts a step, where the processor has it.
__attribute__((target("avx2"))) size_t NoCaseVectorsAvx2(NoCaseScan& scan) {
  const char* const a = scan.Text.data();
  const char* const b = a + scan.Find.size() - 1;
  const __m256i fa = _mm256_set1_epi8(static_cast<char>(scan.First.Fold));
  const __m256i va = _mm256_set1_epi8(static_cast<char>(scan.First.Value));
  const __m256i lastFold = _mm256_set1_epi8(static_cast<char>(scan.Last.Fold));
  const __m256i lastValue = _mm256_set1_epi8(static_cast<char>(scan.Last.Value));
  for (; scan.I + 32 <= scan.Starts; scan.I += 32) {
    const __m256i x =
        _mm256_cmpeq_epi8(_mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + scan.I)), fa), va);
    const __m256i y =
        _mm256_cmpeq_epi8(_mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + scan.I)), lastFold), lastValue);
    for (auto m = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(x, y))); m != 0; m &= m - 1) {
      const size_t at = scan.I + static_cast<size_t>(__builtin_ctz(m));
      if (scan.Check(at)) return at;
    }
  }
  return std::string_view::npos;
}
#endif
}  // namespace

size_t FindNoCase(std::string_view text, std::string_view find, size_t from) {
  if (find.empty()) return from <= text.size() ? from : std::string_view::npos;
  if (from > text.size() || text.size() - from < find.size()) return std::string_view::npos;
  NoCaseScan scan{text, find, CaseFold(find.front()), CaseFold(find.back()), text.size() - find.size() + 1, from};
  size_t found = std::string_view::npos;
#ifdef MAROVIN_NOCASE_AVX2
  if (scan.Starts - scan.I >= 32 && __builtin_cpu_supports("avx2")) found = NoCaseVectorsAvx2(scan);
#endif
#ifdef __SSE2__
  if (found == std::string_view::npos) found = NoCaseVectors(scan);
#endif
  if (found != std::string_view::npos) return found;
  const auto matches = [&](char x, const CaseFold& f) { return (static_cast<unsigned char>(x) | f.Fold) == f.Value; };
  for (; scan.I < scan.Starts; ++scan.I)
    if (matches(text[scan.I], scan.First) && matches(text[scan.I + find.size() - 1], scan.Last) && scan.Check(scan.I))
      return scan.I;
  return std::string_view::npos;
}

bool ContainsNoCase(std::string_view text, std::string_view find) {
  return FindNoCase(text, find) != std::string_view::npos;
}

void NameList::Reset() {
  items_.assign(1, std::string());
  first_.clear();
}

int NameList::Find(std::string_view name) const {
  // The first "" of a fresh list is not in first_, so a one-element list is compared directly.
  if (items_.size() == 1) return EqualsNoCase(items_[0], name) ? 0 : -1;  // also the fresh ""
  auto it = first_.find(ToLower(name));
  return it == first_.end() ? -1 : static_cast<int>(it->second);
}

void NameList::Append(const std::string& name) {
  if (IsEmpty()) {
    items_[0] = name;
    // Appending "" to a fresh list leaves it fresh but indexes ""; that entry has to go when a
    // real name takes the place.
    first_.clear();
  } else {
    items_.push_back(name);
  }
  // try_emplace keeps an earlier index, so Find gives the first of several names that differ only
  // in case.
  first_.try_emplace(ToLower(name), items_.size() - 1);
}

void NameList::Sort() {
  // Equal names are the same text, so any sort by character codes gives the one order.
  std::sort(items_.begin(), items_.end());
  // The stored indexes point at the old places after sorting.
  Rebuild();
}

void NameList::Rebuild() {
  first_.clear();
  for (size_t i = 0; i < items_.size(); ++i) first_.try_emplace(ToLower(items_[i]), i);
}

int FindInList(const NameList& list, std::string_view name) { return list.Find(name); }

void AppendToList(NameList& list, const std::string& name) { list.Append(name); }

void NameList::AddUnique(const std::string& name) {
  if (items_.size() == 1) {  // a fresh list's "" is not in the index
    if (Find(name) < 0) Append(name);
    return;
  }
  // One lower-cased key serves the search and the insertion.
  const auto [at, added] = first_.try_emplace(ToLower(name), items_.size());
  if (!added) return;
  try {
    items_.push_back(name);
  } catch (...) {
    first_.erase(at);
    throw;
  }
}

void AddUnique(NameList& list, const std::string& name) { list.AddUnique(name); }

void AddAllUnique(NameList& list, const NameList& names) {
  for (const auto& n : names) AddUnique(list, n);
}

void SortList(NameList& list) { list.Sort(); }

namespace {

// Collects sign, digits, point and exponent, skipping blanks between them: "1 2" reads as 12.
double CollectedNumber(std::string_view text) {
  std::string num;
  size_t i = 0;
  const size_t n = text.size();
  auto skipBlanks = [&]() {
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  };
  skipBlanks();
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    num.push_back(text[i]);
    ++i;
  }
  bool digits = false;
  bool point = false;
  while (true) {
    skipBlanks();
    if (i >= n) break;
    char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      num.push_back(c);
      digits = true;
      ++i;
    } else if (c == '.' && !point) {
      num.push_back(c);
      point = true;
      ++i;
    } else {
      break;
    }
  }
  // A sign or point without a digit is no number.
  if (!digits) return 0;
  skipBlanks();
  if (i < n && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    size_t j = i + 1;
    // The exponent is gathered apart and joined only when it has digits: "1.5D2" gives 150, and
    // "5e" gives 5.
    std::string ex = "e";
    while (j < n && (text[j] == ' ' || text[j] == '\t' || text[j] == '\n')) ++j;
    if (j < n && (text[j] == '+' || text[j] == '-')) ex.push_back(text[j++]);
    bool expDigits = false;
    while (j < n) {
      if (text[j] == ' ' || text[j] == '\t' || text[j] == '\n') {
        ++j;
        continue;
      }
      if (!std::isdigit(static_cast<unsigned char>(text[j]))) break;
      ex.push_back(text[j++]);
      expDigits = true;
    }
    if (expDigits) num += ex;
  }
  double v = 0;
  const char* b = num.c_str();
  // from_chars does not accept a leading plus.
  if (*b == '+') ++b;
  std::from_chars(b, num.c_str() + num.size(), v);
  // An out-of-range number leaves v at 0.
  if (!std::isfinite(v)) return 0;
  return v;
}

bool IsNumberBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Digits below 2^53 over at most 22 decimals: one correctly rounded division of two exact
// doubles, the value from_chars gives.
constexpr std::uint64_t kExact = std::uint64_t{1} << 53;
constexpr double kTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                           1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The run of digits from at (within [begin, end)) appended to whole as ten times whole plus each
// digit (modulo 2^64); returns the run's end. Eight characters are tested and converted at a time;
// a word is read only from bytes inside [begin, end).
[[gnu::always_inline]] inline const char* DigitRun(const char* begin, const char* at, const char* end,
                                                   std::uint64_t& whole) {
  if constexpr (std::endian::native == std::endian::little) {
    while (at < end) {
      const auto left = static_cast<size_t>(end - at);
      std::uint64_t w;
      if (left >= 8) {
        std::memcpy(&w, at, 8);
      } else if (end - begin >= 8) {
        // The last eight bytes of the text, moved down to start at at: the zero bytes shifted in
        // are no digits.
        std::memcpy(&w, end - 8, 8);
        w >>= 8 * (8 - left);
      } else {
        break;
      }
      const std::uint64_t t = w ^ 0x3030303030303030ull;  // a digit's byte becomes its value
      // The high bit of each byte from the first that is no digit on: t + 0x76 reaches 0x80 from
      // t = 10; a carry out of a byte only reaches the bytes after it.
      const std::uint64_t flags = ((t + 0x7676767676767676ull) | t) & 0x8080808080808080ull;
      const unsigned k = static_cast<unsigned>(std::countr_zero(flags)) >> 3;  // 8 when all are digits
      if (k == 0) return at;
      // The k digits as the last of eight (zeros before them), then pairs, fours and the eight.
      std::uint64_t v = t << (8 * (8 - k));
      v = v * 10 + (v >> 8);
      v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
           (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
      whole = whole * kPow10[k] + v;
      at += k;
      if (k < 8) return at;
    }
  }
  for (; at < end && static_cast<unsigned char>(*at - '0') < 10; ++at) whole = whole * 10 + static_cast<unsigned>(*at - '0');
  return at;
}

// The digits from first, whole part then decimals, as one integer in whole (exact for up to 19
// digits), with their count and the decimals' count; returns where they end.
[[gnu::always_inline]] inline const char* PointedDigits(const char* begin, const char* first, const char* end,
                                                        std::uint64_t& whole, size_t& count, size_t& decimals) {
  const char* at = DigitRun(begin, first, end, whole);
  count = static_cast<size_t>(at - first);
  decimals = 0;
  if (at < end && *at == '.') {
    const char* const after = ++at;
    at = DigitRun(begin, after, end, whole);
    decimals = static_cast<size_t>(at - after);
    count += decimals;
  }
  return at;
}

// LeadingNumber for any text: blanks, an exponent, many digits.
[[gnu::noinline]] double AnyLeadingNumber(std::string_view text) {
  // The common form (sign, digits, one point, then anything but a blank or an exponent) is read
  // where it stands; the rest collects its characters first.
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && IsNumberBlank(text[i])) ++i;
  size_t from = i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '+') from = i + 1;
    negative = text[i] == '-';
    ++i;
  }
  // The digits, whole part then decimals, as one integer: exact for up to 19 digits.
  const char* const begin = text.data();
  const char* const end = begin + n;
  std::uint64_t whole = 0;
  size_t count = 0, decimals = 0;
  const char* const at = PointedDigits(begin, begin + i, end, whole, count, decimals);
  const bool digits = count > 0;
  const bool exact = count <= 19;
  i = static_cast<size_t>(at - begin);
  if (i < n) {
    const char c = text[i];
    if (IsNumberBlank(c) || c == 'E' || c == 'e' || c == 'D' || c == 'd') return CollectedNumber(text);
  }
  if (!digits) return 0;
  // Digits below 2^53 over at most 22 decimals: one correctly rounded division of two exact
  // doubles, the value from_chars gives.
  if (exact && whole <= kExact && decimals <= 22) {
    const double v = static_cast<double>(whole) / kTen[decimals];
    return negative ? -v : v;
  }
  double v = 0;
  std::from_chars(text.data() + from, text.data() + i, v);
  return std::isfinite(v) ? v : 0;
}

// The digits of the usual number, at (after blanks and sign) to the end, as runs of up to eight.
[[gnu::noinline]] double RunsNumber(std::string_view text, const char* at, bool negative) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  std::uint64_t whole = 0;
  size_t count = 0, decimals = 0;
  at = PointedDigits(begin, at, end, whole, count, decimals);
  if (count == 0 || count > 19 || whole > kExact) return AnyLeadingNumber(text);
  if (at < end) {
    const char c = *at;
    if (IsNumberBlank(c) || c == 'E' || c == 'e' || c == 'D' || c == 'd') return AnyLeadingNumber(text);
  }
  const double v = static_cast<double>(whole) / kTen[decimals];
  return negative ? -v : v;
}

constexpr std::uint64_t kZeroChars = 0x3030303030303030ull;

// The high bit of each byte of t (characters xor '0') from the first that is no digit on.
[[gnu::always_inline]] inline std::uint64_t NonDigits(std::uint64_t t) {
  return ((t + 0x7676767676767676ull) | t) & 0x8080808080808080ull;
}

// Eight digit values, the first in the lowest byte, as one number.
[[gnu::always_inline]] inline std::uint64_t EightDigits(std::uint64_t v) {
  v = v * 10 + (v >> 8);
  return (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
          (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
}

// Up to eight bytes of the text from at as a word, zero bytes past its end; the text holds at
// least eight bytes, and a word is read only from bytes inside it.
[[gnu::always_inline]] inline std::uint64_t WordFrom(const char* at, const char* end) {
  std::uint64_t w;
  const auto left = static_cast<size_t>(end - at);
  if (left >= 8) {
    std::memcpy(&w, at, 8);
  } else {
    std::memcpy(&w, end - 8, 8);  // the text's last eight bytes moved down to at
    w = left == 0 ? 0 : w >> (8 * (8 - left));
  }
  return w;
}

// The number at at (after blanks and sign) read a word at a time: at most seven digits, a point
// or none, then at most seven digits. False when the number is not of that form or the text too
// short for whole words.
[[gnu::always_inline]] inline bool WindowNumber(const char* begin, const char* at, const char* end, double& value) {
  const auto left = static_cast<size_t>(end - at);
  if (left == 0 || end - begin < 8) return false;
  const std::uint64_t lo = WordFrom(at, end);
  const std::uint64_t t = lo ^ kZeroChars;
  const unsigned whole = static_cast<unsigned>(std::countr_zero(NonDigits(t))) >> 3;
  if (whole >= 8) return false;
  // Each word's digits as the last of eight, zeros before them.
  std::uint64_t number = whole != 0 ? EightDigits(t << (8 * (8 - whole))) : 0;
  size_t next = whole;  // the character after the number
  unsigned decimals = 0;
  if ((lo >> (8 * whole) & 0xFF) == '.') {
    const std::uint64_t d = WordFrom(at + whole + 1, end) ^ kZeroChars;
    decimals = static_cast<unsigned>(std::countr_zero(NonDigits(d))) >> 3;
    if (decimals >= 8) return false;
    if (decimals != 0) number = number * kPow10[decimals] + EightDigits(d << (8 * (8 - decimals)));
    next = whole + 1 + decimals;
  }
  if (whole + decimals == 0) return false;
  if (next < left) {
    const char c = at[next];
    if (IsNumberBlank(c) || c == 'E' || c == 'e' || c == 'D' || c == 'd') return false;
  }
  value = static_cast<double>(number) / kTen[decimals];
  return true;
}

}  // namespace

double LeadingNumber(std::string_view text) {
  // The usual number (blanks, a sign or none, digits, a point and digits, then the text's end or a
  // character that is neither a blank nor an exponent's letter) without calls; anything else as above.
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* at = begin;
  while (at < end && IsNumberBlank(*at)) ++at;
  bool negative = false;
  if (at < end && (*at == '+' || *at == '-')) {
    negative = *at == '-';
    ++at;
  }
  if constexpr (std::endian::native == std::endian::little) {
    double v;
    if (WindowNumber(begin, at, end, v)) return negative ? -v : v;
  }
  return RunsNumber(text, at, negative);
}

bool UsualNumber(std::string_view text, double& value) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const bool negative = begin < end && *begin == '-';
  std::uint64_t whole = 0;
  size_t count = 0, decimals = 0;
  if (PointedDigits(begin, begin + (negative ? 1 : 0), end, whole, count, decimals) != end) return false;
  if (count == 0 || count > 19 || whole > kExact) return false;
  const double v = static_cast<double>(whole) / kTen[decimals];
  value = negative ? -v : v;
  return true;
}

double AbsFloat(double x) { return std::fabs(x); }

// Clamps to -limit..limit, so limit must not be negative. NaN fails both comparisons and gives
// +limit.
double LimitFloat(double x, int32_t limit) {
  if (std::fabs(x) <= limit) return x;
  return x < 0 ? -static_cast<double>(limit) : static_cast<double>(limit);
}

int32_t LimitLong(int32_t v, int32_t limit) {
  if (std::abs(v) <= limit) return v;
  return v < 0 ? -limit : limit;
}

// 65793 is 0x010101, which copies g into three bytes: 0x80 gives 0x808080. This holds for g from 0
// to 255; larger values carry into the next byte.
uint32_t GrayToRGB(int g) { return static_cast<uint32_t>(g) * 65793u; }

// Reads the 16 bits as unsigned: -1 gives 65535.
int32_t SignedIntToLong(int16_t v) { return v < 0 ? v + 65536 : v; }

}  // namespace marovin
