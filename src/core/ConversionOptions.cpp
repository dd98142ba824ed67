#include "core/ConversionOptions.h"

#include <cmath>

#include "core/Numbers.h"
#include "core/TextRoutines.h"

namespace marovin {

namespace {

using O = ConversionOptions;
using K = OptionKind;

const std::vector<const char*> kMovement = {"walk", "fly", "examine", "any", "none", "pan", "jump"};
const std::vector<const char*> kImageTypes = {"jpg", "png", "bmp", "pcx", "tif", "gif", "dds"};
const std::vector<const char*> kMovieTypes = {"mpg", "avi", "mng", "gif", "mpeg"};

std::vector<OptionEntry> BuildTable() {
  std::vector<OptionEntry> t = {
      // Stored options, in the order the settings file is loaded.
      {"ComboInFileName", "InFile", K::Text, &O::ComboInFileName},
      {"TextOutFileName", "OutFile", K::Text, &O::TextOutFileName},
      {"TextScale", "Scale", K::Number, &O::TextScale},
      {"TextSearchPathTxt", "TextSearchPathTxt", K::Text, &O::TextSearchPathTxt},
      {"TextSearchPathSnd", "TextSearchPathSnd", K::Text, &O::TextSearchPathSnd},
      {"TextSearchPathMesh", "TextSearchPathMesh", K::Text, &O::TextSearchPathMesh},
      {"ListBMtypeOut", "ListBMtypeOut", K::List, &O::ListBMtypeOut, nullptr, kImageTypes},
      {"ListMaskedBMtypeOut", "ListMaskedBMtypeOut", K::List, &O::ListMaskedBMtypeOut, nullptr, kImageTypes},
      {"ListTerrainBMtypeOut", "ListTerrainBMtypeOut", K::List, &O::ListTerrainBMtypeOut, nullptr, kImageTypes},
      {"ListMovement", "ListMovement", K::List, &O::ListMovement, nullptr, kMovement},
      {"CheckShowTriggers", "CheckShowTriggers", K::Check, &O::CheckShowTriggers, nullptr, {}, true},
      {"CheckBuildBrush", "CheckBuildBrush", K::Check, &O::CheckBuildBrush, nullptr, {}, true},
      {"CheckMovers", "CheckMovers", K::Check, &O::CheckMovers, nullptr, {}, true},
      {"CheckDoGeometry", "CheckDoGeometry", K::Check, &O::CheckDoGeometry, nullptr, {}, true},
      {"CheckIgnore", "CheckIgnore", K::Check, &O::CheckIgnore, nullptr, {}, true},
      {"CheckTranslucentSolid", "CheckTranslucentSolid", K::Check, &O::CheckTranslucentSolid, nullptr, {}, true},
      {"CheckHeadlight", "CheckHeadlight", K::Check, &O::CheckHeadlight, nullptr, {}, true},
      {"TextTeleHtOff", "TextTeleHtOff", K::Number, &O::TextTeleHtOff},
      {"TextTexPanScale", "TextTexPanScale", K::Number, &O::TextTexPanScale},
      {"TextMeshScale", "TextMeshScale", K::Number, &O::TextMeshScale},
      {"TextTerrainScale", "TextTerrainScale", K::Number, &O::TextTerrainScale},
      {"TextMoverTriggerMargin", "TextMoverTriggerMargin", K::Number, &O::TextMoverTriggerMargin},
      {"CheckOutputPlayerStarts", "CheckOutputPlayerStarts", K::Check, &O::CheckOutputPlayerStarts},
      {"CheckOutputFlyThru", "CheckOutputFlyThru", K::Check, &O::CheckOutputFlyThru},
      {"CheckOutputFlyThruViewpoints", "CheckOutputFlyThruViewpoints", K::Check, &O::CheckOutputFlyThruViewpoints},
      {"CheckEnclose", "CheckEnclose", K::Check, &O::CheckEnclose},
      {"OptionContact", "OptionContact", K::OptionButton, &O::OptionContact, "Encoding"},
      {"OptionFlux", "OptionFlux", K::OptionButton, &O::OptionFlux, "Encoding"},
      {"OptionVRML97", "OptionVRML97", K::OptionButton, &O::OptionVRML97, "Encoding"},
      {"CheckReportMissingMeshes", "CheckReportMissingMeshes", K::Check, &O::CheckReportMissingMeshes},
      {"CheckInlineWRL", "CheckInlineWRL", K::Check, &O::CheckInlineWRL},
      {"CheckInlineX3D", "CheckInlineX3D", K::Check, &O::CheckInlineX3D},
      {"OptionIFSs", "OptionIFSs", K::OptionButton, &O::OptionIFSs, "Polygons"},
      {"OptionMeshes", "OptionMeshes", K::OptionButton, &O::OptionMeshes, "Polygons"},
      {"CheckDoMeshes", "CheckDoMeshes", K::Check, &O::CheckDoMeshes},
      {"CheckDoSounds", "CheckDoSounds", K::Check, &O::CheckDoSounds},
      {"CheckDoLights", "CheckDoLights", K::Check, &O::CheckDoLights},
      {"OptionTerrainEG", "OptionTerrainEG", K::OptionButton, &O::OptionTerrainEG, "Heightmap"},
      {"OptionTerrainIFS", "OptionTerrainIFS", K::OptionButton, &O::OptionTerrainIFS, "Heightmap"},
      {"CheckBreakUpBB", "CheckBreakUpBB", K::Check, &O::CheckBreakUpBB},
      {"TextLightRadiusScale", "TextLightRadiusScale", K::Number, &O::TextLightRadiusScale},
      {"CheckLightTransform", "CheckLightTransform", K::Check, &O::CheckLightTransform},
      {"OptionIntensityHack", "OptionIntensityHack", K::OptionButton, &O::OptionIntensityHack, "Intensity"},
      {"OptionIntensityOverride", "OptionIntensityOverride", K::OptionButton, &O::OptionIntensityOverride, "Intensity"},
      {"CheckIgnoreBlackLight", "CheckIgnoreBlackLight", K::Check, &O::CheckIgnoreBlackLight},
      {"TextAmbientInfluence", "TextAmbientInfluence", K::Number, &O::TextAmbientInfluence},
      {"CheckFog", "CheckFog", K::Check, &O::CheckFog},
      {"TextJavascriptURL", "TextJavascriptURL", K::Text, &O::TextJavascriptURL},
      {"CheckMakePreloadScript", "CheckMakePreloadScript", K::Check, &O::CheckMakePreloadScript},
      {"CheckXMLtoo", "CheckXMLtoo", K::Check, &O::CheckXMLtoo},
      {"CheckMakeDefaultViewpoint", "CheckMakeDefaultViewpoint", K::Check, &O::CheckMakeDefaultViewpoint},
      {"OptionDefViewAsScript", "OptionDefViewAsScript", K::OptionButton, &O::OptionDefViewAsScript, "Binding"},
      {"OptionDefViewAsProxSensor", "OptionDefViewAsProxSensor", K::OptionButton, &O::OptionDefViewAsProxSensor, "Binding"},
      {"OptionDefViewPSAuto", "OptionDefViewPSAuto", K::OptionButton, &O::OptionDefViewPSAuto, "SensorSize"},
      {"OptionDefViewPSSize", "OptionDefViewPSSize", K::OptionButton, &O::OptionDefViewPSSize, "SensorSize"},
      {"CheckDoTerrain", "CheckDoTerrain", K::Check, &O::CheckDoTerrain},
      {"TextVProxSizeX", "TextVProxSizeX", K::Number, &O::TextVProxSizeX},
      {"TextVProxSizeY", "TextVProxSizeY", K::Number, &O::TextVProxSizeY},
      {"TextVProxSizeZ", "TextVProxSizeZ", K::Number, &O::TextVProxSizeZ},
      {"CheckBeep", "CheckBeep", K::Check, &O::CheckBeep},
      {"CheckFlyThruDelay", "CheckFlyThruDelay", K::Check, &O::CheckFlyThruDelay},
      {"CheckCreaseAngle", "CheckCreaseAngle", K::Check, &O::CheckCreaseAngle},
      {"TextCreaseAngle", "TextCreaseAngle", K::Number, &O::TextCreaseAngle},
      {"CheckBuildCSG", "CheckBuildCSG", K::Check, &O::CheckBuildCSG, nullptr, {}, false,
       "Build the world by CSG (carve subtracted brushes)"},
      // Options without a settings key: they start from their design value at every start.
      {"CheckRescanFile", nullptr, K::Check, &O::CheckRescanFile},
      {"CheckCCW", nullptr, K::Check, &O::CheckCCW},
      {"CheckAppendDash", nullptr, K::Check, &O::CheckAppendDash},
      {"CheckSkyZone", nullptr, K::Check, &O::CheckSkyZone},
      {"CheckIsMesh", nullptr, K::Check, &O::CheckIsMesh},
      {"ListAniBMtypeOut", nullptr, K::List, &O::ListAniBMtypeOut, nullptr, kMovieTypes},
      {"CheckMeshAppendCCW", nullptr, K::Check, &O::CheckMeshAppendCCW},
      {"TextSoundRadiusScale", nullptr, K::Number, &O::TextSoundRadiusScale},
      {"CheckOutputStaticLights", nullptr, K::Check, &O::CheckOutputStaticLights},
      {"TextLightIntensity", nullptr, K::Number, &O::TextLightIntensity},
      {"CheckShowFlyThru", nullptr, K::Check, &O::CheckShowFlyThru},
      {"TextFlyThruDelay", nullptr, K::Number, &O::TextFlyThruDelay},
      {"TextBezierSubD", nullptr, K::Number, &O::TextBezierSubD},
  };
  return t;
}

const std::vector<OptionEntry>& Table() {
  static const std::vector<OptionEntry> table = BuildTable();
  return table;
}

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

const OptionEntry* FindOption(const std::string& keyOrControl) {
  for (const auto& s : Table())
    if ((s.Key && EqualsNoCase(s.Key, keyOrControl)) || EqualsNoCase(s.Control, keyOrControl)) return &s;
  return nullptr;
}

std::string OptionStoredValue(const ConversionOptions& o, const OptionEntry& entry) {
  if (auto p = std::get_if<int O::*>(&entry.Field)) return std::to_string(o.*(*p));
  if (auto p = std::get_if<bool O::*>(&entry.Field)) return o.*(*p) ? "-1" : "0";
  return o.*std::get<std::string O::*>(entry.Field);
}

void OnCheckOutputFlyThruChanged(ConversionOptions& o) {
  o.CheckOutputFlyThruViewpoints = On(o.CheckOutputFlyThru) ? 1 : 2;
}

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

std::string ClampBezierSubD(const std::string& text) {
  double v = LeadingNumber(text);
  if (v <= 0) return ".01";
  if (v >= 0.5) return ".5";
  return text;
}

bool SetOptionValue(ConversionOptions& o, const OptionEntry& entry, const std::string& value, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  switch (entry.Kind) {
    case K::Check: {
      int v;
      if (!ParseInt(value, v) || v < 0 || v > 2) return fail("a check box takes 0, 1 or 2");
      int& field = o.*std::get<int O::*>(entry.Field);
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
      if (value.empty()) {
        field.clear();
        return true;
      }
      for (const char* item : entry.Items) {
        if (EqualsNoCase(item, value)) {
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
      field = value;
      if (std::string(entry.Control) == "TextBezierSubD") field = ClampBezierSubD(field);
      return true;
    }
  }
  return fail("unknown option");
}

ConversionOptions CommandLineDefaults() {
  ConversionOptions o;
  o.OptionMeshes = true;
  o.OptionVRML97 = true;
  o.ListTerrainBMtypeOut = "bmp";
  return o;
}

}  // namespace marovin
