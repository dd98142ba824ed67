/*
 * Describes the user's options in one table and finds, reads and sets them by way of it. Each row
 * ties a control name and an optional settings key to a member pointer of ConversionOptions, so
 * single options need no code of their own beyond a few side effects. A caller gets the row from
 * FindOption and passes it with the text to SetOptionValue, which applies the rules of the row's
 * kind and runs the change handlers. Numbers stay text here; DeriveRunSettings parses them later.
 */
#include "core/ConversionOptions.h"

#include <cmath>

#include "core/Numbers.h"
#include "core/TextRoutines.h"

namespace marovin {

namespace {

using O = ConversionOptions;
using K = OptionKind;

// The item lists double as the accepted values: SetOptionValue refuses other non-empty text and
// stores the spelling given here.
const std::vector<const char*> kMovement = {"walk", "fly", "examine", "any", "none", "pan", "jump"};
const std::vector<const char*> kImageTypes = {"jpg", "png", "bmp", "pcx", "tif", "gif", "dds"};
const std::vector<const char*> kMovieTypes = {"mpg", "avi", "mng", "gif", "mpeg"};

// Row order matters where one option changes another. CheckOutputFlyThru stands before
// CheckOutputFlyThruViewpoints, so when values are applied in table order the viewpoints' own
// value comes last and replaces the one the handler set. A row's kind must fit its field's type:
// int for a check box, bool for an option button, text for the rest, or std::get in SetOptionValue
// throws. An option button also needs a group name, because the group comparison reads it.
std::vector<OptionEntry> BuildTable() {
  std::vector<OptionEntry> t = {
      // Stored options, in the order the settings file is loaded.
      {"ComboInFileName", "InFile", K::Text, &O::ComboInFileName, "Main", "Input file"},
      {"TextOutFileName", "OutFile", K::Text, &O::TextOutFileName, "Main", "Output file"},
      {"TextScale", "Scale", K::Number, &O::TextScale, "Geometry", "Scale"},
      {"TextSearchPathTxt", "TextSearchPathTxt", K::Text, &O::TextSearchPathTxt, "Texture", "Texture Path"},
      {"TextSearchPathSnd", "TextSearchPathSnd", K::Text, &O::TextSearchPathSnd, "Sound", "Sound Path"},
      {"TextSearchPathMesh", "TextSearchPathMesh", K::Text, &O::TextSearchPathMesh, "Mesh", "Mesh Path"},
      {"ListBMtypeOut", "ListBMtypeOut", K::List, &O::ListBMtypeOut, "Texture", "Texture Type", nullptr, kImageTypes},
      {"ListMaskedBMtypeOut", "ListMaskedBMtypeOut", K::List, &O::ListMaskedBMtypeOut, "Texture", "Masked Texture Type", nullptr, kImageTypes},
      {"ListTerrainBMtypeOut", "ListTerrainBMtypeOut", K::List, &O::ListTerrainBMtypeOut, "Terrain", "Heightmap Texture Type", nullptr, kImageTypes},
      {"ListMovement", "ListMovement", K::List, &O::ListMovement, "General", "Navigation", nullptr, kMovement},
      {"CheckShowTriggers", "CheckShowTriggers", K::Check, &O::CheckShowTriggers, "General", "Show Triggers", nullptr, {}, true},
      {"CheckBuildBrush", "CheckBuildBrush", K::Check, &O::CheckBuildBrush, "Geometry", "Just 'Build Brush'", nullptr, {}, true},
      {"CheckMovers", "CheckMovers", K::Check, &O::CheckMovers, "Geometry", "Do Movers", nullptr, {}, true},
      {"CheckDoGeometry", "CheckDoGeometry", K::Check, &O::CheckDoGeometry, "Geometry", "Convert Geometry", nullptr, {}, true},
      {"CheckIgnore", "CheckIgnore", K::Check, &O::CheckIgnore, "Texture", "Ignore No Tex.", nullptr, {}, true},
      {"CheckTranslucentSolid", "CheckTranslucentSolid", K::Check, &O::CheckTranslucentSolid, "Geometry", "Translucent Solid", nullptr, {}, true},
      {"CheckHeadlight", "CheckHeadlight", K::Check, &O::CheckHeadlight, "General", "Headlight", nullptr, {}, true},
      {"TextTeleHtOff", "TextTeleHtOff", K::Number, &O::TextTeleHtOff, "General", "Tele Ht Off"},
      {"TextTexPanScale", "TextTexPanScale", K::Number, &O::TextTexPanScale, "Texture", "Pan Scale"},
      {"TextMeshScale", "TextMeshScale", K::Number, &O::TextMeshScale, "Mesh", "Scale"},
      {"TextTerrainScale", "TextTerrainScale", K::Number, &O::TextTerrainScale, "Terrain", "Scale"},
      {"TextMoverTriggerMargin", "TextMoverTriggerMargin", K::Number, &O::TextMoverTriggerMargin, "General", "Mover Trigger Margin"},
      {"CheckOutputPlayerStarts", "CheckOutputPlayerStarts", K::Check, &O::CheckOutputPlayerStarts, "Views", "Player Starts"},
      {"CheckOutputFlyThru", "CheckOutputFlyThru", K::Check, &O::CheckOutputFlyThru, "Views", "Fly Thru"},
      {"CheckOutputFlyThruViewpoints", "CheckOutputFlyThruViewpoints", K::Check, &O::CheckOutputFlyThruViewpoints, "Views", "Fly Thru Viewpoints"},
      {"CheckEnclose", "CheckEnclose", K::Check, &O::CheckEnclose, "Geometry", "Enclose scene in Transform"},
      {"OptionContact", "OptionContact", K::OptionButton, &O::OptionContact, "General", "Contact", "Encoding"},
      {"OptionFlux", "OptionFlux", K::OptionButton, &O::OptionFlux, "General", "Flux (X3D classic .x3dv)", "Encoding"},
      {"OptionVRML97", "OptionVRML97", K::OptionButton, &O::OptionVRML97, "General", "VRML97", "Encoding"},
      {"CheckReportMissingMeshes", "CheckReportMissingMeshes", K::Check, &O::CheckReportMissingMeshes, "Mesh", "Report unprocessed actors (as missing meshes)"},
      {"CheckInlineWRL", "CheckInlineWRL", K::Check, &O::CheckInlineWRL, "Mesh", "Inline WRL"},
      {"CheckInlineX3D", "CheckInlineX3D", K::Check, &O::CheckInlineX3D, "Mesh", "Inline X3D"},
      {"OptionIFSs", "OptionIFSs", K::OptionButton, &O::OptionIFSs, "Geometry", "Seperate IFSs", "Polygons"},
      {"OptionMeshes", "OptionMeshes", K::OptionButton, &O::OptionMeshes, "Geometry", "Mesh IFSs", "Polygons"},
      {"CheckDoMeshes", "CheckDoMeshes", K::Check, &O::CheckDoMeshes, "Mesh", "Convert Meshes"},
      {"CheckDoSounds", "CheckDoSounds", K::Check, &O::CheckDoSounds, "Sound", "Convert Sounds"},
      {"CheckDoLights", "CheckDoLights", K::Check, &O::CheckDoLights, "Lights", "Convert Lights"},
      {"OptionTerrainEG", "OptionTerrainEG", K::OptionButton, &O::OptionTerrainEG, "Terrain", "As ElevationGrid", "Heightmap"},
      {"OptionTerrainIFS", "OptionTerrainIFS", K::OptionButton, &O::OptionTerrainIFS, "Terrain", "As IFS", "Heightmap"},
      {"CheckBreakUpBB", "CheckBreakUpBB", K::Check, &O::CheckBreakUpBB, "Geometry", "Break BB up"},
      {"TextLightRadiusScale", "TextLightRadiusScale", K::Number, &O::TextLightRadiusScale, "Lights", "Light Radius Scale"},
      {"CheckLightTransform", "CheckLightTransform", K::Check, &O::CheckLightTransform, "Lights", "Wrap in transform"},
      {"OptionIntensityHack", "OptionIntensityHack", K::OptionButton, &O::OptionIntensityHack, "Lights", "Scale RGB to Intensity", "Intensity"},
      {"OptionIntensityOverride", "OptionIntensityOverride", K::OptionButton, &O::OptionIntensityOverride, "Lights", "Use this Intensity", "Intensity"},
      {"CheckIgnoreBlackLight", "CheckIgnoreBlackLight", K::Check, &O::CheckIgnoreBlackLight, "Lights", "Ignore Black Lights"},
      {"TextAmbientInfluence", "TextAmbientInfluence", K::Number, &O::TextAmbientInfluence, "Texture", "Ambient Influence"},
      {"CheckFog", "CheckFog", K::Check, &O::CheckFog, "Lights", "Do Fog"},
      {"TextJavascriptURL", "TextJavascriptURL", K::Text, &O::TextJavascriptURL, "General", "URL"},
      {"CheckMakePreloadScript", "CheckMakePreloadScript", K::Check, &O::CheckMakePreloadScript, "General", "Make image pre-load javascript"},
      {"CheckXMLtoo", "CheckXMLtoo", K::Check, &O::CheckXMLtoo, "General", "XML too?"},
      {"CheckMakeDefaultViewpoint", "CheckMakeDefaultViewpoint", K::Check, &O::CheckMakeDefaultViewpoint, "Views", "Generate Default Viewpoint"},
      {"OptionDefViewAsScript", "OptionDefViewAsScript", K::OptionButton, &O::OptionDefViewAsScript, "Views", "Force binding via script", "Binding"},
      {"OptionDefViewAsProxSensor", "OptionDefViewAsProxSensor", K::OptionButton, &O::OptionDefViewAsProxSensor, "Views", "Force binding via proximity sensor", "Binding"},
      {"OptionDefViewPSAuto", "OptionDefViewPSAuto", K::OptionButton, &O::OptionDefViewPSAuto, "Views", "Proximity Sensor Size: Auto", "SensorSize"},
      {"OptionDefViewPSSize", "OptionDefViewPSSize", K::OptionButton, &O::OptionDefViewPSSize, "Views", "Proximity Sensor Size: Size", "SensorSize"},
      {"CheckDoTerrain", "CheckDoTerrain", K::Check, &O::CheckDoTerrain, "Terrain", "Convert Terrain"},
      {"TextVProxSizeX", "TextVProxSizeX", K::Number, &O::TextVProxSizeX, "Views", "Sensor size X"},
      {"TextVProxSizeY", "TextVProxSizeY", K::Number, &O::TextVProxSizeY, "Views", "Sensor size Y"},
      {"TextVProxSizeZ", "TextVProxSizeZ", K::Number, &O::TextVProxSizeZ, "Views", "Sensor size Z"},
      {"CheckBeep", "CheckBeep", K::Check, &O::CheckBeep, "General", "Beep when done"},
      {"CheckFlyThruDelay", "CheckFlyThruDelay", K::Check, &O::CheckFlyThruDelay, "Views", "Delay before starting Fly Thru"},
      {"CheckCreaseAngle", "CheckCreaseAngle", K::Check, &O::CheckCreaseAngle, "Geometry", "Use Crease Angle"},
      {"TextCreaseAngle", "TextCreaseAngle", K::Number, &O::TextCreaseAngle, "Geometry", "Crease angle"},
      {"CheckConvertTextures", "CheckConvertTextures", K::Check, &O::CheckConvertTextures, "Texture",
       "Convert textures found in other formats"},
      {"CheckBuildCSG", "CheckBuildCSG", K::Check, &O::CheckBuildCSG, "Geometry",
       "Build the world by CSG (carve subtracted brushes)"},
      // Options without a settings key: they start from their design value at every start.
      {"CheckRescanFile", nullptr, K::Check, &O::CheckRescanFile, "Main", "Reload File"},
      {"CheckCCW", nullptr, K::Check, &O::CheckCCW, "Geometry", "CCW"},
      {"CheckAppendDash", nullptr, K::Check, &O::CheckAppendDash, "Geometry", "Append '-'"},
      {"CheckSkyZone", nullptr, K::Check, &O::CheckSkyZone, "Geometry", "Is SkyZone"},
      {"CheckIsMesh", nullptr, K::Check, &O::CheckIsMesh, "Geometry", "Is Mesh"},
      {"ListAniBMtypeOut", nullptr, K::List, &O::ListAniBMtypeOut, "Texture", "Animated Texture Type", nullptr, kMovieTypes},
      {"CheckMeshAppendCCW", nullptr, K::Check, &O::CheckMeshAppendCCW, "Mesh", "Append '-' to CCW=False files"},
      {"TextSoundRadiusScale", nullptr, K::Number, &O::TextSoundRadiusScale, "Sound", "Radius Scale"},
      {"CheckOutputStaticLights", nullptr, K::Check, &O::CheckOutputStaticLights, "Lights", "Output Static Lights"},
      {"TextLightIntensity", nullptr, K::Number, &O::TextLightIntensity, "Lights", "Light intensity"},
      {"CheckShowFlyThru", nullptr, K::Check, &O::CheckShowFlyThru, "Views", "Show Fly Thru"},
      {"TextFlyThruDelay", nullptr, K::Number, &O::TextFlyThruDelay, "Views", "Fly Thru delay (seconds)"},
      {"TextBezierSubD", nullptr, K::Number, &O::TextBezierSubD, "Views", "Smooth (0 to .5)"},
  };
  return t;
}

// Built on the first call and kept until the program ends, so pointers from FindOption and the
// span from OptionTable stay valid. C++ runs this initialisation once even when threads call it
// together.
const std::vector<OptionEntry>& Table() {
  static const std::vector<OptionEntry> table = BuildTable();
  return table;
}

// Accepts an optional sign and then digits only: "-1", "+1" and "2" pass, while an empty text, a
// lone "-", " 1" and "1.0" fail and leave v as it was. The check is needed because std::stoi alone
// would skip leading blanks and read "2x" as 2.
bool ParseInt(const std::string& s, int& v) {
  if (s.empty()) return false;
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i == s.size()) return false;
  for (size_t j = i; j < s.size(); ++j)
    if (s[j] < '0' || s[j] > '9') return false;
  v = std::stoi(s);
  return true;
}

}  // namespace

