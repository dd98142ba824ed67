#include "geometry/Csg.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace marovin {

namespace {

double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The vector functions' arithmetic, here where the compiler can inline it in the inner loops.
Vec3 Add(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Scale(const Vec3& a, double s) { return Vec3{a.x * s, a.y * s, a.z * s}; }
Vec3 Cross(const Vec3& a, const Vec3& b) { return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(const Vec3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// Twice the area times the unit normal of a loop, counter-clockwise positive.
Vec3 Newell(const std::vector<Vec3>& c) {
  Vec3 n;
  const std::size_t count = c.size();
  for (std::size_t i = 0; i < count; ++i) {
    const Vec3& a = c[i];
    const Vec3& b = c[i + 1 == count ? 0 : i + 1];
    n.x += (a.y - b.y) * (a.z + b.z);
    n.y += (a.z - b.z) * (a.x + b.x);
    n.z += (a.x - b.x) * (a.y + b.y);
  }
  return n;
}

Bounds3 BoxOf(const std::vector<Vec3>& c) {
  // Starts inside out, so the first point sets both ends. A box that never receives a point stays
  // inverted and overlaps no ordinary box.
  Bounds3 b{{1e300, 1e300, 1e300}, {-1e300, -1e300, -1e300}};
  for (const Vec3& p : c) {
    b.Lo = {std::min(b.Lo.x, p.x), std::min(b.Lo.y, p.y), std::min(b.Lo.z, p.z)};
    b.Hi = {std::max(b.Hi.x, p.x), std::max(b.Hi.y, p.y), std::max(b.Hi.z, p.z)};
  }
  return b;
}

void Grow(Bounds3& b, const Bounds3& o) {
  b.Lo = {std::min(b.Lo.x, o.Lo.x), std::min(b.Lo.y, o.Lo.y), std::min(b.Lo.z, o.Lo.z)};
  b.Hi = {std::max(b.Hi.x, o.Hi.x), std::max(b.Hi.y, o.Hi.y), std::max(b.Hi.z, o.Hi.z)};
}

inline bool Overlap(const Bounds3& a, const Bounds3& b, double eps) {
  return a.Lo.x <= b.Hi.x + eps && b.Lo.x <= a.Hi.x + eps && a.Lo.y <= b.Hi.y + eps && b.Lo.y <= a.Hi.y + eps &&
         a.Lo.z <= b.Hi.z + eps && b.Lo.z <= a.Hi.z + eps;
}

bool Contains(const Bounds3& b, const Vec3& p, double eps) { return Overlap(b, Bounds3{p, p}, eps); }

enum class Side : std::uint8_t { Front, Back, On, Spanning };

// Leaves the signed distance of each corner in d, which Split needs for the same loop and plane. A
// corner at exactly eps counts as on the plane: with eps 0.25, distances 0.2, 0.25 and 3 give
// Front, and adding a corner at -1 gives Spanning.
Side Classify(const std::vector<Vec3>& c, const CsgPlane& pl, double eps, std::vector<double>& d) {
  d.resize(c.size());
  bool front = false;
  bool back = false;
  for (std::size_t i = 0; i < c.size(); ++i) {
    d[i] = Dot(pl.Normal, c[i]) - pl.Offset;
    if (d[i] > eps)
      front = true;
    else if (d[i] < -eps)
      back = true;
  }
  if (front && back) return Side::Spanning;
  if (front) return Side::Front;
  if (back) return Side::Back;
  return Side::On;
}

// Classify without the distances, from the nearest and farthest corner: without a branch per
// corner, whose side comes at random (a corner whose distance is not a number counts for neither).
Side SideOf(const std::vector<Vec3>& c, const CsgPlane& pl, double eps) {
  double lo = HUGE_VAL;
  double hi = -HUGE_VAL;
  for (const Vec3& p : c) {
    const double d = Dot(pl.Normal, p) - pl.Offset;
    lo = d < lo ? d : lo;
    hi = d > hi ? d : hi;
  }
  const bool front = hi > eps;
  const bool back = lo < -eps;
  if (front && back) return Side::Spanning;
  if (front) return Side::Front;
  if (back) return Side::Back;
  return Side::On;
}

// Corners within eps of the plane go to both parts, so no part thinner than eps is cut off.
void Split(const std::vector<Vec3>& c, const std::vector<double>& d, double eps, std::vector<Vec3>& front,
           std::vector<Vec3>& back) {
  const std::size_t n = c.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = i + 1 == n ? 0 : i + 1;
    const double da = d[i];
    const double db = d[j];
    if (da > eps) {
      front.push_back(c[i]);
    } else if (da < -eps) {
      back.push_back(c[i]);
    } else {
      front.push_back(c[i]);
      back.push_back(c[i]);
    }
    if ((da > eps && db < -eps) || (da < -eps && db > eps)) {
      const double t = da / (da - db);
      const Vec3 p = Add(c[i], Scale(Sub(c[j], c[i]), t));
      front.push_back(p);
      back.push_back(p);
    }
  }
}

// A solid-leaf BSP tree of one brush: behind every face is inside.
constexpr int kOut = -1;
// Leaves are negative and node indices are not, so one int can hold either, and a walk down the
// tree ends as soon as the value drops below zero.
constexpr int kIn = -2;

struct BspNode {
  CsgPlane Plane;
  int Front = kOut;
  int Back = kIn;
};

struct Loop {
  const std::vector<Vec3>* Corners = nullptr;  // the polygon's own, or a piece in a LoopPieces
  CsgPlane Plane;          // always that of its Source
  std::size_t Source = 0;  // the polygon it is (a piece of)
  bool Whole = true;       // not a piece: its side of a plane is the same at every node
};

// The side of every whole polygon of a brush to every polygon's plane, worked out when first asked:
// choosing splitters asks the same of the same loops at every level of the tree.
class SideTable {
 public:
  static constexpr std::size_t kMaxPolygons = 256;  // beyond, the table would outgrow its use
  void Reset(std::size_t polygons) {
    n_ = polygons <= kMaxPolygons ? polygons : 0;
    sides_.assign(n_ * n_, kUnknown);
  }
  bool Kept() const { return n_ != 0; }  // the sides are kept
  Side Of(const Loop& l, const Loop& splitter, double eps) {
    if (!l.Whole || n_ == 0) return SideOf(*l.Corners, splitter.Plane, eps);
    std::uint8_t& s = sides_[splitter.Source * n_ + l.Source];
    if (s == kUnknown) s = static_cast<std::uint8_t>(SideOf(*l.Corners, splitter.Plane, eps));
    return static_cast<Side>(s);
  }
  // Adds the sides of the loops (but those of the splitter's own polygon) to the splitter's plane
  // to their counts, without a branch on the side: the sides come in no order.
  void Count(const std::vector<Loop>& loops, const Loop& splitter, double eps, long (&count)[4]) {
    for (const Loop& l : loops)
      if (l.Source != splitter.Source) ++count[static_cast<std::size_t>(Of(l, splitter, eps))];
  }

 private:
  static constexpr std::uint8_t kUnknown = 0xFF;
  std::size_t n_ = 0;
  std::vector<std::uint8_t> sides_;
};

// Storage of the pieces split off while a tree is built; a deque does not move them. Their lists
// keep their room from brush to brush.
class LoopPieces {
 public:
  void Clear() { used_ = 0; }
  std::vector<Vec3>& New() {
    if (used_ == store_.size()) store_.emplace_back();
    std::vector<Vec3>& piece = store_[used_++];
    piece.clear();
    return piece;
  }

 private:
  std::deque<std::vector<Vec3>> store_;
  std::size_t used_ = 0;
};

struct BrushTree {
  // Children are stored as indices into this list, which stay valid when it grows.
  std::vector<BspNode> Nodes;
  // With no polygons the root remains the outside leaf, so such a tree contains nothing.
  int Root = kOut;
  Bounds3 Box{{1e300, 1e300, 1e300}, {-1e300, -1e300, -1e300}};
  bool Used = false;  // has at least one polygon
};

// The splitter that cuts the fewest other loops, among the first few.
std::size_t ChooseSplitter(const std::vector<Loop>& loops, double eps, SideTable& sides) {
  const std::size_t candidates = std::min<std::size_t>(loops.size(), 12);
  std::size_t best = 0;
  long bestScore = -1;
  for (std::size_t k = 0; k < candidates; ++k) {
    long count[4] = {0, 0, 0, 0};  // by side
    sides.Count(loops, loops[k], eps, count);
    const long score = count[static_cast<std::size_t>(Side::Spanning)] * 4 +
                       std::labs(count[static_cast<std::size_t>(Side::Front)] - count[static_cast<std::size_t>(Side::Back)]);
    if (bestScore < 0 || score < bestScore) {
      bestScore = score;
      best = k;
    }
  }
  return best;
}

// Every node takes its splitter's polygon out of the lists (all of its pieces, even where the
// polygon is not quite flat), so each path down the tree is at most one node per polygon long.
// The lists of the nodes being built take two per depth (a deque does not move them), reused from
// node to node and from brush to brush.
int BuildTree(std::vector<BspNode>& nodes, const std::vector<Loop>& loops, LoopPieces& pieces, SideTable& sides,
              double eps, std::vector<double>& d, std::deque<std::vector<Loop>>& lists, std::size_t depth) {
  const std::size_t k = ChooseSplitter(loops, eps, sides);
  const Loop splitter = loops[k];
  const CsgPlane plane = splitter.Plane;
  const std::size_t source = splitter.Source;
  while (lists.size() < 2 * depth + 2) lists.emplace_back();
  std::vector<Loop>& front = lists[2 * depth];
  std::vector<Loop>& back = lists[2 * depth + 1];
  front.clear();
  back.clear();
  for (const Loop& l : loops) {
    if (l.Source == source) continue;
    switch (sides.Of(l, splitter, eps)) {
      case Side::Front: front.push_back(l); break;
      case Side::Back: back.push_back(l); break;
      case Side::On: break;  // this node's plane
      case Side::Spanning: {
        Classify(*l.Corners, plane, eps, d);  // the distances
        std::vector<Vec3>& f = pieces.New();
        std::vector<Vec3>& b = pieces.New();
        Split(*l.Corners, d, eps, f, b);
        if (f.size() >= 3) front.push_back(Loop{&f, l.Plane, l.Source, false});
        if (b.size() >= 3) back.push_back(Loop{&b, l.Plane, l.Source, false});
        break;
      }
    }
  }
  const int index = static_cast<int>(nodes.size());
  nodes.push_back(BspNode{plane, kOut, kIn});
  const int f = front.empty() ? kOut : BuildTree(nodes, front, pieces, sides, eps, d, lists, depth + 1);
  const int b = back.empty() ? kIn : BuildTree(nodes, back, pieces, sides, eps, d, lists, depth + 1);
  nodes[static_cast<std::size_t>(index)].Front = f;
  nodes[static_cast<std::size_t>(index)].Back = b;
  return index;
}

// The tree of a brush whose every polygon lies behind every other polygon's plane (a convex brush
// without two polygons in one plane), as BuildTree makes it: every splitter scores the same, so the
// first is chosen each time; node k holds polygon k's plane, nothing in front and the rest behind.
// False, with no node made, for any other brush; the sides worked out serve BuildTree then.
bool BuildConvexTree(std::vector<BspNode>& nodes, const std::vector<Loop>& loops, SideTable& sides, double eps) {
  if (!sides.Kept()) return false;
  for (const Loop& splitter : loops)
    for (const Loop& l : loops)
      if (l.Source != splitter.Source && sides.Of(l, splitter, eps) != Side::Back) return false;
  for (std::size_t k = 0; k < loops.size(); ++k)
    nodes.push_back(BspNode{loops[k].Plane, kOut, k + 1 < loops.size() ? static_cast<int>(k + 1) : kIn});
  return true;
}

bool TreeContains(const BrushTree& t, const Vec3& p) {
  int node = t.Root;
  while (node >= 0) {
    const BspNode& n = t.Nodes[static_cast<std::size_t>(node)];
    // There is no tolerance here: a point exactly on a plane goes to the front.
    node = Dot(n.Plane.Normal, p) - n.Plane.Offset >= 0 ? n.Front : n.Back;
  }
  return node == kIn;
}

struct CellKey {
  std::int64_t x, y, z;
  bool operator==(const CellKey&) const = default;
};

// Clamped, so that no coordinate turns into an integer it cannot hold.
// floor by truncation: std::floor is a library call on the baseline instruction set.
std::int64_t CellIndexOf(double v, double cell) {
  const double q = v / cell;
  if (!(std::fabs(q) <= 1e15)) return std::isnan(q) ? 0 : q > 0 ? 1000000000000000 : -1000000000000000;
  auto t = static_cast<std::int64_t>(q);
  t -= static_cast<std::int64_t>(static_cast<double>(t) > q);  // without a branch: the sign is random
  return t;
}

CellKey CellOf(const Vec3& p, double cell) {
  return {CellIndexOf(p.x, cell), CellIndexOf(p.y, cell), CellIndexOf(p.z, cell)};
}

// Open-addressing table from a cell to the ids in it, in the order they were appended. Ids are
// appended densely (0, 1, 2, ...); each cell's ids are chained through next_.
class CellLists {
 public:
  static constexpr std::int32_t kNone = -1;
  // Cells go by blocks of 2 x 2 x 2: a block's cells take one run of 8 slots (and share a word of
  // the bit set), so the nearby cells a search asks for are in memory already. The blocks are
  // mixed, so that nearby blocks do not crowd one run of slots; larger blocks would, as few of
  // their cells are in use.
  static std::size_t Home(const CellKey& k) {
    // The block's coordinates mixed by multiplication, the high bits folded into the low ones that
    // pick the slot. Where a cell sits changes no answer, only how fast it is found.
    std::uint64_t h = static_cast<std::uint64_t>(k.x >> 1) * 0x9E3779B97F4A7C15ull ^
                      static_cast<std::uint64_t>(k.y >> 1) * 0xC2B2AE3D27D4EB4Full ^
                      static_cast<std::uint64_t>(k.z >> 1) * 0x165667B19E3779F9ull;
    h ^= h >> 32;
    const auto local = static_cast<std::uint64_t>((k.x & 1) << 2 | (k.y & 1) << 1 | (k.z & 1));
    return static_cast<std::size_t>(h << 3 | local);
  }
  std::int32_t First(const CellKey& k) const {
    if (slots_.empty()) return kNone;
    const std::size_t h = Home(k);
    // Most cells asked for are empty: a small bit set (cache-resident) answers for them.
    if ((bits_[Word(h)] & Bit(h)) == 0) return kNone;
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.Head == kNone) return kNone;
      if (s.Key == k) return s.Head;
    }
  }
  std::int32_t Next(std::int32_t id) const { return next_[static_cast<std::size_t>(id)]; }
  // Once every id is in: lays the ids out cell by cell and returns them; from then on Range(k)
  // gives the positions [first, last) of cell k's ids there, and First/Next/Append are not used.
  // arrange(first, last) may reorder each cell's ids.
  template <class Arrange>
  std::vector<std::int32_t> Freeze(Arrange&& arrange) {
    std::vector<std::int32_t> order;
    order.reserve(next_.size());
    for (Slot& s : slots_) {
      if (s.Head == kNone) continue;
      const auto first = static_cast<std::int32_t>(order.size());
      for (std::int32_t i = s.Head; i != kNone; i = next_[static_cast<std::size_t>(i)]) order.push_back(i);
      arrange(order.begin() + first, order.end());
      s.Head = first;
      s.Tail = static_cast<std::int32_t>(order.size());
    }
    return order;
  }
  std::pair<std::int32_t, std::int32_t> Range(const CellKey& k) const {
    if (slots_.empty()) return {0, 0};
    const std::size_t h = Home(k);
    if ((bits_[Word(h)] & Bit(h)) == 0) return {0, 0};
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.Head == kNone) return {0, 0};
      if (s.Key == k) return {s.Head, s.Tail};
    }
  }
  void Append(const CellKey& k, std::int32_t id) {
    if ((used_ + 1) * 2 > slots_.size()) Rehash(std::max<std::size_t>(64, slots_.size() * 2));
    next_.push_back(kNone);
    const std::size_t h = Home(k);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.Head == kNone) {
        s = Slot{k, id, id};
        ++used_;
        Mark(h);
        return;
      }
      if (s.Key == k) {
        next_[static_cast<std::size_t>(s.Tail)] = id;
        s.Tail = id;
        return;
      }
    }
  }
  void Reserve(std::size_t ids) {
    next_.reserve(ids);
    std::size_t want = 64;
    while (want < ids * 2) want *= 2;
    if (want > slots_.size()) Rehash(want);
  }

 private:
  struct Slot {
    CellKey Key{0, 0, 0};
    std::int32_t Head = kNone;
    std::int32_t Tail = kNone;
  };
  // The word (from bits above those that pick a slot) and the bit (the cell within its block and
  // a little of the block).
  std::size_t Word(std::size_t h) const { return (h >> 40) & wordMask_; }
  static std::uint64_t Bit(std::size_t h) { return std::uint64_t{1} << (h & 63); }
  void Mark(std::size_t h) { bits_[Word(h)] |= Bit(h); }
  void Rehash(std::size_t size) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    bits_.assign(size / 32, 0);  // two bits per slot
    wordMask_ = size / 32 - 1;
    for (const Slot& o : old) {
      if (o.Head == kNone) continue;
      const std::size_t h = Home(o.Key);
      std::size_t i = h & mask_;
      while (slots_[i].Head != kNone) i = (i + 1) & mask_;
      slots_[i] = o;
      Mark(h);
    }
  }
  std::vector<Slot> slots_;
  std::vector<std::uint64_t> bits_;
  std::vector<std::int32_t> next_;
  std::size_t used_ = 0;
  std::size_t mask_ = 0;
  std::size_t wordMask_ = 0;
};

