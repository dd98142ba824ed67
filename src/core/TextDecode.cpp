#include "core/TextDecode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace marovin {

namespace {

// The caller must pass a valid code point, as surrogates are not checked. For 0x20AC the
// three-byte branch gives E2 82 AC.
void PutUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Windows-1252 code points of 0x80..0x9F; 0 marks the five unassigned bytes (kept as C1 controls).
const uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Outside 0x80..0x9F a Windows-1252 byte equals its code point. 0x80 gives 0x20AC, while 0x81 has
// no entry and stays 0x81.
uint32_t Cp1252(unsigned char b) {
  if (b >= 0x80 && b < 0xA0) {
    uint32_t cp = kCp1252High[b - 0x80];
    return cp ? cp : b;
  }
  return b;
}

// True when one of the eight bytes at p is not plain ASCII text: a high byte, CR, LF or NUL.
bool HasSpecialByte(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  auto zeroByte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  return ((w & kHighs) | zeroByte(w) | zeroByte(w ^ (kOnes * '\r')) | zeroByte(w ^ (kOnes * '\n'))) != 0;
}

#ifdef __SSE2__
// The bits of the sixteen bytes at p that HasSpecialByte looks for (bit k: byte k).
unsigned SpecialBits16(const unsigned char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
  const __m128i odd = _mm_or_si128(ends, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
  return static_cast<unsigned>(_mm_movemask_epi8(odd) | _mm_movemask_epi8(v));
}
#endif

// From i, the first byte that is special (as HasSpecialByte), or n.
size_t NextSpecial(const unsigned char* p, size_t i, size_t n) {
#ifdef __SSE2__
  for (; i + 16 <= n; i += 16)
    if (const unsigned bits = SpecialBits16(p + i)) return i + static_cast<size_t>(__builtin_ctz(bits));
#endif
  while (i + 8 <= n && !HasSpecialByte(p + i)) i += 8;
  while (i < n && p[i] < 0x80 && p[i] != '\r' && p[i] != '\n' && p[i] != 0) ++i;
  return i;
}

// Length of a valid UTF-8 sequence at p, or 0.
size_t Utf8SeqLen(const unsigned char* p, size_t avail) {
  unsigned char c = p[0];
  size_t len;
  uint32_t cp;
  // C0 and C1 could only start overlong forms, and leads above F4 lie past U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (avail < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past U+10FFFF: E0 80 80 decodes to 0, which
  // needs one byte, so it is not valid.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

// Appends code points with line ends made CR LF.
class LineEndWriter {
 public:
  explicit LineEndWriter(std::string& out) : out_(out) {}
  // A CR writes the whole line end at once and an LF right after it is swallowed, so CR LF gives
  // one line end and CR CR LF two.
  void Put(uint32_t cp) {
    if (cp == '\r') {
      out_ += "\r\n";
      lastCr_ = true;
      return;
    }
    if (cp == '\n') {
      if (!lastCr_) out_ += "\r\n";
      lastCr_ = false;
      return;
    }
    lastCr_ = false;
    if (cp == 0) return;  // NUL characters are dropped
    PutUtf8(out_, cp);
  }

 private:
  std::string& out_;
  bool lastCr_ = false;
};

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size() / 2 + 16);
  LineEndWriter w(out);
  auto unit = [&](size_t i) -> uint32_t {
    unsigned char a = static_cast<unsigned char>(bytes[i]);
    unsigned char b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  // Starts behind the two-byte mark; an odd last byte is ignored.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      uint32_t v = unit(i + 2);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2 passes the
        // low half.
        w.Put(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A surrogate without its partner has no UTF-8 form, so the replacement character stands in.
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    w.Put(u);
  }
  return out;
}

}  // namespace

bool LooksBinary(std::string_view bytes) {
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                            (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
    return false;
  const size_t n = bytes.size() < 65536 ? bytes.size() : 65536;
  return std::memchr(bytes.data(), '\0', n) != nullptr;
}

namespace {

// How a text stands: already what the readers expect (ASCII without NUL, every line end CR LF), ASCII
// without NUL or CR whose lines end in LF, or anything else (high bytes, NUL, lone CR, mixed ends).
enum class Shape { Plain, LineFeeds, Other };

struct ShapeAndLines {
  Shape Kind = Shape::Other;
  size_t LineFeeds = 0;
};

// What the bulk of a text holds, from its second byte to End, sixty-four bytes a step.
struct Bulk {
  size_t End = 1;
  size_t LineFeeds = 0;
  bool Odd = false;       // a byte that is high or NUL
  bool Unpaired = false;  // an LF whose byte before is no CR, or a CR whose byte after is no LF
  bool Cr = false;        // a CR among the bytes before End - 1
};

#ifdef __SSE2__
Bulk BulkOf(const unsigned char* p, size_t n) {
  Bulk r;
  size_t i = 1;
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  __m128i high = _mm_setzero_si128();   // the sign bit of each lane: a byte of 0x80 or more seen
  __m128i low = _mm_set1_epi8(-1);      // the smallest byte of each lane: 0 when a NUL was seen
  __m128i pairs = _mm_setzero_si128();  // lanes that saw an LF and CR before it not matching
  __m128i crs = _mm_setzero_si128();    // lanes that saw a CR before
  const auto step = [&](size_t at, __m128i& counts) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at - 1));
    const __m128i feeds = _mm_cmpeq_epi8(v, lf);
    const __m128i returns = _mm_cmpeq_epi8(before, cr);
    pairs = _mm_or_si128(pairs, _mm_xor_si128(feeds, returns));
    crs = _mm_or_si128(crs, returns);
    high = _mm_or_si128(high, v);
    low = _mm_min_epu8(low, v);
    counts = _mm_sub_epi8(counts, feeds);
  };
  while (i + 64 <= n) {
    __m128i counts = _mm_setzero_si128();  // each lane counts its LFs, four a step, up to 63 steps
    for (int k = 0; k < 63 && i + 64 <= n; ++k, i += 64) {
      step(i, counts);
      step(i + 16, counts);
      step(i + 32, counts);
      step(i + 48, counts);
    }
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    r.LineFeeds += static_cast<size_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
  r.End = i;
  r.Odd = _mm_movemask_epi8(_mm_or_si128(high, _mm_cmpeq_epi8(low, _mm_setzero_si128()))) != 0;
  r.Unpaired = _mm_movemask_epi8(pairs) != 0;
  r.Cr = _mm_movemask_epi8(crs) != 0;
  return r;
}
#endif

#if defined(__GNUC__) && defined(__x86_64__)
#define MAROVIN_BULK_AVX2 1
// The same thirty-two bytes an operation, where the processor has them.
__attribute__((target("avx2"))) Bulk BulkOfAvx2(const unsigned char* p, size_t n) {
  Bulk r;
  size_t i = 1;
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  __m256i high = _mm256_setzero_si256();
  __m256i low = _mm256_set1_epi8(-1);
  __m256i pairs = _mm256_setzero_si256();
  __m256i crs = _mm256_setzero_si256();
  const auto step = [&](size_t at, __m256i& counts) __attribute__((target("avx2"))) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at - 1));
    const __m256i feeds = _mm256_cmpeq_epi8(v, lf);
    const __m256i returns = _mm256_cmpeq_epi8(before, cr);
    pairs = _mm256_or_si256(pairs, _mm256_xor_si256(feeds, returns));
    crs = _mm256_or_si256(crs, returns);
    high = _mm256_or_si256(high, v);
    low = _mm256_min_epu8(low, v);
    counts = _mm256_sub_epi8(counts, feeds);
  };
  while (i + 64 <= n) {
    __m256i counts = _mm256_setzero_si256();  // two a step, up to 127 steps
    for (int k = 0; k < 127 && i + 64 <= n; ++k, i += 64) {
      step(i, counts);
      step(i + 32, counts);
    }
    const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
    r.LineFeeds += static_cast<size_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                       _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
  }
  r.End = i;
  r.Odd = _mm256_movemask_epi8(_mm256_or_si256(high, _mm256_cmpeq_epi8(low, _mm256_setzero_si256()))) != 0;
  r.Unpaired = _mm256_movemask_epi8(pairs) != 0;
  r.Cr = _mm256_movemask_epi8(crs) != 0;
  return r;
}
#endif

