#include "geometry/ModuleVector.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "core/Numbers.h"

namespace marovin {

namespace {

// Rounds to nearest, ties to even, whatever the floating-point environment says.
double RoundHalfEven(double x) {
  // floor leaves d in [0, 1) for negative input too. 2.5 gives r = 2, which is even and stays; 3.5
  // gives r = 3, which is odd and becomes 4; -2.5 gives r = -3 and becomes -2.
  double r = std::floor(x);
  double d = x - r;
  if (d > 0.5 || (d == 0.5 && std::fmod(r, 2.0) != 0)) r += 1;
  return r;
}

std::int32_t RoundToInt32(double x) {
  double r = RoundHalfEven(x);
  // The range is checked before the cast, which would be undefined outside it. The negated form
  // also sends NaN to the throw.
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw std::overflow_error("angle out of range");
  return static_cast<std::int32_t>(r);
}

std::int16_t RoundToInt16(double x) {
  double r = RoundHalfEven(x);
  // Checked after rounding, so 32767.4 passes while 32767.5 rounds to 32768 and throws.
  if (!(r >= -32768.0 && r <= 32767.0)) throw std::overflow_error("Bezier step out of range");
  return static_cast<std::int16_t>(r);
}

// Powers of five up to 5^32 as exact 128-bit integers: 10^t = 5^t * 2^t, and m * 5^32 still fits.
constexpr std::array<unsigned __int128, 33> kPow5 = [] {
  std::array<unsigned __int128, 33> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 5;
  return p;
}();
constexpr std::size_t kPow5Small = 27;  // 5^27 is the last power below 2^64
// 10^k for k = -18 .. 14 as the nearest doubles, to place a value in its decade.
constexpr std::array<double, 33> kPow10 = {1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8,
                                           1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,  1e3,
                                           1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13, 1e14};
constexpr std::uint64_t k1e14 = 100000000000000ull;
constexpr std::uint64_t k1e15 = 1000000000000000ull;
constexpr std::uint64_t kLowBits = std::bit_cast<std::uint64_t>(1e-18);
constexpr std::uint64_t kHighBits = std::bit_cast<std::uint64_t>(1e14);

// CoordKey for 1e-18 <= |x| < 1e14 without formatting: x = m * 2^-s exactly, so x * 10^t is
// m * 5^t / 2^(s - t), whose quotient (rounded half to even) gives the digits the text shows.
// False outside that range.
bool CoordKeyExact(double x, std::int64_t& digits, std::int32_t& exponent) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x) & ~(std::uint64_t{1} << 63);
  // Positive doubles order as their bits: one comparison tests the range.
  if (bits - kLowBits >= kHighBits - kLowBits) return false;
  const double a = std::bit_cast<double>(bits);
  const int biased = static_cast<int>(bits >> 52);
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int s = 1075 - biased;  // a = m / 2^s; s > 0 in this range
  // floor(log10(a)) is floor(e2 * log10(2)) (the product by 78913 / 2^18 gives it for every exponent
  // a double has) or one more; the decade's lower edge tells which, but for a value within a unit in
  // the last place of a power of ten, which the passes below put right.
  int e10 = ((biased - 1023) * 78913) >> 18;
  if (e10 >= -19 && e10 <= 13 && a >= kPow10[static_cast<std::size_t>(e10 + 19)]) ++e10;
  unsigned __int128 n = 0;
  std::uint64_t d = 0;
  int shift = 0;
  for (int pass = 0; pass < 2; ++pass) {
    const int t = 14 - e10;
    if (t < 0 || t > 32) return false;
    shift = s - t;  // at least 5 in this range
    const auto ut = static_cast<std::size_t>(t);
    n = ut <= kPow5Small ? static_cast<unsigned __int128>(m) * static_cast<std::uint64_t>(kPow5[ut])
                         : static_cast<unsigned __int128>(m) * kPow5[ut];
    const unsigned __int128 q = n >> shift;
    if (q >= k1e15) {
      ++e10;
      d = 0;
      continue;
    }
    d = static_cast<std::uint64_t>(q);
    break;
  }
  if (d < k1e14 || shift < 1) return false;
  // The remainder below the quotient, against half a unit: in 64 bits when the shift allows.
  bool up = false;
  if (shift < 64) {
    const std::uint64_t rest = static_cast<std::uint64_t>(n) & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    up = rest > half || (rest == half && (d & 1) != 0);
  } else {
    const unsigned __int128 rest = n & ((static_cast<unsigned __int128>(1) << shift) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    up = rest > half || (rest == half && (d & 1) != 0);
  }
  if (up) ++d;
  if (d == k1e15) {
    d = k1e14;
    ++e10;
  }
  digits = x < 0 ? -static_cast<std::int64_t>(d) : static_cast<std::int64_t>(d);
  exponent = e10;
  return true;
}

void FormattedCoordKey(double x, std::int64_t& digits, std::int32_t& exponent);

// Digits and exponent of the 15-significant-digit text of x: equal keys exactly when
// GeneralNumber prints the same text (which shows -0 as 0).
void CoordKey(double x, std::int64_t& digits, std::int32_t& exponent) {
  if (x == 0) {
    digits = 0;
    exponent = 0;
    return;
  }
  if (!std::isfinite(x)) {
    digits = std::signbit(x) ? -1 : 1;
    exponent = std::isnan(x) ? 100000 : 100001;
    return;
  }
  if (CoordKeyExact(x, digits, exponent)) return;
  FormattedCoordKey(x, digits, exponent);
}

void FormattedCoordKey(double x, std::int64_t& digits, std::int32_t& exponent) {
  char buf[48];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
  const char* s = buf;
  bool negative = *s == '-';
  if (negative) ++s;
  std::int64_t d = *s++ - '0';
  ++s;  // decimal point
  for (int i = 0; i < 14; ++i) d = d * 10 + (*s++ - '0');
  ++s;  // 'e'
  bool negExp = *s == '-';
  ++s;
  int e = 0;
  std::from_chars(s, res.ptr, e);
  digits = negative ? -d : d;
  exponent = negExp ? -e : e;
}

PointKey MakePointKey(const Vec3& p) { return PointKeyOf(p); }

// Brings the index up to the point list, in case points were appended directly.
void SyncIndex(PolyMesh& mesh) {
  PointIndex& ix = mesh.Index;
  if (ix.Count > mesh.Points.size()) {
    ix.First.clear();
    ix.Same.clear();
    ix.Count = 0;
  }
  // A fresh mesh's marker is compared as it is (LonePoint) until a point takes its place.
  if (ix.Count == 0 && mesh.Points.size() == 1 && mesh.Points[0].x >= 1e9) return;
  for (; ix.Count < mesh.Points.size(); ++ix.Count) {
    const Vec3& p = mesh.Points[ix.Count];
    const auto index = static_cast<std::int32_t>(ix.Count);
    ix.First.TryEmplace(MakePointKey(p), p, index, mesh.Points);
  }
}

std::int32_t FindKey(const PolyMesh& mesh, const PointKey& key, const Vec3& p) {
  const PointIndex& ix = mesh.Index;
  std::size_t from = 0;
  if (ix.Count <= mesh.Points.size()) {
    if (std::int32_t found = ix.First.Find(key, p, mesh.Points); found >= 0) return found;
    from = ix.Count;
  }
  for (std::size_t i = from; i < mesh.Points.size(); ++i)
    if (MakePointKey(mesh.Points[i]) == key) return static_cast<std::int32_t>(i);
  return -1;
}

// Appends index to the face's corners: at the end for the last face, else after the face's others.
void AppendCorner(PolyMesh& mesh, std::size_t face, std::int32_t index) {
  MeshFace& f = mesh.Faces.at(face);
  if (face + 1 == mesh.Faces.size()) {
    mesh.Corners.push_back(index);
  } else {
    std::size_t at = 0;
    for (std::size_t i = 0; i <= face; ++i) at += mesh.Faces[i].Count;
    mesh.Corners.insert(mesh.Corners.begin() + static_cast<std::ptrdiff_t>(at), index);
  }
  ++f.Count;
}

}  // namespace