std::span<const OptionEntry> OptionTable() { return Table(); }

// Takes the first row whose key or control name fits, whatever the case: "outfile" and
// "textoutfilename" find the same row. The key is tested for null first because options that are
// not stored have none and are found by control name only. An unknown name gives nullptr.
const OptionEntry* FindOption(const std::string& keyOrControl) {
  for (const auto& s : Table())
    if ((s.Key && EqualsNoCase(s.Key, keyOrControl)) || EqualsNoCase(s.Control, keyOrControl)) return &s;
  return nullptr;
}

// The field's type, not the row's kind, picks the form: a check box gives its number, a button
// "-1" or "0", and text goes out unchanged. SetOptionValue takes the button form back, since it
// reads any non-zero number as selected.
std::string OptionStoredValue(const ConversionOptions& o, const OptionEntry& entry) {
  if (auto p = std::get_if<int O::*>(&entry.Field)) return std::to_string(o.*(*p));
  if (auto p = std::get_if<bool O::*>(&entry.Field)) return o.*(*p) ? "-1" : "0";
  return o.*std::get<std::string O::*>(entry.Field);
}

// The viewpoints follow the fly-through: 1 (checked) with it, otherwise 2 (grayed). An earlier
// choice for the viewpoints is overwritten.
void OnCheckOutputFlyThruChanged(ConversionOptions& o) {
  o.CheckOutputFlyThruViewpoints = On(o.CheckOutputFlyThru) ? 1 : 2;
}

