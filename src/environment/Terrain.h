#pragma once
// Terrain: each TerrainInfo actor of an UnrealEd 3 level becomes one grid of the scene, an
// ElevationGrid or an IndexedFaceSet, with its first texture layer tiled over it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Unreal.h"
#include "geometry/ModuleVector.h"

namespace marovin {

struct ConversionRun;

struct TerrainPlane {
  double X = 0;
  double Y = 0;
  double Z = 0;
  double W = 0;
};

struct TerrainPlanes {
  TerrainPlane XPlane;
  TerrainPlane YPlane;
  TerrainPlane ZPlane;
  TerrainPlane WPlane;
};

struct TerrainLayer {
  std::string Texture;
  std::string AlphaMap;
  double UScale = 1.0;
  double VScale = 1.0;
  TerrainPlanes TerrainMatrix;
};

inline constexpr int kTerrainLayerCount = 32;

// One record serves every terrain of a pass: the fields read with ReadKey keep the previous
// terrain's value when their key is absent, and only layer 0 is reset for each terrain.
struct TerrainRecord {
  ActorHeader Header;
  std::string TerrainMap;
  Vec3 TerrainScale{1, 1, 1};
  std::array<TerrainLayer, kTerrainLayerCount> Layers;
  double DecoLayerOffset = 0;
  Vec3 Location;
  double DrawScale = 1.0;
  std::int16_t SoundVolume = 0;
  double CollisionRadius = 0;
  double CollisionHeight = 0;
};

// Reads the next actor matching classKey at or after pos into record; pos moves past its
// "End Actor". False when there is none.
bool ParseTerrainInfo(const T3DDocument& doc, Pos& pos, std::string_view classKey, TerrainRecord& record);

// Fills layer from one layer line of a TerrainInfo block.
void ReadTerrainLayer(const std::string& line, TerrainLayer& layer);

// The terrain's text for the text scene; its XML is added under the current parent. A terrain
// whose height map is not registered or has no positive size gives "". Any other failure shows
// a message naming the step under way and gives "", leaving nothing of the terrain in the XML.
std::string WriteTerrain(ConversionRun& run, TerrainRecord& record);

// Every "Class=TerrainInfo" actor of the level, each appended to the text scene.
void PassTerrain(ConversionRun& run);

}  // namespace marovin
