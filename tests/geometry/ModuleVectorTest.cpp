/*
 * Checks the geometry helpers of namespace marovin: vector and matrix arithmetic, rotations, the
 * texts written for a scene, welded polygon meshes and Bezier curves. The small functions are held
 * against tables of hand-worked cases, by exact comparison where the result has to be exact and by
 * a tolerance elsewhere. The mesh tests instead fill several meshes with the same corners by
 * different routes, or run a slow reference beside the call under test, and demand identical
 * points, corner indices and groups. A mesh for welding starts from MakeEmptyMesh, which brings a
 * placeholder point and a first empty face; the tests append further faces themselves before
 * naming them. Random data comes from generators with fixed seeds, so a failure repeats.
 */
#include "geometry/ModuleVector.h"

#include <gtest/gtest.h>

#include <bit>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Numbers.h"

namespace marovin {
namespace {

// Default allowance for rounding; tests whose results pass through longer chains of trigonometry
// hand in 1e-9 instead.
constexpr double kTol = 1e-12;

// Compares by component with non-fatal checks, so a failure reports the components that are off
// and the rest of the test still runs.
void ExpectVecNear(const Vec3& actual, const Vec3& expected, double tol = kTol) {
  EXPECT_NEAR(actual.x, expected.x, tol);
  EXPECT_NEAR(actual.y, expected.y, tol);
  EXPECT_NEAR(actual.z, expected.z, tol);
}

// ---- Vectors and matrices

TEST(ModuleVectorVec, Operations) {
  ExpectVecNear(VecCross(MakeVec(1, 0, 0), MakeVec(0, 1, 0)), MakeVec(0, 0, 1));
  // By hand: (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3). Swapped operands would flip the
  // signs, so this pins the order as well.
  ExpectVecNear(VecCross(MakeVec(1, 2, 3), MakeVec(4, 5, 6)), MakeVec(-3, 6, -3));
  ExpectVecNear(VecAdd(MakeVec(1, 2, 3), MakeVec(4, 5, 6)), MakeVec(5, 7, 9));
  ExpectVecNear(VecSub(MakeVec(1, 2, 3), MakeVec(4, 6, 8)), MakeVec(-3, -4, -5));
  ExpectVecNear(VecScale(MakeVec(1, -2, 3), -2), MakeVec(-2, 4, -6));
  EXPECT_DOUBLE_EQ(VecLength(MakeVec(2, 3, 6)), 7);
  ExpectVecNear(VecNormalize(MakeVec(3, 0, 4)), MakeVec(0.6, 0, 0.8));
  // A zero vector has no direction; it has to come back as zero, not as the NaN that dividing by
  // its length would give.
  EXPECT_EQ(VecNormalize(MakeVec(0, 0, 0)), MakeVec(0, 0, 0));
  ExpectVecNear(VecMidpoint(MakeVec(1, 2, 3), MakeVec(2, -2, 8)), MakeVec(1.5, 0, 5.5));
}

TEST(ModuleVectorVec, BoundsStartEmpty) {
  Bounds3 b = BoundsInit();
  // The empty box is inside out, Lo above Hi, so any point with coordinates between -1e9 and 1e9
  // lies below Lo and above Hi and replaces both when the box is grown by minimum and maximum.
  EXPECT_EQ(b.Lo, MakeVec(1e9, 1e9, 1e9));
  EXPECT_EQ(b.Hi, MakeVec(-1e9, -1e9, -1e9));
  EXPECT_EQ(BoundsCenter(Bounds3{MakeVec(-2, 0, 4), MakeVec(6, 2, 8)}), MakeVec(2, 1, 6));
}

TEST(ModuleVectorMat, ProductAppliesRightFactorFirst) {
  Matrix4 a = MatScale(2, 3, 4);
  a.m[0][3] = 5;  // translation column is added by MatTransformPoint
  Matrix4 b = MatRotateX(kPi / 2);
  Vec3 p = MakeVec(1, 2, 3);
  // The factors do not commute, so this tells the two orders apart: b turns (1, 2, 3) into (1, -3,
  // 2) and a then gives (7, -9, 8), while a before b would give (7, -12, 6).
  ExpectVecNear(MatTransformPoint(MatMultiply(a, b), p), MatTransformPoint(a, MatTransformPoint(b, p)));
  // Scale first, then the translation column: 2*1 + 5, 3*2, 4*3.
  ExpectVecNear(MatTransformPoint(a, p), MakeVec(7, 6, 12));
  // A positive quarter turn about x takes y to z and z to -y.
  ExpectVecNear(MatTransformPoint(b, p), MakeVec(1, -3, 2));
  EXPECT_EQ(MatMultiply(MatScale(2, 3, 4), MatIdentity()), MatScale(2, 3, 4));
}

TEST(ModuleVectorMat, AxisMatrixKeepsCosineResidue) {
  const Matrix4& axis = AxisMatrix();
  // The tiny remainder in place of a zero is part of the expected matrix. Rounding it away would
  // change the products computed from this matrix in their last bits, and this check fails if
  // somebody does.
  EXPECT_NE(axis.m[1][1], 0.0);
  EXPECT_NEAR(axis.m[1][1], -4.6e-15, 0.1e-15);
  EXPECT_EQ(axis.m[1][2], 1.0);
  EXPECT_EQ(axis.m[2][1], -1.0);
  // The matrix maps (x, y, z) to (x, z, -y). The remainder adds about 2 * -4.6e-15 to the second
  // component here, far below the tolerance.
  ExpectVecNear(MatTransformPoint(axis, MakeVec(1, 2, 3)), MakeVec(1, 3, -2));
}

TEST(ModuleVectorMat, PlaneAlignTakesNormalToMinusZ) {
  // Each of these has a horizontal part, so the direction of the spin is defined; vertical and
  // zero normals follow a separate rule, tested below.
  const Vec3 normals[] = {
      MakeVec(1, 0, 0),      MakeVec(-1, 0, 0),     MakeVec(0, 1, 0),
      MakeVec(0, -1, 0),     MakeVec(0.6, 0.8, 0),  MakeVec(0, 0.6, 0.8),
      MakeVec(0, -0.6, -0.8), MakeVec(-2.0 / 3, 1.0 / 3, -2.0 / 3),
      VecNormalize(MakeVec(1, 2, 3)), VecNormalize(MakeVec(-5, -1, 0.5)),
  };
  for (const Vec3& n : normals) {
    SCOPED_TRACE(VecToText(n));
    Matrix4 spin, tilt;
    PlaneAlignMatrices(n, spin, tilt);
    Vec3 spun = MatTransformPoint(spin, n);
    EXPECT_NEAR(spun.x, 0, kTol);  // horizontal part onto -Y
    // The sign matters: x is 0 on +Y as well, and from there the same tilt would not end on -Z.
    // The tolerance lets a rounded zero pass.
    EXPECT_LE(spun.y, kTol);
    // The spin stands on the right because the right factor acts first; the tilt is made for a
    // normal that has already been spun.
    ExpectVecNear(MatTransformPoint(MatMultiply(tilt, spin), n), MakeVec(0, 0, -1));
  }
}

TEST(ModuleVectorMat, PlaneAlignDegenerateNormals) {
  // Exchanges x and y and leaves z alone, so (1, 2, 3) becomes (2, 1, 3). It is a mirror with
  // determinant -1, not a rotation.
  Matrix4 swap = MatIdentity();
  swap.m[0][0] = 0;
  swap.m[0][1] = 1;
  swap.m[1][0] = 1;
  swap.m[1][1] = 0;
  struct Case {
    Vec3 n;
    Matrix4 spin, tilt;
  };
  // Without a horizontal part there is no angle to spin by, so the spin is the identity. Note that
  // (0, 0, 1) is then left as it is and not taken to -Z, and that (0, 0, -1), already in place,
  // still gets the exchange of x and y as its tilt.
  const Case cases[] = {
      {MakeVec(0, 0, 0), MatIdentity(), MatIdentity()},
      {MakeVec(0, 0, 1), MatIdentity(), MatIdentity()},
      {MakeVec(0, 0, -1), MatIdentity(), swap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(VecToText(c.n));
    // Filled with a value that no case expects, so an output the function forgot to write would
    // show up.
    Matrix4 spin = MatScale(7, 7, 7), tilt = MatScale(7, 7, 7);
    PlaneAlignMatrices(c.n, spin, tilt);
    EXPECT_EQ(spin, c.spin);
    EXPECT_EQ(tilt, c.tilt);
  }
}

TEST(ModuleVectorMat, TextureBasis) {
  struct Case {
    Vec3 u, v;
    // The upper left 2x2 block, row by row; the rest must be the identity. In these cases the
    // first column has the length of u and the second the length of v times sigma. In the first
    // case (2, 0) x (0, 3) = 6, so sigma is -1 and m11 is -3; for parallel vectors sigma is 0 and
    // the second column vanishes.
    double m00, m01, m10, m11;
  };
  // sigma = -sign((u x v).z) after the z components are dropped
  const Case cases[] = {
      {MakeVec(2, 0, 7), MakeVec(0, 3, 1), 2, 0, 0, -3},
      {MakeVec(2, 0, 0), MakeVec(0, -3, 0), 2, 0, 0, 3},
      {MakeVec(2, 0, 0), MakeVec(4, 0, 0), 2, 0, 0, 0},
      {MakeVec(0, 2, 0), MakeVec(-3, 0, 0), 0, -3, -2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(VecToText(c.u) + " / " + VecToText(c.v));
    // Copies, because the call takes its vectors by reference and clears their z, as checked at
    // the end of the loop; the table is const.
    Vec3 u = c.u, v = c.v;
    Matrix4 out;
    TextureBasisMatrix(u, v, out);
    Matrix4 expected = MatIdentity();
    expected.m[0][0] = c.m00;
    expected.m[0][1] = c.m01;
    expected.m[1][0] = c.m10;
    expected.m[1][1] = c.m11;
    for (std::size_t r = 0; r < 4; ++r)
      for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(out.m[r][k], expected.m[r][k], kTol) << r << "," << k;
    EXPECT_EQ(u.z, 0);
    EXPECT_EQ(v.z, 0);
  }
}

TEST(ModuleVectorMat, TextureBasisWithoutHorizontalUKeepsOutput) {
  Vec3 u = MakeVec(0, 0, 5), v = MakeVec(1, 2, 3);
  Matrix4 out = MatScale(9, 8, 7);
  // Once z is dropped, u is zero and gives no direction. The matrix then keeps what the caller put
  // there, so a caller has to initialise it; the z components of both vectors are cleared all the
  // same.
  TextureBasisMatrix(u, v, out);
  EXPECT_EQ(out, MatScale(9, 8, 7));
  EXPECT_EQ(u, MakeVec(0, 0, 0));
  EXPECT_EQ(v, MakeVec(1, 2, 0));
}

// ---- Rotations

TEST(ModuleVectorRot, EulerToQuatSignPatterns) {
  const double r = std::sqrt(2.0) / 2;
  struct Case {
    Vec3 e;  // twice the half angles
    double q0, q1, q2, w;
  };
  // Half angles pi/6, -pi/4, pi/3: (q0, q1, q2) = (r, -r/2, -r*sqrt3/2), unit already, w = 0.
  // Half angles pi/6, pi/4, pi/3: (r/2, r, 0) normalised to (1, 2, 0)/sqrt5, w = r*sqrt3/2.
  const Case cases[] = {
      {MakeVec(kPi / 3, -kPi / 2, 2 * kPi / 3), r, -r / 2, -r * std::sqrt(3.0) / 2, 0},
      {MakeVec(kPi / 3, kPi / 2, 2 * kPi / 3), 1 / std::sqrt(5.0), 2 / std::sqrt(5.0), 0,
       r * std::sqrt(3.0) / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(VecToText(c.e));
    // The vector part is brought to unit length by itself and w is not rescaled with it. In the
    // second case the four squares add up to 1 + 0.375, so the result must not be taken for a unit
    // quaternion.
    Quat q = EulerToQuat(c.e);
    EXPECT_NEAR(q.q0, c.q0, 1e-9);
    EXPECT_NEAR(q.q1, c.q1, 1e-9);
    EXPECT_NEAR(q.q2, c.q2, 1e-9);
    EXPECT_NEAR(q.w, c.w, 1e-9);
  }
}

TEST(ModuleVectorRot, SafeArcCos) {
  const double pi = std::acos(-1.0);
  struct Case {
    double w, expected;
  };
  // The ends 1 and -1 are the delicate inputs, since sqrt(1 - w*w) is 0 there; they have to give
  // the finite angles 0 and pi. The negative half tells an arc cosine from an arc sine or a folded
  // angle.
  const Case cases[] = {{1, 0}, {-1, 0}, {0, pi / 2}, {0.5, pi / 3}, {-0.5, 2 * pi / 3}};
  for (const Case& c : cases) EXPECT_NEAR(SafeArcCos(c.w), c.expected, kTol) << c.w;
}

TEST(ModuleVectorRot, QuatToAxisAngle) {
  const double pi = std::acos(-1.0);
  struct Case {
    Quat q;
    Vec3 axis;
    double angle;
  };
  // The angle is twice the arc cosine of w, and the axis is the vector part divided by its own
  // length, which need not be 1: (3, 0, 4) has length 5 and gives (0.6, 0, 0.8), and w = 0.5 gives
  // 2 * pi/3. A zero vector part leaves a zero axis.
  const Case cases[] = {
      {Quat{0, 0, 0, 1}, MakeVec(0, 0, 0), 0},
      {Quat{0, 0, 2, 0}, MakeVec(0, 0, 1), pi},
      {Quat{3, 0, 4, 0.5}, MakeVec(0.6, 0, 0.8), 2 * pi / 3},
  };
  for (const Case& c : cases) {
    AxisAngle aa = QuatToAxisAngle(c.q);
    ExpectVecNear(aa.Axis, c.axis);
    EXPECT_NEAR(aa.Angle, c.angle, kTol);
  }
}

TEST(ModuleVectorRot, UnrealUnits) {
  // A full turn is 65536 units. The fractions tested are powers of two, which scale a double
  // without rounding, so exact equality is a fair demand.
  EXPECT_EQ(UnrealAngleToRadians(16384), kPi / 2);
  EXPECT_EQ(UnrealAngleToRadians(-8192), -kPi / 4);
  EXPECT_EQ(UnrealAngleToRadians(65536), 2 * kPi);
}

TEST(ModuleVectorRot, RotationText) {
  struct Case {
    Rotator r;
    const char* text;
  };
  // In these cases the turn about -Y is the yaw plus a quarter turn: yaw 0 gives pi/2, 16384 gives
  // pi, and -16384 gives no turn at all, which is written with the axis 0 1 0. The halves -16383.5
  // and -16384.5 both round to the even -16384, so they print like the first case.
  const Case cases[] = {
      {Rotator{0, -16384, 0}, "0 1 0 0"},  // zero brush rotator after the caller's yaw shift
      {Rotator{0, 0, 0}, "0 -1 0 1.570796"},
      {Rotator{0, 16384, 0}, "0 -1 0 3.141593"},
      {Rotator{0, -16383.5, 0}, "0 1 0 0"},  // ties go to the even unit
      {Rotator{0, -16384.5, 0}, "0 1 0 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RotatorToRotationText(c.r), c.text);
  }
}

TEST(ModuleVectorRot, RotationTextReducesAndRounds) {
  struct Case {
    Rotator a, b;
    bool same;
  };
  // Angles are rounded to whole units and reduced by the remainder of 65536: 81920 leaves 16384,
  // and -70000 leaves -4464. The values -16384 and 49152 mean the same direction a full turn
  // apart, yet their texts must differ, so the remainder may not be folded into 0 to 65535.
  const Case cases[] = {
      {Rotator{0, 81920, 0}, Rotator{0, 16384, 0}, true},
      {Rotator{0, 0, -81920}, Rotator{0, 0, -16384}, true},
      {Rotator{0, 0, -16384}, Rotator{0, 0, 49152}, false},  // the remainder keeps its sign
      {Rotator{-70000, 1000, 300}, Rotator{-4464, 1000, 300}, true},
      {Rotator{0, 2.5, 0}, Rotator{0, 2, 0}, true},
      {Rotator{0, 3.5, 0}, Rotator{0, 4, 0}, true},
      {Rotator{0, 2, 0}, Rotator{0, 3, 0}, false},
  };
  for (const Case& c : cases) {
    std::string a = RotatorToRotationText(c.a), b = RotatorToRotationText(c.b);
    if (c.same)
      EXPECT_EQ(a, b);
    else
      EXPECT_NE(a, b);
  }
}

TEST(ModuleVectorRot, RotationOutsideLongRangeFails) {
  // 3e9 is above 2147483647, the largest 32-bit signed value. Its remainder would fit easily, so
  // the error shows that the range is checked on the angle before it is reduced.
  EXPECT_THROW(RotatorToRotationText(Rotator{0, 3e9, 0}), std::overflow_error);
}

TEST(ModuleVectorRot, Directions) {
  struct Case {
    Rotator r;
    Vec3 zUp, yUp;
  };
  // Sine and cosine of 45 degrees, which is 8192 units.
  const double h = std::sqrt(0.5);
  // With pitch p and yaw y the z-up direction is (cos p cos y, cos p sin y, sin p), and the y-up
  // one has its last two components exchanged. The last case adds a roll of 999, which must not
  // change a direction.
  const Case cases[] = {
      {Rotator{0, 0, 0}, MakeVec(1, 0, 0), MakeVec(1, 0, 0)},
      {Rotator{0, 16384, 0}, MakeVec(0, 1, 0), MakeVec(0, 0, 1)},
      {Rotator{16384, 0, 0}, MakeVec(0, 0, 1), MakeVec(0, 1, 0)},
      {Rotator{8192, -16384, 999}, MakeVec(0, -h, h), MakeVec(0, h, -h)},
  };
  for (const Case& c : cases) {
    ExpectVecNear(RotatorToDirZUp(c.r), c.zUp, 1e-9);
    ExpectVecNear(RotatorToDirYUp(c.r), c.yUp, 1e-9);
  }
  // The text is made from the y-up direction, so a yaw of a quarter turn shows in the third
  // number.
  EXPECT_EQ(RotatorDirText(Rotator{0, 16384, 0}), "0 0 1");
  EXPECT_EQ(RotatorDirText(Rotator{0, 8192, 0}), "0.707107 0 0.707107");
}

// ---- Scene texts

TEST(ModuleVectorText, PointAndScale) {
  struct Case {
    std::string actual, expected;
  };
  // With the axis change, a point (x, y, z) becomes (x, z, -y) and a scale (x, z, y) without the
  // sign; passing false keeps the order. The nonzero changed coordinates are expected as 3.0 and
  // -2.0, with a decimal, where the unchanged ones print as 2 and 3, so the exact characters
  // matter. Numbers are rounded to six decimals: 1.2345678 prints as 1.234568 and 1e-7 as 0.
  const Case cases[] = {
      {PointToScene(MakeVec(1, 2, 3), 1), "1 3.0 -2.0"},
      {PointToScene(MakeVec(1, 2, 3), 1, false), "1 2 3"},
      {PointToScene(MakeVec(1, 2, 3), 2), "2 6.0 -4.0"},
      {PointToScene(MakeVec(1, 2, 3), 0.5, false), "0.5 1 1.5"},
      {PointToScene(MakeVec(0, 0, 0), 1), "0 0 0"},
      {ScaleToScene(MakeVec(2, 3, 4)), "2 4.0 3.0"},
      {ScaleToScene(MakeVec(2, 3, 4), false), "2 3 4"},
      {VecToText(MakeVec(-1.5, 1e-7, 1.2345678)), "-1.5 0 1.234568"},
      {VecToText(MakeVec(-0.0, 1e20, -123456789.0000005)), FormatFlt(-0.0) + " " + FormatFlt(1e20) + " " +
                                                              FormatFlt(-123456789.0000005)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
  // A number that is not finite is named as the number texts name it.
  for (const Vec3& v : {MakeVec(std::numeric_limits<double>::infinity(), 0, 0), MakeVec(0, 0, std::nan(""))})
    EXPECT_THROW(VecToText(v), std::domain_error);
}

// ---- Meshes

// Welding as described: a scan for the first point that prints the same.
std::int32_t LinearFind(const std::vector<Vec3>& points, const Vec3& p) {
  // Runs from the front, so the lowest index wins where several points print alike, and -1 means
  // none; MeshFindPoint has to keep to both.
  for (std::size_t i = 0; i < points.size(); ++i)
    if (VecTextEqual(points[i], p)) return static_cast<std::int32_t>(i);
  return -1;
}

TEST(ModuleVectorMesh, EmptyMeshConvention) {
  PolyMesh mesh = MakeEmptyMesh();
  // Points is not empty in an empty mesh: it holds a placeholder at x = 9e11. Code that wants to
  // know whether there are real points has to ask MeshHasNoPoints and not the size of the list.
  ASSERT_EQ(mesh.Points.size(), 1u);
  EXPECT_EQ(mesh.Points[0].x, 9e11);
  ASSERT_EQ(mesh.Faces.size(), 1u);
  // The index list of a face ends with -1, so a face without corners reads as {-1}.
  EXPECT_EQ(MeshFaceIndices(mesh, 0), std::vector<std::int32_t>{-1});
  EXPECT_TRUE(MeshHasNoPoints(mesh));
  EXPECT_EQ(MeshFindPoint(mesh, MakeVec(0, 0, 0)), -1);

  MeshAddPoint(mesh, MakeVec(4, 5, 6));
  // The first real point takes the slot of the placeholder instead of being appended, which is why
  // it gets index 0.
  EXPECT_EQ(mesh.Points, std::vector<Vec3>{MakeVec(4, 5, 6)});
  EXPECT_FALSE(MeshHasNoPoints(mesh));
  EXPECT_EQ(MeshFindPoint(mesh, MakeVec(9e11, 0, 0)), -1);
  EXPECT_EQ(MeshFindPoint(mesh, MakeVec(4, 5, 6)), 0);
}

TEST(ModuleVectorMesh, LoneFarPointCountsAsNoPoint) {
  PolyMesh mesh = MakeEmptyMesh();
  MeshAddPoint(mesh, MakeVec(2e9, 0, 0));
  MeshAddPoint(mesh, MakeVec(1, 2, 3));
  // The point at 2e9 replaced the placeholder and was then treated as one itself. This holds for a
  // far point standing alone; among other points it is an ordinary one.
  EXPECT_EQ(mesh.Points, std::vector<Vec3>{MakeVec(1, 2, 3)});
  EXPECT_EQ(MeshFindPoint(mesh, MakeVec(2e9, 0, 0)), -1);
}

// A point that prints as the marker of a fresh mesh welds to it (the marker keeps its bits); the next
// point takes the marker's place. Each way of adding points agrees.
TEST(ModuleVectorMesh, MarkerTextWeldsToTheMarker) {
  // The next double above 9e11 is about 0.00012 larger. Fifteen digits leave three decimals at
  // this size, so both print as 900000000000.000 and count as the same point.
  const Vec3 nearMarker = MakeVec(std::nextafter(9e11, 1e300), 0, 0);
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    PolyMesh mesh = MakeEmptyMesh();
    // The three ways are one corner at a time, a list of corners, and a point followed by the
    // look-up of its index; the last needs the point to be in the mesh first.
    auto add = [&](const Vec3& p) {
      if (way == 0) MeshAddPointToFace(mesh, 0, p);
      if (way == 1) MeshAddPointsToFace(mesh, 0, {p});
      if (way == 2) {
        MeshAddPoint(mesh, p);
        MeshAddFaceIndex(mesh, 0, p);
      }
    };
    add(nearMarker);
    ASSERT_EQ(mesh.Points.size(), 1u);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(mesh.Points[0].x), std::bit_cast<std::uint64_t>(9e11));
    // The welded text is found at index 0, although the mesh still holds nothing but the marker.
    EXPECT_EQ(MeshFindPoint(mesh, nearMarker), 0);
    add(MakeVec(1, 2, 3));
    add(nearMarker);
    EXPECT_EQ(mesh.Points, (std::vector<Vec3>{MakeVec(1, 2, 3), nearMarker}));
    // The first corner was stored as index 0, the marker. (1, 2, 3) then took over slot 0, so that
    // old corner now names it too, and nearMarker, no longer present, came in as point 1.
    EXPECT_EQ(MeshFaceIndices(mesh, 0), (std::vector<std::int32_t>{0, 0, 1, -1}));
  }
}

TEST(ModuleVectorMesh, TriangleIntoEmptyMesh) {
  PolyMesh mesh = MakeEmptyMesh();
  const Vec3 corners[] = {MakeVec(0, 0, 0), MakeVec(1, 0, 0), MakeVec(0, 1, 0)};
  for (const Vec3& c : corners) {
    // The point goes in before its index is asked for, since the second call looks the coordinates
    // up among the points.
    MeshAddPoint(mesh, c);
    MeshAddFaceIndex(mesh, 0, c);
  }
  EXPECT_EQ(mesh.Points, (std::vector<Vec3>{corners[0], corners[1], corners[2]}));
  EXPECT_EQ(MeshFaceIndices(mesh, 0), (std::vector<std::int32_t>{0, 1, 2, -1}));
  // The mesh has its one initial face; adding a corner does not create a missing face.
  EXPECT_THROW(MeshAddFaceIndex(mesh, 1, corners[0]), std::out_of_range);
}

TEST(ModuleVectorMesh, WeldsPointsThatPrintAlike) {
  struct Case {
    Vec3 a, b;
    bool weld;
  };
  // Coordinates weld when they agree in 15 significant digits, with halves going to the even
  // digit. So 1000000000000015 and 1000000000000025 both become 100000000000002 times ten, while
  // 1000000000000014 becomes 100000000000001 times ten and stays apart. Zero and minus zero count
  // as equal.
  const Case cases[] = {
      {MakeVec(1, 2, 3), MakeVec(1, 2, 3), true},
      {MakeVec(1, 2, 3), MakeVec(1.0000000000000002, 2, 3), true},  // 16th digit
      {MakeVec(0.3, 0, 0), MakeVec(0.1 + 0.2, 0, 0), true},
      {MakeVec(0, 0, 0), MakeVec(-0.0, 0, -0.0), true},
      {MakeVec(1, 1e20, 3), MakeVec(1, 1.000000000000001e20, 3), true},
      {MakeVec(1000000000000005, 0, 0), MakeVec(1000000000000004, 0, 0), true},  // tie to even
      {MakeVec(1000000000000015, 0, 0), MakeVec(1000000000000025, 0, 0), true},
      {MakeVec(1000000000000015, 0, 0), MakeVec(1000000000000014, 0, 0), false},
      {MakeVec(1, 2, 3), MakeVec(1.00000000000001, 2, 3), false},  // 15th digit
      {MakeVec(1, 2, 3), MakeVec(1, 2, -3), false},
      {MakeVec(1e-5, 0, 0), MakeVec(1.000000000000001e-5, 0, 0), true},
      {MakeVec(1e-5, 0, 0), MakeVec(1.00000000000001e-5, 0, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(VecToText(c.a) + " / " + VecToText(c.b));
    EXPECT_EQ(VecTextEqual(c.a, c.b), c.weld);
    PolyMesh mesh = MakeEmptyMesh();
    // An ordinary point comes first so that the placeholder is gone and c.a gets index 1. Without
    // it, a far c.a such as 1e15 would stand alone and could be replaced by c.b instead of being
    // compared with it.
    MeshAddPoint(mesh, MakeVec(7, 7, 7));
    MeshAddPoint(mesh, c.a);
    MeshAddPoint(mesh, c.b);
    EXPECT_EQ(mesh.Points.size(), c.weld ? 2u : 3u);
    EXPECT_EQ(MeshFindPoint(mesh, c.b), c.weld ? 1 : 2);
  }
}

// The arithmetic key against the key read from the formatted text, where rounding is hardest:
// exact halves between two 15-digit values (and their neighbours), the edges of each power of ten,
// and values spread over every magnitude the arithmetic covers and beyond.
TEST(ModuleVectorMesh, PointKeyAgreesWithFormattedKey) {
  std::vector<double> values = {1e-7, 1e14, 99999999999999.99, 0.1 + 0.2, 1.0000000000000002, 2.5e-8, 5e13,
                                1e-18, 9.9999999999999e-19, 2.0816681711721685e-11, -4.6e-15 * 4512};
  // For each power of ten, takes the value and the four nearest doubles on either side, where the
  // number of digits before the point changes and the decimal exponent is easily picked one too
  // high or too low.
  for (int e = -20; e <= 16; ++e) {
    const double p = std::pow(10.0, e);
    double below = p, above = p;
    for (int k = 0; k < 4; ++k) {
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, 1e300);
      values.push_back(below);
      values.push_back(above);
    }
    values.push_back(p);
  }
  // Halves: a = k / 2^(t + 1) with k odd makes a * 10^t end in .5 exactly (t = 14 - the exponent).
  std::mt19937_64 rng(11);
  // e10 is the decimal exponent of the values and t the shift that makes them 15-digit whole
  // numbers. For e10 = 13, t is 1 and scale is 4: k = 40000000000001 gives a = 10000000000000.25,
  // and a * 10 ends in .5 exactly.
  for (int e10 = -7; e10 <= 13; ++e10) {
    const int t = 14 - e10;
    const double lo = std::pow(10.0, e10);
    const double scale = std::ldexp(1.0, t + 1);
    for (int i = 0; i < 200; ++i) {
      // The factor runs from 1 to below 9.9, which keeps a inside its power of ten.
      const double k = std::floor(lo * scale * (1 + 8.9 * std::uniform_real_distribution<double>(0, 1)(rng)));
      // Zero has no half to test, and above 2^53, about 9.007e15, a double no longer holds every
      // whole number, so k could not be made odd reliably.
      if (k < 1 || k > 9e15) continue;
      const double odd = std::fmod(k, 2) == 0 ? k + 1 : k;
      const double a = odd / scale;
      // The half itself depends on the tie rule, while its direct neighbours must round down and
      // up; together they catch an error of a single bit in the scaled value.
      values.push_back(a);
      values.push_back(std::nextafter(a, 0.0));
      values.push_back(std::nextafter(a, 1e300));
    }
  }
  std::uniform_real_distribution<double> exponent(-21, 18);
  std::uniform_real_distribution<double> unit(1, 10);
  for (int i = 0; i < 100000; ++i) values.push_back(unit(rng) * std::pow(10.0, std::floor(exponent(rng))));
  // Multiples of 1/64 below 31250, values with short binary fractions.
  for (int i = 0; i < 20000; ++i) values.push_back(static_cast<double>(rng() % 2000000) / 64.0);
  int mismatches = 0;
  for (double v : values) {
    for (double x : {v, -v}) {
      const Vec3 p = MakeVec(x, -x / 3, x * 7);
      // The count goes up only on a disagreement, because the right side of && is not evaluated
      // otherwise, and only the first five are printed. The derived coordinates -x/3 and x*7 bring
      // in further bit patterns.
      if (!(PointKeyOf(p) == FormattedPointKeyOf(p)) && ++mismatches <= 5) ADD_FAILURE() << VecToText(p) << " " << x;
    }
  }
  EXPECT_EQ(mismatches, 0);
  // The memo of a large mesh gives the same keys, met first or again, whatever shares its slots; a
  // fresh slot stands for +0, which -0 must not take as its own bits.
  for (double v : {0.0, -0.0, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min()})
    values.push_back(v);
  CoordKeyMemo memo;
  int memoMismatches = 0;
  // The first round stores keys and the second asks for the same points again, so both a miss and
  // a hit are compared with the key computed directly.
  for (int round = 0; round < 2; ++round) {
    // Counts down to 0 with an unsigned index: the test comes before the decrement, so the body
    // sees size - 1 down to 0. The special values appended last are met first, while the memo is
    // still fresh.
    for (std::size_t i = values.size(); i-- > 0;) {
      const Vec3 p = MakeVec(values[i], -values[i], values[(i * 7) % values.size()]);
      // Asked with both 1000 and 1 as the second argument, which must not influence the key.
      // Equality is between keys: for a NaN coordinate they have to match, although the doubles
      // would not compare equal.
      if (!(memo.Of(p, 1000) == PointKeyOf(p)) && ++memoMismatches <= 5) ADD_FAILURE() << VecToText(p);
      if (!(memo.Of(p, 1) == PointKeyOf(p)) && ++memoMismatches <= 5) ADD_FAILURE() << VecToText(p);
    }
  }
  EXPECT_EQ(memoMismatches, 0);
}

TEST(ModuleVectorMesh, IndexAgreesWithLinearScan) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pick(0, 2);
  std::uniform_int_distribution<int> nudge(-4, 4);
  std::vector<double> base(3);
  for (double& b : base) b = std::uniform_real_distribution<double>(-1000, 1000)(rng);
  // Coordinates from three values, moved by a few units in the last place: most weld, some not.
  auto randomPoint = [&] {
    auto coord = [&] {
      double v = base[static_cast<std::size_t>(pick(rng))];
      // Counts n towards 0 and moves v by one neighbouring double per step, up or down by the sign
      // of n.
      for (int n = nudge(rng); n != 0; n += n > 0 ? -1 : 1)
        v = std::nextafter(v, n > 0 ? 1e300 : -1e300);
      return v;
    };
    return MakeVec(coord(), coord(), coord());
  };
  PolyMesh mesh = MakeEmptyMesh();
  std::vector<Vec3> reference;
  for (int i = 0; i < 1500; ++i) {
    Vec3 p = randomPoint();
    // Asked before the point is added, so that both outcomes are covered: an index for a known
    // point and -1 for a new one. On the first pass the mesh holds just its placeholder, which
    // must not be reported.
    ASSERT_EQ(MeshFindPoint(mesh, p), LinearFind(reference, p));
    MeshAddPoint(mesh, p);
    if (LinearFind(reference, p) < 0) reference.push_back(p);
  }
  // The list has to match in order and in bits: the first of several welded points is the one that
  // stays.
  EXPECT_EQ(mesh.Points, reference);
  // Some nudges crossed a 15th-digit boundary (more than the 27 base combinations) and
  // many welded values that differ in their bits.
  EXPECT_GT(reference.size(), 27u);
  EXPECT_LT(reference.size(), 500u);

  // Adding a corner in one step gives the mesh of MeshAddPoint followed by MeshAddFaceIndex, and
  // adding a face's corners together gives the same again. Some faces repeat corners of the face
  // before (found among the recent corners) or within themselves; the first faces hold the
  // placeholder's own point and a far point, which the first real point replaces.
  PolyMesh one = MakeEmptyMesh(), two = MakeEmptyMesh(), three = MakeEmptyMesh();
  std::vector<Vec3> previous;
  for (int f = 0; f < 2000; ++f) {
    // MakeEmptyMesh already brought face 0.
    if (f > 0) {
      one.Faces.emplace_back();
      two.Faces.emplace_back();
      three.Faces.emplace_back();
    }
    std::vector<Vec3> corners;
    for (int k = 0; k < 1 + f % 11; ++k) {
      Vec3 p = randomPoint();
      // Takes corners 1, 4, 7 and 10 from the face before; the remainder keeps the index valid
      // when that face had fewer corners.
      if (k % 3 == 1 && !previous.empty()) p = previous[static_cast<std::size_t>(k) % previous.size()];
      // A repeat within one face, possible because corner 1 exists once k has reached 5.
      if (k == 5) p = corners[1];
      corners.push_back(p);
    }
    const Vec3 placeholder = MakeVec(9e11, 0, 0), far = MakeVec(3e9, 1, 1);
    if (f == 0) corners = {placeholder};
    if (f == 1) corners = {far};
    if (f == 2) corners = {randomPoint(), placeholder, far, placeholder};
    for (const Vec3& p : corners) {
      MeshAddPointToFace(one, static_cast<std::size_t>(f), p);
      MeshAddPoint(two, p);
      MeshAddFaceIndex(two, static_cast<std::size_t>(f), p);
    }
    // The list version gets the whole face in one call, after the other two have taken it corner
    // by corner.
    MeshAddPointsToFace(three, static_cast<std::size_t>(f), corners);
    previous = corners;
  }
  EXPECT_EQ(one.Points, two.Points);
  EXPECT_EQ(one.Points, three.Points);
  ASSERT_EQ(one.Faces.size(), two.Faces.size());
  ASSERT_EQ(one.Faces.size(), three.Faces.size());
  for (std::size_t f = 0; f < one.Faces.size(); ++f) {
    EXPECT_EQ(MeshFaceIndices(one, f), MeshFaceIndices(two, f));
    EXPECT_EQ(MeshFaceIndices(one, f), MeshFaceIndices(three, f)) << "face " << f;
  }
}

// Corners go to the face named, also when a later face already holds some: the faces' lists keep
// their order in the one corner list, and an unknown face changes nothing.
TEST(ModuleVectorMesh, CornersOfAnEarlierFace) {
  PolyMesh mesh = MakeEmptyMesh();
  // Adds faces 1 and 2 behind the initial face 0, so that corners can then arrive out of face
  // order.
  mesh.Faces.emplace_back();
  mesh.Faces.emplace_back();
  const Vec3 a = MakeVec(1, 0, 0), b = MakeVec(2, 0, 0), c = MakeVec(3, 0, 0), d = MakeVec(4, 0, 0);
  MeshAddPointToFace(mesh, 1, a);
  MeshAddPointToFace(mesh, 2, b);
  MeshAddPointToFace(mesh, 0, c);
  MeshAddPointToFace(mesh, 1, d);
  MeshAddPointToFace(mesh, 0, a);
  EXPECT_EQ(mesh.Points, (std::vector<Vec3>{a, b, c, d}));
  EXPECT_EQ(MeshFaceIndices(mesh, 0), (std::vector<std::int32_t>{2, 0, -1}));
  EXPECT_EQ(MeshFaceIndices(mesh, 1), (std::vector<std::int32_t>{0, 3, -1}));
  EXPECT_EQ(MeshFaceIndices(mesh, 2), (std::vector<std::int32_t>{1, -1}));
  // All faces share this list, in face order: {2, 0} of face 0, {0, 3} of face 1 and {1} of face
  // 2. A corner for an earlier face therefore has to be inserted before the corners of later
  // faces, not appended.
  EXPECT_EQ(mesh.Corners, (std::vector<std::int32_t>{2, 0, 0, 3, 1}));
  EXPECT_THROW(MeshAddPointToFace(mesh, 3, MakeVec(5, 0, 0)), std::out_of_range);
  EXPECT_THROW(MeshAddPointsToFace(mesh, 3, {MakeVec(5, 0, 0)}), std::out_of_range);
  // The face is checked before anything is stored: the rejected point (5, 0, 0) must not be left
  // behind in the list.
  EXPECT_EQ(mesh.Points.size(), 4u);
  EXPECT_EQ(mesh.Corners.size(), 5u);
}

TEST(ModuleVectorMesh, FindsPointsAppendedDirectly) {
  PolyMesh mesh = MakeEmptyMesh();
  MeshAddPoint(mesh, MakeVec(1, 1, 1));
  // Points is open to direct changes, so the look-up has to notice entries that did not come
  // through MeshAddPoint. Both copies stay in the list, and the lower index is the one reported.
  mesh.Points.push_back(MakeVec(2, 2, 2));
  mesh.Points.push_back(MakeVec(2, 2, 2));
  EXPECT_EQ(MeshFindPoint(mesh, MakeVec(2, 2, 2)), 1);
  MeshAddPoint(mesh, MakeVec(2, 2, 2));
  EXPECT_EQ(mesh.Points.size(), 3u);
  EXPECT_EQ(MeshFindPoint(mesh, MakeVec(2, 2, 2)), 1);
  // Shortening the list directly must make the look-up forget the points cut off; otherwise it
  // would return an index past the end.
  mesh.Points.resize(1);
  EXPECT_EQ(MeshFindPoint(mesh, MakeVec(2, 2, 2)), -1);
  MeshAddFaceIndex(mesh, 0, MakeVec(1, 1, 1));
  EXPECT_EQ(MeshFaceIndices(mesh, 0), (std::vector<std::int32_t>{0, -1}));
}

// Grouping as described: every corner of face i against every corner of each ungrouped face j.
std::uint32_t ReferenceGroups(PolyMesh& mesh) {
  std::vector<MeshFace>& faces = mesh.Faces;
  for (MeshFace& f : faces) f.Group = kNoGroup;
  if (faces.empty()) return 0;
  std::vector<std::vector<std::int32_t>> corners;
  for (std::size_t i = 0; i < faces.size(); ++i) corners.push_back(MeshFaceIndices(mesh, i));
  // Starts at -1 so that the first new group becomes 0 and the final value plus one is the number
  // of groups, 0 included.
  std::int64_t counter = -1;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (faces[i].Group == kNoGroup) faces[i].Group = static_cast<std::uint32_t>(++counter);
    // Stops one short of the end to leave out the closing -1 of the index list. A -1 stored as a
    // real corner is still compared, so two faces can touch through it.
    for (std::size_t k = 0; k + 1 < corners[i].size(); ++k)
      for (std::size_t j = 0; j < faces.size(); ++j) {
        // A face keeps the first group it is given, so groups that turn out to touch later are not
        // merged.
        if (faces[j].Group != kNoGroup) continue;
        for (std::size_t m = 0; m + 1 < corners[j].size(); ++m)
          if (corners[i][k] == corners[j][m]) {
            // Takes the running counter and not the group of face i. The two differ when face i
            // was grouped earlier and another group has been opened since, and MeshGroupFaces has
            // to give the same numbers.
            faces[j].Group = static_cast<std::uint32_t>(counter);
            break;
          }
      }
  }
  return static_cast<std::uint32_t>(counter + 1);
}

PolyMesh MeshOfFaces(const std::vector<std::vector<std::int32_t>>& corners, std::size_t pointCount) {
  // Built without MakeEmptyMesh, so there is no initial face and an empty list really means no
  // faces. The points are mere fill: the grouping is tested through the corner indices.
  PolyMesh mesh;
  mesh.Points.resize(pointCount);
  for (const auto& c : corners) MeshAppendFace(mesh, c);
  return mesh;
}

std::vector<std::uint32_t> GroupsOf(const PolyMesh& mesh) {
  std::vector<std::uint32_t> g;
  for (const MeshFace& f : mesh.Faces) g.push_back(f.Group);
  return g;
}

TEST(ModuleVectorMesh, GroupFaces) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::int32_t>> faces;
    std::uint32_t count;
    std::vector<std::uint32_t> groups;
  };
  const Case cases[] = {
      {"two triangles on an edge and one apart", {{0, 1, 2}, {2, 1, 3}, {4, 5, 6}}, 2, {0, 0, 1}},
      {"no faces", {}, 0, {}},
      {"a face without corners", {{}}, 1, {0}},
      // Face 3 touches face 2 (group 0) but takes the counter of the time, 1.
      {"later touch takes the current counter", {{0, 1, 2}, {3, 4, 5}, {0, 6, 7}, {7, 8, 9}}, 2, {0, 1, 0, 1}},
      {"unwelded corner indices -1 touch", {{-1, 0, 1}, {2, 3, -1}}, 1, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PolyMesh mesh = MeshOfFaces(c.faces, 10);
    EXPECT_EQ(MeshGroupFaces(mesh), c.count);
    EXPECT_EQ(GroupsOf(mesh), c.groups);
  }
}

TEST(ModuleVectorMesh, GroupFacesMatchesPairwiseScan) {
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    // Small sizes on purpose of coverage: 1 to 60 points, 0 to 39 faces and up to 5 corners give
    // everything from faces standing apart to dense contact, and include meshes without faces and
    // faces without corners.
    const int pointCount = 1 + static_cast<int>(rng() % 60);
    const int faceCount = static_cast<int>(rng() % 40);
    const int maxCorners = 1 + static_cast<int>(rng() % 5);
    std::vector<std::vector<std::int32_t>> faces(static_cast<std::size_t>(faceCount));
    for (auto& f : faces) {
      int corners = static_cast<int>(rng() % static_cast<unsigned>(maxCorners + 1));
      for (int k = 0; k < corners; ++k) {
        // Mostly point indices; now and then an index outside the point list.
        std::int32_t v = rng() % 50 == 0 ? static_cast<std::int32_t>(rng() % 3) - 2 + (rng() % 2 ? 0 : 1000)
                                         : static_cast<std::int32_t>(rng() % static_cast<unsigned>(pointCount));
        // The rare odd index is -2, -1 or 0, or one of these plus 1000, which is beyond the
        // largest point list of 60. Such indices have to group like any others.
        f.push_back(v);
      }
    }
    PolyMesh mesh = MeshOfFaces(faces, static_cast<std::size_t>(pointCount));
    // Copied before either side assigns groups, so both start from the same mesh.
    PolyMesh expected = mesh;
    std::uint32_t expectedCount = ReferenceGroups(expected);
    ASSERT_EQ(MeshGroupFaces(mesh), expectedCount) << "round " << round;
    for (std::size_t i = 0; i < expected.Faces.size(); ++i)
      ASSERT_EQ(mesh.Faces[i].Group, expected.Faces[i].Group) << "round " << round << " face " << i;
  }
}

// A triangulated grid of cols x rows quads, each face listed after a neighbour.
void AddGrid(PolyMesh& mesh, int cols, int rows, double offset) {
  // The grid has steps of 1 and 0.5. The offset moves x and z but not y, which is enough to keep
  // grids apart when it exceeds their width.
  auto at = [offset](int c, int r) { return MakeVec(c + offset, r * 0.5, offset); };
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      // Both triangles contain the diagonal from (c, r) to (c + 1, r + 1), and neighbouring quads
      // repeat their border points, so the mesh depends on welding to become connected.
      const Vec3 tri[2][3] = {{at(c, r), at(c + 1, r), at(c + 1, r + 1)},
                              {at(c, r), at(c + 1, r + 1), at(c, r + 1)}};
      for (const auto& t : tri) {
        // The first triangle of a fresh mesh goes into the face it already has; otherwise an empty
        // face 0 would remain and be counted as a group.
        if (!(mesh.Faces.size() == 1 && mesh.Faces[0].Count == 0 && MeshHasNoPoints(mesh)))
          mesh.Faces.emplace_back();
        for (const Vec3& p : t) {
          MeshAddPoint(mesh, p);
          MeshAddFaceIndex(mesh, mesh.Faces.size() - 1, p);
        }
      }
    }
}

TEST(ModuleVectorMesh, LargeMeshWeldsAndGroups) {
  PolyMesh mesh = MakeEmptyMesh();
  for (int g = 0; g < 4; ++g) AddGrid(mesh, 250, 100, g * 1000.0);  // 200,000 faces
  ASSERT_EQ(mesh.Faces.size(), 200000u);
  // Welding leaves (250 + 1) * (100 + 1) = 25351 points per grid, from 150000 corners added for
  // each.
  EXPECT_EQ(mesh.Points.size(), 4u * 251 * 101);
  // The offsets are 1000 apart and a grid is 250 wide, so the four grids share no point. Each
  // makes 250 * 100 * 2 = 50000 faces, hence the changes of group at 50000 and so on.
  EXPECT_EQ(MeshGroupFaces(mesh), 4u);
  EXPECT_EQ(mesh.Faces[49999].Group, 0u);
  EXPECT_EQ(mesh.Faces[50000].Group, 1u);
  EXPECT_EQ(mesh.Faces[199999].Group, 3u);
}

TEST(ModuleVectorMesh, ExtractGroup) {
  // Coordinates: triangles A and B share an edge, C stands apart; texture points per corner.
  PolyMesh coord = MakeEmptyMesh(), tex = MakeEmptyMesh();
  coord.Tag = 12;
  const Vec3 tris[3][3] = {{MakeVec(0, 0, 0), MakeVec(1, 0, 0), MakeVec(0, 1, 0)},
                           {MakeVec(1, 0, 0), MakeVec(1, 1, 0), MakeVec(0, 1, 0)},
                           {MakeVec(5, 5, 5), MakeVec(6, 5, 5), MakeVec(5, 6, 5)}};
  for (std::size_t f = 0; f < 3; ++f) {
    if (f > 0) {
      coord.Faces.emplace_back();
      tex.Faces.emplace_back();
    }
    for (std::size_t k = 0; k < 3; ++k) {
      // The second component is the face number, so texture points of different faces do not weld,
      // even where the coordinate points do.
      Vec3 st = MakeVec(0.25 * static_cast<double>(k), static_cast<double>(f), 0);
      MeshAddPoint(coord, tris[f][k]);
      MeshAddFaceIndex(coord, f, tris[f][k]);
      MeshAddPoint(tex, st);
      MeshAddFaceIndex(tex, f, st);
    }
  }
  ASSERT_EQ(MeshGroupFaces(coord), 2u);

  PolyMesh dc, dt;
  MeshExtractGroup(coord, dc, tex, dt, 1);
  EXPECT_EQ(dc.Tag, 12);
  // The tag of the texture part also comes from the coordinate mesh; tex was given none here.
  EXPECT_EQ(dt.Tag, 12);
  EXPECT_EQ(dc.Points, (std::vector<Vec3>{tris[2][0], tris[2][1], tris[2][2]}));
  ASSERT_EQ(dc.Faces.size(), 1u);
  // The copied points are numbered afresh from 0; in coord the corners of C are 4, 5 and 6.
  EXPECT_EQ(MeshFaceIndices(dc, 0), (std::vector<std::int32_t>{0, 1, 2, -1}));
  EXPECT_EQ(dt.Points, (std::vector<Vec3>{MakeVec(0, 2, 0), MakeVec(0.25, 2, 0), MakeVec(0.5, 2, 0)}));

  // The same output meshes are used again, so what the earlier call left in them must be gone.
  MeshExtractGroup(coord, dc, tex, dt, 0);
  EXPECT_EQ(dc.Points.size(), 4u);
  ASSERT_EQ(dc.Faces.size(), 2u);
  EXPECT_EQ(MeshFaceIndices(dc, 0), (std::vector<std::int32_t>{0, 1, 2, -1}));
  // A uses points 0, 1 and 2. B = (1, 0, 0), (1, 1, 0), (0, 1, 0) reuses 1 and 2 and adds one new
  // point, which makes {1, 3, 2} and four points in total.
  EXPECT_EQ(MeshFaceIndices(dc, 1), (std::vector<std::int32_t>{1, 3, 2, -1}));
  ASSERT_EQ(dt.Faces.size(), 2u);
  EXPECT_EQ(dt.Points.size(), 6u);
  EXPECT_EQ(MeshFaceIndices(dt, 1), (std::vector<std::int32_t>{3, 4, 5, -1}));

  MeshExtractGroup(coord, dc, tex, dt, 5);  // no such group: both stay empty
  EXPECT_TRUE(MeshHasNoPoints(dc));
  EXPECT_TRUE(MeshHasNoPoints(dt));
  ASSERT_EQ(dc.Faces.size(), 1u);
  EXPECT_EQ(MeshFaceIndices(dc, 0), std::vector<std::int32_t>{-1});
  EXPECT_EQ(dc.Tag, 12);
}

// ---- Curves

TEST(ModuleVectorCurve, FactorialBinomialBernstein) {
  EXPECT_EQ(Factorial(0), 1);
  EXPECT_EQ(Factorial(1), 1);
  EXPECT_EQ(Factorial(5), 120);
  const double binomials[] = {1, 3, 3, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Binomial(3, i), binomials[i]);
  // 3 * 0.5 * 0.5^2 = 0.375.
  EXPECT_DOUBLE_EQ(Bernstein(1, 3, 0.5), 0.375);
  // Needs 0 to the power of 0 to count as 1; otherwise the curve would not start at its first
  // control point.
  EXPECT_DOUBLE_EQ(Bernstein(0, 3, 0), 1);
  EXPECT_DOUBLE_EQ(Bernstein(3, 3, 0.2), 0.008);
}

TEST(ModuleVectorCurve, BezierCubic) {
  const Vec3 c0 = MakeVec(0, 0, 0), c1 = MakeVec(10, 20, 0), c2 = MakeVec(30, 20, -8), c3 = MakeVec(40, 0, 16);
  std::vector<Vec3> pts = BezierCubic(c0, c1, c2, c3, 0.1);
  ASSERT_EQ(pts.size(), 11u);
  // The end points are compared exactly: the curve has to meet its control points without a
  // rounding gap.
  EXPECT_EQ(pts.front(), c0);
  EXPECT_EQ(pts.back(), c3);
  ExpectVecNear(pts[5], MakeVec(20, 15, -1), 1e-9);  // (c0 + 3 c1 + 3 c2 + c3) / 8

  struct Case {
    double step;
    // One more than the number of segments: 1 / 0.4 = 2.5 rounds to 2 segments and 3 points, while
    // 3.5 and 4.5 both round to 4 segments and 5 points.
    std::size_t points;
  };
  // 1 / step rounded to nearest, ties to even.
  const Case cases[] = {{0.4, 3}, {1 / 3.5, 5}, {1 / 4.5, 5}, {0.5, 3}, {0.05, 21}};
  for (const Case& c : cases) EXPECT_EQ(BezierCubic(c0, c1, c2, c3, c.step).size(), c.points) << c.step;
}

TEST(ModuleVectorCurve, BezierStepWithoutSegmentsFails) {
  const Vec3 c = MakeVec(1, 2, 3);
  // 1 / 0 is infinite and fits no segment count.
  EXPECT_THROW(BezierCubic(c, c, c, c, 0), std::overflow_error);
  EXPECT_THROW(BezierCubic(c, c, c, c, 1e-5), std::overflow_error);  // 100000 exceeds 16 bits
  // 1 / 3 rounds to 0 segments, a different error from a count that is too large.
  EXPECT_THROW(BezierCubic(c, c, c, c, 3), std::domain_error);
}

TEST(ModuleVectorPlacement, NumbersBehindTheTexts) {
  for (const Rotator& r : {Rotator{0, -16384, 0}, Rotator{1000, 20000, -3000}, Rotator{0, 81920, 0}})
    EXPECT_EQ(RotationText(RotatorToSceneRotation(r)), RotatorToRotationText(r));
  // The numeric form has to carry the same values as the text form, down to the decimal that
  // PointToScene prints.
  EXPECT_EQ(VecToText(PointToSceneVec(MakeVec(1, 2, 3), 1)), "1 3.0 -2.0");
  EXPECT_EQ(VecToText(ScaleToSceneVec(MakeVec(2, 3, 4))), "2 4.0 3.0");
}

TEST(ModuleVectorPlacement, AffineMatrices) {
  // A quarter turn about +y takes +z to +x, as a scene rotation field does.
  ExpectVecNear(MatTransformPoint(MatRotateAxisAngle(MakeVec(0, 2, 0), kPi / 2), MakeVec(0, 0, 1)), MakeVec(1, 0, 0), 1e-12);
  // Read from the right: scale, then turn, then move. The negative factor makes it a mirroring
  // transform, which the inverse has to undo as well.
  const Matrix4 m = MatMultiply(MatMultiply(MatTranslate(MakeVec(5, -6, 7)), MatRotateAxisAngle(MakeVec(1, 1, 0), 0.7)),
                                MatScale(2, -3, 0.5));
  const Matrix4 inv = MatInverseAffine(m);
  for (const Vec3& p : {MakeVec(0, 0, 0), MakeVec(1, 2, 3), MakeVec(-40, 0.5, 9)})
    ExpectVecNear(MatTransformPoint(inv, MatTransformPoint(m, p)), p, 1e-12);
  // Taken from the upper 3x3 part: the rotation contributes 1, the translation nothing, and the
  // scale 2 * -3 * 0.5.
  EXPECT_NEAR(MatDeterminant3(m), -3, 1e-12);
  // A scale of 0 flattens space and has no inverse; the answer is a value-initialised Matrix4 and
  // not an exception, so a caller has to test for it.
  EXPECT_EQ(MatInverseAffine(MatScale(1, 0, 1)), Matrix4{});
  // A normal stays perpendicular to its plane under a stretch.
  const Matrix4 stretch = MatScale(4, 1, 1);
  // Normals need the inverse stretch: (1, 1, 0) goes to the direction (1/4, 1, 0), and with (4,
  // -1, 0) that gives 1 - 1 = 0. Transformed like a point it would be (4, 1, 0), and the product
  // 16 - 1 = 15.
  const Vec3 n = MatTransformNormal(stretch, VecNormalize(MakeVec(1, 1, 0)));
  const Vec3 along = MatTransformPoint(stretch, MakeVec(1, -1, 0));
  EXPECT_NEAR(n.x * along.x + n.y * along.y + n.z * along.z, 0, 1e-12);
}

}  // namespace
}  // namespace marovin