PointKey PointKeyOf(const Vec3& p) {
  PointKey k;
  CoordKey(p.x, k.Digits[0], k.Exponent[0]);
  CoordKey(p.y, k.Digits[1], k.Exponent[1]);
  CoordKey(p.z, k.Digits[2], k.Exponent[2]);
  return k;
}

PointKey CoordKeyMemo::Memo(const Vec3& p) {
  if (entries_.empty()) entries_.resize(std::size_t{1} << kBits);
  PointKey k;
  Key(p.x, k.Digits[0], k.Exponent[0]);
  Key(p.y, k.Digits[1], k.Exponent[1]);
  Key(p.z, k.Digits[2], k.Exponent[2]);
  return k;
}

void CoordKeyMemo::Key(double x, std::int64_t& digits, std::int32_t& exponent) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  Entry& e = entries_[static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> (64 - kBits))];
  if (e.Bits != bits) {
    CoordKey(x, e.Digits, e.Exponent);
    e.Bits = bits;
  }
  digits = e.Digits;
  exponent = e.Exponent;
}

PointKey FormattedPointKeyOf(const Vec3& p) {
  PointKey k;
  const double c[3] = {p.x, p.y, p.z};
  for (std::size_t i = 0; i < 3; ++i) {
    if (c[i] == 0 || !std::isfinite(c[i]))
      CoordKey(c[i], k.Digits[i], k.Exponent[i]);
    else
      FormattedCoordKey(c[i], k.Digits[i], k.Exponent[i]);
  }
  return k;
}

std::size_t PointKeyHash::operator()(const PointKey& k) const noexcept {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  // Each step folds high bits down, because the table picks its slot from the low bits alone. The
  // running h makes the order of the coordinates count.
  auto mix = [&h](std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  };
  for (int i = 0; i < 3; ++i) {
    mix(static_cast<std::uint64_t>(k.Digits[static_cast<std::size_t>(i)]));
    mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.Exponent[static_cast<std::size_t>(i)])));
  }
  return static_cast<std::size_t>(h);
}

namespace {
std::array<std::uint64_t, 3> BitsOf(const Vec3& p) {
  return {std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y), std::bit_cast<std::uint64_t>(p.z)};
}
// The tables' own hash of a key: where a key sits changes no index it is given.
std::uint32_t HashKey(const PointKey& k) {
  const auto d = [&k](std::size_t i) { return static_cast<std::uint64_t>(k.Digits[i]); };
  const auto e = [&k](std::size_t i) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.Exponent[i])); };
  std::uint64_t h = d(0) * 0x9E3779B97F4A7C15ull ^ std::rotl(d(1) * 0xC2B2AE3D27D4EB4Full, 21) ^
                    std::rotl(d(2) * 0x165667B19E3779F9ull, 42) ^ (e(0) ^ (e(1) << 21) ^ (e(2) << 42)) * 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  h *= 0x9E3779B97F4A7C15ull;
  return static_cast<std::uint32_t>(h >> 32);
}
bool SameBits(const std::array<std::uint64_t, 3>& a, const std::array<std::uint64_t, 3>& b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}
// Equal bits give an equal key; other points are compared by key.
bool SamePoint(const PointKey& key, const Vec3& p, const Vec3& stored) {
  return SameBits(BitsOf(p), BitsOf(stored)) || MakePointKey(stored) == key;
}
// The home slot of a 32-bit hash: its top bits after a multiply, so every hash bit counts.
std::size_t HomeSlot(std::uint32_t hash, unsigned shift) {
  return shift >= 32 ? 0 : static_cast<std::size_t>((hash * 0x9E3779B9u) >> shift);
}
constexpr std::size_t kFirstSlots = 64;
constexpr unsigned kFirstShift = 26;  // 32 - log2(kFirstSlots)

