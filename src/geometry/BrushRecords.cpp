#include "geometry/BrushRecords.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "conversion/ConversionRun.h"
#include "core/TextRoutines.h"

namespace marovin {

namespace {

constexpr std::string_view kEndPolygon = "End Polygon";

// One past the last character, because positions start at 1. It stands in for a missing end
// marker, so a cut-off block runs to the end of the text.
Pos TextEnd(const T3DDocument& doc) { return static_cast<Pos>(doc.Text.size()) + 1; }

// First occurrence of key starting at or after pos and before limit (0: anywhere), or 0.
Pos FindBefore(const T3DDocument& doc, std::string_view key, Pos pos, Pos limit) {
  // The limit is exclusive but FindWithin takes the last position to search, hence the minus 1.
  if (limit <= 0) return FindFrom(doc.Text, key, pos);
  return FindWithin(doc.Text, key, pos, limit - 1);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first blank (space, tab, line end) in data[i, end), or end.
size_t BlankBefore(const char* data, size_t i, size_t end) {
#if defined(__SSE2__)
  // Sixteen bytes at a time: texture names are long.
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i tab = _mm_set1_epi8('\t');
  while (end - i >= 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, space), _mm_cmpeq_epi8(b, cr)),
                                       _mm_or_si128(_mm_cmpeq_epi8(b, lf), _mm_cmpeq_epi8(b, tab)));
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(blank));
    if (hits != 0) return i + static_cast<size_t>(std::countr_zero(hits));
    i += 16;
  }
#endif
  while (i < end && !IsBlank(data[i])) ++i;
  return i;
}

// ReadWord as a view of the text, not a copy: the blanks before pos are passed, then the word runs
// to the next blank (never over the text's last character); pos ends after it.
std::string_view WordAt(const T3DDocument& doc, Pos& pos) {
  const std::string& text = doc.Text;
  const auto n = static_cast<Pos>(text.size());
  if (pos < 1) pos = 1;
  if (pos >= n) return {};
  Pos i = pos;
  while (i <= n && IsBlank(text[static_cast<size_t>(i - 1)])) ++i;  // text[n] is the terminating 0
  const Pos from = i;
  if (from < n)
    i = static_cast<Pos>(BlankBefore(text.data(), static_cast<size_t>(from - 1), static_cast<size_t>(n - 1))) + 1;
  pos = i;
  if (i <= from) return {};
  return std::string_view(text).substr(static_cast<size_t>(from - 1), static_cast<size_t>(i - from));
}

// A flags word as a 32-bit value: rounded, taken modulo 2^32 so that the bits of an unsigned
// export survive, then made positive. -2^31 has no positive counterpart and stays as it is.
std::int32_t FlagsValue(const std::string& word) {
  double v = std::nearbyint(ParseNumber(word));
  double wrapped = std::fmod(v, 4294967296.0);
  // fmod keeps the sign of its input, and converting a negative double to an unsigned type is
  // undefined. With this step -8 becomes 4294967288, whose bits read as -8 again and end up as 8.
  if (wrapped < 0) wrapped += 4294967296.0;
  auto bits = static_cast<std::uint32_t>(wrapped);
  auto value = static_cast<std::int32_t>(bits);
  if (value < 0 && value != std::numeric_limits<std::int32_t>::min()) value = -value;
  return value;
}

// Key numbers and counts of a mover are 16-bit in the level's data model.
std::int32_t ReadKeyNumber(const T3DDocument& doc, std::string_view key, Pos s, Pos e, std::int32_t current,
                           const ActorHeader& header) {
  // An absent key gives back current. A value outside 16 bits, such as 32768, stops the read with
  // an error naming the mover, so the header must be filled before this is called.
  std::int32_t v = current;
  if (!ReadKey(doc, key, s, e, v)) return current;
  if (v < -32768 || v > 32767)
    throw std::runtime_error("mover " + header.Name + ": " + std::string(key) + std::to_string(v) + " is out of range");
  return v;
}