double DistanceOf(const Vec3& a, const Vec3& b) {
  const double x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return std::sqrt(x * x + y * y + z * z);
}

// floor(v * inverse), clamped like CellIndexOf. Not CellIndexOf(v, 1 / inverse), but as monotone
// in v, which is all a search grid needs.
std::int64_t CellIndexTimes(double v, double inverse) {
  const double q = v * inverse;
  if (!(std::fabs(q) <= 1e15)) return std::isnan(q) ? 0 : q > 0 ? 1000000000000000 : -1000000000000000;
  auto t = static_cast<std::int64_t>(q);
  t -= static_cast<std::int64_t>(static_cast<double>(t) > q);  // without a branch: the sign is random
  return t;
}

// Points within tol of an earlier point become that point: of several, the first in the order of
// the cells of size 2 tol around the point (each axis from below), then the earliest.
class Welder {
 public:
  explicit Welder(double tol)
      : tol_(tol),
        cell_(std::max(tol, 1e-12) * 2),
        inverse_(1 / (cell_ * 4)),
        reach_(tol * (1 + 1e-6)),
        shift_(cell_ * 2) {}
  std::int32_t Add(const Vec3& p) {
    // A point made by an earlier call is the only one within tol of itself (any later point that
    // near would have become it): the same corner again becomes it without a search.
    const bool finite = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    if (finite) {
      const std::int32_t known = made_.Find(p);
      if (known != CellLists::kNone) return known;
    }
    // The search grid is four order cells wide, so the tolerance ball mostly stays in one of its
    // cells. A match lies within reach_ along each axis, so in the cells spanned by p +- reach_.
    // The grid is moved by half a cell: corners on multiples of its width (most of a level's)
    // sit in the middle of a cell, not on the edge of eight.
    const Vec3 s{p.x + shift_, p.y + shift_, p.z + shift_};
    const CellKey lo{CellIndexTimes(s.x - reach_, inverse_), CellIndexTimes(s.y - reach_, inverse_),
                     CellIndexTimes(s.z - reach_, inverse_)};
    const CellKey hi{CellIndexTimes(s.x + reach_, inverse_), CellIndexTimes(s.y + reach_, inverse_),
                     CellIndexTimes(s.z + reach_, inverse_)};
    std::int32_t best = CellLists::kNone;
    bool several = false;
    for (std::int64_t x = lo.x; x <= hi.x && x <= lo.x + 1; ++x)
      for (std::int64_t y = lo.y; y <= hi.y && y <= lo.y + 1; ++y)
        for (std::int64_t z = lo.z; z <= hi.z && z <= lo.z + 1; ++z)
          for (std::int32_t i = grid_.First(CellKey{x, y, z}); i != CellLists::kNone; i = grid_.Next(i))
            if (DistanceOf(points_[static_cast<std::size_t>(i)], p) <= tol_) {
              if (best == CellLists::kNone)
                best = i;
              else {
                several = true;
                matches_.push_back(i);
              }
            }
    if (several) {
      matches_.push_back(best);
      best = FirstInOrder(p);
      matches_.clear();
    }
    if (best != CellLists::kNone) return best;
    const auto id = static_cast<std::int32_t>(points_.size());
    points_.push_back(p);
    if (finite) made_.Insert(p, id);
    grid_.Append(CellKey{CellIndexTimes(s.x, inverse_), CellIndexTimes(s.y, inverse_), CellIndexTimes(s.z, inverse_)},
                 id);
    return id;
  }
  const std::vector<Vec3>& Points() const { return points_; }
  void Reserve(std::size_t points) {
    points_.reserve(points);
    grid_.Reserve(points);
    made_.Reserve(points);
  }

