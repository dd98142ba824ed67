#pragma once
// Placement settings of one asset kind (textures, sounds, meshes).
#include <cstdint>
#include <string>

namespace marovin {

struct AssetPlacementOptions {
  int32_t DestDoCopy = 1;        // 1 = search the library and copy found files
  int32_t DestOverwrite = 0;     // non-zero = copy even when the destination exists
  int32_t UEd3Behavior = 1;      // 1 Folder, 2 Name, 3 None
  int32_t DestPathBehavior = 2;  // 1 Target, 2 Folder, 3 Relative, 4 Absolute, 5 Prepend
  std::string DestPrependPath;
};

struct AssetOptionsSet {
  AssetPlacementOptions Texture;
  AssetPlacementOptions Sound;
  AssetPlacementOptions Mesh;
};

}  // namespace marovin