// Needs r.Header and r.Location already read: the first names the mover in errors and decides on
// RotateRate=, the second gives key 0. Defaults are set before the reads, so Physics= in the block
// replaces the one chosen by pattern.
void ReadMoverKeys(const T3DDocument& doc, std::string_view pattern, Pos s, Pos e, BrushActor& r) {
  MoverKeys& k = r.Keys;
  r.Physics = pattern == "Class=RotatingMover " ? "PHYS_Rotating" : "PHYS_MovingBrush";
  r.InitialState = "BumpOpenTimed";
  // A mover counts as an added brush whatever its CsgOper= says.
  r.Csg = CsgOper::Add;
  r.IsMover = true;
  k.Loop = pattern == "Class=LoopMover ";

  r.RotationRate = ReadRotator(s, doc, e, "RotationRate=");
  if (r.Header.Class == "RotatingMover") {
    Pos p = FindWithin(doc.Text, "RotateRate=", s, e - 1);
    if (p > 0 && p < e) r.RotationRate = ReadRotator(s, doc, e, "RotateRate=");
  }

  r.DesiredRotation = ReadRotator(s, doc, e, "DesiredRotation=");
  ReadKey(doc, "Mass=", s, e, r.Mass);
  ReadKey(doc, "Physics=", s, e, r.Physics);
  ReadKey(doc, "bBounce=", s, e, r.bBounce);
  ReadKey(doc, "bRotateToDesired=", s, e, r.bRotateToDesired);
  k.PosKeyCount = ReadKeyNumber(doc, "NumKeys=", s, e, k.PosKeyCount, r.Header);
  k.RotKeyCount = k.PosKeyCount;
  ReadKey(doc, "MoveTime=", s, e, k.MoveTime);
  ReadKey(doc, "bUseTriggered=", s, e, k.bUseTriggered);
  if (KeyPresent(doc, "AttachTag=", s, e)) r.AttachTag = ReadStringValue(doc, "AttachTag=", s, e);
  k.KeyNum = ReadKeyNumber(doc, "KeyNum=", s, e, k.KeyNum, r.Header);
  ReadKey(doc, "StayOpenTime=", s, e, k.StayOpenTime);
  ReadKey(doc, "DelayTime=", s, e, k.DelayTime);
  ReadKey(doc, "MoverGlideType=", s, e, k.MoverGlideType);
  if (KeyPresent(doc, "BumpEvent=", s, e)) k.BumpEvent = ReadStringValue(doc, "BumpEvent=", s, e);
  k.BasePos = ReadVector(s, doc, e, "BasePos=");
  k.BaseRot = ReadRotator(s, doc, e, "BaseRot=");

  // Key 0 is derived and not read from the block: it is the offset of the mover from its base.
  // Location (100,0,64) with BasePos (100,0,0) gives (0,0,64). The loops below therefore start at
  // 1.
  k.KeyPos[0] = VecSub(r.Location, k.BasePos);
  k.KeyRot[0] = Rotator{};
  k.HasPosKeys = KeyPresent(doc, "KeyPos", s, e);
  k.HasRotKeys = KeyPresent(doc, "KeyRot", s, e);
  // Checked before each write, so a large NumKeys= cannot run past the key arrays. It only matters
  // when key lines are present, as the loops do not run otherwise.
  auto checkIndex = [&](int i) {
    if (i >= kMaxMoverKeys)
      throw std::runtime_error("mover " + r.Header.Name + " has more than " + std::to_string(kMaxMoverKeys) + " keys");
  };
  if (k.HasPosKeys) {
    for (int i = 1; i <= k.PosKeyCount - 1; ++i) {
      checkIndex(i);
      // The closing bracket is part of the key, which keeps KeyPos(1) from matching KeyPos(10).
      k.KeyPos[static_cast<size_t>(i)] = ReadVector(s, doc, e, "KeyPos(" + std::to_string(i) + ")=");
    }
  }
  if (k.HasRotKeys) {
    for (int i = 1; i <= k.PosKeyCount - 1; ++i) {
      checkIndex(i);
      k.KeyRot[static_cast<size_t>(i)] = ReadRotator(s, doc, e, "KeyRot(" + std::to_string(i) + ")=");
    }
  }
}

// The first byte at or after c that is no blank (space, tab, line end), or end.
inline const char* PastBlanks(const char* c, const char* end) {
#if defined(__SSE2__)
  // Sixteen bytes at a time while the text lasts: indentation runs are long.
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i tab = _mm_set1_epi8('\t');
  while (end - c >= 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
    const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, space), _mm_cmpeq_epi8(b, cr)),
                                       _mm_or_si128(_mm_cmpeq_epi8(b, lf), _mm_cmpeq_epi8(b, tab)));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFFu;
    if (other != 0) return c + std::countr_zero(other);
    c += 16;
  }
#endif
  while (c < end && IsBlank(*c)) ++c;
  return c;
}

// The first position at or after pos (>= 1) that is no blank; past the text when there is none.
// No key starts with a blank, so no key starts before it.
Pos SkipBlanks(const T3DDocument& doc, Pos pos) {
  const char* const data = doc.Text.data();
  const char* const end = data + doc.Text.size();
  return static_cast<Pos>(PastBlanks(data + std::min(static_cast<size_t>(pos - 1), doc.Text.size()), end) - data) + 1;
}

// NextTokenView for the short tokens of a number list: a delimiter in the next 32 bytes is found
// without a call.
inline std::string_view ShortToken(const T3DDocument& doc, char delimiter, Pos& pos) {
#if defined(__SSE2__)
  const std::string& text = doc.Text;
  const size_t from = static_cast<size_t>(pos - 1);
  if (pos >= 1 && from < text.size() && text.size() - from >= 32) {
    const __m128i d = _mm_set1_epi8(delimiter);
    const auto* at = reinterpret_cast<const __m128i*>(text.data() + from);
    const auto low = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(at), d)));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(at + 1), d)));
    const unsigned hits = low | (high << 16);
    if (hits != 0) {
      const size_t length = static_cast<size_t>(std::countr_zero(hits));
      pos = static_cast<Pos>(from + length) + 2;
      return std::string_view(text.data() + from, length);
    }
  }
#endif
  return NextTokenView(doc, delimiter, pos);
}

// LeadingNumber(ShortToken(doc, delimiter, pos)), through numbers when there are any.
inline double ShortNumber(const T3DDocument& doc, char delimiter, Pos& pos, TokenNumbers* numbers) {
  const std::string_view t = ShortToken(doc, delimiter, pos);
  if (numbers != nullptr && !t.empty() && t.size() <= 16 &&
      static_cast<size_t>(doc.Text.data() + doc.Text.size() - t.data()) >= 16)
    return numbers->Read(t.data(), t.size());
  return LeadingNumber(t);
}

