#pragma once
// Constructive solid geometry of a level: space starts solid; each brush, in file order, carves
// its volume out (Subtract) or fills it back in (Add). The visible surfaces are the parts of the
// brush faces with empty space on one side and solid space on the other.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "geometry/ModuleVector.h"

namespace marovin {

enum class CsgOperation : std::uint8_t { Add, Subtract };
enum class CsgState : std::uint8_t { Solid, Empty };

// The points x with dot(Normal, x) == Offset; Normal has unit length.
struct CsgPlane {
  Vec3 Normal;
  double Offset = 0;
};

struct CsgPolygon {
  std::vector<Vec3> Corners;  // world coordinates, one convex (or at least planar) loop
  CsgPlane Plane;             // its Normal points out of the brush
  std::int32_t Payload = 0;   // handed back unchanged with every fragment of the polygon
  bool Written = true;        // false: bounds the brush's volume but yields no fragment
  // Newell's vector of Corners (twice the area along the normal, counter-clockwise positive) when
  // HasTurn, so that it is not worked out again; from the corners otherwise.
  Vec3 Turn;
  bool HasTurn = false;
};

struct CsgBrush {
  CsgOperation Operation = CsgOperation::Add;
  std::vector<CsgPolygon> Polygons;  // a closed surface
};

// Distances in world units.
struct CsgTolerances {
  double PlaneThickness = 0.25;  // a point this close to a plane lies on it
  double Weld = 0.5;            // corners this close become one; a corner this close to an edge splits it
  double MinArea = 0.01;        // fragments below this area are dropped (slivers)
  static CsgTolerances Scaled(double unit);  // the defaults, for a world measured in units of `unit`
};

struct CsgFragment {
  std::vector<Vec3> Corners;  // counter-clockwise seen from the empty side
  Vec3 Normal;                // towards the empty side
  std::size_t Brush = 0;      // index of the brush and of the polygon it came from
  std::size_t Polygon = 0;
  std::int32_t Payload = 0;
};

// The plane through corners (Newell's normal), turned to agree with outward when that is not zero.
CsgPlane CsgPlaneOf(const std::vector<Vec3>& corners, const Vec3& outward);
// Sets the polygon's Plane as CsgPlaneOf its corners does, and its Turn.
void CsgSetPlane(CsgPolygon& polygon, const Vec3& outward);

// Whether the polygons enclose a volume: their area vectors cancel and the enclosed volume is
// positive. A sheet, an open box or an inside-out brush is not closed.
bool CsgBrushClosed(const CsgBrush& brush, const CsgTolerances& tol);

// The carving of a list of brushes. Every brush is classified through a BSP tree of its own
// polygons, so concave brushes carve exactly their volume.
class CsgWorld {
 public:
  CsgWorld(std::vector<CsgBrush> brushes, const CsgTolerances& tol);
  ~CsgWorld();
  CsgWorld(const CsgWorld&) = delete;
  CsgWorld& operator=(const CsgWorld&) = delete;

  // The visible fragments, brush by brush in file order and polygon by polygon (a polygon's
  // fragments one after another), corners welded and split at T-junctions.
  // perBrush (when set) is called before each brush is cut, and may throw to stop the carving.
  std::vector<CsgFragment> Carve(const std::function<void()>& perBrush = {}) const;
  // The state of a point: that of the last brush whose volume contains it, Solid when none does.
  CsgState StateAt(const Vec3& p) const;
  const std::vector<CsgBrush>& Brushes() const { return brushes_; }

 private:
  struct Impl;
  std::vector<CsgBrush> brushes_;
  CsgTolerances tol_;
  std::unique_ptr<Impl> impl_;
};

// Edges of the fragments (corners compared within tol.Weld) that do not have as many faces running
// along them one way as the other. Two solids touching along an edge give four faces there, two
// each way: that edge is sealed.
std::size_t CsgOpenEdges(const std::vector<CsgFragment>& fragments, const CsgTolerances& tol);
struct CsgEdge {
  Vec3 From;
  Vec3 To;
  int Forward = 0;   // faces running along it from From to To
  int Backward = 0;  // and the other way
};
std::vector<CsgEdge> CsgOpenEdgeList(const std::vector<CsgFragment>& fragments, const CsgTolerances& tol);

// The area of a planar loop.
double CsgArea(const std::vector<Vec3>& corners);

}  // namespace marovin