 private:
  // The points made, by their exact coordinates.
  class Made {
   public:
    std::int32_t Find(const Vec3& p) const {
      if (slots_.empty()) return CellLists::kNone;
      const Bits k = BitsOf(p);
      for (std::size_t i = Home(k) & mask_;; i = (i + 1) & mask_) {
        const Slot& s = slots_[i];
        if (s.Id == CellLists::kNone) return CellLists::kNone;
        if (s.Key == k) return s.Id;
      }
    }
    void Insert(const Vec3& p, std::int32_t id) {
      if ((used_ + 1) * 2 > slots_.size()) Grow(std::max<std::size_t>(64, slots_.size() * 2));
      Place(Slot{BitsOf(p), id});
      ++used_;
    }
    void Reserve(std::size_t points) {
      std::size_t want = 64;
      while (want < points * 2) want *= 2;
      if (want > slots_.size()) Grow(want);
    }

   private:
    struct Bits {
      std::uint64_t x, y, z;
      bool operator==(const Bits&) const = default;
    };
    struct Slot {
      Bits Key{0, 0, 0};
      std::int32_t Id = CellLists::kNone;
    };
    static Bits BitsOf(const Vec3& p) {
      return Bits{std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y), std::bit_cast<std::uint64_t>(p.z)};
    }
    static std::size_t Home(const Bits& k) {
      std::uint64_t h = (k.x * 0x9E3779B97F4A7C15ull) ^ (k.y * 0xC2B2AE3D27D4EB4Full) ^ (k.z * 0x165667B19E3779F9ull);
      h ^= h >> 32;
      return static_cast<std::size_t>(h);
    }
    void Place(const Slot& slot) {
      std::size_t i = Home(slot.Key) & mask_;
      while (slots_[i].Id != CellLists::kNone) i = (i + 1) & mask_;
      slots_[i] = slot;
    }
    void Grow(std::size_t size) {
      std::vector<Slot> old = std::move(slots_);
      slots_.assign(size, Slot{});
      mask_ = size - 1;
      for (const Slot& o : old)
        if (o.Id != CellLists::kNone) Place(o);
    }
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::size_t mask_ = 0;
  };

  // Of the matches, the one met first going through the cells of size cell_ from -1 to +1 on
  // x, then y, then z, each cell's points earliest first.
  std::int32_t FirstInOrder(const Vec3& p) const {
    const CellKey c = CellOf(p, cell_);
    std::int32_t best = CellLists::kNone;
    std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int32_t> bestKey{};
    for (std::int32_t i : matches_) {
      const CellKey q = CellOf(points_[static_cast<std::size_t>(i)], cell_);
      const std::tuple key{q.x - c.x, q.y - c.y, q.z - c.z, i};
      // Only the neighbouring cells are searched.
      if (std::get<0>(key) < -1 || std::get<0>(key) > 1 || std::get<1>(key) < -1 || std::get<1>(key) > 1 ||
          std::get<2>(key) < -1 || std::get<2>(key) > 1)
        continue;
      if (best == CellLists::kNone || key < bestKey) {
        best = i;
        bestKey = key;
      }
    }
    return best;
  }
  double tol_;
  double cell_;     // the cells that order several matches
  double inverse_;  // of the search grid's cell size
  double reach_;
  double shift_;  // of the search grid
  CellLists grid_;
  std::vector<Vec3> points_;
  std::vector<std::int32_t> matches_;
  Made made_;
};