bool StartsAt(const T3DDocument& doc, Pos p, std::string_view key) {
  const size_t i = static_cast<size_t>(p - 1);
  return i <= doc.Text.size() && doc.Text.size() - i >= key.size() &&
         std::string_view(doc.Text).substr(i, key.size()) == key;
}

// The first key at or after pos when it is on the line pos is on (after blanks) or opens the next
// one, found without a search of the text beyond: only blanks, and that line, come before it.
// 0: not known.
Pos KeyNear(const T3DDocument& doc, Pos pos, std::string_view key) {
  if (pos < 1) return 0;
  const Pos b = SkipBlanks(doc, pos);
  if (StartsAt(doc, b, key)) return b;
  const std::string& text = doc.Text;
  const size_t from = static_cast<size_t>(b - 1);
  if (from >= text.size()) return 0;
  const size_t span = std::min<size_t>(text.size() - from, 256);
  const char* const start = text.data() + from;
  const auto* lineEnd = static_cast<const char*>(std::memchr(start, '\n', span));
  if (lineEnd == nullptr) return 0;
  // A key (no line end in it) that starts on the line.
  for (const char* c = start; c < lineEnd;) {
    const auto* hit = static_cast<const char*>(std::memchr(c, key[0], static_cast<size_t>(lineEnd - c)));
    if (hit == nullptr) break;
    const Pos at = static_cast<Pos>(hit - text.data()) + 1;
    if (StartsAt(doc, at, key)) return at;
    c = hit + 1;
  }
  const Pos next = SkipBlanks(doc, static_cast<Pos>(lineEnd - text.data()) + 1);
  return StartsAt(doc, next, key) ? next : 0;
}

// ReadCommaVector with the key found by KeyNear when it can be; the same numbers and position.
Vec3 ReadNearVector(const T3DDocument& doc, Pos& pos, std::string_view key, BadNumberNotice& notice,
                    TokenNumbers* numbers) {
  const Pos p = KeyNear(doc, pos, key);
  if (p == 0) return ReadCommaVector(doc, pos, key, notice);
  Pos q = p + static_cast<Pos>(key.size());
  Vec3 v;
  v.x = ShortNumber(doc, ',', q, numbers);
  v.y = ShortNumber(doc, ',', q, numbers);
  v.z = ShortNumber(doc, '\r', q, numbers);
  // Numbers out of range take the general reader, which tells of them and clamps them.
  constexpr double kLimit = 1000000.0;
  if (std::fabs(v.x) > kLimit || std::fabs(v.y) > kLimit || std::fabs(v.z) > kLimit)
    return ReadCommaVector(doc, pos, key, notice);
  pos = q;
  return v;
}

// The first "Vertex" in [pos, end - 1] (end > 0, a line end), or -1 when that takes a search.
Pos VertexBefore(const T3DDocument& doc, Pos pos, Pos end) {
  if (pos < 1) return -1;
  const Pos b = SkipBlanks(doc, pos);
  if (b == end) return 0;  // only blanks before the end
  if (b < end && StartsAt(doc, b, "Vertex")) return b;
  return -1;
}

// Whether a "Vertex" starts in [pos, end - 1]: looked for from end back, as a polygon's vertex lines
// are its last. False says nothing (the range may hold none).
bool VertexStartsBefore(const T3DDocument& doc, Pos pos, Pos end) {
  constexpr std::string_view kVertex = "Vertex";
  const std::string& text = doc.Text;
  if (pos < 1 || end - 1 < pos || text.size() < kVertex.size()) return false;
  const auto lo = static_cast<size_t>(pos - 1);
  const size_t hi = std::min(static_cast<size_t>(end - 2), text.size() - kVertex.size());  // last start
  if (hi < lo) return false;
  const char* const base = text.data() + lo;
  for (size_t len = hi - lo + 1; len > 0;) {
#if defined(__GLIBC__)
    const auto* hit = static_cast<const char*>(memrchr(base, 'V', len));
    if (hit == nullptr) return false;
    len = static_cast<size_t>(hit - base);
#else
    while (len > 0 && base[len - 1] != 'V') --len;
    if (len == 0) return false;
    --len;
#endif
    if (std::memcmp(base + len, kVertex.data(), kVertex.size()) == 0) return true;
  }
  return false;
}

// A "Vertex" at or after pos before limit: the polygon's own lines are searched first.
Pos FindVertex(const T3DDocument& doc, Pos pos, Pos end, Pos limit) {
  if (end > 0) {
    const Pos near = VertexBefore(doc, pos, end);
    if (near > 0) return near;
  }
  const Pos v = end > 0 ? FindWithin(doc.Text, "Vertex", pos, end - 1) : 0;
  return v > 0 ? v : FindBefore(doc, "Vertex", pos, limit);
}

