#pragma once
// Sky-zone composition: a sky-zone input's scene inlines the main map's scene, placed at the
// SkyZoneInfo's location.
#include <string>

#include "environment/Zones.h"

namespace marovin {

struct ConversionRun;

// What the sky-zone options dialog edits. The conversion reads none of it: the sky-zone scene
// always inlines the map.
struct SkyZoneOptions {
  bool OptionMapAndSkyInlined = false;  // no arrangement is selected at first
  bool OptionMapInlinesSky = false;
  bool OptionSkyInlinesMap = false;
  std::string TextMapAndSkyContainer = "Map&Sky";
  int CheckMoveSkyZoneToOrigin = 0;
};

// The Transform "WT_" + Tag + "World" inlining Tag + ".wrl" at the sky zone's Location; returns
// its text (every line ends with CR LF) and appends its XML Transform (inlining Tag + ".x3d") to
// the writer's CurrentParent.
std::string WriteWorldInline(ConversionRun& run, const SkyZoneRecord& record);

// "Writing SkyZone": the world inline of the first SkyZoneInfo, if there is one.
void PassSkyZone(ConversionRun& run);

}  // namespace marovin
