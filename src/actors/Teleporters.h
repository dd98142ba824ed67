#pragma once
// Pass 15: teleporters become exit viewpoints, proximity sensors and binding scripts; visible
// teleporters also get a spinning model from the mesh library.
#include <string>
#include <string_view>

#include "core/RecordTable.h"
#include "core/Unreal.h"
#include "geometry/ModuleVector.h"

namespace marovin {

struct ConversionRun;

struct TeleporterRecord {
  ActorHeader Header;
  std::string URL;
  std::string DestName;  // exit viewpoint name of the destination, set by the pass
  bool bChangesVelocity = false;
  bool bReversesX = false;
  bool bReversesY = false;
  bool bReversesZ = false;
  Vec3 Location;
  Rotator Rotation;
  int16_t FavoriteNumber = 0;
  double CollisionRadius = 40;
  double CollisionHeight = 18;
  bool IsVisible = false;
};

inline const std::string& TeleporterTableName(const TeleporterRecord& r) { return r.Header.Name; }

// Per-run state of the teleporter pass.
struct TeleporterState {
  RecordTable<TeleporterRecord> Table{TeleporterTableName};
  int VisibleTeleporterCount = 0;  // spinning models written so far; numbers them
  std::string TeleporterScripts;   // the teleporters' Script nodes, written after the last one
};

bool ReadTeleporter(const T3DDocument& doc, Pos& pos, std::string_view pattern, TeleporterRecord& record);
// First teleporter whose Tag equals text, letter case ignored (an empty text too); -1 when none.
int FindTeleporterByTag(const TeleporterState& state, std::string_view text);
std::string TeleExitName(const TeleporterRecord& record);
// The teleporter's scene text; its elements go to CurrentParent, its script to TeleporterScripts.
std::string WriteTeleporter(ConversionRun& run, const TeleporterRecord& record);
void PassTeleporters(ConversionRun& run);

}  // namespace marovin
