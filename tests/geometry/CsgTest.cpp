#include "geometry/Csg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace marovin {
namespace {

constexpr double kAreaTol = 1e-6;

CsgPolygon Quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 outward, std::int32_t payload) {
  CsgPolygon p;
  p.Corners = {a, b, c, d};
  p.Plane = CsgPlaneOf(p.Corners, outward);
  p.Payload = payload;
  return p;
}

// An axis-aligned box; payloads base + 0..5 for -x, +x, -y, +y, -z, +z.
CsgBrush Box(CsgOperation op, Vec3 lo, Vec3 hi, std::int32_t base = 0) {
  CsgBrush b;
  b.Operation = op;
  const double x0 = lo.x, y0 = lo.y, z0 = lo.z, x1 = hi.x, y1 = hi.y, z1 = hi.z;
  b.Polygons.push_back(Quad({x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, {-1, 0, 0}, base + 0));
  b.Polygons.push_back(Quad({x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, {1, 0, 0}, base + 1));
  b.Polygons.push_back(Quad({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, {0, -1, 0}, base + 2));
  b.Polygons.push_back(Quad({x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {0, 1, 0}, base + 3));
  b.Polygons.push_back(Quad({x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {0, 0, -1}, base + 4));
  b.Polygons.push_back(Quad({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {0, 0, 1}, base + 5));
  return b;
}

CsgBrush Room(Vec3 lo, Vec3 hi, std::int32_t base = 0) { return Box(CsgOperation::Subtract, lo, hi, base); }
CsgBrush Block(Vec3 lo, Vec3 hi, std::int32_t base = 0) { return Box(CsgOperation::Add, lo, hi, base); }

double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 Centroid(const std::vector<Vec3>& c) {
  // Area-weighted over a fan, so collinear corners added at T-junctions do not move it.
  Vec3 sum;
  double total = 0;
  for (std::size_t i = 1; i + 1 < c.size(); ++i) {
    const double a = VecLength(VecCross(VecSub(c[i], c[0]), VecSub(c[i + 1], c[0])));
    const Vec3 m = VecScale(VecAdd(VecAdd(c[0], c[i]), c[i + 1]), 1.0 / 3);
    sum = VecAdd(sum, VecScale(m, a));
    total += a;
  }
  return VecScale(sum, 1 / total);
}

double AreaWhere(const std::vector<CsgFragment>& fs, const std::function<bool(const CsgFragment&)>& pick) {
  double a = 0;
  for (const CsgFragment& f : fs)
    if (pick(f)) a += CsgArea(f.Corners);
  return a;
}

double TotalArea(const std::vector<CsgFragment>& fs) {
  return AreaWhere(fs, [](const CsgFragment&) { return true; });
}

bool Faces(const CsgFragment& f, Vec3 n) { return Dot(f.Normal, n) > 0.999; }

// What every carving must satisfy: closed where sealed, empty in front of every fragment and solid
// behind it, corners counter-clockwise seen from the front.
void ExpectSound(const CsgWorld& world, const std::vector<CsgFragment>& fs, std::size_t openEdges = 0) {
  const CsgTolerances tol;
  EXPECT_EQ(CsgOpenEdges(fs, tol), openEdges);
  for (const CsgFragment& f : fs) {
    const Vec3 c = Centroid(f.Corners);
    EXPECT_EQ(world.StateAt(VecAdd(c, VecScale(f.Normal, 0.5))), CsgState::Empty)
        << "brush " << f.Brush << " polygon " << f.Polygon;
    EXPECT_EQ(world.StateAt(VecSub(c, VecScale(f.Normal, 0.5))), CsgState::Solid)
        << "brush " << f.Brush << " polygon " << f.Polygon;
    std::vector<Vec3> corners = f.Corners;
    Vec3 n;
    for (std::size_t i = 0; i < corners.size(); ++i) {
      const Vec3& a = corners[i];
      const Vec3& b = corners[(i + 1) % corners.size()];
      n = VecAdd(n, VecCross(a, b));
    }
    EXPECT_GT(Dot(n, f.Normal), 0) << "brush " << f.Brush << " polygon " << f.Polygon;
  }
}

TEST(Csg, SubtractedCubeGivesSixInwardFacesOfTheRoomsArea) {
  CsgWorld world({Room({0, 0, 0}, {100, 100, 100})}, CsgTolerances{});
  const auto fs = world.Carve();
  ASSERT_EQ(fs.size(), 6u);
  EXPECT_NEAR(TotalArea(fs), 60000, kAreaTol);
  const std::vector<Vec3> inward = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (std::size_t k = 0; k < fs.size(); ++k) {
    EXPECT_EQ(fs[k].Payload, static_cast<std::int32_t>(k));
    EXPECT_TRUE(Faces(fs[k], inward[k])) << k;
    EXPECT_EQ(fs[k].Corners.size(), 4u);
  }
  EXPECT_EQ(world.StateAt({50, 50, 50}), CsgState::Empty);
  EXPECT_EQ(world.StateAt({150, 50, 50}), CsgState::Solid);
  ExpectSound(world, fs);
}

TEST(Csg, AddedBrushAloneInSolidSpaceShowsNothing) {
  CsgWorld world({Block({0, 0, 0}, {10, 10, 10})}, CsgTolerances{});
  EXPECT_TRUE(world.Carve().empty());
}

TEST(Csg, PillarFromFloorToCeiling) {
  CsgWorld world({Room({0, 0, 0}, {100, 100, 100}, 0), Block({40, 40, 0}, {60, 60, 100}, 10)}, CsgTolerances{});
  const auto fs = world.Carve();
  ExpectSound(world, fs);
  // The pillar's four sides, outward; no caps.
  EXPECT_NEAR(AreaWhere(fs, [](const CsgFragment& f) { return f.Brush == 1; }), 4 * 20 * 100, kAreaTol);
  EXPECT_NEAR(AreaWhere(fs, [](const CsgFragment& f) { return f.Payload == 14 || f.Payload == 15; }), 0, kAreaTol);
  EXPECT_NEAR(AreaWhere(fs, [](const CsgFragment& f) { return f.Payload == 11; }), 2000, kAreaTol);
  EXPECT_TRUE(std::all_of(fs.begin(), fs.end(), [](const CsgFragment& f) {
    return f.Payload != 11 || Faces(f, {1, 0, 0});
  }));
  // Floor and ceiling lose the pillar's footprint; the walls stay whole.
  EXPECT_NEAR(AreaWhere(fs, [](const CsgFragment& f) { return f.Payload == 4; }), 10000 - 400, kAreaTol);
  EXPECT_NEAR(AreaWhere(fs, [](const CsgFragment& f) { return f.Payload == 5; }), 10000 - 400, kAreaTol);
  for (std::int32_t wall = 0; wall < 4; ++wall)
    EXPECT_NEAR(AreaWhere(fs, [&](const CsgFragment& f) { return f.Payload == wall; }), 10000, kAreaTol);
  EXPECT_EQ(world.StateAt({50, 50, 50}), CsgState::Solid);
}

TEST(Csg, OverlappingRoomsShowNoFaceInsideTheOverlap) {
  CsgWorld world({Room({0, 0, 0}, {100, 100, 100}), Room({50, 50, 0}, {150, 150, 100}, 10)}, CsgTolerances{});
  const auto fs = world.Carve();
  ExpectSound(world, fs);
  // The L-shaped union: two floors and ceilings of 17500, a perimeter of 600 by 100.
  EXPECT_NEAR(TotalArea(fs), 2 * 17500 + 600 * 100, kAreaTol);
  for (const CsgFragment& f : fs) {
    const Vec3 c = Centroid(f.Corners);
    const bool inOverlap = c.x > 50 && c.x < 100 && c.y > 50 && c.y < 100 && c.z > 0 && c.z < 100;
    EXPECT_FALSE(inOverlap) << c.x << " " << c.y << " " << c.z;
  }
  // Where the floors coincide the later room's floor is the one written.
  EXPECT_NEAR(AreaWhere(fs, [](const CsgFragment& f) { return f.Payload == 14; }), 10000, kAreaTol);
  EXPECT_NEAR(AreaWhere(fs, [](const CsgFragment& f) { return f.Payload == 4; }), 7500, kAreaTol);
  // Brush by brush, polygon by polygon: the walls cut in two give their pieces one after another.
  std::size_t cut = 0;
  for (std::size_t k = 1; k < fs.size(); ++k) {
    EXPECT_LE(std::pair(fs[k - 1].Brush, fs[k - 1].Polygon), std::pair(fs[k].Brush, fs[k].Polygon)) << k;
    if (fs[k - 1].Brush == fs[k].Brush && fs[k - 1].Polygon == fs[k].Polygon) ++cut;
  }
  EXPECT_GT(cut, 0u);
}

TEST(Csg, SubtractAfterAddCutsIntoIt) {
  // A room, its lower half filled back in, then a pit cut into that fill.
  CsgWorld world({Room({0, 0, 0}, {100, 100, 100}), Block({0, 0, 0}, {100, 100, 50}, 10),
                  Room({40, 40, 30}, {60, 60, 60}, 20)},
                 CsgTolerances{});
  const auto fs = world.Carve();
  ExpectSound(world, fs);
  EXPECT_NEAR(TotalArea(fs), (10000 - 400) + 10000 + 4 * 100 * 50 + 4 * 20 * 20 + 400, kAreaTol);
  EXPECT_NEAR(AreaWhere(fs, [](const CsgFragment& f) { return f.Payload == 15; }), 10000 - 400, kAreaTol);
  EXPECT_NEAR(AreaWhere(fs, [](const CsgFragment& f) { return f.Payload == 24; }), 400, kAreaTol);
  EXPECT_NEAR(AreaWhere(fs, [](const CsgFragment& f) { return f.Payload == 25; }), 0, kAreaTol);
  EXPECT_EQ(world.StateAt({50, 50, 40}), CsgState::Empty);
  EXPECT_EQ(world.StateAt({20, 20, 40}), CsgState::Solid);
}

TEST(Csg, CoincidentFacesGiveOneSurfaceFromTheLaterBrush) {
  // Two slabs whose tops lie in one plane, the second covering half of the first.
  CsgWorld world({Room({0, 0, 0}, {100, 100, 100}), Block({0, 0, 0}, {100, 100, 10}, 10),
                  Block({0, 0, 0}, {50, 100, 10}, 20)},
                 CsgTolerances{});
  const auto fs = world.Carve();
  ExpectSound(world, fs);
  EXPECT_NEAR(AreaWhere(fs, [](const CsgFragment& f) { return Faces(f, {0, 0, 1}); }), 10000, kAreaTol);
  EXPECT_NEAR(AreaWhere(fs, [](const CsgFragment& f) { return f.Payload == 25; }), 5000, kAreaTol);
  EXPECT_NEAR(AreaWhere(fs, [](const CsgFragment& f) { return f.Payload == 15; }), 5000, kAreaTol);
}

TEST(Csg, RoomsSharingAWallOpenIntoEachOther) {
  CsgWorld world({Room({0, 0, 0}, {100, 100, 100}), Room({100, 0, 0}, {200, 100, 100}, 10)}, CsgTolerances{});
  const auto fs = world.Carve();
  ExpectSound(world, fs);
  EXPECT_NEAR(TotalArea(fs), 4 * 200 * 100 + 2 * 100 * 100, kAreaTol);
  EXPECT_NEAR(AreaWhere(fs, [](const CsgFragment& f) { return f.Payload == 1 || f.Payload == 10; }), 0, kAreaTol);
}

// Two steps in one brush: x 0..50 up to z 20, x 50..100 up to z 40, across y 0..100.
CsgBrush Stair() {
  CsgBrush b;
  b.Operation = CsgOperation::Add;
  auto q = [&](Vec3 a, Vec3 bb, Vec3 c, Vec3 d, Vec3 n, std::int32_t payload) {
    b.Polygons.push_back(Quad(a, bb, c, d, n, payload));
  };
  q({0, 0, 0}, {0, 100, 0}, {100, 100, 0}, {100, 0, 0}, {0, 0, -1}, 100);        // bottom
  q({0, 0, 20}, {50, 0, 20}, {50, 100, 20}, {0, 100, 20}, {0, 0, 1}, 101);       // lower tread
  q({50, 0, 20}, {50, 0, 40}, {50, 100, 40}, {50, 100, 20}, {-1, 0, 0}, 102);    // riser
  q({50, 0, 40}, {100, 0, 40}, {100, 100, 40}, {50, 100, 40}, {0, 0, 1}, 103);   // upper tread
  q({0, 0, 0}, {0, 0, 20}, {0, 100, 20}, {0, 100, 0}, {-1, 0, 0}, 104);          // front
  q({100, 0, 0}, {100, 100, 0}, {100, 100, 40}, {100, 0, 40}, {1, 0, 0}, 105);   // back
  for (double y : {0.0, 100.0}) {
    const Vec3 n{0, y == 0 ? -1.0 : 1.0, 0};
    q({0, y, 0}, {50, y, 0}, {50, y, 20}, {0, y, 20}, n, 106);
    q({50, y, 0}, {100, y, 0}, {100, y, 40}, {50, y, 40}, n, 107);
  }
  return b;
}

TEST(Csg, ConcaveStairCarvesItsOwnShapeNotItsHull) {
  CsgWorld world({Room({0, 0, 0}, {100, 100, 100}), Stair()}, CsgTolerances{});
  const auto fs = world.Carve();
  ExpectSound(world, fs);
  EXPECT_EQ(world.StateAt({40, 50, 30}), CsgState::Empty);  // in front of the riser
  EXPECT_EQ(world.StateAt({40, 50, 10}), CsgState::Solid);
  EXPECT_NEAR(AreaWhere(fs, [](const CsgFragment& f) { return f.Payload == 102; }), 2000, kAreaTol);
  EXPECT_NEAR(AreaWhere(fs, [](const CsgFragment& f) { return f.Payload == 101 || f.Payload == 103; }), 10000,
              kAreaTol);
  EXPECT_NEAR(TotalArea(fs), 10000 + 8000 + 6000 + 2 * 7000 + 12000, kAreaTol);
}

TEST(Csg, ConvexBrushesAndBrushesWithTwoFacesInOnePlaneHoldTheSameSpace) {
  // A box's tree is made at once (every face lies behind every other face's plane); with its top
  // in two halves in one plane, the tree is built by choosing splitters. Both carve the same space.
  CsgBrush whole = Room({0, 0, 0}, {100, 100, 100});
  CsgBrush halves = whole;
  halves.Polygons[5] = Quad({0, 0, 100}, {50, 0, 100}, {50, 100, 100}, {0, 100, 100}, {0, 0, 1}, 5);
  halves.Polygons.push_back(Quad({50, 0, 100}, {100, 0, 100}, {100, 100, 100}, {50, 100, 100}, {0, 0, 1}, 6));
  for (const CsgBrush* b : {&whole, &halves}) {
    CsgWorld world({*b}, CsgTolerances{});
    const auto fs = world.Carve();
    ExpectSound(world, fs);
    EXPECT_NEAR(TotalArea(fs), 60000, kAreaTol);
    for (double x = -7; x < 110; x += 13)
      for (double y = -7; y < 110; y += 13)
        for (double z = -7; z < 110; z += 13) {
          const bool inside = x > 0 && x < 100 && y > 0 && y < 100 && z > 0 && z < 100;
          EXPECT_EQ(world.StateAt({x, y, z}), inside ? CsgState::Empty : CsgState::Solid) << x << " " << y << " " << z;
        }
  }
}

TEST(Csg, RotatedBrushesStayClosed) {
  // A room with a block turned 30 degrees about z standing on its floor and through its ceiling.
  CsgBrush block = Block({-15, -15, -10}, {15, 15, 110}, 10);
  const double c = std::cos(0.5235987755982988), s = std::sin(0.5235987755982988);
  for (CsgPolygon& p : block.Polygons) {
    for (Vec3& v : p.Corners) v = {50 + c * v.x - s * v.y, 50 + s * v.x + c * v.y, v.z};
    const Vec3 n = p.Plane.Normal;
    p.Plane = CsgPlaneOf(p.Corners, {c * n.x - s * n.y, s * n.x + c * n.y, n.z});
  }
  CsgWorld world({Room({0, 0, 0}, {100, 100, 100}), block}, CsgTolerances{});
  const auto fs = world.Carve();
  ExpectSound(world, fs);
  EXPECT_NEAR(AreaWhere(fs, [](const CsgFragment& f) { return f.Brush == 1; }), 4 * 30 * 100, 1e-6);
  EXPECT_NEAR(AreaWhere(fs, [](const CsgFragment& f) { return f.Payload == 4; }), 10000 - 900, 1e-6);
}

TEST(Csg, UnwrittenPolygonsBoundSpaceButYieldNoFragment) {
  CsgBrush room = Room({0, 0, 0}, {100, 100, 100});
  room.Polygons[5].Written = false;
  CsgWorld world({room}, CsgTolerances{});
  const auto fs = world.Carve();
  EXPECT_EQ(fs.size(), 5u);
  EXPECT_EQ(world.StateAt({50, 50, 150}), CsgState::Solid);
  EXPECT_EQ(CsgOpenEdges(fs, CsgTolerances{}), 4u);  // the rim of the missing ceiling
}

TEST(Csg, TJunctionsAreSplitSoSeamsShareCorners) {
  // The small room's wall meets the big room's wall mid-edge: the big wall's fragments must carry
  // the corners where the small room's edges end on them.
  CsgWorld world({Room({0, 0, 0}, {100, 100, 100}), Room({100, 25, 25}, {150, 75, 75}, 10)}, CsgTolerances{});
  const auto fs = world.Carve();
  ExpectSound(world, fs);
  EXPECT_NEAR(TotalArea(fs), 60000 - 2500 + 4 * 50 * 50 + 2500, kAreaTol);
}

TEST(Csg, TJunctionsOnLongSlantedEdgesAreSplit) {
  // The seam of the previous test turned so that its edges run slanted to every axis, next to many
  // small rooms that make the typical edge short: the long edges are searched step by step along
  // their length, and still every corner on them must be found.
  const double axisLength = std::sqrt(14.0);
  const Vec3 u{1 / axisLength, 2 / axisLength, 3 / axisLength};
  const double c = std::cos(0.7), s = std::sin(0.7);
  auto turn = [&](const Vec3& v) {  // about u by 0.7 (Rodrigues)
    const Vec3 cross = VecCross(u, v);
    const double along = Dot(u, v) * (1 - c);
    return Vec3{v.x * c + cross.x * s + u.x * along, v.y * c + cross.y * s + u.y * along,
                v.z * c + cross.z * s + u.z * along};
  };
  std::vector<CsgBrush> brushes{Room({0, 0, 0}, {100, 100, 100}), Room({100, 25, 25}, {150, 75, 75}, 10)};
  for (int k = 0; k < 40; ++k) {
    const double x = 300 + 5 * k;
    brushes.push_back(Room({x, 0, 0}, {x + 2, 2, 2}, 100 + 10 * k));
  }
  for (CsgBrush& b : brushes)
    for (CsgPolygon& p : b.Polygons) {
      for (Vec3& v : p.Corners) v = turn(v);
      p.Plane = CsgPlaneOf(p.Corners, turn(p.Plane.Normal));
    }
  CsgWorld world(brushes, CsgTolerances{});
  const auto fs = world.Carve();
  ExpectSound(world, fs);
  EXPECT_NEAR(AreaWhere(fs, [](const CsgFragment& f) { return f.Brush < 2; }), 60000 - 2500 + 4 * 50 * 50 + 2500,
              1e-3);
}

TEST(Csg, SlightlyMisalignedCornersAreWelded) {
  // The second room's floor lies 0.02 below the first's (inside the plane thickness).
  CsgWorld world({Room({0, 0, 0}, {100, 100, 100}), Room({100, 0, -0.02}, {200, 100, 100}, 10)}, CsgTolerances{});
  const auto fs = world.Carve();
  EXPECT_EQ(CsgOpenEdges(fs, CsgTolerances{}), 0u);
  EXPECT_NEAR(TotalArea(fs), 100000, 10);
}

TEST(Csg, PolygonsThatAreNotQuiteFlatStillEndTheTree) {
  // The ceiling's far corner lies 0.01 above its plane, far more than the plane thickness: the
  // ceiling and the two walls through that corner are bent. Building the tree must still end, and
  // the room still be a room.
  CsgBrush room = Room({0, 0, 0}, {100, 100, 100});
  for (CsgPolygon& p : room.Polygons)
    for (Vec3& v : p.Corners)
      if (v.x == 100 && v.y == 100 && v.z == 100) v.z += 0.01;
  CsgTolerances tol;
  tol.PlaneThickness = 1e-5;
  CsgWorld world({room, Block({40, 40, 0}, {60, 60, 100.005}, 10)}, tol);
  const auto fs = world.Carve();
  EXPECT_EQ(world.StateAt({50, 20, 50}), CsgState::Empty);
  EXPECT_EQ(world.StateAt({50, 50, 50}), CsgState::Solid);
  EXPECT_NEAR(TotalArea(fs), 60000 - 800 + 8000, 5);
}

TEST(Csg, ClosedBrushes) {
  const CsgTolerances tol;
  EXPECT_TRUE(CsgBrushClosed(Room({0, 0, 0}, {1, 2, 3}), tol));
  EXPECT_TRUE(CsgBrushClosed(Stair(), tol));
  CsgBrush sheet;
  sheet.Polygons.push_back(Quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, 0));
  EXPECT_FALSE(CsgBrushClosed(sheet, tol));
  CsgBrush open = Room({0, 0, 0}, {10, 10, 10});
  open.Polygons.pop_back();
  EXPECT_FALSE(CsgBrushClosed(open, tol));
  CsgBrush insideOut = Room({0, 0, 0}, {10, 10, 10});
  for (CsgPolygon& p : insideOut.Polygons) p.Plane = {VecScale(p.Plane.Normal, -1), -p.Plane.Offset};
  EXPECT_FALSE(CsgBrushClosed(insideOut, tol));
}

TEST(Csg, SlidingRoomsKeepTheSurfaceClosed) {
  // A row of rooms at odd offsets, each overlapping the last: a broad-phase and welding workout.
  std::vector<CsgBrush> brushes;
  for (int k = 0; k < 20; ++k) {
    const double x = k * 37.5, y = (k % 3) * 11.25, z = (k % 4) * 6.5;
    brushes.push_back(Room({x, y, z}, {x + 60, y + 50, z + 40}, 10 * k));
    if (k % 5 == 2) brushes.push_back(Block({x + 10, y + 10, z}, {x + 20, y + 20, z + 40}, 10 * k + 5000));
  }
  CsgWorld world(brushes, CsgTolerances{});
  const auto fs = world.Carve();
  ExpectSound(world, fs);
}

}  // namespace
// A corner within the weld distance of two kept corners becomes one of them, always the same one:
// the one in the lower cell of twice the weld distance (x first, then y, then z), in one cell the
// earlier. The open edges show which: the second triangle's first corner is where it went.
TEST(Csg, CornerNearTwoKeptCornersWeldsToTheSameOneEveryTime) {
  struct Case {
    const char* name;
    Vec3 first, second, corner, expected;
  };
  const Case cases[] = {
      {"lower cell wins over earlier", {1.2, 0.1, 0.1}, {0.5, 0.1, 0.1}, {0.85, 0.1, 0.1}, {0.5, 0.1, 0.1}},
      {"same cell: earlier wins", {0.1, 0.1, 0.1}, {0.8, 0.1, 0.1}, {0.45, 0.1, 0.1}, {0.1, 0.1, 0.1}},
      {"x decides before z", {1.2, 0.1, 0.5}, {0.5, 0.1, 1.2}, {0.85, 0.1, 0.85}, {0.5, 0.1, 1.2}},
      {"negative side", {-0.5, -0.1, 0.1}, {-1.2, -0.1, 0.1}, {-0.85, -0.1, 0.1}, {-1.2, -0.1, 0.1}},
      // The matches lie in two cells of the welder's search grid (whose edges are at 2 + 4k).
      {"across a search cell's edge", {2.3, 0.1, 0.1}, {1.6, 0.1, 0.1}, {1.95, 0.1, 0.1}, {1.6, 0.1, 0.1}},
      {"across a search cell's edge, below 0", {-2.3, 6.1, 0.1}, {-1.6, 6.1, 0.1}, {-1.95, 5.8, 0.1}, {-2.3, 6.1, 0.1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(VecLength(VecSub(c.first, c.second)), 0.5);
    ASSERT_LE(VecLength(VecSub(c.corner, c.first)), 0.5);
    ASSERT_LE(VecLength(VecSub(c.corner, c.second)), 0.5);
    const std::vector<CsgFragment> fs{
        CsgFragment{{c.first, c.second, {50, 50, 50}}, {0, 0, 1}, 0, 0, 0},
        CsgFragment{{c.corner, {-50, 50, 50}, {-50, -50, 50}}, {0, 0, 1}, 1, 0, 0},
    };
    const auto open = CsgOpenEdgeList(fs, CsgTolerances{});
    int touching = 0;
    for (const CsgEdge& e : open) {
      const bool far = e.From.x == -50 || e.To.x == -50;
      if (!far || (e.From.x == -50 && e.To.x == -50)) continue;
      const Vec3 end = e.From.x == -50 ? e.To : e.From;  // the welded corner
      EXPECT_TRUE(VecTextEqual(end, c.expected)) << end.x << " " << end.y << " " << end.z;
      ++touching;
    }
    EXPECT_EQ(touching, 2);  // both edges of the second triangle that end at the welded corner
  }
}

TEST(Csg, PlanesSetWithTheirTurnCarveAsPlanesFromTheCorners) {
  // Slanted rooms and blocks, some polygons given clockwise (the world turns those around and
  // must not keep their turn): polygons that carry Newell's vector from CsgSetPlane give the same
  // planes, the same closedness and the same fragments, bit for bit, as polygons without it.
  const double c = std::cos(0.7), s = std::sin(0.7);
  auto turn = [&](const Vec3& v) { return Vec3{c * v.x - s * v.z, v.y + 0.3 * v.x, s * v.x + c * v.z}; };
  std::vector<CsgBrush> plain{Room({0, 0, 0}, {100, 100, 100}), Block({20, -10, 20}, {60, 40, 60}, 10),
                              Room({100, 25, 25}, {150, 75, 75}, 20)};
  for (CsgBrush& b : plain)
    for (std::size_t k = 0; k < b.Polygons.size(); ++k) {
      CsgPolygon& p = b.Polygons[k];
      for (Vec3& v : p.Corners) v = turn(v);
      if (k % 2 == 1) std::reverse(p.Corners.begin(), p.Corners.end());
      p.Plane = CsgPlaneOf(p.Corners, turn(p.Plane.Normal));
    }
  std::vector<CsgBrush> turned = plain;
  for (CsgBrush& b : turned)
    for (CsgPolygon& p : b.Polygons) CsgSetPlane(p, p.Plane.Normal);
  for (std::size_t b = 0; b < plain.size(); ++b) {
    EXPECT_EQ(CsgBrushClosed(plain[b], CsgTolerances{}), CsgBrushClosed(turned[b], CsgTolerances{}));
    for (std::size_t k = 0; k < plain[b].Polygons.size(); ++k) {
      const CsgPlane& a = plain[b].Polygons[k].Plane;
      const CsgPlane& t = turned[b].Polygons[k].Plane;
      EXPECT_TRUE(a.Normal.x == t.Normal.x && a.Normal.y == t.Normal.y && a.Normal.z == t.Normal.z &&
                  a.Offset == t.Offset);
      EXPECT_TRUE(turned[b].Polygons[k].HasTurn);
    }
  }
  const auto expected = CsgWorld(plain, CsgTolerances{}).Carve();
  const auto got = CsgWorld(turned, CsgTolerances{}).Carve();
  ASSERT_EQ(got.size(), expected.size());
  ASSERT_GT(got.size(), 12u);
  for (std::size_t f = 0; f < got.size(); ++f) {
    EXPECT_EQ(got[f].Payload, expected[f].Payload);
    ASSERT_EQ(got[f].Corners.size(), expected[f].Corners.size());
    for (std::size_t k = 0; k < got[f].Corners.size(); ++k) {
      const Vec3& a = got[f].Corners[k];
      const Vec3& e = expected[f].Corners[k];
      EXPECT_TRUE(a.x == e.x && a.y == e.y && a.z == e.z) << "fragment " << f << " corner " << k;
    }
  }
}

}  // namespace marovin
