#pragma once
// Vectors, matrices and rotations, the indexed polygon mesh, the Bezier sampler and the
// texts that carry Unreal positions, scales and rotations (Z-up) into the scene (Y-up).
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Vector.h"

namespace marovin {

// A face with no group yet. Group numbers themselves count from 0.
inline constexpr std::uint32_t kNoGroup = std::numeric_limits<std::uint32_t>::max();

// A face's corners sit in its mesh's Corners after those of the faces before it; a fresh face has none.
struct MeshFace {
  std::uint32_t Count = 0;
  std::uint32_t Group = kNoGroup;
};

// Packed 15-significant-digit form of a point's coordinate texts, for welding.
struct PointKey {
  std::array<std::int64_t, 3> Digits{};
  std::array<std::int32_t, 3> Exponent{};
  bool operator==(const PointKey&) const = default;
};

// The key of a point. PointKeyOf works the digits out by integer arithmetic where it can;
// FormattedPointKeyOf reads them from each coordinate's formatted text, the reference it must match.
PointKey PointKeyOf(const Vec3& p);
PointKey FormattedPointKeyOf(const Vec3& p);

struct PointKeyHash {
  std::size_t operator()(const PointKey& k) const noexcept;
};

// A slot of the point tables: a 32-bit hash and the index it stands for (-1: empty).
struct HashIndexSlot {
  std::uint32_t Hash = 0;
  std::int32_t Index = -1;
};

// Open-addressing table PointKey -> first point index. A slot holds a 32-bit hash of the key
// beside the index; a hash match is checked against the stored point (its bits, then its key), so
// a slot takes 8 bytes and a large mesh's table stays near the cache.
class PointKeyTable {
 public:
  void clear() {
    slots_.clear();
    used_ = 0;
  }
  // The index stored for key (made from p), or -1; points are the mesh's.
  std::int32_t Find(const PointKey& key, const Vec3& p, const std::vector<Vec3>& points) const;
  // Stores index for key (made from p) unless the key is already there (the first index stays);
  // returns the index the key holds.
  std::int32_t TryEmplace(const PointKey& key, const Vec3& p, std::int32_t index, const std::vector<Vec3>& points);
  // Starts loading the slot a look-up of key reads first.
  void Prefetch(const PointKey& key) const;

 private:
  using Slot = HashIndexSlot;
  void Grow();
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  unsigned shift_ = 32;  // 32 - log2 of the slot count
};

// Bit pattern -> the index the key table gave a point of exactly those bits. Equal bits give an equal
// key, so a hit needs no key; a slot holds a 32-bit hash of the bits and the index, checked against
// the stored point's bits.
class PointBitsTable {
 public:
  void clear() {
    slots_.clear();
    used_ = 0;
  }
  // The index stored for p's bits, or -1.
  std::int32_t Find(std::uint32_t hash, const Vec3& p, const std::vector<Vec3>& points) const;
  // Stores index for p's bits; points[index] holds those bits and they are not stored yet.
  void Insert(std::uint32_t hash, std::int32_t index);
  void Prefetch(std::uint32_t hash) const;
  static std::uint32_t HashOf(const Vec3& p);

 private:
  using Slot = HashIndexSlot;
  void Grow();
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  unsigned shift_ = 32;
};

// The keys of coordinates met before, by their bits: a large mesh's points share their coordinates
// (a grid's rows and columns). A key found here is the one PointKeyOf makes.
class CoordKeyMemo {
 public:
  // PointKeyOf(p); points is the number of points of the mesh it is asked for, as small meshes go
  // without a memo.
  PointKey Of(const Vec3& p, std::size_t points) { return Kept(points) ? Memo(p) : PointKeyOf(p); }
  // PointKeyOf(p) through the memo, whatever the mesh: for a memo that serves many meshes.
  PointKey Always(const Vec3& p) { return Memo(p); }
  // Whether keys are kept for a mesh of this many points.
  static bool Kept(std::size_t points) { return points >= kMemoFrom; }