// Index loops one after another in one list (no block per loop): loop k is Ids[Start[k], Start[k + 1]).
struct IndexLoops {
  std::vector<std::int32_t> Ids;
  std::vector<std::size_t> Start{0};
  std::size_t size() const { return Start.size() - 1; }
  std::span<const std::int32_t> operator[](std::size_t k) const {
    return std::span<const std::int32_t>(Ids).subspan(Start[k], Start[k + 1] - Start[k]);
  }
  void Close() { Start.push_back(Ids.size()); }  // the ids appended since the last loop are one
};

// Welded index loops: consecutive repeats removed, loops below three corners dropped.
IndexLoops WeldLoops(const std::vector<CsgFragment>& fragments, Welder& welder, std::vector<std::size_t>* kept) {
  IndexLoops loops;
  std::size_t corners = 0;
  for (const CsgFragment& f : fragments) corners += f.Corners.size();
  loops.Ids.reserve(corners);
  loops.Start.reserve(fragments.size() + 1);
  welder.Reserve(corners / 2);  // most corners are shared
  std::vector<std::int32_t>& ids = loops.Ids;
  for (std::size_t f = 0; f < fragments.size(); ++f) {
    const std::size_t from = ids.size();
    for (const Vec3& p : fragments[f].Corners) {
      const std::int32_t id = welder.Add(p);
      if (ids.size() == from || ids.back() != id) ids.push_back(id);
    }
    while (ids.size() - from > 1 && ids[from] == ids.back()) ids.pop_back();
    if (ids.size() - from < 3) {
      ids.resize(from);
      continue;
    }
    loops.Close();
    if (kept != nullptr) kept->push_back(f);
  }
  return loops;
}

}  // namespace

CsgTolerances CsgTolerances::Scaled(double unit) {
  const CsgTolerances d;
  const double u = std::fabs(unit);
  // Lengths grow with the unit and areas with its square: a unit of 2 gives 0.5, 1 and 0.04.
  return CsgTolerances{d.PlaneThickness * u, d.Weld * u, d.MinArea * u * u};
}

double CsgArea(const std::vector<Vec3>& corners) { return Length(Newell(corners)) / 2; }

namespace {

CsgPlane PlaneOf(const std::vector<Vec3>& corners, const Vec3& turn, const Vec3& outward) {
  Vec3 n = VecNormalize(turn);
  if (Dot(n, outward) < 0) n = VecScale(n, -1);
  Vec3 centre;
  for (const Vec3& p : corners) centre = VecAdd(centre, p);
  if (!corners.empty()) centre = VecScale(centre, 1.0 / static_cast<double>(corners.size()));
  return CsgPlane{n, Dot(n, centre)};
}

// Newell's vector of the polygon's corners.
Vec3 TurnOf(const CsgPolygon& p) { return p.HasTurn ? p.Turn : Newell(p.Corners); }

}  // namespace

CsgPlane CsgPlaneOf(const std::vector<Vec3>& corners, const Vec3& outward) {
  return PlaneOf(corners, Newell(corners), outward);
}

void CsgSetPlane(CsgPolygon& polygon, const Vec3& outward) {
  polygon.Turn = Newell(polygon.Corners);
  polygon.HasTurn = true;
  polygon.Plane = PlaneOf(polygon.Corners, polygon.Turn, outward);
}