// ReadVertexList with the first "End Polygon" at or after pos already known (0: not searched).
bool ReadVertexListTo(const T3DDocument& doc, Pos& pos, std::vector<Vec3>& vertices, Pos limit, Pos end,
                      TokenNumbers* numbers) {
  if (pos < 1) pos = 1;
  vertices.assign(1, Vec3{});
  // Without an "End Polygon" the list has no end to stop at.
  Pos e = end > 0 ? end : FindBefore(doc, kEndPolygon, pos, limit);
  Pos v = FindVertex(doc, pos, e, limit);
  if (v == 0) return false;
  if (e == 0) return false;
  size_t n = 0;
  while (v > 0 && v < e) {
    vertices.resize(n + 1);
    pos = v + 6;
    Vec3& p = vertices[n];
    p.x = ShortNumber(doc, ',', pos, numbers);
    if (pos > 0) p.y = ShortNumber(doc, ',', pos, numbers);
    if (pos > 0) p.z = ShortNumber(doc, '\r', pos, numbers);
    ++n;
    if (pos <= 0) return false;  // a line without its separators: the rest cannot be read
    // The end found before stays the next one until the position passes it.
    if (pos > e) {
      e = FindBefore(doc, kEndPolygon, pos, limit);
      if (e == 0) return false;
    }
    v = VertexBefore(doc, pos, e);
    if (v < 0) v = FindWithin(doc.Text, "Vertex", pos, e - 1);
  }
  pos = e + static_cast<Pos>(kEndPolygon.size());
  return true;
}

}  // namespace

bool ReadVertexList(const T3DDocument& doc, Pos& pos, std::vector<Vec3>& vertices, Pos limit) {
  return ReadVertexListTo(doc, pos, vertices, limit, 0, nullptr);
}

namespace {

// ReadPolygon with the numbers read through numbers (when there are any).
bool ReadPolygonWith(const T3DDocument& doc, Pos& pos, BrushPolygon& poly, bool skip, BadNumberNotice& notice,
                     Pos limit, TokenNumbers* numbers) {
  if (pos < 1) pos = 1;
  const Pos x = FindBefore(doc, kEndPolygon, pos, limit);

  Pos t = x > 0 ? FindWithin(doc.Text, "Texture=", pos, x) : 0;
  if (t > 0) {
    Pos q = t + 8;
    poly.Texture.assign(WordAt(doc, q));  // into the scratch's own buffer
    poly.Flags = FlagsValue(ReadValue(doc, "Flags=", pos, x));
  } else {
    poly.Texture.clear();
  }

  // A polygon that does not end before the limit belongs to a later block.
  if (x == 0) return false;
  if (!VertexStartsBefore(doc, pos, x) && FindVertex(doc, pos, x, limit) == 0) return false;
  if (skip) {
    pos = x + 1;
    return true;
  }

  poly.Origin = ReadNearVector(doc, pos, "Origin", notice, numbers);
  poly.Normal = ReadNearVector(doc, pos, "Normal", notice, numbers);
  Pos pan = FindWithin(doc.Text, "Pan", pos, x - 1);
  if (pan > 0) {
    Pos u = FindFrom(doc.Text, "U=", pos);
    Pos q = u + 2;
    poly.Pan.x = u > 0 ? ParseNumber(WordAt(doc, q)) : 0;
    Pos v = FindFrom(doc.Text, "V=", pos);
    q = v + 2;
    poly.Pan.y = v > 0 ? ParseNumber(WordAt(doc, q)) : 0;
    if (v > 0) pos = q;
    poly.Pan.z = 0;
  } else {
    poly.Pan = Vec3{};
  }
  poly.TextureU = ReadNearVector(doc, pos, "TextureU", notice, numbers);
  poly.TextureV = ReadNearVector(doc, pos, "TextureV", notice, numbers);
  // x stays the first end at or after pos until pos passes it.
  bool ok = ReadVertexListTo(doc, pos, poly.Vertices, limit, pos >= 1 && pos <= x ? x : 0, numbers);
  pos = x + static_cast<Pos>(kEndPolygon.size());
  return ok;
}

// ShortNumber through numbers, telling whether the token is plain (TokenNumbers::IsPlain) and ends
// at its delimiter: no key starts in such a token nor spans it.
bool PlainNumber(const T3DDocument& doc, char delimiter, Pos& pos, TokenNumbers& numbers, double& value) {
  const std::string_view t = ShortToken(doc, delimiter, pos);
  if (pos <= 0) return false;
  bool plain = false;
  if (!t.empty() && t.size() <= 16 && static_cast<size_t>(doc.Text.data() + doc.Text.size() - t.data()) >= 16) {
    value = numbers.Read(t.data(), t.size(), plain);
  } else {
    value = LeadingNumber(t);
    plain = TokenNumbers::IsPlain(t.data(), t.size());
  }
  return plain;
}

// Whether the text from c on starts with key (a string literal): compared as one or two words where
// the text lasts.
template <size_t N>
inline bool KeyStarts(const char* c, const char* end, const char (&key)[N]) {
  constexpr size_t n = N - 1;
  static_assert(n >= 1 && n <= 16);
  const auto left = static_cast<size_t>(end - c);
  if (left < n) return false;
  if constexpr (std::endian::native == std::endian::little) {
    if (left >= 8) {
      std::uint64_t a = 0;
      std::uint64_t k = 0;
      std::memcpy(&a, c, 8);
      std::memcpy(&k, key, n < 8 ? n : 8);
      if constexpr (n < 8) return (a & ((std::uint64_t{1} << (8 * n)) - 1)) == k;
      std::uint64_t b = 0;
      std::uint64_t kb = 0;
      std::memcpy(&b, c + n - 8, 8);
      std::memcpy(&kb, key + n - 8, 8);
      return a == k && b == kb;
    }
  }
  return std::memcmp(c, key, n) == 0;
}

#if defined(__SSE2__)
// The bits of the 64 bytes at c that equal b.
inline std::uint64_t BytesOf(const char* c, char b) {
  const __m128i d = _mm_set1_epi8(b);
  std::uint64_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 16 * i));
    bits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, d)))) << (16 * i);
  }
  return bits;
}
#endif