// One pass: the bulk a vector at a time, its last bytes one by one.
ShapeAndLines ShapeOf(const unsigned char* p, size_t n) {
  ShapeAndLines r;
  if (n == 0) {
    r.Kind = Shape::Plain;
    return r;
  }
  if (p[0] == 0 || p[0] >= 0x80) return r;
  bool unpaired = p[0] == '\n' || p[n - 1] == '\r';
  Bulk bulk;
#ifdef MAROVIN_BULK_AVX2
  if (__builtin_cpu_supports("avx2"))
    bulk = BulkOfAvx2(p, n);
  else
#endif
#ifdef __SSE2__
    bulk = BulkOf(p, n);
#endif
  if (bulk.Odd) return r;
  r.LineFeeds = (p[0] == '\n') + bulk.LineFeeds;
  unpaired = unpaired || bulk.Unpaired;
  for (size_t i = bulk.End; i < n; ++i) {
    const unsigned char c = p[i];
    if (c == 0 || c >= 0x80) return r;
    r.LineFeeds += c == '\n';
    unpaired = unpaired || ((c == '\n') != (p[i - 1] == '\r'));
  }
  if (!unpaired)
    r.Kind = Shape::Plain;
  else if (!bulk.Cr && std::memchr(p + (bulk.End - 1), '\r', n - (bulk.End - 1)) == nullptr)  // the bulk saw the rest
    r.Kind = Shape::LineFeeds;
  return r;
}