bool CsgBrushClosed(const CsgBrush& brush, const CsgTolerances& tol) {
  Vec3 sum;
  double area = 0;
  double volume = 0;
  for (const CsgPolygon& p : brush.Polygons) {
    if (p.Corners.size() < 3) continue;
    const double a = Length(TurnOf(p)) / 2;
    sum = VecAdd(sum, VecScale(p.Plane.Normal, a));
    area += a;
    volume += a * p.Plane.Offset / 3;
  }
  if (area <= tol.MinArea) return false;
  // The area vectors of a closed surface cancel; what the corners' rounding leaves is far below
  // a thousandth of the area.
  if (VecLength(sum) > 1e-3 * area) return false;
  // The volume does not depend on the origin only when the surface is closed; relative to the
  // brush's own size it must be clearly positive.
  const Bounds3 box = [&] {
    // One pass over every corner: the box of the polygons' boxes, the same values in the same order.
    Bounds3 b{{1e300, 1e300, 1e300}, {-1e300, -1e300, -1e300}};
    for (const CsgPolygon& p : brush.Polygons)
      for (const Vec3& c : p.Corners) {
        b.Lo = {std::min(b.Lo.x, c.x), std::min(b.Lo.y, c.y), std::min(b.Lo.z, c.z)};
        b.Hi = {std::max(b.Hi.x, c.x), std::max(b.Hi.y, c.y), std::max(b.Hi.z, c.z)};
      }
    return b;
  }();
  const double extent = std::max({box.Hi.x - box.Lo.x, box.Hi.y - box.Lo.y, box.Hi.z - box.Lo.z});
  return volume > area * tol.PlaneThickness / 3 && volume > 0 && extent > 0;
}

struct CsgWorld::Impl {
  std::vector<BrushTree> Trees;
  struct Facts {
    double Area = 0;
    Bounds3 Box;
  };
  std::vector<std::vector<Facts>> Polygons;  // per brush, of each polygon kept
  std::vector<std::vector<std::size_t>> Candidates;  // per brush, ascending: brushes whose boxes overlap
};

CsgWorld::CsgWorld(std::vector<CsgBrush> brushes, const CsgTolerances& tol)
    : brushes_(std::move(brushes)), tol_(tol), impl_(std::make_unique<Impl>()) {
  std::vector<double> d;
  LoopPieces pieces;
  SideTable sides;
  std::vector<Loop> loops;
  std::deque<std::vector<Loop>> lists;
  impl_->Trees.resize(brushes_.size());
  impl_->Polygons.resize(brushes_.size());
  for (std::size_t i = 0; i < brushes_.size(); ++i) {
    // Corners turn counter-clockwise about the outward normal; loops without area go.
    std::vector<CsgPolygon>& polys = brushes_[i].Polygons;
    // The area comes from the normal already worked out while the corners keep their order.
    std::vector<Impl::Facts>& facts = impl_->Polygons[i];
    facts.reserve(polys.size());
    std::size_t kept = 0;
    for (std::size_t q = 0; q < polys.size(); ++q) {
      CsgPolygon& p = polys[q];
      if (p.Corners.size() < 3) continue;
      const Vec3 n = TurnOf(p);
      double area = 0;
      if (Dot(n, p.Plane.Normal) < 0) {
        std::reverse(p.Corners.begin(), p.Corners.end());
        p.HasTurn = false;
        area = CsgArea(p.Corners);
      } else {
        area = Length(n) / 2;
      }
      if (area <= 0) continue;
      if (kept != q) polys[kept] = std::move(p);
      facts.push_back(Impl::Facts{area, {}});
      ++kept;
    }
    polys.erase(polys.begin() + static_cast<std::ptrdiff_t>(kept), polys.end());
    BrushTree& t = impl_->Trees[i];
    loops.clear();
    for (const CsgPolygon& p : polys) {
      // The box serves the polygon's cutting too.
      Bounds3& box = facts[loops.size()].Box;
      box = BoxOf(p.Corners);
      Grow(t.Box, box);
      loops.push_back(Loop{&p.Corners, p.Plane, loops.size(), true});
    }
    if (loops.empty()) continue;
    t.Used = true;
    pieces.Clear();
    sides.Reset(loops.size());
    t.Nodes.reserve(loops.size());
    t.Root = BuildConvexTree(t.Nodes, loops, sides, tol_.PlaneThickness)
                 ? 0
                 : BuildTree(t.Nodes, loops, pieces, sides, tol_.PlaneThickness, d, lists, 0);
  }

  // Broad phase: a uniform grid over the brush boxes, cells about the size of a typical brush.
  std::vector<double> sizes;
  for (const BrushTree& t : impl_->Trees)
    if (t.Used) sizes.push_back(std::max({t.Box.Hi.x - t.Box.Lo.x, t.Box.Hi.y - t.Box.Lo.y, t.Box.Hi.z - t.Box.Lo.z}));
  double cell = tol_.PlaneThickness * 16;
  if (!sizes.empty()) {
    std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2), sizes.end());
    cell = std::max(cell, sizes[sizes.size() / 2]);
  }
  const double eps = tol_.PlaneThickness;
  CellLists grid;  // ids are entries; entry e is brush owner[e]
  std::vector<std::size_t> owner;
  std::vector<std::size_t> large;  // brushes covering too many cells are tested against every brush
  std::vector<std::pair<CellKey, CellKey>> spans(brushes_.size());
  for (std::size_t i = 0; i < brushes_.size(); ++i) {
    const BrushTree& t = impl_->Trees[i];
    if (!t.Used) continue;
    const CellKey lo = CellOf(VecSub(t.Box.Lo, Vec3{eps, eps, eps}), cell);
    const CellKey hi = CellOf(VecAdd(t.Box.Hi, Vec3{eps, eps, eps}), cell);
    spans[i] = {lo, hi};
    const double count = static_cast<double>(hi.x - lo.x + 1) * static_cast<double>(hi.y - lo.y + 1) *
                         static_cast<double>(hi.z - lo.z + 1);
    if (count > 64) {
      large.push_back(i);
      continue;
    }
    for (std::int64_t x = lo.x; x <= hi.x; ++x)
      for (std::int64_t y = lo.y; y <= hi.y; ++y)
        for (std::int64_t z = lo.z; z <= hi.z; ++z) {
          grid.Append(CellKey{x, y, z}, static_cast<std::int32_t>(owner.size()));
          owner.push_back(i);
        }
  }
  impl_->Candidates.resize(brushes_.size());
  std::vector<std::size_t> stamp(brushes_.size(), static_cast<std::size_t>(-1));
  for (std::size_t i = 0; i < brushes_.size(); ++i) {
    const BrushTree& t = impl_->Trees[i];
    if (!t.Used) continue;
    std::vector<std::size_t>& out = impl_->Candidates[i];
    auto consider = [&](std::size_t j) {
      if (j == i || stamp[j] == i) return;
      stamp[j] = i;
      if (Overlap(t.Box, impl_->Trees[j].Box, eps)) out.push_back(j);
    };
    for (std::size_t j : large) consider(j);
    const auto& [lo, hi] = spans[i];
    const bool isLarge = std::find(large.begin(), large.end(), i) != large.end();
    if (isLarge) {
      for (std::size_t j = 0; j < brushes_.size(); ++j)
        if (impl_->Trees[j].Used) consider(j);
    } else {
      for (std::int64_t x = lo.x; x <= hi.x; ++x)
        for (std::int64_t y = lo.y; y <= hi.y; ++y)
          for (std::int64_t z = lo.z; z <= hi.z; ++z)
            for (std::int32_t e = grid.First(CellKey{x, y, z}); e != CellLists::kNone; e = grid.Next(e))
              consider(owner[static_cast<std::size_t>(e)]);
    }
    std::sort(out.begin(), out.end());
  }
}