// A sky zone and a mesh exclude each other. CheckIsMesh is cleared directly, so its handler does
// not run and only the values set here count. Any state but checked, so also 2, brings back walk
// and 0.019, whatever was set before.
void OnCheckSkyZoneChanged(ConversionOptions& o) {
  if (On(o.CheckSkyZone)) {
    o.CheckIsMesh = 0;
    o.ListMovement = "fly";
    o.TextScale = GeneralNumber(5);
  } else {
    o.ListMovement = "walk";
    o.TextScale = GeneralNumber(0.019);
  }
}

// Mirrors OnCheckSkyZoneChanged with examine and scale 1. Since either change of the box replaces
// movement and scale, values of the user's own must be set after it to survive.
void OnCheckIsMeshChanged(ConversionOptions& o) {
  if (On(o.CheckIsMesh)) {
    o.CheckSkyZone = 0;
    o.ListMovement = "examine";
    o.TextScale = GeneralNumber(1);
  } else {
    o.ListMovement = "walk";
    o.TextScale = GeneralNumber(0.019);
  }
}

// "0" and "-1" become ".01", "0.5" and "2" become ".5", and "0.25" stays as typed.
std::string ClampBezierSubD(const std::string& text) {
  double v = LeadingNumber(text);
  if (v <= 0) return ".01";
  if (v >= 0.5) return ".5";
  return text;
}

