#include "core/Unreal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/ScratchPages.h"
#include "core/TextRoutines.h"

namespace marovin {

namespace {


// a[0, n) equals b[0, n), eight bytes a compare, the last word overlapping the one before it: keys
// are short, and a call to the library costs more than their compare.
[[gnu::always_inline]] inline bool SameBytes(const char* a, const char* b, size_t n) {
  if (n >= 8) {
    std::uint64_t x, y;
    for (size_t k = 0; k + 8 < n; k += 8) {
      std::memcpy(&x, a + k, 8);
      std::memcpy(&y, b + k, 8);
      if (x != y) return false;
    }
    std::memcpy(&x, a + n - 8, 8);
    std::memcpy(&y, b + n - 8, 8);
    return x == y;
  }
  if (n >= 4) {
    std::uint32_t x, y, z, w;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    std::memcpy(&z, a + n - 4, 4);
    std::memcpy(&w, b + n - 4, 4);
    return x == y && z == w;
  }
  for (size_t k = 0; k < n; ++k)
    if (a[k] != b[k]) return false;
  return true;
}

bool IsWordBreak(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// p has to lie within 1 and the text's size; callers check this first.
char At(const std::string& text, Pos p) { return text[static_cast<size_t>(p - 1)]; }

std::string Slice(const std::string& text, Pos from, Pos to) {  // [from, to), 1-based
  if (to <= from) return std::string();
  return text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from));
}

// A key occurrence at p counts when it starts the text or follows a separator.
bool ProperAt(const T3DDocument& doc, Pos p) {
  // Keeps out a key that is the tail of a longer one: "Name=" inside "GroupName=" follows a "p"
  // and does not count.
  if (p == 1) return true;
  char c = At(doc.Text, p - 1);
  return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Occurrence of key that passes the property-key test, or 0.
// p: the first occurrence at or after s starting at or before e.
Pos ProperKeyAt(const T3DDocument& doc, Pos p, Pos e) {
  // Only the occurrence handed in is judged. When it fails the separator test the result is 0,
  // with no search for a later one.
  if (p <= 0 || p > e) return 0;
  return ProperAt(doc, p) ? p : 0;
}

Pos ProperKey(const T3DDocument& doc, std::string_view key, Pos s, Pos e) {
  return ProperKeyAt(doc, FindWithin(doc.Text, key, s, e), e);
}

// The word after a key that ends at q (a word holds no blank or line end to trim).
std::string_view WordView(const T3DDocument& doc, Pos& pos);
std::string_view ValueFrom(const T3DDocument& doc, Pos q) { return WordView(doc, q); }

// ReadLine's line from pos as a view into doc.Text (pos >= 1).
std::string_view LineView(const T3DDocument& doc, Pos pos) {
  const std::string& text = doc.Text;
  const auto from = static_cast<size_t>(pos - 1);
  if (from >= text.size()) return {};
  const char* const data = text.data();
  size_t i = from;
#ifdef __SSE2__
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const auto ends = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))));
    if (ends != 0) return std::string_view(data + from, i + static_cast<size_t>(__builtin_ctz(ends)) - from);
  }
#endif
  while (i < text.size() && data[i] != '\r' && data[i] != '\n') ++i;
  return std::string_view(data + from, i - from);
}

// The text between the first two double quotes from i on, both before e.
std::string_view QuotedView(const T3DDocument& doc, Pos i, Pos e) {
  const Pos limit = std::min<Pos>(e, static_cast<Pos>(doc.Text.size()) + 1);
  if (i < 1 || i >= limit) return {};
  const char* const data = doc.Text.data();
  const char* const stop = data + (limit - 1);
  const auto* open = static_cast<const char*>(std::memchr(data + (i - 1), '"', static_cast<size_t>(stop - data - (i - 1))));
  if (!open) return {};
  const char* const from = open + 1;
  const auto* close = static_cast<const char*>(std::memchr(from, '"', static_cast<size_t>(stop - from)));
  return std::string_view(from, static_cast<size_t>((close ? close : stop) - from));
}
std::string QuotedFrom(const T3DDocument& doc, Pos i, Pos e) { return std::string(QuotedView(doc, i, e)); }

// The value of a string key found at p (a block ending at e): quoted or a word.
std::string_view StringViewAt(const T3DDocument& doc, std::string_view key, Pos p, Pos e) {
  if (p < 1 || p >= e) return {};
  Pos after = p + static_cast<Pos>(key.size());
  if (after <= static_cast<Pos>(doc.Text.size()) && At(doc.Text, after) == '"') return QuotedView(doc, after, e);
  return ProperAt(doc, p) ? ValueFrom(doc, after) : std::string_view();
}
std::string StringValueAt(const T3DDocument& doc, std::string_view key, Pos p, Pos e) {
  return std::string(StringViewAt(doc, key, p, e));
}

// The characters of a class name, a byte each: names are read a character a step.
constexpr std::array<bool, 256> kClassChars = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[static_cast<size_t>(c)] =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  return t;
}();
bool IsClassChar(char c) { return kClassChars[static_cast<unsigned char>(c)]; }

// Offset from a "Class=" at p to its class name without the package: 6 unless the name is
// package-qualified ("Class=Engine.Light ").
std::uint32_t ClassNameOffset(const std::string& text, Pos p) {
  // For "Class=Engine.Light " the dot is at offset 12, so the result is 13.
  const size_t from = static_cast<size_t>(p - 1) + 6;
  size_t i = from, dot = std::string::npos;
  while (i < text.size() && IsClassChar(text[i])) {
    if (text[i] == '.') dot = i;
    ++i;
  }
  // No dot, or nothing after it, means there is no package to skip.
  if (dot == std::string::npos || dot + 1 == i) return 6;
  // A name that ends in some other character, such as a quote, is not taken as package-qualified.
  if (i < text.size() && !IsWordBreak(text[i])) return 6;
  return static_cast<std::uint32_t>(dot + 1 - static_cast<size_t>(p - 1));
}

bool IndexValid(const T3DDocument& doc) {
  // Compares buffer address and length, not content. Run IndexDocument again after changing the
  // text, as an edit in place that keeps the length is not noticed. A copied document has another
  // buffer and so falls back to scanning.
  return doc.Index.Data == doc.Text.data() && doc.Index.Size == doc.Text.size() && doc.Index.Data != nullptr;
}

// Groups of signs in the index, by the three characters before an "=".
constexpr size_t kSignGroups = 4096;
size_t SignGroup(char a, char b, char c) {
  const std::uint32_t v = static_cast<unsigned char>(a) | static_cast<unsigned char>(b) << 8 |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16;
  return (v * 2654435761u) >> 20;
}

// The first of the ascending values [first, last) that is not below value, by halving without
// branches.
template <typename T, typename V>
const T* LowerBound(const T* first, const T* last, V value) {
  for (size_t n = static_cast<size_t>(last - first); n > 1;) {
    const size_t half = n / 2;
    first = first[half - 1] < value ? first + half : first;
    n -= half;
  }
  return first != last && *first < value ? first + 1 : first;
}

// The group of signs a key (four characters or more, ending in "=") ends at.
size_t KeyGroup(std::string_view key) {
  const size_t len = key.size();
  return SignGroup(key[len - 4], key[len - 3], key[len - 2]);
}

// A group of fewer signs stays in the cache: GroupFrom halves it.
constexpr size_t kGallopSigns = 2048;

// The first sign of group h that may end a key of four characters or more starting at or after s
// (1-based, s >= 1). A large group is searched from where its signs would stand were they spread
// evenly over the text, in steps doubling away from there: blocks are short, and a halving search
// over a large level's group waits on memory at most of its steps.
const std::uint32_t* GroupFrom(const DocumentIndex& index, size_t h, Pos s) {
  const std::uint32_t* const first = index.SignAt.data() + index.SignFirst[h];
  const std::uint32_t* const last = index.SignAt.data() + index.SignFirst[h + 1];
  const size_t value = static_cast<size_t>(s - 1) + 3;
  const auto n = static_cast<size_t>(last - first);
  if (n < kGallopSigns || index.Size == 0 || value >= index.Size) return LowerBound(first, last, value);
  const std::uint32_t* const guess = first + n * value / index.Size;  // n, value below 2^32
  if (*guess < value) {
    // The answer is after guess: below guess + step once that is not below value.
    size_t step = 1;
    const std::uint32_t* lo = guess;
    while (static_cast<size_t>(last - lo) > step && lo[step] < value) {
      lo += step;
      step *= 2;
    }
    return LowerBound(lo + 1, lo + std::min(step, static_cast<size_t>(last - lo - 1)) + 1, value);
  }
  // The answer is at or before guess: after guess - step once that is below value.
  size_t step = 1;
  const std::uint32_t* hi = guess;
  while (static_cast<size_t>(hi - first) >= step && hi[-static_cast<std::ptrdiff_t>(step)] >= value) {
    hi -= step;
    step *= 2;
  }
  return LowerBound(hi - std::min(step - 1, static_cast<size_t>(hi - first)), hi, value);
}