CsgWorld::~CsgWorld() = default;

CsgState CsgWorld::StateAt(const Vec3& p) const {
  // Goes from the last brush to the first, since the last one containing the point decides. The
  // test comes before the decrement, so the unsigned index ends the loop properly at zero.
  for (std::size_t j = brushes_.size(); j-- > 0;) {
    const BrushTree& t = impl_->Trees[j];
    if (t.Used && Contains(t.Box, p, 0) && TreeContains(t, p))
      return brushes_[j].Operation == CsgOperation::Add ? CsgState::Solid : CsgState::Empty;
  }
  return CsgState::Solid;
}

namespace {

// Partition marks Sliver, Carve sets Hidden, Forward and Reversed, and Resolve derives Mixed for a
// piece whose halves differ.
enum class Status : std::uint8_t { Open, Hidden, Forward, Reversed, Sliver, Mixed };

// The pieces one polygon is cut into, as a tree: a piece split in two keeps both halves as its
// children, so halves that end up alike are written as the piece they came from.
struct Piece {
  std::vector<Vec3> Corners;
  Bounds3 Box;
  // Either both are -1, for a piece that was not cut, or both are set.
  int Child[2] = {-1, -1};
  Status State = Status::Open;
};

struct Cutter {
  std::vector<Piece> Pieces;  // the first Count are this polygon's; the rest keep their storage
  std::size_t Count = 0;
  Vec3 Normal;  // of the polygon being cut
  double Eps = 0;
  double MinArea = 0;
  std::vector<double> Dist;
  bool MetOn = false;  // a walk came to a plane the piece lies on, where the probe's side decides

  void Reset() { Count = 0; }
  int New() {
    if (Count == Pieces.size()) Pieces.emplace_back();
    Piece& p = Pieces[Count];
    p.Corners.clear();
    p.Child[0] = p.Child[1] = -1;
    p.State = Status::Open;
    return static_cast<int>(Count++);
  }
  int Add(const std::vector<Vec3>& corners, const Bounds3& box) {  // box: BoxOf(corners)
    const int k = New();
    Piece& p = Pieces[static_cast<std::size_t>(k)];
    p.Corners.assign(corners.begin(), corners.end());
    p.Box = box;
    return k;
  }

  // Sorts piece into the parts whose probe point (just in front of the polygon for side +1,
  // just behind it for -1) lies inside the brush and those outside. Parts below the sliver
  // area are marked and sorted into neither list.
  void Partition(const BrushTree& t, int node, int piece, int side, std::vector<int>& in, std::vector<int>& out) {
    while (true) {
      if (node == kOut) {
        out.push_back(piece);
        return;
      }
      if (node == kIn) {
        in.push_back(piece);
        return;
      }
      const BspNode& n = t.Nodes[static_cast<std::size_t>(node)];
      const Side s = SideOf(Pieces[static_cast<std::size_t>(piece)].Corners, n.Plane, Eps);
      if (s == Side::Front) {
        node = n.Front;
      } else if (s == Side::Back) {
        node = n.Back;
      } else if (s == Side::On) {
        MetOn = true;
        node = Dot(Normal, n.Plane.Normal) * side > 0 ? n.Front : n.Back;
      } else {
        Classify(Pieces[static_cast<std::size_t>(piece)].Corners, n.Plane, Eps, Dist);  // the distances
        const int fi = New();
        const int bi = New();
        Piece& f = Pieces[static_cast<std::size_t>(fi)];
        Piece& b = Pieces[static_cast<std::size_t>(bi)];
        Split(Pieces[static_cast<std::size_t>(piece)].Corners, Dist, Eps, f.Corners, b.Corners);
        f.Box = BoxOf(f.Corners);
        b.Box = BoxOf(b.Corners);
        Pieces[static_cast<std::size_t>(piece)].Child[0] = fi;
        Pieces[static_cast<std::size_t>(piece)].Child[1] = bi;
        const int front = n.Front;
        const int back = n.Back;
        for (const auto& [part, next] : {std::pair{fi, front}, std::pair{bi, back}}) {
          Piece& p = Pieces[static_cast<std::size_t>(part)];
          if (p.Corners.size() < 3 || CsgArea(p.Corners) < MinArea)
            p.State = Status::Sliver;
          else
            Partition(t, next, part, side, in, out);
        }
        return;
      }
    }
  }

  // Children always come after their parent, so one pass from the back settles every piece.
  void Resolve(std::vector<Status>& resolved) const {
    resolved.assign(Count, Status::Open);
    for (std::size_t k = Count; k-- > 0;) {
      const Piece& p = Pieces[k];
      Status s = p.State;
      if (p.Child[0] >= 0) {
        const Status a = resolved[static_cast<std::size_t>(p.Child[0])];
        const Status b = resolved[static_cast<std::size_t>(p.Child[1])];
        s = a == Status::Sliver ? b : b == Status::Sliver ? a : a == b ? a : Status::Mixed;
      }
      resolved[k] = s;
    }
  }

