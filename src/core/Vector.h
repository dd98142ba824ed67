#pragma once
// The plain numeric types of positions, rotations and boxes that the reader and every pass share.
#include <array>

namespace marovin {

// Every conversion of Unreal angle units uses this 15-digit pi: rotation texts depend on its last digits.
inline constexpr double kPi = 3.14159265358979;

struct Vec3 {
  double x = 0;
  double y = 0;
  double z = 0;
  bool operator==(const Vec3&) const = default;
};

// Unreal angle units: 65536 per turn.
struct Rotator {
  double Pitch = 0;
  double Yaw = 0;
  double Roll = 0;
};

// Row-major, m[r][c]; applied to (x, y, z, 1) by rows 0 to 2.
struct Matrix4 {
  std::array<std::array<double, 4>, 4> m{};
  bool operator==(const Matrix4&) const = default;
};

struct Bounds3 {
  Vec3 Lo;
  Vec3 Hi;
};

}  // namespace marovin