// The first occurrence of key (four characters or more, ending in "=") starting in [s, last]
// (1-based, s >= 1), or 0, from the index's group of signs: it is the key's group and from is
// GroupFrom(index, group, s). Signs are looked at up to the first whose key would start after last.
Pos GroupedFirstFrom(const T3DDocument& doc, std::string_view key, Pos s, Pos last, size_t group,
                     const std::uint32_t* it) {
  const DocumentIndex& index = doc.Index;
  const size_t len = key.size();
  const std::uint32_t* const end = index.SignAt.data() + index.SignFirst[group + 1];
  // Signs before lowest end keys that would start before s.
  const size_t lowest = static_cast<size_t>(s - 1) + len - 1;
  while (it != end && *it < lowest) ++it;
  const char* const text = doc.Text.data();
  for (; it != end; ++it) {
    const size_t start = *it + 1 - len;
    const Pos p = static_cast<Pos>(start) + 1;
    if (p > last) return 0;
    if (SameBytes(text + start, key.data(), len)) return p;
  }
  return 0;
}

Pos GroupedFirst(const T3DDocument& doc, std::string_view key, Pos s, Pos last) {
  const size_t h = KeyGroup(key);
  return GroupedFirstFrom(doc, key, s, last, h, GroupFrom(doc.Index, h, s));
}

// The "Class=" at p matches pattern, as written or as its plain class.
bool ClassMatches(const std::string& text, Pos p, std::uint32_t nameAt, std::string_view pattern) {
  // The pattern must start with "Class=". Only its own length is compared, so "Class=Light" also
  // accepts "Class=Lighting"; a blank at the pattern's end pins the whole name.
  const std::string_view rest = pattern.substr(6);
  const size_t at = static_cast<size_t>(p - 1);
  if (at + 6 + rest.size() <= text.size() && text.compare(at + 6, rest.size(), rest) == 0) return true;
  return nameAt != 6 && at + nameAt + rest.size() <= text.size() && text.compare(at + nameAt, rest.size(), rest) == 0;
}

// Up to 8 bytes of text from at, in memory order, 0 past its end.
std::uint64_t WordAt(const char* data, size_t size, size_t at) {
  std::uint64_t w = 0;
  if (at + 8 <= size)
    std::memcpy(&w, data + at, 8);
  else if (at < size)
    std::memcpy(&w, data + at, size - at);
  return w;
}

// A class pattern's rest (after "Class=") as a word and the mask of its first up to 8 bytes.
struct PatternWord {
  std::uint64_t Word = 0;
  std::uint64_t Mask = 0;
  explicit PatternWord(std::string_view rest) {
    // Whole words are copied: a copy of a length known only here would be a library call.
    unsigned char word[8] = {}, mask[8] = {};
    for (size_t k = 0; k < 8 && k < rest.size(); ++k) {
      word[k] = static_cast<unsigned char>(rest[k]);
      mask[k] = 0xFF;
    }
    std::memcpy(&Word, word, 8);
    std::memcpy(&Mask, mask, 8);
  }
};

// ClassMatches through the index's words: the bytes compared are the same.
bool IndexedClassMatches(const DocumentIndex& index, size_t i, std::string_view rest, const PatternWord& pw) {
  const size_t at = static_cast<size_t>(index.ClassAt[i] - 1);
  const auto fits = [&](size_t from) {
    return from + rest.size() <= index.Size &&
           (rest.size() <= 8 || std::memcmp(index.Data + from + 8, rest.data() + 8, rest.size() - 8) == 0);
  };
  if ((index.ClassWord[i] & pw.Mask) == pw.Word && fits(at + 6)) return true;
  const std::uint32_t nameAt = index.ClassNameAt[i];
  return nameAt != 6 && (index.NameWord[i] & pw.Mask) == pw.Word && fits(at + nameAt);
}

// The first class entry in [i, n) whose class word or name word, masked, is the pattern's word, or
// n: only those may match.
size_t NextWordCandidate(const std::uint64_t* classWords, const std::uint64_t* nameWords, size_t i, size_t n,
                         const PatternWord& pw) {
  for (; i < n; ++i)
    if ((classWords[i] & pw.Mask) == pw.Word || (nameWords[i] & pw.Mask) == pw.Word) return i;
  return n;
}

#if defined(__GNUC__) && defined(__x86_64__)
#define MAROVIN_CLASS_AVX2 1
// The same four entries a compare, where the processor has it.
__attribute__((target("avx2"))) size_t NextWordCandidateAvx2(const std::uint64_t* classWords,
                                                             const std::uint64_t* nameWords, size_t i, size_t n,
                                                             const PatternWord& pw) {
  const __m256i mask = _mm256_set1_epi64x(static_cast<long long>(pw.Mask));
  const __m256i word = _mm256_set1_epi64x(static_cast<long long>(pw.Word));
  for (; i + 4 <= n; i += 4) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(classWords + i));
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(nameWords + i));
    const __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi64(_mm256_and_si256(c, mask), word),
                                        _mm256_cmpeq_epi64(_mm256_and_si256(m, mask), word));
    const int bits = _mm256_movemask_pd(_mm256_castsi256_pd(hit));
    if (bits != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
  }
  return NextWordCandidate(classWords, nameWords, i, n, pw);
}
#endif

constexpr std::string_view kClassKey = "Class=";
// The header keys after Class, in the order of DocumentIndex::HeaderKeyAfterClass.
constexpr std::array<std::string_view, 4> kHeaderKeys{" Tag=", "Name=", "Event=", "Region="};

double SubKeyNumber(std::string_view line, std::string_view sub, bool& found) {
  size_t i = line.find(sub);
  found = i != std::string::npos;
  if (!found) return 0;
  return LeadingNumber(std::string_view(line).substr(i + sub.size(), 10));
}

}  // namespace

namespace {
// The line ends in [b, e), sixteen bytes a step.
std::int64_t CountLineEnds(const char* b, const char* e) {
  std::int64_t n = 0;
#ifdef __SSE2__
  // Each byte lane counts its line ends up to 255 steps, then the lanes are summed.
  const __m128i lf = _mm_set1_epi8('\n');
  while (e - b >= 16) {
    __m128i lanes = _mm_setzero_si128();
    for (int step = 0; step < 255 && e - b >= 16; ++step, b += 16)
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), lf));
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    n += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
  }
#endif
  return n + std::count(b, e, '\n');
}

// Which "=" signs of a text may end one of a few keys, from the two characters before the sign:
// most signs of a block end other keys, and this rules them out without a comparison.
class SignFilter {
 public:
  void Add(std::string_view key) {
    if (key.size() < 3) {
      all_ = true;  // too short to be told by two characters
      return;
    }
    const size_t h = Pair(key[key.size() - 3], key[key.size() - 2]);
    bits_[h >> 6] |= std::uint64_t{1} << (h & 63);
  }
  bool May(const char* text, size_t q) const {
    if (all_ || q < 2) return true;
    const size_t h = Pair(text[q - 2], text[q - 1]);
    return (bits_[h >> 6] >> (h & 63) & 1) != 0;
  }

 private:
  static size_t Pair(char a, char b) {
    return (static_cast<unsigned char>(a) * 7u + static_cast<unsigned char>(b) * 31u) & 255u;
  }
  std::array<std::uint64_t, 4> bits_{};
  bool all_ = false;
};

// Calls at(q) for every "=" of data[from, stop) in order while it returns true, sixteen bytes a
// test, sixty-four a step: a block holds a sign every few words.
template <typename F>
void ForEachSign(const char* data, size_t from, size_t stop, F&& at) {
  size_t q = from;
#ifdef __SSE2__
  const __m128i sign = _mm_set1_epi8('=');
  const auto signs = [&](size_t i) {
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), sign)));
  };
  for (; q + 64 <= stop; q += 64) {
    const __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + q)), sign);
    const __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + q + 16)), sign);
    const __m128i c = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + q + 32)), sign);
    const __m128i d = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + q + 48)), sign);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) continue;
    std::uint64_t bits = static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(a))) |
                         static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(b))) << 16 |
                         static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(c))) << 32 |
                         static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(d))) << 48;
    for (; bits != 0; bits &= bits - 1)
      if (!at(q + static_cast<size_t>(__builtin_ctzll(bits)))) return;
  }
  for (; q + 16 <= stop; q += 16)
    for (unsigned bits = signs(q); bits != 0; bits &= bits - 1)
      if (!at(q + static_cast<size_t>(__builtin_ctz(bits)))) return;
#endif
  for (; q < stop; ++q)
    if (data[q] == '=' && !at(q)) return;
}

// The key's character a near scan looks for: its first capital, "=" or "(" (rare in a level's
// text), else its first character that is not a blank.
size_t AnchorOf(std::string_view key) {
  for (size_t j = 0; j < key.size(); ++j) {
    const char c = key[j];
    if ((c >= 'A' && c <= 'Z') || c == '=' || c == '(') return j;
  }
  const size_t j = key.find_first_not_of(' ');
  return j == std::string_view::npos ? 0 : j;
}

// Most searches end within a few lines, and most keys' rare character is rare in a level too: starts
// are found by a scan for that character (memmem's set-up costs more than a short search) while it
// is rare; once it has been found often without the key (more than one in kSparse bytes after the
// first kNearScan), the rest goes to memmem, whose two-way search beats such a scan.
constexpr size_t kNearScan = 1024;
constexpr size_t kSparse = 64;