// Doubles a table of (hash, index) slots, or starts it, and puts every used slot back.
template <typename Slot>
void GrowSlots(std::vector<Slot>& slots, unsigned& shift) {
  if (slots.empty()) {
    // A cleared table starts again in the room it kept.
    slots.assign(kFirstSlots, Slot());
    shift = kFirstShift;
    return;
  }
  std::vector<Slot> old = std::move(slots);
  slots.assign(old.empty() ? kFirstSlots : old.size() * 2, Slot());
  shift = old.empty() ? kFirstShift : shift - 1;
  const std::size_t mask = slots.size() - 1;
  for (const Slot& o : old) {
    if (o.Index < 0) continue;
    std::size_t i = HomeSlot(o.Hash, shift);
    while (slots[i].Index >= 0) i = (i + 1) & mask;
    slots[i] = o;
  }
}
}  // namespace

std::int32_t PointKeyTable::Find(const PointKey& key, const Vec3& p, const std::vector<Vec3>& points) const {
  if (slots_.empty()) return -1;
  const std::uint32_t hash = HashKey(key);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = HomeSlot(hash, shift_);; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.Index < 0) return -1;
    if (s.Hash == hash && SamePoint(key, p, points[static_cast<std::size_t>(s.Index)])) return s.Index;
  }
}

std::int32_t PointKeyTable::TryEmplace(const PointKey& key, const Vec3& p, std::int32_t index,
                                       const std::vector<Vec3>& points) {
  if ((used_ + 1) * 10 > slots_.size() * 7) Grow();  // at most 70% full
  const std::uint32_t hash = HashKey(key);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = HomeSlot(hash, shift_);; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.Index < 0) {
      s = Slot{hash, index};
      ++used_;
      return index;
    }
    if (s.Hash == hash && SamePoint(key, p, points[static_cast<std::size_t>(s.Index)])) return s.Index;
  }
}

void PointKeyTable::Prefetch(const PointKey& key) const {
  if (!slots_.empty()) __builtin_prefetch(&slots_[HomeSlot(HashKey(key), shift_)]);
}

void PointKeyTable::Grow() { GrowSlots(slots_, shift_); }

std::uint32_t PointBitsTable::HashOf(const Vec3& p) {
  const std::array<std::uint64_t, 3> b = BitsOf(p);
  std::uint64_t h = b[0] * 0x9E3779B97F4A7C15ull ^ std::rotl(b[1], 21) * 0xC2B2AE3D27D4EB4Full ^
                    std::rotl(b[2], 42) * 0x165667B19E3779F9ull;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  return static_cast<std::uint32_t>(h);
}

std::int32_t PointBitsTable::Find(std::uint32_t hash, const Vec3& p, const std::vector<Vec3>& points) const {
  if (slots_.empty()) return -1;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = HomeSlot(hash, shift_);; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.Index < 0) return -1;
    if (s.Hash == hash && static_cast<std::size_t>(s.Index) < points.size() &&
        SameBits(BitsOf(p), BitsOf(points[static_cast<std::size_t>(s.Index)])))
      return s.Index;
  }
}

void PointBitsTable::Insert(std::uint32_t hash, std::int32_t index) {
  if ((used_ + 1) * 10 > slots_.size() * 7) Grow();  // at most 70% full
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = HomeSlot(hash, shift_);
  while (slots_[i].Index >= 0) i = (i + 1) & mask;
  slots_[i] = Slot{hash, index};
  ++used_;
}

void PointBitsTable::Prefetch(std::uint32_t hash) const {
  if (!slots_.empty()) __builtin_prefetch(&slots_[HomeSlot(hash, shift_)]);
}

void PointBitsTable::Grow() { GrowSlots(slots_, shift_); }

// ---- Vectors

Vec3 MakeVec(double x, double y, double z) { return Vec3{x, y, z}; }

Vec3 VecNormalize(const Vec3& a) {
  double len = VecLength(a);
  // A vector without length has no direction and is returned as Vec3{} instead of being divided by
  // zero.
  if (len == 0) return Vec3{};
  return Vec3{a.x / len, a.y / len, a.z / len};
}

