#pragma once
// Every user option of a conversion, named after its main-window control, and the one table that
// maps each option to its settings key, kind and design value.
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace marovin {

struct ConversionOptions {
  // Main window fields.
  std::string ComboInFileName;
  std::string TextOutFileName;
  int CheckRescanFile = 1;
  // General.
  int CheckHeadlight = 0;
  std::string ListMovement = "walk";
  std::string TextMoverTriggerMargin = "48";
  std::string TextTeleHtOff = "32";
  int CheckShowTriggers = 0;
  bool OptionVRML97 = false;
  bool OptionFlux = false;
  bool OptionContact = false;
  int CheckXMLtoo = 0;
  int CheckMakePreloadScript = 1;
  std::string TextJavascriptURL;
  int CheckBeep = 1;
  // Geometry.
  std::string TextScale = "0.019";
  int CheckDoGeometry = 1;
  int CheckMovers = 1;
  int CheckBuildBrush = 0;
  int CheckBuildCSG = 1;  // the world built by CSG of its brushes
  int CheckTranslucentSolid = 0;
  int CheckEnclose = 0;
  int CheckCCW = 1;
  int CheckAppendDash = 0;
  int CheckCreaseAngle = 0;
  std::string TextCreaseAngle = "30";
  bool OptionIFSs = false;
  bool OptionMeshes = false;
  int CheckBreakUpBB = 0;
  int CheckSkyZone = 0;
  int CheckIsMesh = 0;
  // Texture.
  std::string TextSearchPathTxt;
  std::string ListBMtypeOut = "jpg";
  std::string ListMaskedBMtypeOut = "jpg";
  std::string ListAniBMtypeOut;
  int CheckIgnore = 1;
  std::string TextTexPanScale = "4";
  std::string TextAmbientInfluence = ".2";
  // Our own: a texture found only in another image type is converted to the output type.
  int CheckConvertTextures = 1;
  // Mesh.
  int CheckDoMeshes = 1;
  std::string TextSearchPathMesh;
  std::string TextMeshScale = "1";
  int CheckMeshAppendCCW = 0;
  int CheckInlineWRL = 1;
  int CheckInlineX3D = 0;
  int CheckReportMissingMeshes = 0;
  // Sound.
  int CheckDoSounds = 1;
  std::string TextSearchPathSnd;
  std::string TextSoundRadiusScale = "1";
  // Lights.
  int CheckDoLights = 1;
  int CheckOutputStaticLights = 1;
  int CheckIgnoreBlackLight = 1;
  int CheckLightTransform = 1;
  int CheckFog = 1;
  std::string TextLightRadiusScale = "1";
  bool OptionIntensityOverride = false;
  bool OptionIntensityHack = true;
  std::string TextLightIntensity = "1";
  // Terrain.
  int CheckDoTerrain = 1;
  std::string TextTerrainScale = "1";
  std::string ListTerrainBMtypeOut;
  bool OptionTerrainEG = true;
  bool OptionTerrainIFS = false;
  // Views.
  int CheckOutputPlayerStarts = 1;
  int CheckOutputFlyThru = 1;
  int CheckOutputFlyThruViewpoints = 1;
  int CheckShowFlyThru = 1;
  int CheckFlyThruDelay = 1;
  std::string TextFlyThruDelay = "3";
  std::string TextBezierSubD = ".1";
  int CheckMakeDefaultViewpoint = 1;
  bool OptionDefViewAsProxSensor = true;
  bool OptionDefViewAsScript = false;
  bool OptionDefViewPSAuto = true;
  bool OptionDefViewPSSize = false;
  std::string TextVProxSizeX = "1000000";
  std::string TextVProxSizeY = "1000000";
  std::string TextVProxSizeZ = "1000000";
  // Fixed options, not shown to the user.
  bool OptionVRML = true;
  int CheckGroupCamera = 0;
};

// A check box counts as on only at value 1 (2 is grayed).
inline bool On(int check) { return check == 1; }

enum class OptionKind { Check, OptionButton, Number, Text, List };

using OptionField = std::variant<int ConversionOptions::*, bool ConversionOptions::*,
                                 std::string ConversionOptions::*>;

struct OptionEntry {
  const char* Control;          // control name
  const char* Key;              // settings key; nullptr when the option is not stored
  OptionKind Kind;
  OptionField Field;
  const char* Tab = nullptr;    // the window tab that shows it ("Main" for the main window fields)
  const char* Caption = nullptr;  // the control's caption
  const char* Group = nullptr;  // option group of a button
  std::vector<const char*> Items = {};  // items of a list
  bool MissingGivesZero = false;  // check boxes whose missing key loads as unchecked
};

// Every option, stored ones in the order in which the settings file is loaded.
std::span<const OptionEntry> OptionTable();
const OptionEntry* FindOption(const std::string& keyOrControl);

// The value in its stored form: check boxes "0"/"1"/"2", buttons "-1"/"0", texts as they are.
std::string OptionStoredValue(const ConversionOptions& o, const OptionEntry& entry);
// Sets an option from its stored form and applies the rules that follow a change of that
// control (group exclusivity, fly-through viewpoints, sky zone and mesh presets, Bezier clamp).
// Returns false with a reason when the value does not fit the option.
bool SetOptionValue(ConversionOptions& o, const OptionEntry& entry, const std::string& value,
                    std::string* error = nullptr);

// Rules run when a control changes.
void OnCheckOutputFlyThruChanged(ConversionOptions& o);
void OnCheckSkyZoneChanged(ConversionOptions& o);
void OnCheckIsMeshChanged(ConversionOptions& o);
std::string ClampBezierSubD(const std::string& text);

// The values the command line starts from: the first-start values with geometry, movers and
// Ignore No Tex. on, combined polygons, VRML97 conventions, bmp height maps and a light radius
// scale of 25 (an Unreal light radius counts in steps of 25 units).
ConversionOptions CommandLineDefaults();

}  // namespace marovin