size_t Search(const char* data, size_t size, std::string_view key) {
  if (key.empty()) return 0;
  if (size < key.size()) return std::string::npos;
  const size_t j = AnchorOf(key);
  const char c = key[j];
  const size_t starts = size - key.size() + 1;  // starts [0, starts) are possible
  size_t misses = 0;
  for (size_t from = j; from < starts + j;) {
    const void* hit = std::memchr(data + from, c, starts + j - from);
    if (!hit) return std::string::npos;
    const size_t a = static_cast<size_t>(static_cast<const char*>(hit) - data);
    if (SameBytes(data + a - j, key.data(), key.size())) return a - j;
    from = a + 1;
    if (++misses * kSparse > from + kNearScan) {
      // Starts before a - j + 1 are ruled out.
      const size_t next = a - j + 1;
      const void* found = ::memmem(data + next, size - next, key.data(), key.size());
      return found ? static_cast<size_t>(static_cast<const char*>(found) - data) : std::string::npos;
    }
  }
  return std::string::npos;
}
}  // namespace

// A pos below 1 counts as 1, and one past the end of the text gives 0.
Pos FindFrom(const std::string& text, std::string_view key, Pos pos) {
  if (pos < 1) pos = 1;
  const size_t from = static_cast<size_t>(pos - 1);
  if (from > text.size()) return 0;
  size_t i = Search(text.data() + from, text.size() - from, key);
  return i == std::string::npos ? 0 : pos + static_cast<Pos>(i);
}

// An entry states that key does not occur from From up to Hit. With From 100 and Hit 500, a
// question at 300 is answered with 500 unsearched, while 501 or 99 needs a new search. Hit 0 means
// none from From to the end, which saves scanning the rest of the text repeatedly for an absent
// key.
Pos FindFromMemo(const std::string& text, std::string_view key, Pos pos, NextKeyMemo& memo) {
  if (pos < 1) pos = 1;
  // Positions belong to one buffer, so another address or size empties the memo.
  if (memo.Data != text.data() || memo.Size != text.size()) {
    memo.Entries.clear();
    memo.Data = text.data();
    memo.Size = text.size();
  }
  NextKeyMemo::Entry* entry = nullptr;
  for (NextKeyMemo::Entry& e : memo.Entries)
    if (e.Key == key) entry = &e;
  if (entry && entry->From <= pos && (entry->Hit == 0 || pos <= entry->Hit)) return entry->Hit;
  if (!entry) entry = &memo.Entries.emplace_back(NextKeyMemo::Entry{std::string(key), 0, 0});
  entry->From = pos;
  entry->Hit = FindFrom(text, key, pos);
  return entry->Hit;
}

namespace {
// What the index needs of a 64-byte chunk of text that holds an "=" or may hold "End Actor", one
// bit a byte: the "=" signs, the line feeds, and where an "E" has an "A" four bytes on (how
// "End Actor" starts). Feeds: the line feeds before the chunk in its run.
struct ChunkBits {
  std::uint64_t Signs, Feeds, Ends, FeedsBefore;
  std::uint32_t Chunk;  // its place in the run
};
// A run is at most this many chunks: its bits stay in the first-level cache, and a byte lane
// counting line feeds four a chunk does not overflow.
constexpr size_t kRunChunks = 63;

#ifdef __SSE2__
std::uint64_t Bits64(__m128i a, __m128i b, __m128i c, __m128i d) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(a))) |
         static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(b))) << 16 |
         static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(c))) << 32 |
         static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(d))) << 48;
}

std::uint64_t LaneSum(__m128i lanes) {
  const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
  return static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

// The chunks [0, n) from p (n <= kRunChunks) that hold something, sixteen bytes a compare; reads up
// to p + 64 n + 4. Returns how many were written; feeds: the run's line feeds. kPlain: plain tells
// whether the run's bytes are plain (no high byte, no NUL) and each of them is a CR exactly when the
// byte after it is an LF.
template <bool kPlain>
size_t ChunkBitsOf(const char* p, size_t n, ChunkBits* out, std::uint64_t& feeds, bool& plain) {
  const __m128i sign = _mm_set1_epi8('='), lf = _mm_set1_epi8('\n');
  const __m128i e = _mm_set1_epi8('E'), a = _mm_set1_epi8('A');
  const __m128i cr = _mm_set1_epi8('\r');
  __m128i lanes = _mm_setzero_si128();  // line feeds of the chunks before, a byte lane each
  __m128i odd = _mm_setzero_si128(), low = _mm_set1_epi8(-1);
  size_t made = 0;
  for (size_t c = 0; c < n; ++c, p += 64) {
    __m128i v[4], eq[4], ends[4], feed[4];
    for (int k = 0; k < 4; ++k) {
      v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 4));
      eq[k] = _mm_cmpeq_epi8(v[k], sign);
      ends[k] = _mm_and_si128(_mm_cmpeq_epi8(v[k], e), _mm_cmpeq_epi8(w, a));
      feed[k] = _mm_cmpeq_epi8(v[k], lf);
      if constexpr (kPlain) {
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1));
        odd = _mm_or_si128(odd, _mm_or_si128(v[k], _mm_xor_si128(_mm_cmpeq_epi8(v[k], cr), _mm_cmpeq_epi8(next, lf))));
        low = _mm_min_epu8(low, v[k]);
      }
    }
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_or_si128(eq[0], eq[1]), _mm_or_si128(eq[2], eq[3])),
                                     _mm_or_si128(_mm_or_si128(ends[0], ends[1]), _mm_or_si128(ends[2], ends[3])));
    if (_mm_movemask_epi8(any) != 0) {
      ChunkBits& b = out[made++];
      b.Signs = Bits64(eq[0], eq[1], eq[2], eq[3]);
      b.Ends = Bits64(ends[0], ends[1], ends[2], ends[3]);
      b.Feeds = Bits64(feed[0], feed[1], feed[2], feed[3]);
      b.FeedsBefore = LaneSum(lanes);
      b.Chunk = static_cast<std::uint32_t>(c);
    }
    for (int k = 0; k < 4; ++k) lanes = _mm_sub_epi8(lanes, feed[k]);
  }
  feeds = LaneSum(lanes);
  if constexpr (kPlain) plain = _mm_movemask_epi8(_mm_or_si128(odd, _mm_cmpeq_epi8(low, _mm_setzero_si128()))) == 0;
  return made;
}
#endif

#if defined(__GNUC__) && defined(__x86_64__)
#define MAROVIN_INDEX_AVX2 1
// The same thirty-two bytes a compare, where the processor has them.
__attribute__((target("avx2"))) std::uint64_t LaneSumAvx2(__m256i lanes) {
  const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
  return static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                    _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
}

template <bool kPlain>
__attribute__((target("avx2"))) size_t ChunkBitsOfAvx2(const char* p, size_t n, ChunkBits* out,
                                                       std::uint64_t& feeds, bool& plain) {
  const __m256i sign = _mm256_set1_epi8('='), lf = _mm256_set1_epi8('\n');
  const __m256i e = _mm256_set1_epi8('E'), a = _mm256_set1_epi8('A');
  const __m256i cr = _mm256_set1_epi8('\r');
  // Lanes that saw a CR and LF after it not matching; the smallest byte of each lane, signed: a high
  // byte is below 0, a NUL 0.
  __m256i odd = _mm256_setzero_si256(), low = _mm256_set1_epi8(127);
  const auto bits = [](__m256i lo, __m256i hi) __attribute__((target("avx2"))) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(lo))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))) << 32;
  };
  __m256i lanes = _mm256_setzero_si256();
  size_t made = 0;
  for (size_t c = 0; c < n; ++c, p += 64) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4));
    const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 36));
    const __m256i eq0 = _mm256_cmpeq_epi8(v0, sign), eq1 = _mm256_cmpeq_epi8(v1, sign);
    const __m256i ends0 = _mm256_and_si256(_mm256_cmpeq_epi8(v0, e), _mm256_cmpeq_epi8(w0, a));
    const __m256i ends1 = _mm256_and_si256(_mm256_cmpeq_epi8(v1, e), _mm256_cmpeq_epi8(w1, a));
    const __m256i feed0 = _mm256_cmpeq_epi8(v0, lf), feed1 = _mm256_cmpeq_epi8(v1, lf);
    if constexpr (kPlain) {
      const __m256i next0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
      const __m256i next1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 33));
      const __m256i pairs = _mm256_or_si256(_mm256_xor_si256(_mm256_cmpeq_epi8(v0, cr), _mm256_cmpeq_epi8(next0, lf)),
                                            _mm256_xor_si256(_mm256_cmpeq_epi8(v1, cr), _mm256_cmpeq_epi8(next1, lf)));
      odd = _mm256_or_si256(odd, pairs);
      low = _mm256_min_epi8(low, _mm256_min_epi8(v0, v1));
    }
    const __m256i any = _mm256_or_si256(_mm256_or_si256(eq0, eq1), _mm256_or_si256(ends0, ends1));
    if (!_mm256_testz_si256(any, any)) {
      ChunkBits& b = out[made++];
      b.Signs = bits(eq0, eq1);
      b.Ends = bits(ends0, ends1);
      b.Feeds = bits(feed0, feed1);
      b.FeedsBefore = LaneSumAvx2(lanes);
      b.Chunk = static_cast<std::uint32_t>(c);
    }
    lanes = _mm256_sub_epi8(_mm256_sub_epi8(lanes, feed0), feed1);
  }
  feeds = LaneSumAvx2(lanes);
  if constexpr (kPlain) {
    const __m256i nul = _mm256_cmpeq_epi8(low, _mm256_setzero_si256());
    plain = _mm256_movemask_epi8(_mm256_or_si256(odd, _mm256_or_si256(low, nul))) == 0;
  }
  return made;
}
#endif
}  // namespace