Vec3 VecMidpoint(const Vec3& a, const Vec3& b) {
  return Vec3{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
}

// Equal means printing the same 15 digits, so 0.1 + 0.2 and 0.3 count as equal although their bits
// differ.
bool VecTextEqual(const Vec3& a, const Vec3& b) {
  return GeneralNumber(a.x) == GeneralNumber(b.x) && GeneralNumber(a.y) == GeneralNumber(b.y) &&
         GeneralNumber(a.z) == GeneralNumber(b.z);
}

// Low and high start crossed over, so the first point merged in replaces both. This holds for
// coordinates within 1e9 of the origin.
Bounds3 BoundsInit() { return Bounds3{Vec3{1e9, 1e9, 1e9}, Vec3{-1e9, -1e9, -1e9}}; }

Vec3 BoundsCenter(const Bounds3& b) { return VecMidpoint(b.Lo, b.Hi); }

// ---- Matrices

Matrix4 MatIdentity() {
  Matrix4 r;
  for (std::size_t i = 0; i < 4; ++i) r.m[i][i] = 1;
  return r;
}

Matrix4 MatScale(double sx, double sy, double sz) {
  Matrix4 r = MatIdentity();
  r.m[0][0] = sx;
  r.m[1][1] = sy;
  r.m[2][2] = sz;
  return r;
}

Matrix4 MatRotateX(double t) {
  Matrix4 r = MatIdentity();
  r.m[1][1] = std::cos(t);
  r.m[1][2] = -std::sin(t);
  r.m[2][1] = std::sin(t);
  r.m[2][2] = std::cos(t);
  return r;
}

Matrix4 MatMultiply(const Matrix4& a, const Matrix4& b) {
  Matrix4 r;
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j) {
      double sum = 0;
      for (std::size_t k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
      // The sums go into a separate matrix, so the result may be assigned to one of the arguments.
      r.m[i][j] = sum;
    }
  return r;
}

// Spin turns the horizontal part of n onto -y, and tilt, applied after it, takes a unit n to (0,
// 0, -1). For n = (0.6, 0, 0.8), spin gives (0, -0.6, 0.8) and tilt gives y = -0.48 + 0.48 = 0 and
// z = -0.36 - 0.64 = -1. A normal of exactly (0, 0, 1) leaves both matrices at identity.
void PlaneAlignMatrices(const Vec3& n, Matrix4& spin, Matrix4& tilt) {
  spin = MatIdentity();
  tilt = MatIdentity();
  // Written so that a NaN length returns here as well, with both matrices set to identity.
  if (!(VecLength(n) > 0)) return;
  if (n.x == 0 && n.y == 0 && n.z == 1) return;
  if (n.x == 0 && n.y == 0 && n.z == -1) {
    tilt.m[0][0] = 0;
    tilt.m[0][1] = 1;
    tilt.m[1][0] = 1;
    tilt.m[1][1] = 0;
    return;
  }
  // With no x part the spin is a half turn or nothing. This branch also takes n = (0, 0, 0.5), for
  // which h in the other branch would be zero.
  if (n.x == 0) {
    if (n.y > 0) {
      spin.m[0][0] = -1;
      spin.m[1][1] = -1;
    }
  } else {
    double h = VecLength(MakeVec(n.x, n.y, 0));
    spin.m[0][0] = -n.y / h;
    spin.m[0][1] = n.x / h;
    spin.m[1][0] = -n.x / h;
    spin.m[1][1] = -n.y / h;
    spin.m[2][2] = 1;
  }
  // An editor normal is unit length; anything longer tilts as if vertical.
  double rest = 1 - n.z * n.z;
  double s = rest > 0 ? std::sqrt(rest) : 0;
  tilt.m[0][0] = 1;
  tilt.m[1][1] = n.z;
  tilt.m[1][2] = s;
  tilt.m[2][1] = s;
  tilt.m[2][2] = -n.z;
}

void TextureBasisMatrix(Vec3& u, Vec3& v, Matrix4& out) {
  // u and v come by reference, so the caller's vectors are flattened too.
  u.z = 0;
  v.z = 0;
  Vec3 c = VecCross(u, v);
  // The sign records which way v lies from u: u = (2, 0) and v = (0, 3) give c.z = 6 and a scale
  // of (2, -3). Parallel vectors give 0, which collapses the second axis.
  double sigma = c.z > 0 ? -1 : (c.z < 0 ? 1 : 0);
  Matrix4 s = MatScale(VecLength(u), sigma * VecLength(v), 1);
  // Without a direction for u, out is left untouched, so the caller has to initialise it.
  if (!(std::sqrt(u.x * u.x + u.y * u.y) > 0)) return;
  Vec3 w = VecNormalize(u);
  Matrix4 r = MatIdentity();
  r.m[0][0] = w.x;
  r.m[0][1] = w.y;
  r.m[1][0] = -w.y;
  r.m[1][1] = w.x;
  // The scale acts first, then r, whose rows turn the direction of u onto the x axis.
  out = MatMultiply(r, s);
}

const Matrix4& AxisMatrix() {
  // The angle is 1.5 pi, or 270 degrees, which maps (x, y, z) to (x, z, -y) and so turns Z-up into
  // Y-up. The entries come from sin and cos, so the zeros can be off by a rounding error. Built
  // once, on the first call.
  static const Matrix4 axis = MatRotateX(848.2300164692433 / 180);
  return axis;
}

// ---- Rotations

Quat EulerToQuat(const Vec3& e) {
  double cx = std::cos(e.x / 2), sx = std::sin(e.x / 2);
  double cy = std::cos(e.y / 2), sy = std::sin(e.y / 2);
  double cz = std::cos(e.z / 2), sz = std::sin(e.z / 2);
  // The components are shifted against the angles: e.z turns about x, e.x about y and e.y about z.
  // The vector part is normalised on its own, so the result is not a unit quaternion;
  // QuatToAxisAngle needs just its direction and w.
  Vec3 q = VecNormalize(MakeVec(cx * cy * sz - sx * sy * cz, sx * cy * cz + cx * sy * sz,
                                cx * sy * cz - sx * cy * sz));
  return Quat{q.x, q.y, q.z, cx * cy * cz + sx * sy * sz};
}

double SafeArcCos(double w) {
  // For -1 the arc cosine would be pi, which QuatToAxisAngle doubles to a full turn; 0 stands for
  // the same rotation and avoids the division by zero below.
  if (w == 1 || w == -1) return 0;
  double rest = 1 - w * w;
  if (rest < 0) throw std::domain_error("arc cosine of a value beyond 1");
  // Arc cosine by way of the arc tangent: for w = 0.5 it is -pi/6 + pi/2 = pi/3.
  return std::atan(-w / std::sqrt(rest)) + 2 * std::atan(1.0);
}

AxisAngle QuatToAxisAngle(const Quat& q) {
  AxisAngle r;
  double len = std::sqrt(q.q0 * q.q0 + q.q1 * q.q1 + q.q2 * q.q2);
  // Without a vector part the axis keeps its default, a case RotatorToSceneRotation looks for.
  if (len > 0) r.Axis = Vec3{q.q0 / len, q.q1 / len, q.q2 / len};
  r.Angle = 2 * SafeArcCos(q.w);
  return r;
}

// 16384 units are a quarter turn, so 65536 make a full one.
double UnrealAngleToRadians(double a) { return a * (kPi / 2) / 16384; }

// ---- Meshes

namespace {

// The index the key table gives key (made from p), or -1; a marker that SyncIndex left out of the
// table is compared as the table would compare it.
std::int32_t IndexedOrLone(const PolyMesh& mesh, const PointKey& key, const Vec3& p) {
  if (mesh.Index.Count == 0 && mesh.Points.size() == 1) return SamePoint(key, p, mesh.Points[0]) ? 0 : -1;
  return mesh.Index.First.Find(key, p, mesh.Points);
}

// A mesh without points takes p in place of its lone point.
void ReplaceLonePoint(PolyMesh& mesh, const PointKey& key, const Vec3& p) {
  PointIndex& ix = mesh.Index;
  mesh.Points[0] = p;
  ix.First.clear();
  ix.Same.clear();
  ix.First.TryEmplace(key, p, 0, mesh.Points);
  ix.Count = 1;
}

}  // namespace

PolyMesh MakeEmptyMesh() {
  PolyMesh mesh;
  mesh.Points.push_back(Vec3{9e11, 0, 0});
  mesh.Faces.emplace_back();
  return mesh;
}

void ResetMesh(PolyMesh& mesh) {
  mesh.Tag = 0;
  mesh.Points.assign(1, Vec3{9e11, 0, 0});
  mesh.Faces.assign(1, MeshFace{});
  mesh.Corners.clear();
  mesh.Index.First.clear();
  mesh.Index.Same.clear();
  mesh.Index.Count = 0;
}

bool MeshWorthKeeping(const PolyMesh& mesh) {
  constexpr std::size_t kKeptPoints = 256;
  return mesh.Points.capacity() <= kKeptPoints && mesh.Corners.capacity() <= 4 * kKeptPoints &&
         mesh.Faces.capacity() <= 4 * kKeptPoints;
}

bool MeshHasNoPoints(const PolyMesh& mesh) { return mesh.Points.size() == 1 && mesh.Points[0].x >= 1e9; }

std::int32_t MeshFindPoint(const PolyMesh& mesh, const Vec3& p) { return FindKey(mesh, MakePointKey(p), p); }

void MeshAddPoint(PolyMesh& mesh, const Vec3& p) {
  SyncIndex(mesh);
  PointIndex& ix = mesh.Index;
  const PointKey key = MakePointKey(p);
  if (IndexedOrLone(mesh, key, p) >= 0) return;
  if (MeshHasNoPoints(mesh)) {
    ReplaceLonePoint(mesh, key, p);
    return;
  }
  if (mesh.Points.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::length_error("too many points in one mesh");
  ix.First.TryEmplace(key, p, static_cast<std::int32_t>(mesh.Points.size()), mesh.Points);
  mesh.Points.push_back(p);
  ix.Count = mesh.Points.size();
}

void MeshAddFaceIndex(PolyMesh& mesh, std::size_t face, const Vec3& p) {
  SyncIndex(mesh);
  (void)mesh.Faces.at(face);  // an unknown face throws before anything changes
  AppendCorner(mesh, face, FindKey(mesh, MakePointKey(p), p));
}

std::vector<std::int32_t> MeshFaceIndices(const PolyMesh& mesh, std::size_t face) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < face; ++i) from += mesh.Faces.at(i).Count;
  const std::size_t to = from + mesh.Faces.at(face).Count;
  std::vector<std::int32_t> out(mesh.Corners.begin() + static_cast<std::ptrdiff_t>(from),
                                mesh.Corners.begin() + static_cast<std::ptrdiff_t>(to));
  out.push_back(-1);
  return out;
}