// The number of the token [t, t + length), telling whether it is plain; 16 bytes from t can be read.
inline double TokenNumber(const char* t, size_t length, TokenNumbers& numbers, bool& plain) {
  if (length >= 1 && length <= 16) return numbers.Read(t, length, plain);
  plain = TokenNumbers::IsPlain(t, length);
  return LeadingNumber(std::string_view(t, length));
}

// The three numbers ShortNumber reads after a vector line's key, which ends at c, each token plain;
// c ends past the last one's '\r'. The delimiters are found in one look at the line where it can be.
bool PlainVector(const T3DDocument& doc, const char*& c, TokenNumbers& numbers, Vec3& v) {
  const char* const data = doc.Text.data();
  const char* const end = data + doc.Text.size();
#if defined(__SSE2__)
  if (end - c >= 64 + 16) {
    const std::uint64_t commas = BytesOf(c, ',');
    const std::uint64_t second = commas & (commas - 1);
    if (second != 0) {
      const auto c1 = static_cast<size_t>(std::countr_zero(commas));
      const auto c2 = static_cast<size_t>(std::countr_zero(second));
      const std::uint64_t crs = c2 < 63 ? BytesOf(c, '\r') >> (c2 + 1) : 0;
      if (crs != 0) {
        const size_t cr = c2 + 1 + static_cast<size_t>(std::countr_zero(crs));
        bool px = false, py = false, pz = false;
        v.x = TokenNumber(c, c1, numbers, px);
        v.y = TokenNumber(c + c1 + 1, c2 - c1 - 1, numbers, py);
        v.z = TokenNumber(c + c2 + 1, cr - c2 - 1, numbers, pz);
        c += cr + 1;
        return px && py && pz;
      }
    }
  }
#endif
  Pos q = static_cast<Pos>(c - data) + 1;
  if (!PlainNumber(doc, ',', q, numbers, v.x) || !PlainNumber(doc, ',', q, numbers, v.y) ||
      !PlainNumber(doc, '\r', q, numbers, v.z))
    return false;
  c = data + (q - 1);
  return true;
}

// ReadPolygonWith (not skipping) for a polygon in the editor's layout, along its lines in one pass: the
// opening line, then Origin, Normal, an optional Pan, TextureU and TextureV lines, one or more Vertex lines
// and "End Polygon", only blanks between them and only plain numbers in the vector lines. The searches the
// general reader makes then find what the pass finds: no key starts in blanks or plain numbers. False (poly's
// vertices changed, nothing else) when the text departs from that layout, when a vector number is out of
// range (the general reader tells of it) or when the polygon ends past limit; the general reader then reads it.
bool ReadPlainPolygon(const T3DDocument& doc, Pos& pos, BrushPolygon& poly, Pos limit, TokenNumbers& numbers) {
  if (pos < 1) return false;
  const std::string_view text(doc.Text);
  const char* const data = text.data();
  const char* const end = data + text.size();
  // The opening line, as the general reader's near look for "Origin" sees it.
  const char* c = PastBlanks(data + std::min(static_cast<size_t>(pos - 1), text.size()), end);
  if (!KeyStarts(c, end, "Begin Polygon")) return false;
  const auto* lf = static_cast<const char*>(std::memchr(c, '\n', std::min<size_t>(static_cast<size_t>(end - c), 256)));
  if (lf == nullptr) return false;
  const Pos b = static_cast<Pos>(c - data) + 1;
  const std::string_view opening(c, static_cast<size_t>(lf - c));
  if (opening.find("Origin") != std::string_view::npos || opening.find(kEndPolygon) != std::string_view::npos)
    return false;
  const size_t texture = opening.find("Texture=");

  Vec3 origin, normal, u, v, pan;
  c = PastBlanks(lf, end);
  if (!KeyStarts(c, end, "Origin")) return false;
  c += 6;
  if (!PlainVector(doc, c, numbers, origin)) return false;
  c = PastBlanks(c, end);
  if (!KeyStarts(c, end, "Normal")) return false;
  c += 6;
  if (!PlainVector(doc, c, numbers, normal)) return false;
  c = PastBlanks(c, end);
  if (KeyStarts(c, end, "Pan")) {
    // Only blanks, U, V, =, signs, digits and points to the line's end: its first "U=" and "V=" are the
    // first ones on, and no other key starts in it.
    const char* line = c + 3;
    const char* uAt = nullptr;
    const char* vAt = nullptr;
    for (; line < end && *line != '\r'; ++line) {
      const char ch = *line;
      if (ch == '=' && uAt == nullptr && line[-1] == 'U') uAt = line - 1;
      if (ch == '=' && vAt == nullptr && line[-1] == 'V') vAt = line - 1;
      if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == '+' || ch == '-' || ch == ' ' || ch == '\t' ||
            ch == 'U' || ch == 'V' || ch == '='))
        return false;
    }
    if (line >= end || uAt == nullptr || vAt == nullptr) return false;
    Pos q = static_cast<Pos>(uAt - data) + 3;
    pan.x = ParseNumber(WordAt(doc, q));
    q = static_cast<Pos>(vAt - data) + 3;
    pan.y = ParseNumber(WordAt(doc, q));
    if (q > static_cast<Pos>(line - data) + 1) return false;  // the word ran past the line
    c = PastBlanks(data + (q - 1), end);
  }
  if (!KeyStarts(c, end, "TextureU")) return false;
  c += 8;
  if (!PlainVector(doc, c, numbers, u)) return false;
  c = PastBlanks(c, end);
  if (!KeyStarts(c, end, "TextureV")) return false;
  c += 8;
  if (!PlainVector(doc, c, numbers, v)) return false;
  const auto outOfRange = [](const Vec3& w) {
    constexpr double kLimit = 1000000.0;
    return std::fabs(w.x) > kLimit || std::fabs(w.y) > kLimit || std::fabs(w.z) > kLimit;
  };
  if (outOfRange(origin) || outOfRange(normal) || outOfRange(u) || outOfRange(v)) return false;

  // The scratch's vertices are read over, and the list cut to the count at the end.
  std::vector<Vec3>& vertices = poly.Vertices;
  size_t count = 0;
  for (c = PastBlanks(c, end); KeyStarts(c, end, "Vertex"); c = PastBlanks(c, end)) {
    c += 6;
    if (count == vertices.size()) vertices.emplace_back();
    if (!PlainVector(doc, c, numbers, vertices[count++])) return false;
  }
  vertices.resize(count);
  const Pos x = static_cast<Pos>(c - data) + 1;
  if (count == 0 || !KeyStarts(c, end, "End Polygon") || (limit > 0 && x > limit - 1)) return false;

  if (texture != std::string_view::npos) {
    Pos q = b + static_cast<Pos>(texture) + 8;
    poly.Texture.assign(WordAt(doc, q));
    const size_t flags = opening.find("Flags=");
    const Pos f = flags == std::string_view::npos ? 0 : b + static_cast<Pos>(flags);
    poly.Flags = FlagsValue(f == 0 ? std::string() : ReadValue(doc, "Flags=", f, f));
  } else {
    poly.Texture.clear();
  }
  poly.Origin = origin;
  poly.Normal = normal;
  poly.Pan = pan;
  poly.TextureU = u;
  poly.TextureV = v;
  pos = x + static_cast<Pos>(kEndPolygon.size());
  return true;
}

}  // namespace