  // The largest pieces that are shown whole, in the order of the cuts.
  void Emit(const std::vector<Status>& resolved, std::vector<int>& forward, std::vector<int>& reversed,
            std::vector<int>& stack) const {
    stack.assign(1, 0);
    while (!stack.empty()) {
      const int k = stack.back();
      stack.pop_back();
      const Status s = resolved[static_cast<std::size_t>(k)];
      const Piece& p = Pieces[static_cast<std::size_t>(k)];
      if (s == Status::Forward) forward.push_back(k);
      if (s == Status::Reversed) reversed.push_back(k);
      if (s == Status::Mixed) {
        stack.push_back(p.Child[1]);
        stack.push_back(p.Child[0]);
      }
    }
  }
};

// Inserts into every loop the welded points that lie on its edges.
void SplitTJunctions(IndexLoops& loops, const std::vector<Vec3>& points, double tol) {
  double total = 0;
  std::size_t edges = 0;
  for (std::size_t k = 0; k < loops.size(); ++k) {
    const std::span<const std::int32_t> l = loops[k];
    for (std::size_t i = 0; i < l.size(); ++i) {
      total += Length(Sub(points[static_cast<std::size_t>(l[i + 1 == l.size() ? 0 : i + 1])],
                                points[static_cast<std::size_t>(l[i])]));
      ++edges;
    }
  }
  if (edges == 0) return;
  const double cell = std::max(tol * 8, total / static_cast<double>(edges));
  CellLists grid;
  grid.Reserve(points.size());
  const double inverse = 1 / cell;
  auto cellOf = [inverse](const Vec3& p) {
    return CellKey{CellIndexTimes(p.x, inverse), CellIndexTimes(p.y, inverse), CellIndexTimes(p.z, inverse)};
  };
  for (std::size_t i = 0; i < points.size(); ++i) grid.Append(cellOf(points[i]), static_cast<std::int32_t>(i));
  // The points cell by cell, so that a cell's candidates are read in one run, and in a cell by x
  // (a coordinate that is not a number last), so that an edge's box along x is a part of the run.
  const auto byX = [&points](std::int32_t a, std::int32_t b) {
    const double xa = points[static_cast<std::size_t>(a)].x;
    const double xb = points[static_cast<std::size_t>(b)].x;
    return xa < xb || (xb != xb && xa == xa);
  };
  const std::vector<std::int32_t> ids =
      grid.Freeze([&byX](auto first, auto last) { std::sort(first, last, byX); });
  std::vector<Vec3> placed(ids.size());
  for (std::size_t k = 0; k < ids.size(); ++k) placed[k] = points[static_cast<std::size_t>(ids[k])];

  // A point on an edge (within tol of it, strictly between its ends) lies in the edge's box grown
  // by tol; the margin covers the rounding of the test. The candidates' order does not matter:
  // the hits are sorted by (along, id).
  std::vector<std::uint32_t> seen;  // per placed point, the last walked edge that met it
  std::uint32_t edge = 0;
  std::vector<std::pair<double, std::int32_t>> hits;
  IndexLoops split;  // the loops with their points inserted
  split.Ids.reserve(loops.Ids.size() + loops.Ids.size() / 4);
  split.Start.reserve(loops.Start.size());
  std::vector<std::int32_t>& out = split.Ids;
  for (std::size_t loop = 0; loop < loops.size(); ++loop) {
    const std::span<const std::int32_t> l = loops[loop];
    for (std::size_t i = 0; i < l.size(); ++i) {
      const std::int32_t ia = l[i];
      const std::int32_t ib = l[i + 1 == l.size() ? 0 : i + 1];
      out.push_back(ia);
      const Vec3 a = points[static_cast<std::size_t>(ia)];
      const Vec3 b = points[static_cast<std::size_t>(ib)];
      const Vec3 ab{b.x - a.x, b.y - a.y, b.z - a.z};
      const double len = std::sqrt(ab.x * ab.x + ab.y * ab.y + ab.z * ab.z);
      if (len <= 2 * tol || !std::isfinite(len)) continue;  // no point passes the test on a non-finite edge
      hits.clear();
      const double big = std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z), std::fabs(b.x), std::fabs(b.y),
                                   std::fabs(b.z)});
      const double margin = tol * 1.01 + cell * 1e-6 + big * 1e-12;
      const Vec3 boxLo{std::min(a.x, b.x) - margin, std::min(a.y, b.y) - margin, std::min(a.z, b.z) - margin};
      const Vec3 boxHi{std::max(a.x, b.x) + margin, std::max(a.y, b.y) + margin, std::max(a.z, b.z) + margin};
      auto test = [&](std::int32_t k) {
        const Vec3& pv = placed[static_cast<std::size_t>(k)];
        // One branch for the six comparisons: most candidates fail one of them at random.
        if (!((pv.x >= boxLo.x) & (pv.x <= boxHi.x) & (pv.y >= boxLo.y) & (pv.y <= boxHi.y) & (pv.z >= boxLo.z) &
              (pv.z <= boxHi.z)))
          return;
        const std::int32_t v = ids[static_cast<std::size_t>(k)];
        if (v == ia || v == ib) return;
        const Vec3 av{pv.x - a.x, pv.y - a.y, pv.z - a.z};
        const double along = (av.x * ab.x + av.y * ab.y + av.z * ab.z) / len;
        if (along <= tol || along >= len - tol) return;
        const double t = along / len;
        const double ox = av.x - ab.x * t, oy = av.y - ab.y * t, oz = av.z - ab.z * t;
        if (std::sqrt(ox * ox + oy * oy + oz * oz) <= tol) hits.emplace_back(along, v);
      };
      const CellKey lo = cellOf(boxLo);
      const CellKey hi = cellOf(boxHi);
      const double boxCells = static_cast<double>(hi.x - lo.x + 1) * static_cast<double>(hi.y - lo.y + 1) *
                              static_cast<double>(hi.z - lo.z + 1);
      const double steps = boxCells <= 27 ? 0 : std::ceil(len / cell);
      if (boxCells <= 27 || boxCells <= (steps + 1) * 27) {
        for (std::int64_t x = lo.x; x <= hi.x; ++x)
          for (std::int64_t y = lo.y; y <= hi.y; ++y)
            for (std::int64_t z = lo.z; z <= hi.z; ++z) {
              const auto [first, last] = grid.Range(CellKey{x, y, z});
              std::int32_t k = first;
              while (k < last && placed[static_cast<std::size_t>(k)].x < boxLo.x) ++k;
              for (; k < last && placed[static_cast<std::size_t>(k)].x <= boxHi.x; ++k) test(k);
            }
      } else {
        // A long diagonal edge: walk along it, the cells around every step.
        if (seen.empty()) seen.assign(placed.size(), 0);
        if (++edge == 0) {
          std::fill(seen.begin(), seen.end(), 0);
          edge = 1;
        }
        const auto count = static_cast<std::int64_t>(steps);
        for (std::int64_t s = 0; s <= count; ++s) {
          const CellKey c = cellOf(VecAdd(a, VecScale(ab, static_cast<double>(s) / steps)));
          for (std::int64_t dx = -1; dx <= 1; ++dx)
            for (std::int64_t dy = -1; dy <= 1; ++dy)
              for (std::int64_t dz = -1; dz <= 1; ++dz) {
                const auto [first, last] = grid.Range(CellKey{c.x + dx, c.y + dy, c.z + dz});
                for (std::int32_t k = first; k < last; ++k) {
                  if (seen[static_cast<std::size_t>(k)] == edge) continue;
                  seen[static_cast<std::size_t>(k)] = edge;
                  test(k);
                }
              }
        }
      }
      std::sort(hits.begin(), hits.end());
      for (const auto& h : hits) out.push_back(h.second);
    }
    split.Close();
  }
  loops = std::move(split);
}

}  // namespace