void MeshAppendFace(PolyMesh& mesh, const std::vector<std::int32_t>& corners) {
  mesh.Faces.push_back(MeshFace{static_cast<std::uint32_t>(corners.size()), kNoGroup});
  mesh.Corners.insert(mesh.Corners.end(), corners.begin(), corners.end());
}

namespace {

// The index MeshAddPointToFace gives p (adding it when new), the index brought up to date and key
// made from p.
std::int32_t WeldKeyedPoint(PolyMesh& mesh, const Vec3& p, const PointKey& key) {
  PointIndex& ix = mesh.Index;
  std::int32_t index;
  const bool full = mesh.Points.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  if (!full && !MeshHasNoPoints(mesh)) {
    // One probe finds the key or stores the new point's index.
    const auto next = static_cast<std::int32_t>(mesh.Points.size());
    index = ix.First.TryEmplace(key, p, next, mesh.Points);
    if (index == next) {
      mesh.Points.push_back(p);
      ix.Count = mesh.Points.size();
    }
  } else if (std::int32_t found = IndexedOrLone(mesh, key, p); found >= 0) {
    index = found;
  } else if (full) {
    throw std::length_error("too many points in one mesh");
  } else {
    ReplaceLonePoint(mesh, key, p);
    index = 0;
  }
  return index;
}

// MeshAddPointToFace with the index brought up to date and hash that of p's bits: a point whose bits
// were seen before takes their index without a key.
[[gnu::always_inline]] inline void AddHashedPoint(PolyMesh& mesh, std::size_t face, const Vec3& p, std::uint32_t hash) {
  PointIndex& ix = mesh.Index;
  std::int32_t index = ix.Same.Find(hash, p, mesh.Points);
  if (index < 0) {
    index = WeldKeyedPoint(mesh, p, ix.Keys.Of(p, mesh.Points.size()));
    // A point that printed as an earlier one of other bits keeps taking the key's way.
    if (SameBits(BitsOf(p), BitsOf(mesh.Points[static_cast<std::size_t>(index)]))) ix.Same.Insert(hash, index);
  }
  // The callers checked the face; the last face's corners end the list.
  if (face + 1 == mesh.Faces.size()) {
    mesh.Corners.push_back(index);
    ++mesh.Faces[face].Count;
  } else {
    AppendCorner(mesh, face, index);
  }
}

}  // namespace

void MeshAddPointToFace(PolyMesh& mesh, std::size_t face, const Vec3& p) {
  SyncIndex(mesh);
  (void)mesh.Faces.at(face);  // an unknown face throws before anything changes
  AddHashedPoint(mesh, face, p, PointBitsTable::HashOf(p));
}

namespace {

// The large mesh's way of MeshAddPointsToFace for points whose keys are made: each welded in turn.
void AddKeyedPoints(PolyMesh& mesh, std::size_t face, const Vec3* points, const PointKey* keys, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    const std::int32_t index = WeldKeyedPoint(mesh, points[k], keys[k]);
    if (face + 1 == mesh.Faces.size()) {
      mesh.Corners.push_back(index);
      ++mesh.Faces[face].Count;
    } else {
      AppendCorner(mesh, face, index);
    }
  }
}