bool ReadPolygon(const T3DDocument& doc, Pos& pos, BrushPolygon& poly, bool skip, BadNumberNotice& notice, Pos limit) {
  return ReadPolygonWith(doc, pos, poly, skip, notice, limit, nullptr);
}

double TokenNumbers::Parse(const char* text, std::size_t length) { return LeadingNumber(std::string_view(text, length)); }

double TokenNumbers::Keep(Entry& e, const char* text, std::size_t length, std::uint64_t low, std::uint64_t high,
                          bool& plain) {
  const double v = Parse(text, length);
  plain = IsPlain(text, length);
  e = Entry{low, high, v, static_cast<std::uint32_t>(length + 1), plain};
  return v;
}

bool TokenNumbers::IsPlain(const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == ' ' || c == '\t')) return false;
  }
  return true;
}

CsgOper ParseCsgOper(std::string_view value) {
  // None means the key was absent and is kept apart from Other, an unknown value; ReadBrushActor
  // derives NoCsgOper from it.
  if (value.empty()) return CsgOper::None;
  if (EqualsNoCase(value, "CSG_Add")) return CsgOper::Add;
  if (EqualsNoCase(value, "CSG_Subtract")) return CsgOper::Subtract;
  return CsgOper::Other;
}

namespace {

// ReadBrushActor with each polygon read handed to keep (poly is the scratch record, read again for
// the next polygon).
template <class Keep>
bool ReadBrushBlock(const T3DDocument& doc, Pos& pos, std::string_view classPattern, BrushActor& r,
                    BadNumberNotice& notice, const std::function<void()>& perPolygon, TokenNumbers& numbers,
                    BrushPolygon& poly, Keep&& keep) {
  if (pos < 1) pos = 1;
  // Every field starts at its default, copied into the record's own buffers; a long polygon list
  // is given back rather than kept.
  static const BrushActor kDefaults;
  if (r.Polygons.capacity() > 1) std::vector<BrushPolygon>().swap(r.Polygons);
  r = kDefaults;
  Pos s = 0;
  Pos e = 0;
  if (!doc.HasActors) {
    s = FindFrom(doc.Text, "Begin PolyList", pos);
    if (s == 0) return false;
    r.Start = s;
    e = FindFrom(doc.Text, "End PolyList", pos);
    if (e == 0) e = TextEnd(doc);
    r.Header.Tag = "Brush";
    r.NoCsgOper = true;
    r.Csg = CsgOper::Add;
  } else {
    s = FindActorClass(doc, classPattern, pos);
    if (s == 0) return false;
    r.Start = s;
    e = FindEndActor(doc, s);
    if (e == 0) e = TextEnd(doc);
    // A brush block holds its whole polygon list: its keys are found in one walk.
    const BlockKeys keys(doc, s, e,
                         {"CsgOper=", " Location=", "PrePivot=", " Rotation=", "PostScale=(Scale=",
                          "MainScale=(Scale=", "InitialState=", "Group=", "bDynamicLight=", "url=", "PolyFlags="});
    std::string csg;
    keys.Read("CsgOper=", csg);
    r.Csg = ParseCsgOper(csg);
    ReadActorHeader(doc, s, e, r.Header);
    r.Location = keys.Vector(" Location=");
    r.PrePivot = keys.Vector("PrePivot=");
    r.Rotation = keys.Rotation(" Rotation=");
    r.PostScale = keys.Vector("PostScale=(Scale=", 1);
    r.MainScale = keys.Vector("MainScale=(Scale=", 1);
    keys.Read("InitialState=", r.InitialState);
    if (keys.Present("Group=")) r.Group = keys.StringValue("Group=");
    keys.Read("bDynamicLight=", r.bDynamicLight);
    if (keys.Present("url=")) r.url = keys.StringValue("url=");
    if (classPattern.find("Mover") != std::string_view::npos) ReadMoverKeys(doc, classPattern, s, e, r);
    ParseSoundPropsOfAmbient(doc, s, e, r.Sound);  // a brush sounds only with an AmbientSound
    keys.Read("PolyFlags=", r.PolyFlags);
    r.NoCsgOper = r.Csg == CsgOper::None;
  }

  // The polygons: one scratch record, so that a polygon without a texture keeps the flags of
  // the one before it.
  // The text of the second polygon tells about how many follow (the first is read from the
  // block's start): keep is told once, so that a list grows in one step, not in many.
  {
    // A fresh scratch record in the room of the one given, unless a long polygon made that large.
    constexpr std::size_t kKeptVertices = 4096;
    std::vector<Vec3> room = std::move(poly.Vertices);
    room.clear();
    if (room.capacity() > kKeptVertices) room = std::vector<Vec3>();
    poly = BrushPolygon{};
    poly.Vertices = std::move(room);
  }
  Pos p = s;
  std::size_t read = 0;
  Pos second = 0;
  while (p < e) {
    const Pos from = p;
    if (!ReadPlainPolygon(doc, p, poly, e, numbers) && !ReadPolygonWith(doc, p, poly, false, notice, e, &numbers))
      break;
    if (p < e) {
      poly.Valid = true;
      ++read;
      std::size_t expected = 0;
      if (read == 2) second = from;
      // Capped: a short polygon before a long text must not reserve room for what is no polygon.
      if (read == 2 && p > second)
        expected = 2 + std::min<std::size_t>(static_cast<std::size_t>((e - p) / (p - second)), 4096);
      keep(poly, expected);
    }
    if (perPolygon) perPolygon();
  }

  pos = e + static_cast<Pos>(kEndActor.size());
  return true;
}

// ReadBrushActor into the record's Polygons.
bool ReadRecord(const T3DDocument& doc, Pos& pos, std::string_view classPattern, BrushActor& r,
                BadNumberNotice& notice, const std::function<void()>& perPolygon, TokenNumbers& numbers) {
  // A copy of the scratch record (read again as it is, see ReadBrushActor with a store) takes
  // one block per list; the scratch's own buffers are reused for the next polygon.
  bool stored = false;
  BrushPolygon scratch;
  return ReadBrushBlock(doc, pos, classPattern, r, notice, perPolygon, numbers, scratch, [&](const BrushPolygon& poly, std::size_t expected) {
    if (expected > r.Polygons.capacity()) r.Polygons.reserve(expected);
    if (!stored)
      r.Polygons[0] = poly;
    else
      r.Polygons.push_back(poly);
    stored = true;
  });
}

}  // namespace

