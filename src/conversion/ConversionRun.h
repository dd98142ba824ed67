#pragma once
// Everything that lives for one conversion. Every pass takes it by reference; it owns its
// inputs (the options, the asset options and a shared, immutable document), so a conversion
// can run on a worker thread while the caller goes on.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actors/AssetLookup.h"
#include "actors/FlyThrough.h"
#include "actors/StaticMeshes.h"
#include "actors/Teleporters.h"
#include "actors/Triggers.h"
#include "actors/Viewpoints.h"
#include "conversion/RunSettings.h"
#include "core/AssetOptions.h"
#include "core/FileSystem.h"
#include "core/ConversionOptions.h"
#include "core/Errors.h"
#include "core/Progress.h"
#include "core/SceneWriter.h"
#include "core/TextRoutines.h"
#include "core/Unreal.h"
#include "environment/Lights.h"
#include "environment/Zones.h"
#include "geometry/Brushes.h"
#include "geometry/ModuleVector.h"
#include "geometry/TextureRegistry.h"

namespace marovin {

struct ConversionRun {
  ConversionRun(ConversionProgress& progress, ConversionOptions options, AssetOptionsSet assets,
                std::shared_ptr<const T3DDocument> document)
      : Progress(progress),
        Options(std::move(options)),
        Assets(std::move(assets)),
        Settings(DeriveRunSettings(Options)),
        DocumentHolder(std::move(document)),
        Document(*DocumentHolder) {}
  ConversionRun(const ConversionRun&) = delete;
  ConversionRun& operator=(const ConversionRun&) = delete;

  ConversionProgress& Progress;
  const ConversionOptions Options;  // as the command was given them
  const AssetOptionsSet Assets;
  RunSettings Settings;             // derived from Options when the run is made
  const std::shared_ptr<const T3DDocument> DocumentHolder;
  const T3DDocument& Document;

  std::string InputPath;
  std::string OutputPath;      // as given; the XML files and reports are named from it
  std::string TextOutputPath;  // the text scene (".wrl" or ".x3dv", maybe with "-")

  SceneWriter Writer;
  std::vector<ActorIndexEntry> ActorIndex;
  bool PackageQualifiedNames = false;
  Bounds3 SceneBounds = BoundsInit();
  Matrix4 MirrorMatrix = MatScale(1, -1, 1);
  BadNumberNotice BadNumbers;

  NameList MissingTextures;
  NameList MissingSounds;
  NameList MissingMeshes;
  bool TexturesMissing = false;
  std::vector<std::string> ConvertedTextures;  // "library file -> placed file" of textures found in another type
  NameList PreloadImageList;

  std::string PendingEnclose;  // the enclosing Transform's opening lines
  FolderListings Listings;     // each folder listed once per conversion
  OutputFiles Outputs{&Listings};  // the scenes and reports, put in place together
  ResolvedFolders AssetFolders;    // destination folders of placed assets, resolved once

  // State of the passes; each type lives with its pass.
  TextureRegistry Textures;
  BrushState Brushes;
  LevelRecord Level;
  LightState Lights;
  TriggerState Triggers;
  ViewpointState Viewpoints;
  TeleporterState Teleporters;
  FlyThroughState FlyThrough;
  StaticMeshState Meshes;

  // The actor being converted: failures and warnings name it. Its line is counted only when a
  // message needs it (counting per actor would cost the whole text each time).
  SourceLocation Where;
  Pos WhereStart = 0;
  void EnterActor(Pos start, const std::string& name) {
    WhereStart = start;
    Where.Actor = name;
  }
  void EnterActor(const ActorHeader& header) { EnterActor(header.Start, header.Name); }
  void LeaveActor() {
    WhereStart = 0;
    Where.Actor.clear();
  }
  SourceLocation Location() const {
    SourceLocation at = Where;
    at.Line = Document.LineOf(WhereStart);
    return at;
  }
  void Warn(std::string_view text) { Progress.Warn(Location(), text); }

  // Set by the driver while it converts a scene: hands the text scene written so far to its
  // file (which may keep it). Without it the text stays in Writer.TextScene.
  std::function<void()> TextHandOver;
  // Between two actors of a pass that only appends to the text scene: text grown past a few
  // megabytes goes to its file, so that a pass's whole text is not held at once.
  void HandOverText() {
    constexpr size_t kHandOverBytes = size_t{4} << 20;
    if (TextHandOver && Writer.TextScene.size() >= kHandOverBytes) TextHandOver();
  }

  // A requested cancel ends the conversion here.
  void CheckCancel() const {
    if (Progress.CancelRequested()) throw ConversionCancelled();
  }
};

}  // namespace marovin