namespace marovin {
namespace {

// Adding corners through the raw-bits cache gives the indices that point-by-point adding gives.
TEST(ModuleVectorMesh, CornersSeenBeforeGetTheIndexTheirKeyGave) {
  std::mt19937 rng(5);
  // Includes pairs that weld though their bits differ, such as 0 and -0.0 or 0.3 and 0.1 + 0.2, so
  // one point is reached through several bit patterns.
  const double values[] = {0, -0.0, 0.3, 0.1 + 0.2, 1, 1.0000000000000002, 2e9, -64, 64.5};
  std::vector<Vec3> corners;
  for (int i = 0; i < 400; ++i)
    corners.push_back(MakeVec(values[rng() % 9], values[rng() % 9], values[rng() % 9]));
  PolyMesh cached = MakeEmptyMesh();
  PolyMesh plain = MakeEmptyMesh();
  for (size_t i = 0; i < corners.size(); ++i) {
    MeshAddPointToFace(cached, 0, corners[i]);
    MeshAddPoint(plain, corners[i]);
    MeshAddFaceIndex(plain, 0, corners[i]);
    // Points appended directly join the index too.
    if (i == 200) {
      cached.Points.push_back(MakeVec(7, 7, 7));
      plain.Points.push_back(MakeVec(7, 7, 7));
      // The list grows while the loop runs over it, and its size is read again on each pass, so
      // this corner comes last and has to find the point that was pushed directly.
      corners.push_back(MakeVec(7, 7, 7));
    }
  }
  EXPECT_EQ(cached.Points, plain.Points);
  EXPECT_EQ(MeshFaceIndices(cached, 0), MeshFaceIndices(plain, 0));
}

// A large mesh's faces go straight to the key table: the points and corners are those a corner at a
// time through the key gives, across the size where that starts, with points that print alike but
// differ in their bits, corners of an earlier face, points appended directly and points cut off.
TEST(ModuleVectorMesh, LargeMeshFacesWeldAsCornersOneAtATime) {
  std::mt19937 rng(8);
  const double twins[] = {1, 1.0000000000000002, 0, -0.0, 0.3, 0.1 + 0.2};
  PolyMesh faces = MakeEmptyMesh();
  PolyMesh plain = MakeEmptyMesh();
  PolyMesh pairA = MakeEmptyMesh();  // filled two at a time, their look-ups overlapping
  PolyMesh pairB = MakeEmptyMesh();
  PolyMesh plainB = MakeEmptyMesh();  // pairB's corners, mirrored
  PolyMesh memoA = MakeEmptyMesh();   // as pairA and pairB, their keys from memos of their own, from
  PolyMesh memoB = MakeEmptyMesh();   // the first face on
  CoordKeyMemo keysA;
  CoordKeyMemo keysB;
  // Faces and direct changes to the points go to all seven together; leaving one out would make
  // its indices drift from the rest.
  const std::array<PolyMesh*, 7> all{&faces, &plain, &pairA, &pairB, &plainB, &memoA, &memoB};
  for (int f = 0; f < 600; ++f) {
    std::vector<Vec3> corners;
    for (int k = 0; k < 1 + f % 11; ++k) {
      const double x = (rng() % 3 == 0) ? twins[rng() % 6] : static_cast<double>(rng() % 40) / 8;
      corners.push_back(MakeVec(x, static_cast<double>(rng() % 30), twins[rng() % 6]));
    }
    if (f > 0) {
      for (PolyMesh* m : all) m->Faces.emplace_back();
    }
    // Now and then the corners go to the face before the last, which then gets a second batch
    // while the newest face stays empty.
    const std::size_t face = f % 7 == 3 && f > 1 ? static_cast<std::size_t>(f - 1) : faces.Faces.size() - 1;
    MeshAddPointsToFace(faces, face, corners);
    std::vector<Vec3> mirrored;
    // Turns the corner into other coordinates, so the second mesh of a pair welds differently from
    // the first and a mix-up between the two look-ups would show.
    for (const Vec3& c : corners) mirrored.push_back(MakeVec(c.z, -c.x, c.y));
    MeshAddPointsToFaces(pairA, face, corners, pairB, face, mirrored);
    MeshAddPointsToFaces(memoA, face, corners, memoB, face, mirrored, keysA, keysB);
    MeshAddPointsToFace(plainB, face, mirrored);
    for (const Vec3& c : corners) {
      MeshAddPoint(plain, c);
      MeshAddFaceIndex(plain, face, c);
    }
    if (f == 300) {
      for (PolyMesh* m : all) m->Points.push_back(MakeVec(2, 2, 2));
    }
    if (f == 450) {
      // The faces keep corners that may name the removed points; that is the same in all meshes.
      // What is tested is that later corners with those coordinates are stored as new points.
      for (PolyMesh* m : all) m->Points.resize(m->Points.size() - 5);
    }
  }
  EXPECT_EQ(pairA.Points, plain.Points);
  EXPECT_EQ(pairA.Corners, plain.Corners);
  EXPECT_EQ(pairB.Points, plainB.Points);
  EXPECT_EQ(pairB.Corners, plainB.Corners);
  EXPECT_EQ(memoA.Points, plain.Points);
  EXPECT_EQ(memoA.Corners, plain.Corners);
  EXPECT_EQ(memoB.Points, plainB.Points);
  EXPECT_EQ(memoB.Corners, plainB.Corners);
  // Guards the test data: the comparisons would also hold for a small mesh, but would then say
  // nothing about large ones.
  ASSERT_GT(plain.Points.size(), 600u);
  EXPECT_EQ(faces.Points, plain.Points);
  EXPECT_EQ(faces.Corners, plain.Corners);
  ASSERT_EQ(faces.Faces.size(), plain.Faces.size());
  for (std::size_t f = 0; f < faces.Faces.size(); ++f) EXPECT_EQ(faces.Faces[f].Count, plain.Faces[f].Count) << f;
}

// A point's bits seen before must not outlive the point they named: the placeholder replaced by the
// first real point, and points cut off the list directly, leave no stale index behind.
// A mesh emptied by ResetMesh, whatever it held and however it was filled (tables grown past their
// first size, the marker's text among the corners), fills again exactly as a fresh one.
TEST(ModuleVectorMesh, ResetMeshFillsAsAFreshMesh) {
  std::mt19937 rng(5);
  const double twins[] = {1, 1.0000000000000002, 0, -0.0, 9e11};
  // Gives 3 to 7 corners. The generator is captured by reference, so each call draws new ones, and
  // the refill below does not simply repeat the earlier contents.
  auto cornersOf = [&](int k) {
    std::vector<Vec3> corners;
    for (int c = 0; c < 3 + k % 5; ++c)
      corners.push_back(MakeVec(twins[rng() % 5], static_cast<double>(rng() % 12), twins[rng() % 5]));
    return corners;
  };
  for (const int faces : {1, 3, 40}) {
    PolyMesh reusedA = MakeEmptyMesh();
    PolyMesh reusedB = MakeEmptyMesh();
    CoordKeyMemo keysA;
    CoordKeyMemo keysB;
    for (int f = 0; f < 60; ++f) {  // earlier contents, both ways of filling
      if (f > 0) reusedA.Faces.emplace_back();
      if (f > 0) reusedB.Faces.emplace_back();
      const std::vector<Vec3> c = cornersOf(f);
      const std::size_t face = reusedA.Faces.size() - 1;
      // Even rounds fill both meshes as a pair, odd ones just the first, so the second also has
      // empty faces between full ones when it is reset.
      if (f % 2 == 0) {
        MeshAddPointsToFaces(reusedA, face, c, reusedB, face, c, keysA, keysB);
      } else {
        MeshAddPointsToFace(reusedA, face, c);
      }
    }
    reusedA.Tag = 7;
    ResetMesh(reusedA);
    ResetMesh(reusedB);
    const PolyMesh empty = MakeEmptyMesh();
    EXPECT_EQ(reusedA.Tag, empty.Tag);
    EXPECT_EQ(reusedA.Points, empty.Points);
    ASSERT_EQ(reusedA.Faces.size(), 1u);
    EXPECT_TRUE(reusedA.Corners.empty());
    PolyMesh freshA = MakeEmptyMesh();
    PolyMesh freshB = MakeEmptyMesh();
    for (int f = 0; f < faces; ++f) {
      for (PolyMesh* m : {&reusedA, &reusedB, &freshA, &freshB})
        if (f > 0) m->Faces.emplace_back();
      const std::vector<Vec3> c = cornersOf(f);
      const std::size_t face = reusedA.Faces.size() - 1;
      // The memos are carried over from before the reset. That is sound because a key depends on
      // the coordinates alone and not on the mesh.
      MeshAddPointsToFaces(reusedA, face, c, reusedB, face, c, keysA, keysB);
      MeshAddPointsToFace(freshA, face, c);
      MeshAddPointsToFace(freshB, face, c);
    }
    EXPECT_EQ(reusedA.Points, freshA.Points);
    EXPECT_EQ(reusedA.Corners, freshA.Corners);
    EXPECT_EQ(reusedB.Points, freshB.Points);
    EXPECT_EQ(reusedB.Corners, freshB.Corners);
    // Equal lists are not enough: the look-up tables must answer alike too, with no index left
    // from the earlier contents.
    for (const Vec3& p : freshA.Points) EXPECT_EQ(MeshFindPoint(reusedA, p), MeshFindPoint(freshA, p));
  }
}

TEST(ModuleVectorMesh, SeenBitsForgetReplacedAndRemovedPoints) {
  const Vec3 placeholder = MakeVec(9e11, 0, 0), far = MakeVec(3e9, 1, 1), a = MakeVec(1, 2, 3), b = MakeVec(4, 5, 6);
  struct Step {
    Vec3 Point;
    std::size_t KeepPoints;  // the point list cut to this many before the step; 0 keeps it
  };
  // In the second case b is cut off and added again: a remembered index 1 would skip storing it.
  // In the third, a point that was welded to a by its text is asked for after the cut and must
  // still give 0, while b has to be stored anew.
  const std::vector<std::vector<Step>> cases = {
      {{placeholder, 0}, {far, 0}, {placeholder, 0}, {far, 0}},
      {{a, 0}, {b, 0}, {b, 1}, {a, 0}, {b, 0}},
      {{a, 0}, {MakeVec(1.0000000000000002, 2, 3), 0}, {b, 0}, {MakeVec(1.0000000000000002, 2, 3), 1}, {b, 0}},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(c);
    PolyMesh cached = MakeEmptyMesh();
    PolyMesh plain = MakeEmptyMesh();
    for (const Step& s : cases[c]) {
      if (s.KeepPoints > 0) {
        // The faces start again too, so that no corner names a removed point.
        for (PolyMesh* m : {&cached, &plain}) {
          m->Points.resize(s.KeepPoints);
          // The face counts and the shared corner list describe each other, so they are reset
          // together.
          m->Faces.assign(1, MeshFace{});
          m->Corners.clear();
        }
      }
      MeshAddPointToFace(cached, 0, s.Point);
      MeshAddPoint(plain, s.Point);
      MeshAddFaceIndex(plain, 0, s.Point);
      // Compared after each step, so the failing step ends the test before later ones can hide it.
      ASSERT_EQ(cached.Points, plain.Points);
      ASSERT_EQ(MeshFaceIndices(cached, 0), MeshFaceIndices(plain, 0));
    }
  }
}

}  // namespace
}  // namespace marovin