bool ReadBrushActor(const T3DDocument& doc, Pos& pos, std::string_view classPattern, BrushActor& r,
                    BadNumberNotice& notice, const std::function<void()>& perPolygon) {
  TokenNumbers numbers;
  return ReadRecord(doc, pos, classPattern, r, notice, perPolygon, numbers);
}

bool ReadBrushActor(ConversionRun& run, Pos& pos, std::string_view classPattern, BrushActor& r) {
  return ReadRecord(run.Document, pos, classPattern, r, run.BadNumbers, [&run] { run.CheckCancel(); },
                    run.Brushes.Numbers);
}

std::vector<BrushActor> ReadBrushRecords(const T3DDocument& doc, std::string_view classPattern,
                                         BadNumberNotice& notice, const std::function<void()>& perPolygon) {
  std::vector<BrushActor> all;
  Pos pos = 1;
  BrushActor r;
  TokenNumbers numbers;  // one for every record
  while (ReadRecord(doc, pos, classPattern, r, notice, perPolygon, numbers)) all.push_back(std::move(r));
  return all;
}

bool ReadBrushActor(ConversionRun& run, Pos& pos, std::string_view classPattern, BrushActor& r, PolygonStore& store) {
  store.Release();
  // ReadPolygon sets every field of a polygon it reads but the flags of one without a texture,
  // which stay the last polygon's: the scratch record is read again as it is.
  return ReadBrushBlock(run.Document, pos, classPattern, r, run.BadNumbers, [&run] { run.CheckCancel(); },
                        run.Brushes.Numbers, run.Brushes.ReadPolygon, [&store](BrushPolygon& poly, std::size_t) { store.Add(poly); });
}