 private:
  // Below this many points the memo's set-up costs more than it saves.
  static constexpr std::size_t kMemoFrom = 256;
  PointKey Memo(const Vec3& p);
  struct Entry {
    std::uint64_t Bits = 0;  // a fresh entry holds the key of +0
    std::int64_t Digits = 0;
    std::int32_t Exponent = 0;
  };
  static constexpr unsigned kBits = 10;
  void Key(double x, std::int64_t& digits, std::int32_t& exponent);
  std::vector<Entry> entries_;
};

// Key text -> first point index holding it; covers Points[0, Count). Same only short-cuts First (a
// large mesh's faces go without it): it is emptied whenever First is. Keys only saves making keys.
struct PointIndex {
  PointKeyTable First;
  PointBitsTable Same;
  std::size_t Count = 0;
  CoordKeyMemo Keys;
};

struct PolyMesh {
  std::int32_t Tag = 0;
  std::vector<Vec3> Points;
  std::vector<MeshFace> Faces;
  // The point indices of every face in face order: one list, no block per face.
  std::vector<std::int32_t> Corners;
  // Kept in step by the mesh operations; grow Points through MeshAddPoint.
  PointIndex Index;
};

// Vectors.
Vec3 MakeVec(double x, double y, double z);
// The small ones inline: they are called per corner.
inline Vec3 VecAdd(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 VecSub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 VecScale(const Vec3& a, double s) { return Vec3{a.x * s, a.y * s, a.z * s}; }
inline Vec3 VecCross(const Vec3& a, const Vec3& b) {
  return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double VecLength(const Vec3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
Vec3 VecNormalize(const Vec3& a);
Vec3 VecMidpoint(const Vec3& a, const Vec3& b);
// Each coordinate pair prints the same with GeneralNumber.
bool VecTextEqual(const Vec3& a, const Vec3& b);
Bounds3 BoundsInit();
Vec3 BoundsCenter(const Bounds3& b);

// Matrices.
Matrix4 MatIdentity();
Matrix4 MatScale(double sx, double sy, double sz);
Matrix4 MatRotateX(double t);
Matrix4 MatMultiply(const Matrix4& a, const Matrix4& b);
inline Vec3 MatTransformPoint(const Matrix4& m, const Vec3& p) {
  double out[3];
  for (std::size_t r = 0; r < 3; ++r) out[r] = m.m[r][0] * p.x + m.m[r][1] * p.y + m.m[r][2] * p.z + m.m[r][3];
  return Vec3{out[0], out[1], out[2]};
}
// Tilt * Spin takes the unit face normal n to (0, 0, -1).
void PlaneAlignMatrices(const Vec3& n, Matrix4& spin, Matrix4& tilt);
// Zeroes u.z and v.z; leaves out untouched when u has no horizontal part.
void TextureBasisMatrix(Vec3& u, Vec3& v, Matrix4& out);
// Unreal (x, y, z) to scene (x, z, -y), built as a rotation by 270 degrees about x: its cosine is about
// -4.6e-15, not 0, and that residue reaches the written coordinates.
const Matrix4& AxisMatrix();
// Matrices that carry a translation in column 3, and the ones built from placements.
Matrix4 MatTranslate(const Vec3& t);
// The turn a scene rotation field describes: angle (radians) about axis, right-handed.
Matrix4 MatRotateAxisAngle(const Vec3& axis, double angle);
// The inverse of an affine matrix (rows 0 to 2); the zero matrix when it is singular.
Matrix4 MatInverseAffine(const Matrix4& m);
// Determinant of the 3 x 3 part.
double MatDeterminant3(const Matrix4& m);
// A surface normal carried through m (the inverse transpose of its 3 x 3 part), not normalised.
Vec3 MatTransformNormal(const Matrix4& m, const Vec3& n);
// The same with MatInverseAffine(m) given, for many normals through one m.
Vec3 MatTransformNormalByInverse(const Matrix4& inverse, const Vec3& n);

// Rotations.
struct Quat {
  double q0 = 0;
  double q1 = 0;
  double q2 = 0;
  double w = 0;
};

struct AxisAngle {
  Vec3 Axis;
  double Angle = 0;
};

// e holds three angles in radians; (q0, q1, q2) comes back normalised.
Quat EulerToQuat(const Vec3& e);
double SafeArcCos(double w);
AxisAngle QuatToAxisAngle(const Quat& q);
double UnrealAngleToRadians(double a);

// Meshes.
// One placeholder point (x = 9e11) and one face holding only its terminator.
PolyMesh MakeEmptyMesh();
// Makes mesh what MakeEmptyMesh makes, in the storage it holds (its key memo kept: a key is the point's).
void ResetMesh(PolyMesh& mesh);
// Whether mesh is small enough that its storage is kept for the next one rather than freed.
bool MeshWorthKeeping(const PolyMesh& mesh);
// Exactly one point with x at or above 1e9.
bool MeshHasNoPoints(const PolyMesh& mesh);
// First point index whose coordinates print as p's, or -1.
std::int32_t MeshFindPoint(const PolyMesh& mesh, const Vec3& p);
void MeshAddPoint(PolyMesh& mesh, const Vec3& p);
// Appends the index of p to the face's corners.
void MeshAddFaceIndex(PolyMesh& mesh, std::size_t face, const Vec3& p);
// The face's point indices followed by the -1 terminator, as an index list shows them.
std::vector<std::int32_t> MeshFaceIndices(const PolyMesh& mesh, std::size_t face);
// Appends a face holding these point indices as they are.
void MeshAppendFace(PolyMesh& mesh, const std::vector<std::int32_t>& corners);
// MeshAddPoint then MeshAddFaceIndex of the same point, with one key and one look-up.
void MeshAddPointToFace(PolyMesh& mesh, std::size_t face, const Vec3& p);
// MeshAddPointToFace for each point in turn, their look-ups overlapping.
void MeshAddPointsToFace(PolyMesh& mesh, std::size_t face, const std::vector<Vec3>& points);
// MeshAddPointsToFace into a, then into b, the look-ups of both overlapping.
void MeshAddPointsToFaces(PolyMesh& a, std::size_t faceA, const std::vector<Vec3>& pointsA, PolyMesh& b,
                          std::size_t faceB, const std::vector<Vec3>& pointsB);
// The same, every face going straight to the key table with the keys made through keysA (of a's points)
// and keysB (of b's), memos the caller keeps for all the meshes it fills: the coordinates of many small
// meshes repeat from one to the next. The points and corners are the same.
void MeshAddPointsToFaces(PolyMesh& a, std::size_t faceA, const std::vector<Vec3>& pointsA, PolyMesh& b,
                          std::size_t faceB, const std::vector<Vec3>& pointsB, CoordKeyMemo& keysA,
                          CoordKeyMemo& keysB);
// Sets every face's Group; returns the number of groups.
std::uint32_t MeshGroupFaces(PolyMesh& mesh);
void MeshExtractGroup(const PolyMesh& srcCoord, PolyMesh& dstCoord, const PolyMesh& srcTex,
                      PolyMesh& dstTex, std::uint32_t group);

// Curves.
double Factorial(int n);
double Binomial(int n, int i);
double Bernstein(int i, int n, double t);
// 1 / step rounded to a 16-bit integer N; N + 1 points.
std::vector<Vec3> BezierCubic(const Vec3& c0, const Vec3& c1, const Vec3& c2, const Vec3& c3,
                              double step);

// Scene texts.
std::string VecToText(const Vec3& v);
std::string PointToScene(const Vec3& p, double mapScale, bool optionVrml = true);
std::string ScaleToScene(const Vec3& s, bool optionVrml = true);
Vec3 RotatorToDirZUp(const Rotator& r);
Vec3 RotatorToDirYUp(const Rotator& r);
std::string RotatorDirText(const Rotator& r);
// Axis x y z and angle of the scene rotation; the caller has adjusted r for its actor kind.
std::string RotatorToRotationText(const Rotator& r);
// The numbers behind the scene texts: the point PointToScene prints, the factors ScaleToScene
// prints, the axis (already in scene axes) and angle RotatorToRotationText prints.
Vec3 PointToSceneVec(const Vec3& p, double mapScale, bool optionVrml = true);
Vec3 ScaleToSceneVec(const Vec3& s, bool optionVrml = true);
AxisAngle RotatorToSceneRotation(const Rotator& r);
std::string RotationText(const AxisAngle& rotation);

}  // namespace marovin
