#pragma once
// What a finished conversion put into its scene, for the command line's summary.
#include <cstdint>

namespace marovin {

struct ConversionRun;

struct SceneCounts {
  int Brushes = 0;            // brushes the brush pass converted
  std::int64_t Polygons = 0;  // faces of the written face sets
  int Lights = 0;             // light nodes
  int Sounds = 0;             // Sound nodes
  int Meshes = 0;             // Inline nodes (static meshes, teleporter models)
};

// Counted in the XML scene, which holds the same nodes as the text scene.
SceneCounts CountScene(const ConversionRun& run);

// True when the scene holds nothing but its NavigationInfo (and the enclosing Transform).
bool SceneIsEmpty(const ConversionRun& run);

}  // namespace marovin