namespace {
// Each of the count signs goes to its group's next place in sorted: next holds each group's first.
// Apart from the index's long pass, its loop keeps everything in registers.
[[gnu::noinline]] void SortSigns(const std::uint32_t* signs, const std::uint16_t* groups, size_t count,
                                 std::uint32_t* next, std::uint32_t* sorted) {
  for (size_t j = 0; j < count; ++j) sorted[next[groups[j]]++] = signs[j];
}

// IndexDocument; checkPlain: only while the text is plain, as IndexPlainDocument.
bool IndexText(T3DDocument& doc, bool checkPlain) {
  DocumentIndex& index = doc.Index;
  index = DocumentIndex{};
  const std::string& text = doc.Text;
  const char* const data = text.data();
  const size_t n = text.size();
  // Plain: no byte is high or NUL, and a byte is a CR exactly when the byte after it is an LF.
  if (checkPlain && n > 0 && (data[0] == '\n' || data[n - 1] == '\r')) return false;
  bool plain = true;
  // One pass finds the "=" signs, every "Class=" (its "=" among them), every "End Actor" and the
  // line of each class. Signs are kept with their group for the counting sort below.
  const bool withSigns = n < (std::uint64_t{1} << 32);
  ScratchPages<std::uint32_t> signs;
  ScratchPages<std::uint16_t> pairs;
  if (withSigns) {
    signs.reserve(n / 32);
    pairs.reserve(n / 32);
  }
  std::vector<std::uint32_t> groupSize(withSigns ? kSignGroups : 0, 0);
  constexpr std::string_view kClassWord = "Class";
  // The group of the sign at q (q >= 3): the three bytes before it as SignGroup reads them, in one
  // load.
  const auto groupAt = [&](size_t q) -> size_t {
    std::uint32_t v;
    std::memcpy(&v, data + q - 3, 4);
    if constexpr (std::endian::native != std::endian::little) v = __builtin_bswap32(v);
    return ((v & 0xFFFFFFu) * 2654435761u) >> 20;
  };
  // Only signs of the group of "Class=" may end one.
  const size_t classGroup = SignGroup('a', 's', 's');
  // A sign at q that may end "Class"; feedsBefore: the line feeds before it.
  const auto atClassSign = [&](size_t q, auto&& feedsBefore) {
    if (q < 5 || std::memcmp(data + q - 5, kClassWord.data(), 5) != 0) return;
    const size_t i = q - 5;
    const Pos p = static_cast<Pos>(i) + 1;
    index.ClassAt.push_back(p);
    const std::uint32_t nameAt = ClassNameOffset(text, p);
    index.ClassNameAt.push_back(nameAt);
    index.ClassWord.push_back(WordAt(data, n, i + 6));
    index.NameWord.push_back(WordAt(data, n, i + nameAt));
    // "Class" holds no line feed: those before the sign are those before the class.
    index.ClassLine.push_back(1 + static_cast<std::int64_t>(feedsBefore()));
  };
  // A sign at q, one at a time.
  const auto atSign = [&](size_t q, auto&& feedsBefore) {
    size_t h = classGroup;
    if (q >= 3 && withSigns) {
      h = groupAt(q);
      signs.push_back(static_cast<std::uint32_t>(q));
      pairs.push_back(static_cast<std::uint16_t>(h));
      ++groupSize[h];
    }
    if (h == classGroup) atClassSign(q, feedsBefore);
  };
  const auto atEnd = [&](size_t k) {
    if (k + kEndActor.size() <= n && std::memcmp(data + k, kEndActor.data(), kEndActor.size()) == 0)
      index.EndActorAt.push_back(static_cast<Pos>(k) + 1);
  };
  std::uint64_t feeds = 0;  // before i
  size_t i = 0;
#ifdef __SSE2__
#ifdef MAROVIN_INDEX_AVX2
  const bool avx2 = __builtin_cpu_supports("avx2");
#endif
  ChunkBits run[kRunChunks];
  // A run's signs and their groups, handed to the scratch at once.
  std::uint32_t runSigns[kRunChunks * 64];
  std::uint16_t runGroups[kRunChunks * 64];
  std::uint32_t* const sizes = groupSize.data();
  const size_t firstKept = withSigns ? 3 : ~size_t{0};  // signs before it are not kept
  while (i + 64 + 4 <= n) {  // a chunk's bits read four bytes past it
    const size_t chunks = std::min(kRunChunks, (n - 4 - i) / 64);
    std::uint64_t runFeeds;
    size_t made;
#ifdef MAROVIN_INDEX_AVX2
    if (avx2)
      made = checkPlain ? ChunkBitsOfAvx2<true>(data + i, chunks, run, runFeeds, plain)
                        : ChunkBitsOfAvx2<false>(data + i, chunks, run, runFeeds, plain);
    else
#endif
      made = checkPlain ? ChunkBitsOf<true>(data + i, chunks, run, runFeeds, plain)
                        : ChunkBitsOf<false>(data + i, chunks, run, runFeeds, plain);
    if (!plain) {
      index = DocumentIndex{};
      return false;
    }
    size_t count = 0;
    for (size_t c = 0; c < made; ++c) {
      const ChunkBits& b = run[c];
      const size_t at = i + 64 * size_t{b.Chunk};
      // The line feeds before the chunk's byte k.
      const auto feedsBefore = [&](unsigned k) {
        return feeds + b.FeedsBefore + static_cast<std::uint64_t>(std::popcount(b.Feeds & ((std::uint64_t{1} << k) - 1)));
      };
      std::uint64_t bits = b.Signs;
      if (at < firstKept) [[unlikely]] {
        // Signs before firstKept, one at a time; atSign keeps none of them.
        for (; bits != 0 && at + static_cast<size_t>(__builtin_ctzll(bits)) < firstKept; bits &= bits - 1) {
          const auto k = static_cast<unsigned>(__builtin_ctzll(bits));
          atSign(at + k, [&] { return feedsBefore(k); });
        }
      }
      for (; bits != 0; bits &= bits - 1) {
        const auto k = static_cast<unsigned>(__builtin_ctzll(bits));
        const size_t q = at + k;
        const size_t h = groupAt(q);
        runSigns[count] = static_cast<std::uint32_t>(q);
        runGroups[count] = static_cast<std::uint16_t>(h);
        ++count;
        ++sizes[h];
        if (h == classGroup) [[unlikely]]
          atClassSign(q, [&] { return feedsBefore(k); });
      }
      for (std::uint64_t s = b.Ends; s != 0; s &= s - 1) atEnd(at + static_cast<size_t>(__builtin_ctzll(s)));
    }
    signs.append(runSigns, count);
    pairs.append(runGroups, count);
    feeds += runFeeds;
    i += 64 * chunks;
  }
#endif
  for (; i < n; ++i) {
    const char c = data[i];
    if (checkPlain) {
      if (c == 0 || static_cast<unsigned char>(c) >= 0x80 || (i + 1 < n && (c == '\r') != (data[i + 1] == '\n'))) {
        index = DocumentIndex{};
        return false;
      }
    }
    if (c == '=')
      atSign(i, [&] { return feeds; });
    else if (c == '\n')
      ++feeds;
    else if (c == 'E')
      atEnd(i);
  }
  index.EndAfterClass.resize(index.ClassAt.size());
  for (size_t c = 0, k = 0; c < index.ClassAt.size(); ++c) {
    while (k < index.EndActorAt.size() && index.EndActorAt[k] < index.ClassAt[c]) ++k;
    index.EndAfterClass[c] = k < index.EndActorAt.size() ? index.EndActorAt[k] : 0;
  }
  // A counting sort groups the signs, each group ascending.
  if (withSigns) {
    index.SignFirst.assign(kSignGroups + 1, 0);
    for (size_t h = 0; h < kSignGroups; ++h) index.SignFirst[h + 1] = index.SignFirst[h] + groupSize[h];
    std::vector<std::uint32_t> next(index.SignFirst.begin(), index.SignFirst.end() - 1);
    index.SignAt.resize(signs.size());
    SortSigns(signs.data(), pairs.data(), signs.size(), next.data(), index.SignAt.data());
    // Each header key's occurrences in order, from its group, merged with the class positions.
    for (size_t k = 0; k < kHeaderKeys.size(); ++k) {
      const std::string_view key = kHeaderKeys[k];
      const size_t len = key.size();
      const size_t h = SignGroup(key[len - 4], key[len - 3], key[len - 2]);
      std::vector<std::uint32_t>& after = index.HeaderKeyAfterClass[k];
      after.assign(index.ClassAt.size(), 0);
      size_t c = 0;
      for (std::uint32_t g = index.SignFirst[h]; g < index.SignFirst[h + 1] && c < after.size(); ++g) {
        const size_t q = index.SignAt[g];
        if (q + 1 < len || !SameBytes(data + q + 1 - len, key.data(), len)) continue;
        const auto p = static_cast<Pos>(q + 2 - len);  // 1-based start
        while (c < after.size() && index.ClassAt[c] <= p) after[c++] = static_cast<std::uint32_t>(p);
      }
    }
  }
  index.Data = text.data();
  index.Size = text.size();
  return true;
}
}  // namespace