namespace {

// The box BrushBounds starts from: every point widens it.
Bounds3 BoxBeforePoints() {
  constexpr double kFar = 999999999999.0;
  return Bounds3{Vec3{kFar, kFar, kFar}, Vec3{-kFar, -kFar, -kFar}};
}

// Widens b to hold every point of points.
void GrowBy(Bounds3& b, const std::vector<Vec3>& points) {
  for (const Vec3& v : points) {
    if (v.x < b.Lo.x) b.Lo.x = v.x;
    if (v.y < b.Lo.y) b.Lo.y = v.y;
    if (v.z < b.Lo.z) b.Lo.z = v.z;
    if (v.x > b.Hi.x) b.Hi.x = v.x;
    if (v.y > b.Hi.y) b.Hi.y = v.y;
    if (v.z > b.Hi.z) b.Hi.z = v.z;
  }
}

}  // namespace

Bounds3 PolygonStore::EmptyBox() { return BoxBeforePoints(); }

const BrushPolygon& PolygonStore::At(std::size_t i, BrushPolygon& scratch) const {
  if (i >= count_ || i / kEntriesPerBlock < entriesGone_) throw std::out_of_range("no such polygon in the store");
  const Entry& e = entries_[i / kEntriesPerBlock][i % kEntriesPerBlock];
  if (e.VertexBlock < verticesGone_) throw std::out_of_range("no such polygon in the store");
  const std::vector<Vec3>& block = vertices_[e.VertexBlock];
  const auto from = block.begin() + static_cast<std::ptrdiff_t>(e.VertexFrom);
  scratch.Vertices.assign(from, from + static_cast<std::ptrdiff_t>(e.VertexCount));
  scratch.Normal = e.Normal;
  scratch.Origin = e.Origin;
  scratch.Texture = textures_[e.Texture];
  scratch.TextureU = e.TextureU;
  scratch.TextureV = e.TextureV;
  scratch.Pan = e.Pan;
  scratch.Flags = e.Flags;
  scratch.Valid = true;
  return scratch;
}

const BrushPolygon& PolygonStore::Take(std::size_t i, BrushPolygon& scratch) {
  const BrushPolygon& poly = At(i, scratch);
  const std::size_t entryBlock = i / kEntriesPerBlock;
  const std::uint32_t vertexBlock = entries_[entryBlock][i % kEntriesPerBlock].VertexBlock;
  for (; entriesGone_ < entryBlock; ++entriesGone_) std::vector<Entry>().swap(entries_[entriesGone_]);
  for (; verticesGone_ < vertexBlock; ++verticesGone_) std::vector<Vec3>().swap(vertices_[verticesGone_]);
  return poly;
}

void PolygonStore::Add(const BrushPolygon& poly) {
  if (lastTexture_ >= textures_.size() || textures_[lastTexture_] != poly.Texture) {
    const auto added = textureIndex_.try_emplace(poly.Texture, static_cast<std::uint32_t>(textures_.size()));
    if (added.second) textures_.push_back(poly.Texture);
    lastTexture_ = added.first->second;
  }
  const std::size_t n = poly.Vertices.size();
  if (vertices_.empty() || vertices_.back().capacity() - vertices_.back().size() < n) {
    vertices_.emplace_back();
    vertices_.back().reserve(std::max(kVerticesPerBlock, n));
  }
  std::vector<Vec3>& block = vertices_.back();
  Entry e{poly.Normal, poly.Origin, poly.TextureU, poly.TextureV, poly.Pan, poly.Flags, lastTexture_,
          static_cast<std::uint32_t>(vertices_.size() - 1), static_cast<std::uint32_t>(n), block.size()};
  block.insert(block.end(), poly.Vertices.begin(), poly.Vertices.end());
  GrowBy(box_, poly.Vertices);
  if (entries_.empty() || entries_.back().size() == kEntriesPerBlock) {
    entries_.emplace_back();
    entries_.back().reserve(kEntriesPerBlock);
  }
  entries_.back().push_back(e);
  ++count_;
}

void PolygonStore::Release() {
  // The blocks of a store that needed one of each serve the next brush's polygons (most brushes
  // need no more), and its texture names stay (the next brush's polygons mostly use them again);
  // a larger store gives its memory back.
  const bool keep = entriesGone_ == 0 && verticesGone_ == 0 && entries_.size() == 1 && vertices_.size() == 1 &&
                    vertices_[0].capacity() == kVerticesPerBlock && textures_.size() <= kKeptTextures;
  count_ = 0;
  entriesGone_ = 0;
  verticesGone_ = 0;
  if (keep) {
    entries_[0].clear();
    vertices_[0].clear();
  } else {
    std::vector<std::vector<Entry>>().swap(entries_);
    std::vector<std::vector<Vec3>>().swap(vertices_);
    std::vector<std::string>().swap(textures_);
    std::unordered_map<std::string, std::uint32_t>().swap(textureIndex_);
  }
  lastTexture_ = 0;
  box_ = EmptyBox();
}

Bounds3 PolygonStore::Bounds() const {
  if (count_ == 0) return EmptyBox();
  if (verticesGone_ > 0 || entriesGone_ > 0) throw std::logic_error("the box of a store whose polygons were taken");
  return box_;
}

Bounds3 BrushBounds(const BrushActor& r) {
  Bounds3 b = BoxBeforePoints();
  if (r.Polygons.empty() || !r.Polygons[0].Valid) return b;
  for (const BrushPolygon& poly : r.Polygons) GrowBy(b, poly.Vertices);
  return b;
}

}  // namespace marovin