// Returns whether the text was accepted. On a refusal the option keeps its old value and the
// reason goes to error, which may be null. Setting a check box can also change other options
// through the handlers.
bool SetOptionValue(ConversionOptions& o, const OptionEntry& entry, const std::string& value, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  switch (entry.Kind) {
    case K::Check: {
      int v;
      // The states are 0 off, 1 checked and 2 grayed; the "-1" of a selected option button is
      // refused here.
      if (!ParseInt(value, v) || v < 0 || v > 2) return fail("a check box takes 0, 1 or 2");
      int& field = o.*std::get<int O::*>(entry.Field);
      // Compared before the store, or the change would be lost. Setting CheckSkyZone to 0 when it
      // is already 0 leaves a scale of "2" alone, while going from 1 to 0 resets it to 0.019. The
      // store in turn precedes the handlers, which read the new value.
      bool changed = field != v;
      field = v;
      // A check box's click handler runs only when its value changes.
      if (changed) {
        std::string c = entry.Control;
        if (c == "CheckOutputFlyThru") OnCheckOutputFlyThruChanged(o);
        if (c == "CheckSkyZone") OnCheckSkyZoneChanged(o);
        if (c == "CheckIsMesh") OnCheckIsMeshChanged(o);
      }
      return true;
    }
    case K::OptionButton: {
      int v;
      if (!ParseInt(value, v)) return fail("an option button takes -1 (selected) or 0");
      // The whole group is cleared first, this button included, and then this one is set: choosing
      // OptionFlux switches OptionVRML97 and OptionContact off. Deselecting touches no other
      // button and can leave the group with none selected.
      if (v != 0) {
        for (const auto& other : Table())
          if (other.Kind == K::OptionButton && other.Group && std::string(other.Group) == entry.Group)
            o.*std::get<bool O::*>(other.Field) = false;
        o.*std::get<bool O::*>(entry.Field) = true;
      } else {
        o.*std::get<bool O::*>(entry.Field) = false;
      }
      return true;
    }
    case K::List: {
      std::string& field = o.*std::get<std::string O::*>(entry.Field);
      // An empty text is accepted as no selection.
      if (value.empty()) {
        field.clear();
        return true;
      }
      for (const char* item : entry.Items) {
        if (EqualsNoCase(item, value)) {
          // The table's spelling is stored, so "FLY" becomes "fly".
          field = item;
          return true;
        }
      }
      std::string items;
      for (const char* item : entry.Items) items += std::string(items.empty() ? "" : ", ") + item;
      return fail("not one of the items: " + items);
    }
    case K::Number:
    case K::Text: {
      std::string& field = o.*std::get<std::string O::*>(entry.Field);
      // A number is stored as typed, like text; only the Bezier value is adjusted at once.
      field = value;
      if (std::string(entry.Control) == "TextBezierSubD") field = ClampBezierSubD(field);
      return true;
    }
  }
  return fail("unknown option");
}

// Starts from the struct's defaults and changes four fields. They are assigned directly, so no
// group is cleared and no handler runs. With OptionMeshes set, DeriveRunSettings picks the
// PerTexture layout, and OptionVRML97 gives the Vrml97 conventions ahead of Flux and Contact.
ConversionOptions CommandLineDefaults() {
  ConversionOptions o;
  o.OptionMeshes = true;
  o.OptionVRML97 = true;
  o.ListTerrainBMtypeOut = "bmp";
  o.TextLightRadiusScale = "25";
  return o;
}

}  // namespace marovin