// The bytes [p, p + n) with each LF made CR LF, written from d on; returns the end. Nothing is
// written past the end: a sixteen-byte store moves the piece up to the next line end and the bytes
// after it, which the next store overwrites, and one always has sixteen bytes of output left.
#ifdef MAROVIN_BULK_AVX2
// PutCrLf's pieces thirty-two bytes a store, up to where fewer than 64 bytes are left; returns how
// far it went, d moved on.
__attribute__((target("avx2"))) size_t PutCrLfAvx2(const char* p, size_t n, char*& d) {
  size_t i = 0;
  const __m256i lf = _mm256_set1_epi8('\n');
  for (; i + 64 <= n; i += 32) {  // a step reads up to 63 bytes from i
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    auto feeds = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf)));
    if (feeds == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v);
      d += 32;
      continue;
    }
    size_t from = i;
    for (; feeds != 0; feeds &= feeds - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(feeds));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + from)));
      d += at - from;
      d[0] = '\r';
      d[1] = '\n';
      d += 2;
      from = at + 1;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + from)));
    d += i + 32 - from;
  }
  return i;
}
#endif

#ifdef MAROVIN_BULK_AVX2
// The bytes [p, p + n) (n a multiple of 32) with each LF made CR LF, written backwards to end at
// d; returns where they start. A store puts the thirty-two bytes that end a line's piece below
// d, and the bytes below the piece are overwritten by the stores after it: the caller keeps the
// thirty-two bytes below the output free of input not yet read, and p has 32 bytes before it.
__attribute__((target("avx2"))) char* PutCrLfBackAvx2(const char* p, size_t n, char* d) {
  const __m256i lf = _mm256_set1_epi8('\n');
  for (size_t i = n; i >= 32; i -= 32) {
    const char* const chunk = p + i - 32;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk));
    auto feeds = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf)));
    size_t end = 32;  // the chunk's bytes [0, end) are still to be written
    for (; feeds != 0; feeds &= ~(std::uint32_t{1} << (31 - __builtin_clz(feeds)))) {
      const auto at = static_cast<size_t>(31 - __builtin_clz(feeds));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d - 32),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + end - 32)));
      d -= end - at;
      *--d = '\r';
      end = at;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d - 32),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + end - 32)));
    d -= end;
  }
  return d;
}
#endif

char* PutCrLf(const char* p, size_t n, char* d) {
  size_t i = 0;
#ifdef MAROVIN_BULK_AVX2
  if (__builtin_cpu_supports("avx2")) i = PutCrLfAvx2(p, n, d);
#endif
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 32 <= n; i += 16) {  // a step reads up to 31 bytes from i
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    unsigned feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
    if (feeds == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
      d += 16;
      continue;
    }
    size_t from = i;
    for (; feeds != 0; feeds &= feeds - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(feeds));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from)));
      d += at - from;
      d[0] = '\r';
      d[1] = '\n';
      d += 2;
      from = at + 1;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from)));
    d += i + 16 - from;
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == '\n') *d++ = '\r';
    *d++ = p[i];
  }
  return d;
}

// A text of Shape::LineFeeds with each LF made CR LF, in one copy.
std::string WithCrLf(std::string_view bytes, size_t lineFeeds) {
  std::string out;
  out.resize(bytes.size() + lineFeeds);
  PutCrLf(bytes.data(), bytes.size(), out.data());
  return out;
}

