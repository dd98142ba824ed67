#pragma once
// Static meshes: placements of prepared mesh scene files (".wrl" and/or ".x3d") as Inline nodes.
// UnrealEd 3 levels place every StaticMeshActor by its StaticMesh; UnrealEd 2 levels place every
// actor whose Class names a mesh file, so decoration classes can be replaced by prepared models.
#include <string>
#include <string_view>
#include <vector>

#include "core/ConversionOptions.h"
#include "core/RecordTable.h"
#include "core/TextRoutines.h"
#include "core/Unreal.h"
#include "core/XMLutils.h"
#include "geometry/ModuleVector.h"

namespace marovin {

struct ConversionRun;

struct StaticMeshRecord {
  ActorHeader Header;
  std::string StaticMesh;  // Pkg.Rock from StaticMesh'Pkg.Rock'; "" when absent
  Vec3 Location;
  Rotator Rotation;
  double DrawScale = 1;
  Vec3 DrawScale3D{1, 1, 1};
};

// One mesh with a file of the run's lists: its name (a Class on UnrealEd 2 levels, the
// StaticMesh + mirror suffix on UnrealEd 3 levels) and which of its two files exist.
struct AvailableMesh {
  std::string Name;
  bool HasWrl = false;
  bool HasX3d = false;
};

inline const std::string& AvailableMeshName(const AvailableMesh& m) { return m.Name; }

// Per-run state (ConversionRun::Meshes). Fresh for every conversion.
struct StaticMeshState {
  // Filled by the mesh pass; empty when the pass does not run.
  RecordTable<AvailableMesh> AvailableMeshes{AvailableMeshName};
  // Mesh names (with suffix) already written with DEF; later placements write USE.
  NameList InlinedMeshes;
};

// The mesh files of one pass, as names relative to the output folder or the mesh library
// ("Rock.wrl", "Pkg/Rock.wrl"), without duplicates (letter case ignored).
struct MeshFileLists {
  NameList Wrl;
  NameList X3d;
};

// Reads the next actor matching pattern (case-sensitive) from pos; pos moves past its block.
bool ReadStaticMesh(const T3DDocument& doc, Pos& pos, std::string_view pattern, StaticMeshRecord& record);

// The record's StaticMesh, or its Class when it has none.
std::string MeshName(const StaticMeshRecord& record);

// "-" for a mirrored placement (negative DrawScale3D product) when CheckMeshAppendCCW is on:
// such a placement uses a separately prepared file whose name ends in "-".
std::string MeshSuffix(const StaticMeshRecord& record, const ConversionOptions& options);

// The ".wrl" and ".x3d" files of the output folder (that folder only) and of the mesh library
// with its immediate subfolders. With the Folder rule for UnrealEd 3 names, Pkg.Rock.wrl in the
// output folder is listed as Pkg/Rock.wrl, as if it were Rock.wrl in the library's Pkg folder.
MeshFileLists ListMeshFiles(ConversionRun& run);

// First entry whose Name equals name (letter case ignored), or -1. Movers call it with the Class
// of an attached actor to learn whether that actor is a mesh: when it is (index >= 0), they read
// the actor with ReadStaticMesh ("Class=" + Class + " ") and place it with WriteMeshInline.
int FindAvailableMesh(const StaticMeshState& meshes, std::string_view name);

// The placement's text (lines joined by CR LF, no line end after the last) and its XML
// Transform appended to parent. The first placement of a mesh defines its Inline "MSH_" + id and
// places its files next to the scene; later ones reuse it. Nothing at all when neither file is
// linked.
std::string WriteMeshInline(ConversionRun& run, StaticMeshState& meshes, const StaticMeshRecord& record,
                            XmlElement parent, bool hasWrl, bool hasX3d);

// "Processing meshes": fills meshes.AvailableMeshes and writes one Inline placement per mesh
// actor; UnrealEd 3 meshes without a file go to run.MissingMeshes.
void PassStaticMeshes(ConversionRun& run, StaticMeshState& meshes);

// The same over the run's own state, once ConversionRun holds `StaticMeshState Meshes`.
template <typename Run>
void PassStaticMeshes(Run& run) {
  PassStaticMeshes(run, run.Meshes);
}

}  // namespace marovin
