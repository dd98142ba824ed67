/*
 * Gathers the level's ambient light and fog from its LevelInfo, ZoneInfo and SkyZoneInfo blocks
 * and writes the WorldInfo and Fog nodes. PassScanAmbience drives it: the parse functions find an
 * actor block and pass it to ReadZoneProps, the results collect in run.Level, and the write
 * functions turn that record into text plus an XML element. Ambient saturation is held in flipped
 * form after parsing, so code that reads or sets it must keep to that form.
 */
#include "environment/Zones.h"

#include "conversion/ConversionRun.h"
#include "core/SceneWriter.h"
#include "core/TextRoutines.h"

namespace marovin {

SceneAmbient GetSceneAmbient(const LevelRecord& level) {
  return {level.Zone.AmbientBrightness, level.Zone.AmbientHue, level.Zone.AmbientSaturation};
}

// Saturation is passed in its flipped form both ways, so a triple from GetSceneAmbient can be put
// back unchanged.
void SetSceneAmbient(LevelRecord& level, const SceneAmbient& ambient) {
  level.Zone.AmbientBrightness = ambient.Brightness;
  level.Zone.AmbientHue = ambient.Hue;
  level.Zone.AmbientSaturation = ambient.Saturation;
}

// Pan speeds and fog start from defaults here, but the ambient fields do not: a value already in
// zone stays when its key is absent.
void ReadZoneProps(const T3DDocument& doc, Pos s, Pos e, ZoneProps& zone) {
  zone.TexUPanSpeed = 1.0;
  zone.TexVPanSpeed = 1.0;
  zone.bDistanceFog = false;
  zone.DistanceFogColor = Colour();
  zone.DistanceFogStart = 0;
  zone.DistanceFogEnd = 0;
  ReadKey(doc, "TexUPanSpeed=", s, e, zone.TexUPanSpeed);
  ReadKey(doc, "TexVPanSpeed=", s, e, zone.TexVPanSpeed);
  ReadKey(doc, "AmbientBrightness=", s, e, zone.AmbientBrightness);
  ReadKey(doc, "AmbientHue=", s, e, zone.AmbientHue);
  ReadKey(doc, "AmbientSaturation=", s, e, zone.AmbientSaturation);
  // Flipped even when absent: the colour conversion flips it back.
  zone.AmbientSaturation = 255 - zone.AmbientSaturation;
  ReadKey(doc, "DistanceFogStart=", s, e, zone.DistanceFogStart);
  ReadKey(doc, "DistanceFogEnd=", s, e, zone.DistanceFogEnd);
  ReadKey(doc, "bDistanceFog=", s, e, zone.bDistanceFog);
  ReadColor(s, doc, e, "DistanceFogColor=", zone.DistanceFogColor);
}

bool ParseLevelInfo(const T3DDocument& doc, Pos& pos, std::string_view search, LevelRecord& level) {
  // Cleared before the search, so a level without a LevelInfo ends with brightness 0 and not an
  // earlier value.
  level.Zone.AmbientBrightness = 0;
  level.Zone.AmbientHue = 0;
  level.Zone.AmbientSaturation = 0;
  ActorBlock block;
  if (!FindNextActorBlock(doc, pos, search, block)) return false;
  const Pos s = block.Start, e = block.End;
  level.Header.Name = ReadValue(doc, "Name=", s, e);
  level.Title = ReadQuoted(doc, "Title=", s, e);
  level.Author = ReadQuoted(doc, "Author=", s, e);
  // The Light keys go in first as fallbacks, and ReadZoneProps overwrites them where an Ambient
  // key exists. It also flips the saturation: LightSaturation=55 without AmbientSaturation= is
  // stored as 255 - 55 = 200.
  ReadKey(doc, "LightBrightness=", s, e, level.Zone.AmbientBrightness);
  ReadKey(doc, "LightHue=", s, e, level.Zone.AmbientHue);
  ReadKey(doc, "LightSaturation=", s, e, level.Zone.AmbientSaturation);
  ReadZoneProps(doc, s, e, level.Zone);
  return true;
}

bool ParseZoneInfo(const T3DDocument& doc, Pos& pos, std::string_view search, ZoneProps& zone) {
  ActorBlock block;
  if (!FindNextActorBlock(doc, pos, search, block)) return false;
  ReadZoneProps(doc, block.Start, block.End, zone);
  // Moves to the end of this block, so that a loop of calls reaches the next zone.
  pos = block.End;
  return true;
}

bool ParseSkyZoneInfo(const T3DDocument& doc, Pos& pos, std::string_view search, SkyZoneRecord& sky) {
  sky = SkyZoneRecord();
  ActorBlock block;
  if (!FindNextActorBlock(doc, pos, search, block)) return false;
  const Pos s = block.Start, e = block.End;
  sky.Header = block.Header;
  sky.Location = ReadVector(s, doc, e, " Location=");
  ReadKey(doc, "bStatic=", s, e, sky.bStatic);
  ReadKey(doc, "Physics=", s, e, sky.Physics);
  ReadKey(doc, "DrawScale=", s, e, sky.DrawScale);
  ReadKey(doc, "bFixedRotationDir=", s, e, sky.bFixedRotationDir);
  sky.RotationRate = ReadRotator(s, doc, e, "RotationRate=");
  // RotateRate= wins over RotationRate= when both are there. Without the test, an absent key would
  // still overwrite the first result.
  if (FindWithin(doc.Text, "RotateRate=", s, e - 1) > 0) sky.RotationRate = ReadRotator(s, doc, e, "RotateRate=");
  sky.DesiredRotation = ReadRotator(s, doc, e, "DesiredRotation=");
  ReadZoneProps(doc, s, e, sky.Zone);
  return true;
}

// Colour parts become fractions of 1, so 255 gives 1 and 51 gives 0.2. The fog end is scaled with
// the map: 5000 at a mapScale of 0.02 gives a range of 100.
std::string WriteFog(SceneWriter& writer, const LevelRecord& level, double mapScale) {
  const Colour& c = level.Zone.DistanceFogColor;
  const std::string colour = FormatFlt(c.R / 255.0) + " " + FormatFlt(c.G / 255.0) + " " + FormatFlt(c.B / 255.0);
  const std::string range = FormatFlt(level.Zone.DistanceFogEnd * mapScale);
  XmlElement fog = XmlCreateElement(writer, "Fog");
  XmlSetAttribute(fog, "color", colour);
  XmlSetAttribute(fog, "visibilityRange", range);
  XmlAppendChild(writer.CurrentParent, fog);
  std::string text = "Fog {";
  text += NewLine;
  text += " color " + colour;
  text += NewLine;
  text += " visibilityRange " + range;
  text += NewLine;
  text += "}";
  text += NewLine;
  return text;
}

namespace {

// Quotes of either kind would end the string early in some browsers.
std::string EscapeWorldText(const std::string& s) { return ReplaceAll(ReplaceAll(s, "'", "`"), "\"", "``"); }

}  // namespace

std::string WriteWorldInfo(SceneWriter& writer, const LevelRecord& level) {
  if (EqualsNoCase(level.Title, "") && EqualsNoCase(level.Author, "")) return "";
  const std::string title = EscapeWorldText(level.Title);
  const std::string author = EscapeWorldText(level.Author);
  std::string text = "WorldInfo { ";
  text += NewLine;
  // The text leaves out an empty info field, while the XML element gets both attributes even when
  // one is empty.
  if (!author.empty()) {
    text += "info [" + QuoteText("Author: " + author) + "]";
    text += NewLine;
  }
  if (!title.empty()) text += "title " + QuoteText(title);
  text += NewLine;
  text += "}";
  text += NewLine;
  text += NewLine;
  XmlElement info = XmlCreateElement(writer, "WorldInfo");
  XmlSetAttribute(info, "info", author.empty() ? std::string() : "Author: " + author);
  XmlSetAttribute(info, "title", title);
  XmlAppendChild(writer.CurrentParent, info);
  return text;
}

void PassScanAmbience(ConversionRun& run) {
  const T3DDocument& doc = run.Document;
  LevelRecord& level = run.Level;
  bool levelFound = false;
  Pos pos = 1;
  if (run.Settings.SkyZoneScene) {
    SkyZoneRecord sky;
    pos = 1;
    if (ParseSkyZoneInfo(doc, pos, "Class=SkyZoneInfo ", sky)) level.Zone = sky.Zone;
    // Brightness 0 counts as no ambient light from the sky zone, so LevelInfo is asked instead.
    if (level.Zone.AmbientBrightness == 0) {
      pos = 1;
      levelFound = ParseLevelInfo(doc, pos, "Class=LevelInfo", level);
    }
  } else {
    pos = 1;
    if (ParseLevelInfo(doc, pos, "Class=LevelInfo", level)) {
      levelFound = true;
      AppendToOutput(run.Writer, WriteWorldInfo(run.Writer, level), true);
    }
  }
  if (!run.Settings.Fog) return;
  // The fog settings of LevelInfo are needed here, and the sky zone branch skips it when the sky
  // zone is bright enough.
  if (!levelFound) {
    pos = 1;
    ParseLevelInfo(doc, pos, "Class=LevelInfo", level);
  }
  // The level's own fog wins. Otherwise the first ZoneInfo with fog turned on lends its fog fields
  // only.
  if (!level.Zone.bDistanceFog) {
    ZoneProps zone;
    pos = 1;
    while (ParseZoneInfo(doc, pos, "Class=ZoneInfo ", zone)) {
      if (zone.bDistanceFog) {
        level.Zone.bDistanceFog = true;
        level.Zone.DistanceFogColor = zone.DistanceFogColor;
        level.Zone.DistanceFogStart = zone.DistanceFogStart;
        level.Zone.DistanceFogEnd = zone.DistanceFogEnd;
        break;
      }
    }
  }
  if (level.Zone.bDistanceFog) AppendToOutput(run.Writer, WriteFog(run.Writer, level, run.Settings.MapScale), true);
}

}  // namespace marovin