// Whether a mesh's faces go straight to its key table (see MeshAddPointsToFace): a large mesh, or any
// mesh whose keys come from a shared memo, fresh ones too (its first point takes the marker's place
// as on the other way), so that a small mesh never starts the bits table.
bool KeyedWay(const PolyMesh& mesh, const CoordKeyMemo* shared) {
  return shared != nullptr || (CoordKeyMemo::Kept(mesh.Points.size()) && !MeshHasNoPoints(mesh));
}

// The key of p for the keyed way: from the shared memo when there is one, else the mesh's own.
PointKey KeyFor(PolyMesh& mesh, const Vec3& p, CoordKeyMemo* shared) {
  return shared != nullptr ? shared->Always(p) : mesh.Index.Keys.Of(p, mesh.Points.size());
}

void AddPointsToFace(PolyMesh& mesh, std::size_t face, const std::vector<Vec3>& points, CoordKeyMemo* shared);

void AddPointsToFaces(PolyMesh& a, std::size_t faceA, const std::vector<Vec3>& pointsA, CoordKeyMemo* sharedA,
                      PolyMesh& b, std::size_t faceB, const std::vector<Vec3>& pointsB, CoordKeyMemo* sharedB) {
  constexpr std::size_t kBatch = 8;
  if (&a == &b || pointsA.size() > kBatch || pointsB.size() > kBatch) {
    AddPointsToFace(a, faceA, pointsA, sharedA);
    AddPointsToFace(b, faceB, pointsB, sharedB);
    return;
  }
  if (a.Index.Count != a.Points.size()) SyncIndex(a);
  if (b.Index.Count != b.Points.size()) SyncIndex(b);
  if (!KeyedWay(a, sharedA) || !KeyedWay(b, sharedB)) {
    AddPointsToFace(a, faceA, pointsA, sharedA);
    AddPointsToFace(b, faceB, pointsB, sharedB);
    return;
  }
  (void)a.Faces.at(faceA);  // an unknown face throws before anything changes
  (void)b.Faces.at(faceB);
  // Both meshes' slots start loading before the first point is welded.
  std::array<PointKey, kBatch> keysA;
  std::array<PointKey, kBatch> keysB;
  for (std::size_t k = 0; k < pointsA.size(); ++k) {
    keysA[k] = KeyFor(a, pointsA[k], sharedA);
    a.Index.First.Prefetch(keysA[k]);
  }
  for (std::size_t k = 0; k < pointsB.size(); ++k) {
    keysB[k] = KeyFor(b, pointsB[k], sharedB);
    b.Index.First.Prefetch(keysB[k]);
  }
  AddKeyedPoints(a, faceA, pointsA.data(), keysA.data(), pointsA.size());
  AddKeyedPoints(b, faceB, pointsB.data(), keysB.data(), pointsB.size());
}

}  // namespace

void MeshAddPointsToFaces(PolyMesh& a, std::size_t faceA, const std::vector<Vec3>& pointsA, PolyMesh& b,
                          std::size_t faceB, const std::vector<Vec3>& pointsB) {
  AddPointsToFaces(a, faceA, pointsA, nullptr, b, faceB, pointsB, nullptr);
}

void MeshAddPointsToFaces(PolyMesh& a, std::size_t faceA, const std::vector<Vec3>& pointsA, PolyMesh& b,
                          std::size_t faceB, const std::vector<Vec3>& pointsB, CoordKeyMemo& keysA,
                          CoordKeyMemo& keysB) {
  AddPointsToFaces(a, faceA, pointsA, &keysA, b, faceB, pointsB, &keysB);
}

void MeshAddPointsToFace(PolyMesh& mesh, std::size_t face, const std::vector<Vec3>& points) {
  AddPointsToFace(mesh, face, points, nullptr);
}

namespace {

void AddPointsToFace(PolyMesh& mesh, std::size_t face, const std::vector<Vec3>& points, CoordKeyMemo* shared) {
  if (mesh.Index.Count != mesh.Points.size()) SyncIndex(mesh);  // an index in step has nothing to do
  (void)mesh.Faces.at(face);  // an unknown face throws before anything changes
  constexpr std::size_t kBatch = 8;
  std::array<std::uint32_t, kBatch> hashes;
  PointIndex& ix = mesh.Index;
  for (std::size_t from = 0; from < points.size(); from += kBatch) {
    const std::size_t n = std::min(kBatch, points.size() - from);
    if (KeyedWay(mesh, shared)) {
      // A large mesh keeps its coordinates' keys (and a shared memo holds those of many meshes): a key
      // costs about a look-up of the bits, so each point goes straight to the key table, the one table
      // of the two its look-ups then load (the bits table, a short cut only, is left as it is).
      std::array<PointKey, kBatch> keys;
      for (std::size_t k = 0; k < n; ++k) {
        keys[k] = KeyFor(mesh, points[from + k], shared);
        ix.First.Prefetch(keys[k]);
      }
      AddKeyedPoints(mesh, face, points.data() + from, keys.data(), n);
      continue;
    }
    for (std::size_t k = 0; k < n; ++k) {
      hashes[k] = PointBitsTable::HashOf(points[from + k]);
      ix.Same.Prefetch(hashes[k]);
    }
    for (std::size_t k = 0; k < n; ++k) AddHashedPoint(mesh, face, points[from + k], hashes[k]);
  }
}

}  // namespace