void IndexDocument(T3DDocument& doc) { IndexText(doc, false); }

bool IndexPlainDocument(T3DDocument& doc) { return IndexText(doc, true); }

// "Engine.Light" gives "Light". A name with any other character, without a dot or with a dot at
// its end comes back whole.
std::string_view PlainClassName(std::string_view name) {
  size_t dot = std::string_view::npos;
  for (size_t i = 0; i < name.size(); ++i) {
    if (!IsClassChar(name[i])) return name;
    if (name[i] == '.') dot = i;
  }
  if (dot == std::string_view::npos || dot + 1 == name.size()) return name;
  return name.substr(dot + 1);
}

namespace {
// FindActorClass, with which ClassAt entry it found when the index answered (else kNoClass).
// before: an entry that may be the last one before pos (kNoClass: none known).
constexpr size_t kNoClass = ~size_t{0};
Pos FindActorClassAt(const T3DDocument& doc, std::string_view pattern, Pos pos, size_t& which,
                     size_t before = kNoClass) {
  which = kNoClass;
  if (pos < 1) pos = 1;
  const std::string& text = doc.Text;
  if (pattern.substr(0, kClassKey.size()) != kClassKey) return FindFrom(text, pattern, pos);
  if (IndexValid(doc)) {
    const std::vector<Pos>& at = doc.Index.ClassAt;
    const std::string_view rest = pattern.substr(kClassKey.size());
    const PatternWord pw(rest);
    const std::uint64_t* const classWords = doc.Index.ClassWord.data();
    const std::uint64_t* const nameWords = doc.Index.NameWord.data();
#ifdef MAROVIN_CLASS_AVX2
    const bool avx2 = __builtin_cpu_supports("avx2");
#endif
    // The first entry at or after pos: the one after before when that is it.
    const size_t first = before < at.size() && at[before] < pos && (before + 1 == at.size() || at[before + 1] >= pos)
                             ? before + 1
                             : static_cast<size_t>(LowerBound(at.data(), at.data() + at.size(), pos) - at.data());
    // Entries whose words rule them out are passed over a vector at a time.
    for (size_t i = first;; ++i) {
#ifdef MAROVIN_CLASS_AVX2
      i = avx2 ? NextWordCandidateAvx2(classWords, nameWords, i, at.size(), pw)
               : NextWordCandidate(classWords, nameWords, i, at.size(), pw);
#else
      i = NextWordCandidate(classWords, nameWords, i, at.size(), pw);
#endif
      if (i >= at.size()) return 0;
      if (IndexedClassMatches(doc.Index, i, rest, pw)) {
        which = i;
        return at[i];
      }
    }
  }
  for (Pos p = FindFrom(text, kClassKey, pos); p != 0; p = FindFrom(text, kClassKey, p + 1))
    if (ClassMatches(text, p, ClassNameOffset(text, p), pattern)) return p;
  return 0;
}

void ReadHeaderOf(const T3DDocument& doc, Pos s, Pos e, ActorHeader& header, size_t which, HeaderTexts texts);
}  // namespace

Pos FindActorClass(const T3DDocument& doc, std::string_view pattern, Pos pos) {
  size_t which;
  return FindActorClassAt(doc, pattern, pos, which);
}


size_t FindKeyNoCase(const T3DDocument& doc, std::string_view key) {
  const DocumentIndex& index = doc.Index;
  if (key.size() < 4 || key.back() != '=' || !IndexValid(doc) || index.SignFirst.size() != kSignGroups + 1)
    return FindNoCase(doc.Text, key);
  const std::string_view text = doc.Text;
  const size_t len = key.size();
  const auto spellings = [](char c) {
    const char lo = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    const char up = lo >= 'a' && lo <= 'z' ? static_cast<char>(lo - 32) : lo;
    return std::array<char, 2>{lo, up};
  };
  // An occurrence in any letter case ends at a sign of the group of one spelling of the key's
  // last three characters.
  const auto a = spellings(key[len - 4]), b = spellings(key[len - 3]), c = spellings(key[len - 2]);
  std::array<size_t, 8> groups{};
  size_t count = 0;
  for (char x : a)
    for (char y : b)
      for (char z : c) {
        const size_t h = SignGroup(x, y, z);
        if (std::find(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(count), h) ==
            groups.begin() + static_cast<std::ptrdiff_t>(count))
          groups[count++] = h;
      }
  size_t best = std::string::npos;
  for (size_t g = 0; g < count; ++g) {
    const size_t h = groups[g];
    // Each group is ascending: its first match is its earliest.
    for (std::uint32_t i = index.SignFirst[h]; i < index.SignFirst[h + 1]; ++i) {
      const size_t q = index.SignAt[i];
      if (q + 1 < len) continue;
      const size_t start = q + 1 - len;
      if (start >= best) break;
      if (EqualsNoCase(text.substr(start, len), key)) {
        best = start;
        break;
      }
    }
  }
  return best;
}

Pos FindEndActor(const T3DDocument& doc, Pos pos) {
  if (pos < 1) pos = 1;
  if (!IndexValid(doc)) return FindFrom(doc.Text, kEndActor, pos);
  const std::vector<Pos>& at = doc.Index.EndActorAt;
  const Pos* const it = LowerBound(at.data(), at.data() + at.size(), pos);
  return it == at.data() + at.size() ? 0 : *it;
}

// last is the last position where the key may start, not the end of the range; callers that want a
// start before e pass e - 1.
Pos FindWithin(const std::string& text, std::string_view key, Pos pos, Pos last) {
  if (pos < 1) pos = 1;
  if (last < pos) return 0;
  size_t from = static_cast<size_t>(pos - 1);
  if (from >= text.size()) return 0;
  // Room for a key starting at last: with last 10 and a six-byte key, positions up to 15 are
  // searched.
  size_t end = static_cast<size_t>(last - 1) + key.size();
  if (end > text.size()) end = text.size();
  size_t i = Search(text.data() + from, end - from, key);
  return i == std::string::npos ? 0 : pos + static_cast<Pos>(i);
}

std::int64_t T3DDocument::LineOf(Pos p) const {
  if (p < 1) return 0;
  const size_t to = std::min<size_t>(static_cast<size_t>(p - 1), Text.size());
  // Count from the nearest recorded "Class=" before p.
  size_t from = 0;
  std::int64_t line = 1;
  if (IndexValid(*this) && !Index.ClassAt.empty()) {
    auto it = std::upper_bound(Index.ClassAt.begin(), Index.ClassAt.end(), p);
    if (it != Index.ClassAt.begin()) {
      const size_t i = static_cast<size_t>(it - Index.ClassAt.begin()) - 1;
      from = static_cast<size_t>(Index.ClassAt[i] - 1);
      line = Index.ClassLine[i];
    }
  }
  return line + CountLineEnds(Text.data() + from, Text.data() + to);
}