// The same in text's own buffer, which has room for the CRs: pieces from the end backwards, each
// expanded into a small buffer and moved to its place. A piece's place starts at or after the piece
// itself, so no byte is overwritten before it is read.
void WithCrLfInPlace(std::string& text, size_t lineFeeds) {
  constexpr size_t kPiece = 3072;  // a piece and its copy stay in the first-level cache
  const size_t n = text.size();
  text.resize(n + lineFeeds);
  char* const p = text.data();
  char out[2 * kPiece];
  size_t src = n, dst = n + lineFeeds;
#ifdef MAROVIN_BULK_AVX2
  // While the CRs still to come before src are many, a piece of at most half as many bytes ends
  // at least as many bytes above its own input, thirty-two to spare: it is written straight to its
  // place, from its end. The bytes the last such piece puts below its output are written again by
  // the small pieces after it, whose first covers more than thirty-two bytes.
  if (__builtin_cpu_supports("avx2")) {
    while (src >= 96) {
      const size_t len = std::min((dst - src) / 2, src - 32) & ~size_t{31};
      if (len < 64) break;
      dst = static_cast<size_t>(PutCrLfBackAvx2(p + src - len, len, p + dst) - p);
      src -= len;
    }
  }
#endif
  while (dst > src && src > 0) {  // once they meet, no LF is left before them
    const size_t len = std::min(kPiece, src);
    const size_t from = src - len;
    const auto made = static_cast<size_t>(PutCrLf(p + from, len, out) - out);
    dst -= made;
    std::memcpy(p + dst, out, made);
    src = from;
  }
}

// The general decoding: UTF-16, byte-order marks, Windows-1252 bytes, any line ends.
std::string DecodeAnyText(std::string_view bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') return DecodeUtf16(bytes, false);
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') return DecodeUtf16(bytes, true);
  size_t i = 0;
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") i = 3;

  std::string out;
  out.reserve(bytes.size() + bytes.size() / 32 + 16);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  while (i < n) {
    // Copy runs of plain text without line-end work.
    const size_t run = NextSpecial(p, i, n);
    out.append(bytes.data() + i, run - i);
    i = run;
    if (i >= n) break;
    unsigned char c = p[i];
    if (c == '\r') {
      out += "\r\n";
      ++i;
      if (i < n && p[i] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
      ++i;
    } else if (c == 0) {
      ++i;  // NUL characters are dropped
    } else {
      size_t len = Utf8SeqLen(p + i, n - i);
      if (len) {
        out.append(bytes.data() + i, len);
        i += len;
      } else {
        PutUtf8(out, Cp1252(c));
        ++i;
      }
    }
  }
  return out;
}

}  // namespace

std::string DecodeLevelText(std::string_view bytes) {
  const ShapeAndLines shape = ShapeOf(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  if (shape.Kind == Shape::Plain) return std::string(bytes);
  if (shape.Kind == Shape::LineFeeds) return WithCrLf(bytes, shape.LineFeeds);
  return DecodeAnyText(bytes);
}

namespace {

// Already what the readers expect: no byte-order mark, valid UTF-8, every line end CR LF, no NUL.
bool IsPlainText(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) return false;
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return false;
  size_t i = 0;
  while (i < n) {
    i = NextSpecial(p, i, n);
    if (i >= n) break;
    const unsigned char c = p[i];
    if (c >= 0x20 && c < 0x80) {
      ++i;
    } else if (c == '\r') {
      if (i + 1 >= n || p[i + 1] != '\n') return false;
      i += 2;
    } else if (c == '\n' || c == 0) {
      return false;
    } else if (c < 0x80) {
      ++i;
    } else {
      const size_t len = Utf8SeqLen(p + i, n - i);
      if (len == 0) return false;
      i += len;
    }
  }
  return true;
}

}  // namespace

void DecodeLevelTextInPlace(std::string& text) {
  const ShapeAndLines shape = ShapeOf(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  if (shape.Kind == Shape::Plain) return;
  if (shape.Kind == Shape::LineFeeds) {
    if (text.capacity() >= text.size() + shape.LineFeeds)
      WithCrLfInPlace(text, shape.LineFeeds);
    else
      text = WithCrLf(text, shape.LineFeeds);
    return;
  }
  if (!IsPlainText(text)) text = DecodeAnyText(text);
}

}  // namespace marovin