// Same groups as comparing every corner of face i with every corner of each ungrouped face j:
// once a corner value has been visited, every face holding it has a group, so a later visit
// of that value cannot change anything and each value is expanded once.
std::uint32_t MeshGroupFaces(PolyMesh& mesh) {
  std::vector<MeshFace>& faces = mesh.Faces;
  for (MeshFace& f : faces) f.Group = kNoGroup;
  if (faces.empty()) return 0;

  // Dense ids for corner values: point indices as they are, anything else after them.
  const std::size_t pointCount = mesh.Points.size();
  std::unordered_map<std::int32_t, std::size_t> strays;
  auto idOf = [&](std::int32_t v) -> std::size_t {
    if (v >= 0 && static_cast<std::size_t>(v) < pointCount) return static_cast<std::size_t>(v);
    auto it = strays.try_emplace(v, pointCount + strays.size()).first;
    return it->second;
  };
  std::vector<std::size_t> cornerIds;
  std::vector<std::size_t> cornerStart(faces.size() + 1, 0);
  cornerIds.reserve(mesh.Corners.size());
  for (std::size_t f = 0, c = 0; f < faces.size(); ++f) {
    for (std::uint32_t k = 0; k < faces[f].Count; ++k) cornerIds.push_back(idOf(mesh.Corners.at(c++)));
    cornerStart[f + 1] = cornerIds.size();
  }
  const std::size_t idCount = pointCount + strays.size();

  // Faces of each corner value, in face order.
  std::vector<std::size_t> start(idCount + 1, 0);
  for (std::size_t id : cornerIds) ++start[id + 1];
  for (std::size_t i = 0; i < idCount; ++i) start[i + 1] += start[i];
  std::vector<std::uint32_t> faceOf(cornerIds.size());
  std::vector<std::size_t> fill(start.begin(), start.end() - 1);
  for (std::size_t f = 0; f < faces.size(); ++f)
    for (std::size_t c = cornerStart[f]; c < cornerStart[f + 1]; ++c)
      faceOf[fill[cornerIds[c]]++] = static_cast<std::uint32_t>(f);

  std::vector<bool> visited(idCount, false);
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (faces[i].Group == kNoGroup) faces[i].Group = count++;
    const std::uint32_t current = count - 1;
    for (std::size_t c = cornerStart[i]; c < cornerStart[i + 1]; ++c) {
      std::size_t id = cornerIds[c];
      if (visited[id]) continue;
      visited[id] = true;
      for (std::size_t k = start[id]; k < start[id + 1]; ++k) {
        MeshFace& other = faces[faceOf[k]];
        if (other.Group == kNoGroup) other.Group = current;
      }
    }
  }
  return count;
}

void MeshExtractGroup(const PolyMesh& srcCoord, PolyMesh& dstCoord, const PolyMesh& srcTex,
                      PolyMesh& dstTex, std::uint32_t group) {
  dstCoord = MakeEmptyMesh();
  dstTex = MakeEmptyMesh();
  dstCoord.Tag = srcCoord.Tag;
  dstTex.Tag = srcCoord.Tag;
  std::size_t n = 0;
  std::size_t coordFrom = 0;
  std::size_t texFrom = 0;
  for (std::size_t f = 0; f < srcCoord.Faces.size(); ++f) {
    const MeshFace& face = srcCoord.Faces[f];
    const std::size_t coordAt = coordFrom;
    const std::size_t texAt = texFrom;
    coordFrom += face.Count;
    if (f < srcTex.Faces.size()) texFrom += srcTex.Faces[f].Count;
    if (face.Group != group) continue;
    const MeshFace& texFace = srcTex.Faces.at(f);
    // The fresh meshes start with one empty face.
    if (n > 0) {
      dstCoord.Faces.emplace_back();
      dstTex.Faces.emplace_back();
    }
    for (std::size_t k = 0; k < face.Count; ++k) {
      const Vec3& p = srcCoord.Points.at(static_cast<std::size_t>(srcCoord.Corners.at(coordAt + k)));
      MeshAddPointToFace(dstCoord, n, p);
      // Past a shorter texture face comes its terminator, which names no point.
      const std::int32_t texIndex = k < texFace.Count ? srcTex.Corners.at(texAt + k) : -1;
      const Vec3& t = srcTex.Points.at(static_cast<std::size_t>(texIndex));
      MeshAddPointToFace(dstTex, n, t);
    }
    ++n;
  }
}

// ---- Curves

double Factorial(int n) {
  if (n <= 1) return 1;
  return n * Factorial(n - 1);
}

double Binomial(int n, int i) { return Factorial(n) / (Factorial(n - i) * Factorial(i)); }

// std::pow(0, 0) is 1, so at t = 0 the first weight is 1 and the others are 0, and at t = 1 the
// last is: the curve meets its end points without a special case.
double Bernstein(int i, int n, double t) { return Binomial(n, i) * std::pow(t, i) * std::pow(1 - t, n - i); }

std::vector<Vec3> BezierCubic(const Vec3& c0, const Vec3& c1, const Vec3& c2, const Vec3& c3,
                              double step) {
  // The step is rounded to a whole number of segments: 0.25 gives 4 segments and 5 points, while
  // 0.4 gives 2.5, which rounds to 2. A step of 2 rounds to 0 and is refused, as is a negative
  // one.
  const int n = RoundToInt16(1 / step);
  if (n <= 0) throw std::domain_error("Bezier step gives no segment");
  const Vec3 control[4] = {c0, c1, c2, c3};
  std::vector<Vec3> points(static_cast<std::size_t>(n) + 1);
  points[0] = c0;
  for (int k = 0; k <= n; ++k) {
    // Computed from k rather than by adding up the step, so the last point lies exactly at t = 1.
    double t = static_cast<double>(k) / n;
    Vec3 p;
    for (int j = 0; j < 4; ++j) p = VecAdd(p, VecScale(control[j], Bernstein(j, 3, t)));
    points[static_cast<std::size_t>(k)] = p;
  }
  return points;
}

// ---- Scene texts

std::string VecToText(const Vec3& v) {
  // A number that is not finite throws, naming the value, as the joined texts always did.
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
    return FormatFlt(v.x) + " " + FormatFlt(v.y) + " " + FormatFlt(v.z);
  // The three numbers written into one buffer: no text per number.
  char buf[3 * 64 + 2];
  char* at = WriteFlt(buf, v.x);
  *at++ = ' ';
  at = WriteFlt(at, v.y);
  *at++ = ' ';
  at = WriteFlt(at, v.z);
  return std::string(buf, at);
}