namespace {

constexpr size_t kLargePage = 2u << 20;

// The room for a level's text. A level of a megabyte or more is touched whole, once: in pages of
// 2 MB it takes a five-hundredth of the page faults. A block of whole large pages is laid on their
// bounds by the system, so the room is made a few bytes short of them (for malloc's own).
size_t TextRoom(size_t needed) {
  if (needed < kLargePage / 2) return needed;
  return (needed + 64 + kLargePage - 1) / kLargePage * kLargePage - 64;
}

// Asks for large pages on the whole pages of [data, data + size); the system may refuse.
void AskForLargePages(char* data, size_t size) {
  if (size < kLargePage / 2) return;
  constexpr uintptr_t kPage = 4096;
  const auto from = reinterpret_cast<uintptr_t>(data) & ~(kPage - 1);
  const auto to = (reinterpret_cast<uintptr_t>(data) + size + kPage - 1) & ~(kPage - 1);
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error,
                   const ConversionProgress* progress) {
  bytes.clear();
  struct stat st;
  // A FIFO or device would block or never end: only regular files are read.
  if (::stat(path.c_str(), &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  // Read into the final buffer in pieces, so that a cancel is seen: a mapped and populated copy
  // would hold the file twice until it is copied.
  constexpr size_t kPiece = 8u << 20;
  size_t got = 0;
  // Room for a CR before every LF of a text whose lines are 16 bytes long on average: such a text
  // gets its CR LF ends where it stands. The room is never written otherwise.
  const auto size = static_cast<size_t>(st.st_size);
  bytes.reserve(TextRoom(size + size / 16 + 64));
  AskForLargePages(bytes.data(), bytes.capacity());
  bytes.resize(size);
  while (true) {
    if (progress && got > 0 && progress->CancelRequested()) break;
    // At the size found, a small read tells whether the file grew: growing the full buffer
    // first would copy it and hold the text twice.
    char probe[4096];
    const bool atEnd = got == bytes.size();
    const size_t want = atEnd ? sizeof probe : std::min(kPiece, bytes.size() - got);
    const ssize_t n = ::read(fd, atEnd ? probe : bytes.data() + got, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      ::close(fd);
      bytes.clear();
      return false;
    }
    if (n == 0) break;
    if (atEnd) {
      bytes.resize(got + std::max(kPiece, static_cast<size_t>(n)));
      std::memcpy(bytes.data() + got, probe, static_cast<size_t>(n));
    }
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return true;
}

// header is overwritten even when nothing is found; start then keeps its value.
bool FindNextActor(const T3DDocument& doc, Pos& pos, std::string_view pattern, ActorHeader& header,
                   Pos& start) {
  ActorBlock block;
  bool found = FindNextActorBlock(doc, pos, pattern, block);
  header = block.Header;
  if (found) start = block.Start;
  return found;
}

// How many class entries on FindNextActorBlock asks for a header's bytes before it reads them.
constexpr size_t kHeadersAhead = 4;

bool FindNextActorBlock(const T3DDocument& doc, Pos& pos, std::string_view pattern, ActorBlock& block,
                        HeaderTexts texts) {
  if (pos < 1) pos = 1;
  size_t which;
  Pos p = FindActorClassAt(doc, pattern, pos, which, block.Entry);
  block.Entry = which;
  if (p == 0) {
    block.Header = ActorHeader();
    return false;
  }
  // A class found in the index has its block end recorded.
  Pos e = which != kNoClass ? doc.Index.EndAfterClass[which] : FindEndActor(doc, p);
  if (e == 0) e = static_cast<Pos>(doc.Text.size()) + 1;
  if (which != kNoClass && which + kHeadersAhead < doc.Index.ClassAt.size()) {
    // The header of a block a few entries on is asked of memory now: blocks are read in order,
    // and a large level's text is far from the cache by then.
    const size_t ahead = which + kHeadersAhead;
    const char* const data = doc.Text.data();
    __builtin_prefetch(data + doc.Index.ClassAt[ahead] - 1);
    for (const std::vector<std::uint32_t>& keys : doc.Index.HeaderKeyAfterClass)
      if (keys[ahead] != 0) __builtin_prefetch(data + keys[ahead] - 1);
  }
  block.Start = p;
  block.End = e;
  // The header reader sets every other text and flag; the strings keep their room.
  block.Header.Class.clear();
  ReadHeaderOf(doc, p, e, block.Header, which, texts);
  pos = e + static_cast<Pos>(kEndActor.size());
  return true;
}

void ReadActorHeader(const T3DDocument& doc, Pos s, Pos e, ActorHeader& header) {
  ReadHeaderOf(doc, s, e, header, kNoClass, HeaderTexts::All);
}

namespace {
// which: the ClassAt entry at s when the caller knows it, else kNoClass.
void ReadHeaderOf(const T3DDocument& doc, Pos s, Pos e, ActorHeader& header, size_t which, HeaderTexts texts) {
  header.Start = s;
  // The first occurrence of every header key: from the document's index, else from one walk over
  // the block's "=" signs.
  static constexpr std::array<std::string_view, 5> keys{"Class=", " Tag=", "Name=", "Event=", "Region="};
  std::array<Pos, 5> at{};
  const std::string& text = doc.Text;
  const size_t size = text.size();
  if (s < 1) s = 1;
  if (IndexValid(doc) && !doc.Index.SignFirst.empty()) {
    // The first recorded occurrence at or after s of each key; Class is read up to the block end,
    // the other keys before it.
    const auto first = [&](const std::vector<Pos>& where, Pos last) -> Pos {
      const auto it = std::lower_bound(where.begin(), where.end(), s);
      return it != where.end() && *it <= last ? *it : 0;
    };
    const std::vector<Pos>& classes = doc.Index.ClassAt;
    if (which == kNoClass) {
      const Pos* const c = LowerBound(classes.data(), classes.data() + classes.size(), s);
      if (c != classes.data() + classes.size() && *c == s) which = static_cast<size_t>(c - classes.data());
    }
    if (which != kNoClass) {
      // A block found by its class: the keys' next positions were recorded for it.
      const size_t i = which;
      at[0] = s <= e ? s : 0;
      for (size_t k = 1; k < keys.size(); ++k) {
        const Pos p = doc.Index.HeaderKeyAfterClass[k - 1][i];
        at[k] = p != 0 && p <= e - 1 ? p : 0;
      }
    } else {
      at[0] = first(classes, e);
      for (size_t k = 1; k < keys.size(); ++k) at[k] = GroupedFirst(doc, keys[k], s, e - 1);
    }
  } else {
    const size_t from = static_cast<size_t>(s - 1);
    const size_t stop = std::min(size, static_cast<size_t>(std::max<Pos>(e, s) - 1) + 8);
    SignFilter filter;
    for (std::string_view k : keys) filter.Add(k);
    int left = static_cast<int>(keys.size());
    ForEachSign(text.data(), from, stop, [&](size_t q) {
      if (!filter.May(text.data(), q)) return true;
      // Each key's letter before its "=" rules out most of the rest.
      const char before = q > 0 ? text[q - 1] : '\0';
      for (size_t k = 0; k < keys.size(); ++k) {
        if (at[k] != 0 || q + 1 < keys[k].size() || keys[k][keys[k].size() - 2] != before) continue;
        const size_t start = q + 1 - keys[k].size();
        const Pos p = static_cast<Pos>(start) + 1;
        // Class is read up to the block end, the other keys before it.
        if (p < s || p > (k == 0 ? e : e - 1)) continue;
        if (text.compare(start, keys[k].size(), keys[k]) != 0) continue;
        at[k] = p;
        --left;
      }
      return left > 0;
    });
  }
  if (at[0] != 0 && ProperAt(doc, at[0])) {
    const std::string_view word = ValueFrom(doc, at[0] + 6);
    // A class whose index entry holds no package is its plain class as written (which is set only
    // from the index, at s).
    header.Class = which != kNoClass && doc.Index.ClassNameAt[which] == 6 ? word : PlainClassName(word);
  }
  header.Tag.assign(StringViewAt(doc, keys[1], at[1], e));
  header.Name.assign(StringViewAt(doc, keys[2], at[2], e));
  header.NameCut = false;
  if (texts == HeaderTexts::All) {
    header.Event.assign(StringViewAt(doc, keys[3], at[3], e));
    header.Region.assign(StringViewAt(doc, keys[4], at[4], e));
    header.InSkyZone = header.Region.find("SkyZoneInfo") != std::string::npos;
  } else {
    header.Event.clear();
    header.Region.clear();
    header.InSkyZone = false;
    header.NameCut = StringViewAt(doc, keys[3], at[3], e).size() > kMaxActorNameLength;
  }
  for (std::string* name : {&header.Name, &header.Tag, &header.Event}) {
    if (name->size() <= kMaxActorNameLength) continue;
    size_t cut = kMaxActorNameLength;
    while (cut > 0 && (static_cast<unsigned char>((*name)[cut]) & 0xC0) == 0x80) --cut;  // a whole character
    name->resize(cut);
    header.NameCut = true;
  }
}
}  // namespace

bool KeyPresent(const T3DDocument& doc, std::string_view key, Pos s, Pos e) {
  return ProperKey(doc, key, s, e) != 0;
}

std::string ReadValue(const T3DDocument& doc, std::string_view key, Pos s, Pos e) {
  Pos p = ProperKey(doc, key, s, e);
  if (p == 0) return std::string();
  return std::string(ValueFrom(doc, p + static_cast<Pos>(key.size())));
}

namespace {
// The value of key found at p (the first occurrence up to e) when it counts as the key.
bool PresentValueAt(const T3DDocument& doc, std::string_view key, Pos p, Pos e, std::string_view& value) {
  p = ProperKeyAt(doc, p, e);
  if (p == 0) return false;
  value = ValueFrom(doc, p + static_cast<Pos>(key.size()));
  return true;
}

bool KeyValue(std::string_view v, bool& target) {
  target = v != "False";
  return true;
}
bool KeyValue(std::string_view v, double& target) {
  target = ParseNumber(v);
  return true;
}
bool KeyValue(std::string_view text, int32_t& target) {
  double v = std::nearbyint(ParseNumber(text));
  if (v > 2147483647.0) v = 2147483647.0;
  if (v < -2147483648.0) v = -2147483648.0;
  target = static_cast<int32_t>(v);
  return true;
}
bool KeyValue(std::string_view v, std::string& target) {
  target = v;
  return true;
}

template <typename T>
bool ReadKeyAt(const T3DDocument& doc, std::string_view key, Pos p, Pos e, T& target) {
  std::string_view v;
  if (!PresentValueAt(doc, key, p, e, v)) return false;
  return KeyValue(v, target);
}

Vec3 VectorAt(const T3DDocument& doc, Pos p, Pos e, double dflt) {
  Vec3 v{dflt, dflt, dflt};
  if (p <= 0 || p >= e) return v;
  const std::string_view line = LineView(doc, p);
  bool found;
  double x = SubKeyNumber(line, "X=", found);
  if (found) v.x = x;
  double y = SubKeyNumber(line, "Y=", found);
  if (found) v.y = y;
  double z = SubKeyNumber(line, "Z=", found);
  if (found) v.z = z;
  return v;
}

Rotator RotatorAt(const T3DDocument& doc, Pos p, Pos e) {
  Rotator r{0, 0, 0};
  if (p <= 0 || p >= e) return r;
  const std::string_view line = LineView(doc, p);
  bool found;
  double a = SubKeyNumber(line, "Pitch=", found);
  if (found) r.Pitch = a;
  a = SubKeyNumber(line, "Yaw=", found);
  if (found) r.Yaw = a;
  a = SubKeyNumber(line, "Roll=", found);
  if (found) r.Roll = a;
  return r;
}
}  // namespace

// The four overloads search alike and differ only in the KeyValue that converts the text.
bool ReadKey(const T3DDocument& doc, std::string_view key, Pos s, Pos e, bool& target) {
  return ReadKeyAt(doc, key, FindWithin(doc.Text, key, s, e), e, target);
}

bool ReadKey(const T3DDocument& doc, std::string_view key, Pos s, Pos e, double& target) {
  return ReadKeyAt(doc, key, FindWithin(doc.Text, key, s, e), e, target);
}

bool ReadKey(const T3DDocument& doc, std::string_view key, Pos s, Pos e, int32_t& target) {
  return ReadKeyAt(doc, key, FindWithin(doc.Text, key, s, e), e, target);
}

bool ReadKey(const T3DDocument& doc, std::string_view key, Pos s, Pos e, std::string& target) {
  return ReadKeyAt(doc, key, FindWithin(doc.Text, key, s, e), e, target);
}

// For callers that use the value as text and need a number there even when the key is absent.
std::string ReadNumberValue(const T3DDocument& doc, std::string_view key, Pos s, Pos e) {
  std::string v = ReadValue(doc, key, s, e);
  return v.empty() ? std::string("0") : v;
}

std::string ReadStringValue(const T3DDocument& doc, std::string_view key, Pos s, Pos e) {
  return StringValueAt(doc, key, FindWithin(doc.Text, key, s, e - 1), e);
}

// Unlike ReadStringValue, the quote may come later than straight after the key, as long as it lies
// before e.
std::string ReadQuoted(const T3DDocument& doc, std::string_view key, Pos s, Pos e) {
  Pos p = FindWithin(doc.Text, key, s, e - 1);
  if (p < 1 || p >= e) return std::string();
  return QuotedFrom(doc, p + static_cast<Pos>(key.size()), e);
}

Vec3 ReadVector(Pos pos, const T3DDocument& doc, Pos e, std::string_view key, double dflt) {
  return VectorAt(doc, FindWithin(doc.Text, key, pos, e - 1), e, dflt);
}

Rotator ReadRotator(Pos pos, const T3DDocument& doc, Pos e, std::string_view key) {
  return RotatorAt(doc, FindWithin(doc.Text, key, pos, e - 1), e);
}

namespace {
// A block of up to this many bytes a key is walked sign by sign rather than searched among the
// keys' groups of signs: the groups of common keys hold thousands of signs, a short block a few.
constexpr size_t kWalkBytesPerKey = 64;

// Which of up to 32 keys may end at a sign, from the two characters before it; keys too short
// for that may end at any sign.
class KeySlots {
 public:
  explicit KeySlots(std::span<const std::string_view> keys) {
    for (size_t k = 0; k < keys.size(); ++k) {
      const std::string_view key = keys[k];
      const std::uint32_t bit = std::uint32_t{1} << k;
      if (key.size() < 3)
        any_ |= bit;
      else
        slots_[Slot(key[key.size() - 3], key[key.size() - 2])] |= bit;
    }
  }
  std::uint32_t At(const char* text, size_t q) const {
    return q < 2 ? any_ : slots_[Slot(text[q - 2], text[q - 1])] | any_;
  }

 private:
  static size_t Slot(char a, char b) {
    return (static_cast<unsigned char>(a) << 2 ^ static_cast<unsigned char>(b)) & 63u;
  }
  std::array<std::uint32_t, 64> slots_{};
  std::uint32_t any_ = 0;
};

// The first occurrence of each key (up to 32, each ending in "=") starting in [s, e], from one
// walk over the signs of text[s - 1, e - 1 + the longest key's length); at holds 0 for each key.
void WalkKeys(const std::string& text, Pos s, Pos e, std::span<const std::string_view> keys, std::span<Pos> at) {
  if (keys.empty()) return;
  size_t longest = 0;
  for (std::string_view k : keys) longest = std::max(longest, k.size());
  const KeySlots slots(keys);
  const char* const data = text.data();
  std::uint32_t left = keys.size() == 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << keys.size()) - 1;
  const size_t from = static_cast<size_t>(s - 1);
  const size_t stop = std::min(text.size(), static_cast<size_t>(e - 1) + longest);
  ForEachSign(data, from, stop, [&](size_t q) {
    for (std::uint32_t m = slots.At(data, q) & left; m != 0; m &= m - 1) {
      const auto k = static_cast<size_t>(__builtin_ctz(m));
      const std::string_view key = keys[k];
      if (q + 1 < key.size()) continue;
      const size_t start = q + 1 - key.size();
      const Pos p = static_cast<Pos>(start) + 1;
      if (p < s || p > e || !SameBytes(data + start, key.data(), key.size())) continue;
      at[k] = p;
      left &= ~(std::uint32_t{1} << k);
    }
    return left != 0;
  });
}
}  // namespace

BlockKeys::BlockKeys(const T3DDocument& doc, Pos s, Pos e, std::initializer_list<std::string_view> list)
    : doc_(doc), s_(s < 1 ? 1 : s), e_(e), count_(list.size()) {
  if (count_ <= kInlineKeys) {
    std::copy(list.begin(), list.end(), keysInline_.begin());
  } else {
    keysMore_.assign(list.begin(), list.end());
    atMore_.assign(count_, 0);
  }
  const std::span<const std::string_view> keys = Keys();
  const std::span<Pos> at = Slots();
  // Every key ends in "=": an occurrence ends at an "=" of the block, and the first "=" that ends
  // one gives the key's first occurrence.
  const std::string& text = doc.Text;
  if (e_ < s_ || static_cast<size_t>(s_ - 1) >= text.size()) return;
  const DocumentIndex& index = doc.Index;
  bool grouped = IndexValid(doc) && !index.SignFirst.empty() &&
                 static_cast<size_t>(e_ - s_) > kWalkBytesPerKey * keys.size();
  for (size_t k = 0; grouped && k < keys.size(); ++k) grouped = keys[k].size() >= 4;
  if (grouped) {
    // Keys of one group share the search for the block's first sign in it.
    std::array<std::pair<size_t, const std::uint32_t*>, kInlineKeys> searched;
    size_t count = 0;
    for (size_t k = 0; k < keys.size(); ++k) {
      const size_t h = KeyGroup(keys[k]);
      const std::uint32_t* from = nullptr;
      for (size_t g = 0; g < count && from == nullptr; ++g)
        if (searched[g].first == h) from = searched[g].second;
      if (from == nullptr) {
        from = GroupFrom(index, h, s_);
        if (count < searched.size()) searched[count++] = {h, from};
      }
      at[k] = GroupedFirstFrom(doc, keys[k], s_, e_, h, from);
    }
    return;
  }
  for (size_t k = 0; k < keys.size(); k += 32) {
    const size_t n = std::min<size_t>(32, keys.size() - k);
    WalkKeys(text, s_, e_, keys.subspan(k, n), at.subspan(k, n));
  }
}

Pos BlockKeys::At(std::string_view key) const {
  const bool inline_ = count_ <= kInlineKeys;
  const std::string_view* const keys = inline_ ? keysInline_.data() : keysMore_.data();
  // Readers name a key with the same text the list was given: the same address is the same key.
  for (size_t i = 0, k = next_; i < count_; ++i, k = k + 1 == count_ ? 0 : k + 1) {
    if (keys[k].size() == key.size() &&
        (keys[k].data() == key.data() || SameBytes(keys[k].data(), key.data(), key.size()))) {
      next_ = k + 1 == count_ ? 0 : k + 1;
      return (inline_ ? atInline_.data() : atMore_.data())[k];
    }
  }
  return FindWithin(doc_.Text, key, s_, e_);
}

bool BlockKeys::Present(std::string_view key) const { return ProperKeyAt(doc_, At(key), e_) != 0; }
bool BlockKeys::Read(std::string_view key, bool& target) const { return ReadKeyAt(doc_, key, At(key), e_, target); }
bool BlockKeys::Read(std::string_view key, double& target) const { return ReadKeyAt(doc_, key, At(key), e_, target); }
bool BlockKeys::Read(std::string_view key, int32_t& target) const {
  return ReadKeyAt(doc_, key, At(key), e_, target);
}
bool BlockKeys::Read(std::string_view key, std::string& target) const {
  return ReadKeyAt(doc_, key, At(key), e_, target);
}
// The readers that search up to e - 1 see no occurrence where the first one starts at e.
std::string BlockKeys::StringValue(std::string_view key) const { return StringValueAt(doc_, key, At(key), e_); }
Vec3 BlockKeys::Vector(std::string_view key, double dflt) const { return VectorAt(doc_, At(key), e_, dflt); }
Rotator BlockKeys::Rotation(std::string_view key) const { return RotatorAt(doc_, At(key), e_); }

void ReadColor(Pos pos, const T3DDocument& doc, Pos e, std::string_view key, Colour& colour) {
  Pos p = FindWithin(doc.Text, key, pos, e - 1);
  if (p <= 0 || p >= e) return;
  const std::string_view line = LineView(doc, p);
  auto toByte = [](double v) -> uint8_t {
    v = std::nearbyint(v);
    if (v < 0) v = 0;  // negative inputs clamp to black
    if (v > 255) v = 255;
    return static_cast<uint8_t>(v);
  };
  bool found;
  double c = SubKeyNumber(line, "R=", found);
  if (found) colour.R = toByte(c);
  c = SubKeyNumber(line, "G=", found);
  if (found) colour.G = toByte(c);
  c = SubKeyNumber(line, "B=", found);
  if (found) colour.B = toByte(c);
}

// Reads three numbers after the key and leaves pos behind the CR that ends them, ready for the
// next vector. When the key is absent, pos stays and the result is zero.
Vec3 ReadCommaVector(const T3DDocument& doc, Pos& pos, std::string_view key, BadNumberNotice& notice) {
  if (pos < 1) pos = 1;
  Pos p = FindFromMemo(doc.Text, key, pos, notice.Keys);
  if (p == 0) return Vec3{0, 0, 0};
  pos = p + static_cast<Pos>(key.size());
  Vec3 v;
  // Each call moves pos on, so the three have to run in the order x, y, z.
  v.x = LeadingNumber(NextTokenView(doc, ',', pos));
  v.y = LeadingNumber(NextTokenView(doc, ',', pos));
  v.z = LeadingNumber(NextTokenView(doc, '\r', pos));
  constexpr double kLimit = 1000000.0;
  if (std::fabs(v.x) > kLimit || std::fabs(v.y) > kLimit || std::fabs(v.z) > kLimit) {
    // One warning for each notice object, however many vectors are affected; p gives the line of
    // the key itself.
    if (!notice.Shown) {
      notice.Shown = true;
      if (notice.Progress)
        notice.Progress->Warn(SourceLocation{notice.File, doc.LineOf(p), {}}, "Input file contains badly formatted numbers");
    }
    for (double* c : {&v.x, &v.y, &v.z}) {
      // Only the components out of range are replaced: 2000000, 5, -3000000 becomes 1, 5, -1.
      if (*c > kLimit) *c = 1;
      if (*c < -kLimit) *c = -1;
    }
  }
  return v;
}

namespace {
// NextTokenView's token by the library's search from skip bytes after from (from <= the text's size).
[[gnu::noinline]] std::string_view TokenBySearch(const std::string& text, char delimiter, Pos& pos, size_t from,
                                                 size_t skip) {
  const void* hit = from + skip < text.size()
                        ? std::memchr(text.data() + from + skip, delimiter, text.size() - from - skip)
                        : nullptr;
  if (!hit) {
    pos = 0;
    return {};
  }
  const auto at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
  pos = static_cast<Pos>(at) + 2;
  return std::string_view(text.data() + from, at - from);
}
}  // namespace

std::string_view NextTokenView(const T3DDocument& doc, char delimiter, Pos& pos) {
  if (pos < 1) pos = 1;
  const size_t from = static_cast<size_t>(pos - 1);
  const std::string& text = doc.Text;
  if (from >= text.size()) {
    pos = 0;
    return {};
  }
#ifdef __SSE2__
  // Most tokens are a number, some after blanks: the first 32 bytes are looked at before the
  // library's search.
  if (from + 32 <= text.size()) {
    const __m128i d = _mm_set1_epi8(delimiter);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from + 16));
    const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, d))) |
                          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, d))) << 16;
    if (bits != 0) {
      const auto length = static_cast<size_t>(__builtin_ctz(bits));
      pos += static_cast<Pos>(length) + 1;
      return std::string_view(text.data() + from, length);
    }
    return TokenBySearch(text, delimiter, pos, from, 32);
  }