std::vector<CsgFragment> CsgWorld::Carve(const std::function<void()>& perBrush) const {
  std::vector<CsgFragment> fragments;
  Cutter cut;
  cut.Eps = tol_.PlaneThickness;
  cut.MinArea = tol_.MinArea;
  std::vector<int> alive, next, in, out, in2, out2;
  std::vector<Status> resolved;
  std::vector<int> forward, reversed, stack;
  std::vector<std::size_t> later, earlier;

  for (std::size_t i = 0; i < brushes_.size(); ++i) {
    const BrushTree& tree = impl_->Trees[i];
    if (!tree.Used) continue;
    if (perBrush) perBrush();
    const CsgBrush& brush = brushes_[i];
    const std::vector<std::size_t>& cands = impl_->Candidates[i];
    later.clear();
    earlier.clear();
    for (std::size_t j : cands) (j > i ? later : earlier).push_back(j);
    std::reverse(earlier.begin(), earlier.end());
    // An added face shows where the space in front of it is empty, a subtracted one (turned
    // inward) where that space is solid.
    const CsgState own = brush.Operation == CsgOperation::Add ? CsgState::Solid : CsgState::Empty;
    const Status shown = brush.Operation == CsgOperation::Add ? Status::Forward : Status::Reversed;

    for (std::size_t pi = 0; pi < brush.Polygons.size(); ++pi) {
      const CsgPolygon& poly = brush.Polygons[pi];
      const Impl::Facts& facts = impl_->Polygons[i][pi];
      if (!poly.Written || facts.Area < tol_.MinArea) continue;
      cut.Reset();
      cut.Normal = poly.Plane.Normal;
      alive.assign(1, cut.Add(poly.Corners, facts.Box));
      const Bounds3 polyBox = cut.Pieces[0].Box;

      // A later brush decides every point of its own volume and boundary: what lies inside it
      // or on its faces is not this polygon's to show.
      for (std::size_t j : later) {
        const BrushTree& t = impl_->Trees[j];
        if (!Overlap(polyBox, t.Box, cut.Eps)) continue;
        next.clear();
        for (int k : alive) {
          if (!Overlap(cut.Pieces[static_cast<std::size_t>(k)].Box, t.Box, cut.Eps)) {
            next.push_back(k);
            continue;
          }
          in.clear();
          out.clear();
          cut.MetOn = false;
          cut.Partition(t, t.Root, k, 1, in, out);
          // Whole and outside without meeting a plane it lies on: behind, the walk takes the same
          // way to the same leaf.
          if (!cut.MetOn && in.empty() && out.size() == 1 && out[0] == k) {
            next.push_back(k);
            continue;
          }
          for (int h : in) cut.Pieces[static_cast<std::size_t>(h)].State = Status::Hidden;
          for (int o : out) {
            in2.clear();
            out2.clear();
            cut.Partition(t, t.Root, o, -1, in2, out2);
            for (int h : in2) cut.Pieces[static_cast<std::size_t>(h)].State = Status::Hidden;
            next.insert(next.end(), out2.begin(), out2.end());
          }
        }
        alive.swap(next);
        if (alive.empty()) break;
      }

      // In front: the state of the last earlier brush containing the point, solid when none does.
      for (std::size_t j : earlier) {
        if (alive.empty()) break;
        const BrushTree& t = impl_->Trees[j];
        if (!Overlap(polyBox, t.Box, cut.Eps)) continue;
        const CsgState state = brushes_[j].Operation == CsgOperation::Add ? CsgState::Solid : CsgState::Empty;
        next.clear();
        for (int k : alive) {
          if (!Overlap(cut.Pieces[static_cast<std::size_t>(k)].Box, t.Box, cut.Eps)) {
            next.push_back(k);
            continue;
          }
          in.clear();
          out.clear();
          cut.Partition(t, t.Root, k, 1, in, out);
          for (int h : in) cut.Pieces[static_cast<std::size_t>(h)].State = state != own ? shown : Status::Hidden;
          next.insert(next.end(), out.begin(), out.end());
        }
        alive.swap(next);
      }
      for (int k : alive) cut.Pieces[static_cast<std::size_t>(k)].State = own != CsgState::Solid ? shown : Status::Hidden;

      cut.Resolve(resolved);
      forward.clear();
      reversed.clear();
      cut.Emit(resolved, forward, reversed, stack);
      for (int k : forward)
        fragments.push_back(CsgFragment{cut.Pieces[static_cast<std::size_t>(k)].Corners, poly.Plane.Normal, i, pi, poly.Payload});
      for (int k : reversed) {
        const std::vector<Vec3>& c = cut.Pieces[static_cast<std::size_t>(k)].Corners;
        fragments.push_back(
            CsgFragment{std::vector<Vec3>(c.rbegin(), c.rend()), VecScale(poly.Plane.Normal, -1), i, pi, poly.Payload});
      }
    }
  }

  // Shared corners: weld, then split edges where another fragment's corner lies on them.
  Welder welder(tol_.Weld);
  std::vector<std::size_t> kept;
  auto loops = WeldLoops(fragments, welder, &kept);
  SplitTJunctions(loops, welder.Points(), tol_.Weld);
  std::vector<CsgFragment> result;
  result.reserve(loops.size());
  for (std::size_t k = 0; k < loops.size(); ++k) {
    CsgFragment f = std::move(fragments[kept[k]]);
    const std::span<const std::int32_t> ids = loops[k];
    f.Corners.resize(ids.size());  // in the fragment's own block while it is large enough
    for (std::size_t c = 0; c < ids.size(); ++c) f.Corners[c] = welder.Points()[static_cast<std::size_t>(ids[c])];
    if (CsgArea(f.Corners) < tol_.MinArea) continue;
    // Start at the sharpest corner: a reader that takes a face's normal from its first three
    // corners must not meet a corner added on a straight edge there.
    std::size_t best = 0;
    double sharpest = -1;
    const std::size_t n = f.Corners.size();
    for (std::size_t c = 0; c < n; ++c) {
      const Vec3& prev = f.Corners[c == 0 ? n - 1 : c - 1];
      const Vec3& following = f.Corners[c + 1 == n ? 0 : c + 1];
      const double turn = Dot(Cross(Sub(f.Corners[c], prev), Sub(following, f.Corners[c])), f.Normal);
      if (turn > sharpest) {
        sharpest = turn;
        best = c;
      }
    }
    std::rotate(f.Corners.begin(), f.Corners.begin() + static_cast<std::ptrdiff_t>(best), f.Corners.end());
    result.push_back(std::move(f));
  }
  return result;
}

std::vector<CsgEdge> CsgOpenEdgeList(const std::vector<CsgFragment>& fragments, const CsgTolerances& tol) {
  Welder welder(tol.Weld);
  const auto loops = WeldLoops(fragments, welder, nullptr);
  struct Uses {
    int Forward = 0;
    int Backward = 0;
  };
  std::unordered_map<std::uint64_t, Uses> edges;
  for (std::size_t k = 0; k < loops.size(); ++k) {
    const std::span<const std::int32_t> l = loops[k];
    for (std::size_t i = 0; i < l.size(); ++i) {
      const auto a = static_cast<std::uint32_t>(l[i]);
      const auto b = static_cast<std::uint32_t>(l[(i + 1) % l.size()]);
      const std::uint64_t key = (static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
      Uses& u = edges[key];
      (a < b ? u.Forward : u.Backward) += 1;
    }
  }
  std::vector<CsgEdge> open;
  for (const auto& [key, u] : edges)
    if (u.Forward != u.Backward)
      open.push_back(CsgEdge{welder.Points()[key >> 32], welder.Points()[key & 0xffffffffu], u.Forward, u.Backward});
  std::sort(open.begin(), open.end(), [](const CsgEdge& x, const CsgEdge& y) {
    return std::tie(x.From.x, x.From.y, x.From.z, x.To.x, x.To.y, x.To.z) <
           std::tie(y.From.x, y.From.y, y.From.z, y.To.x, y.To.y, y.To.z);
  });
  return open;
}

// Zero means that every edge is used equally often in both directions, which also holds for an
// empty list.
std::size_t CsgOpenEdges(const std::vector<CsgFragment>& fragments, const CsgTolerances& tol) {
  return CsgOpenEdgeList(fragments, tol).size();
}

}  // namespace marovin