Vec3 PointToSceneVec(const Vec3& p, double mapScale, bool optionVrml) {
  Vec3 q = optionVrml ? MatTransformPoint(AxisMatrix(), p) : p;
  return VecScale(q, mapScale);
}

std::string PointToScene(const Vec3& p, double mapScale, bool optionVrml) {
  return VecToText(PointToSceneVec(p, mapScale, optionVrml));
}

Vec3 ScaleToSceneVec(const Vec3& s, bool optionVrml) {
  if (!optionVrml) return s;
  // Negating y first cancels the sign change in AxisMatrix, so a scale only swaps y and z: (1, 2,
  // 3) becomes (1, 3, 2).
  return MatTransformPoint(AxisMatrix(), Vec3{s.x, -s.y, s.z});
}

std::string ScaleToScene(const Vec3& s, bool optionVrml) { return VecToText(ScaleToSceneVec(s, optionVrml)); }

Vec3 RotatorToDirZUp(const Rotator& r) {
  double a = UnrealAngleToRadians(r.Pitch);
  double b = UnrealAngleToRadians(r.Yaw);
  return Vec3{std::cos(a) * std::cos(b), std::cos(a) * std::sin(b), std::sin(a)};
}

Vec3 RotatorToDirYUp(const Rotator& r) {
  double a = UnrealAngleToRadians(r.Pitch);
  double b = UnrealAngleToRadians(r.Yaw);
  // The Z-up direction with its last two components swapped, without the negation AxisMatrix would
  // add: yaw 16384 without pitch gives (0, 0, 1) here and (0, 1, 0) in RotatorToDirZUp.
  return Vec3{std::cos(a) * std::cos(b), std::sin(a), std::cos(a) * std::sin(b)};
}

std::string RotatorDirText(const Rotator& r) { return VecToText(RotatorToDirYUp(r)); }

AxisAngle RotatorToSceneRotation(const Rotator& r) {
  // Rounds to whole units and drops full turns. The remainder keeps its sign: 70000 becomes 4464
  // and -70000 becomes -4464.
  auto radians = [](double units) { return UnrealAngleToRadians(RoundToInt32(units) % 65536); };
  double p = radians(r.Pitch);
  double y = radians(r.Yaw);
  double roll = radians(r.Roll);
  // Given the way EulerToQuat assigns its angles, pitch turns about x, roll about y and the yaw
  // term about z. The yaw is offset by a quarter turn and reversed.
  AxisAngle aa = QuatToAxisAngle(EulerToQuat(MakeVec(roll, -(kPi / 2 + y), p)));
  // Reached when the angles cancel out, as with yaw -16384 and no pitch or roll; a rotation needs
  // an axis with length even when its angle is 0.
  if (aa.Axis.x == 0 && aa.Axis.y == 0 && aa.Axis.z == 0 && aa.Angle == 0) aa.Axis = Vec3{0, 0, 1};
  // Only the axis is converted: AxisMatrix is a pure rotation, so the angle stays valid.
  aa.Axis = MatTransformPoint(AxisMatrix(), aa.Axis);
  return aa;
}

std::string RotationText(const AxisAngle& rotation) { return VecToText(rotation.Axis) + " " + FormatFlt(rotation.Angle); }

std::string RotatorToRotationText(const Rotator& r) { return RotationText(RotatorToSceneRotation(r)); }

Matrix4 MatTranslate(const Vec3& t) {
  Matrix4 m = MatIdentity();
  m.m[0][3] = t.x;
  m.m[1][3] = t.y;
  m.m[2][3] = t.z;
  return m;
}

Matrix4 MatRotateAxisAngle(const Vec3& axis, double angle) {
  const Vec3 a = VecNormalize(axis);
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double k = 1 - c;
  Matrix4 m = MatIdentity();
  // The axis-angle formula row by row: a quarter turn about (0, 0, 1) takes (1, 0, 0) to (0, 1,
  // 0). A zero axis leaves cos(angle) on the diagonal, which is a rotation only for angle 0.
  m.m[0] = {c + a.x * a.x * k, a.x * a.y * k - a.z * s, a.x * a.z * k + a.y * s, 0};
  m.m[1] = {a.y * a.x * k + a.z * s, c + a.y * a.y * k, a.y * a.z * k - a.x * s, 0};
  m.m[2] = {a.z * a.x * k - a.y * s, a.z * a.y * k + a.x * s, c + a.z * a.z * k, 0};
  return m;
}

double MatDeterminant3(const Matrix4& m) {
  const auto& a = m.m;
  return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
         a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

Matrix4 MatInverseAffine(const Matrix4& m) {
  const auto& a = m.m;
  const double det = MatDeterminant3(m);
  Matrix4 r;
  // A matrix that cannot be inverted gives the untouched r, not the identity. MatTransformNormal
  // then returns a zero normal, which CsgBrushOf tests for.
  if (det == 0 || !std::isfinite(det)) return r;
  const double inv = 1 / det;
  r.m[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) * inv;
  r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
  r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
  r.m[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) * inv;
  r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
  r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
  r.m[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) * inv;
  r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
  r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
  // The translation is undone after the linear part: scaling by 2 and moving by 6 along x inverts
  // to a scale of 0.5 and a shift of -3.
  for (int i = 0; i < 3; ++i)
    r.m[i][3] = -(r.m[i][0] * a[0][3] + r.m[i][1] * a[1][3] + r.m[i][2] * a[2][3]);
  r.m[3][3] = 1;
  return r;
}

Vec3 MatTransformNormal(const Matrix4& m, const Vec3& n) { return MatTransformNormalByInverse(MatInverseAffine(m), n); }

Vec3 MatTransformNormalByInverse(const Matrix4& inverse, const Vec3& n) {
  const auto& a = inverse.m;
  return Vec3{a[0][0] * n.x + a[1][0] * n.y + a[2][0] * n.z, a[0][1] * n.x + a[1][1] * n.y + a[2][1] * n.z,
              a[0][2] * n.x + a[1][2] * n.y + a[2][2] * n.z};
}

}  // namespace marovin