#endif
  return TokenBySearch(text, delimiter, pos, from, 0);
}

std::string NextToken(const T3DDocument& doc, std::string_view delimiter, Pos& pos) {
  if (delimiter.size() == 1) return std::string(NextTokenView(doc, delimiter[0], pos));
  if (pos < 1) pos = 1;
  Pos q = FindFrom(doc.Text, delimiter, pos);
  if (q == 0) {
    pos = 0;
    return std::string();
  }
  std::string r = Slice(doc.Text, pos, q);
  // With a longer delimiter pos ends on its second character: after "\r\n" that is the LF.
  pos = q + 1;
  return r;
}

// Takes the whole run of CR and LF after the line, so empty lines are skipped. On the last line
// pos ends one past the text.
std::string ReadLine(const T3DDocument& doc, Pos& pos) {
  if (pos < 1) pos = 1;
  const Pos n = static_cast<Pos>(doc.Text.size());
  Pos i = pos;
  while (i <= n && At(doc.Text, i) != '\r' && At(doc.Text, i) != '\n') ++i;
  std::string r = Slice(doc.Text, pos, i);
  while (i <= n && (At(doc.Text, i) == '\r' || At(doc.Text, i) == '\n')) ++i;
  pos = i;
  return r;
}

namespace {
// ReadWord's word as a view into doc.Text. The word never takes in the text's last character.
std::string_view WordView(const T3DDocument& doc, Pos& pos) {
  const std::string& text = doc.Text;
  const size_t n = text.size();
  if (pos < 1) pos = 1;
  if (pos >= static_cast<Pos>(n)) return {};
  size_t i = static_cast<size_t>(pos - 1);  // 0-based from here
  while (i < n && IsWordBreak(text[i])) ++i;
  const size_t from = i;
  const size_t last = n - 1;  // a word ends before it
  const char* const data = text.data();
  bool ended = false;
#ifdef __SSE2__
  // Sixteen bytes a step while they all stand before the last character: most words end in the
  // first.
  for (; i + 16 <= last; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i blanks = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
    const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
    if (const auto breaks = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(blanks, ends)))) {
      i += static_cast<size_t>(__builtin_ctz(breaks));
      ended = true;
      break;
    }
  }
