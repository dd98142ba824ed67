#pragma once
// Everything that lives for one conversion. Every pass takes it by reference.
#include <stdexcept>
#include <string>
#include <vector>

#include "actors/AssetOptions.h"
#include "core/ConversionHost.h"
#include "core/ConversionOptions.h"
#include "core/SceneWriter.h"
#include "core/TextRoutines.h"
#include "core/Unreal.h"
#include "actors/FlyThrough.h"
#include "actors/StaticMeshes.h"
#include "actors/Teleporters.h"
#include "actors/Triggers.h"
#include "actors/Viewpoints.h"
#include "environment/Lights.h"
#include "environment/Zones.h"
#include "geometry/Brushes.h"
#include "geometry/ModuleVector.h"
#include "geometry/TextureRegistry.h"

namespace marovin {

// A failure that ends one conversion: names the file concerned and the reason.
class ConversionError : public std::runtime_error {
 public:
  ConversionError(std::string file, const std::string& reason)
      : std::runtime_error(reason), File(std::move(file)) {}
  std::string File;
};

// The conversion was abandoned because the window is closing.
class ConversionAbandoned : public std::exception {
 public:
  const char* what() const noexcept override { return "conversion abandoned"; }
};

struct ConversionRun {
  ConversionRun(ConversionHost& host, const ConversionOptions& options, const AssetOptionsSet& assets,
                T3DDocument& document)
      : Host(host), Options(options), Assets(assets), Document(document) {}

  ConversionHost& Host;
  const ConversionOptions Options;  // snapshot taken when the convert command started
  const AssetOptionsSet Assets;
  T3DDocument& Document;

  std::string InputPath;
  std::string OutputPath;      // as given; the XML files and reports are named from it
  std::string TextOutputPath;  // the text scene (".wrl" or ".x3dv", maybe with "-")

  SceneWriter Writer;
  std::vector<ActorIndexEntry> ActorIndex;
  bool PackageQualifiedNames = false;
  Bounds3 SceneBounds = BoundsInit();
  Matrix4 MirrorMatrix = MatIdentity();
  BadNumberNotice BadNumbers;

  NameList MissingTextures;
  NameList MissingSounds;
  NameList MissingMeshes;
  bool TexturesMissing = false;
  NameList PreloadImageList;

  // Option values of the run.
  double LightRadiusScale = 1;
  double TexPanScale = 4;
  double MeshScale = 1;
  double MapScale = 0.019;
  double MoverTriggerMargin = 48;
  std::string NavigationType = "WALK";

  std::string PendingEnclose;  // the enclosing Transform's opening lines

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

  // Lets the window process its events; a closing window ends the conversion.
  void ProcessEvents() {
    Host.ProcessEvents();
    if (Host.QuitRequested()) throw ConversionAbandoned();
  }
};

}  // namespace marovin