#endif
  if (i < last && !ended) {
    if constexpr (std::endian::native == std::endian::little) {
      // Eight bytes a step: the first byte below 0x21 is flagged exactly (a borrow only reaches
      // the bytes after it); it ends the word when it is a blank or a line end.
      while (i + 8 <= last) {
        std::uint64_t w;
        std::memcpy(&w, data + i, 8);
        const std::uint64_t low = (w - 0x2121212121212121ull) & ~w & 0x8080808080808080ull;
        if (low == 0) {
          i += 8;
          continue;
        }
        i += static_cast<size_t>(std::countr_zero(low)) >> 3;
        if (IsWordBreak(data[i])) break;
        ++i;
      }
    }
    while (i < last && !IsWordBreak(data[i])) ++i;
  }
  pos = static_cast<Pos>(i) + 1;
  return i > from ? std::string_view(data + from, i - from) : std::string_view();
}
}  // namespace

std::string ReadWord(const T3DDocument& doc, Pos& pos) { return std::string(WordView(doc, pos)); }

std::string ExtractBetween(const T3DDocument& doc, Pos s, std::string_view open, std::string_view close) {
  Pos a = FindFrom(doc.Text, open, s);
  if (a == 0) return std::string();
  Pos b = FindFrom(doc.Text, close, a);
  // Covers a missing close, which gives 0, and a close that matches at the opening itself.
  if (b <= a) return std::string();
  return Slice(doc.Text, a + static_cast<Pos>(open.size()), b);
}

// n counts from 1; zero or less gives an empty result. The close is searched from the n-th opening
// on.
std::string ExtractNthBetween(const T3DDocument& doc, std::string_view open, std::string_view close, int n) {
  Pos a = 0;
  for (int i = 0; i < n; ++i) {
    a = FindFrom(doc.Text, open, a + 1);
    if (a == 0) return std::string();
  }
  if (a == 0) return std::string();
  Pos b = FindFrom(doc.Text, close, a);
  if (b <= a) return std::string();
  return Slice(doc.Text, a + static_cast<Pos>(open.size()), b);
}

// The return value tells an empty stretch from a missing one, and out is untouched on false.
bool TryExtractBetween(const T3DDocument& doc, std::string_view open, std::string_view close,
                       std::string& out) {
  Pos a = FindFrom(doc.Text, open, 1);
  if (a == 0) return false;
  Pos b = FindFrom(doc.Text, close, a);
  if (b <= a) return false;
  out = Slice(doc.Text, a + static_cast<Pos>(open.size()), b);
  return true;
}

double ParseNumber(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  // The usual forms in one step: the value the library's reader gives.
  double usual;
  if (UsualNumber(text, usual)) return usual;
  double v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v)) return 0;
  return v;
}

}  // namespace marovin
