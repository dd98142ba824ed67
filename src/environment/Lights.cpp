#include "environment/Lights.h"

#include <cstring>

#include "actors/Triggers.h"
#include "conversion/ConversionRun.h"
#include "core/SceneWriter.h"
#include "core/TextRoutines.h"
#include "environment/ColorMath.h"
#include "geometry/TextureRegistry.h"

namespace marovin {

namespace {

// Keys of the prototypes of a sprite's Billboard, its Transform and a flicker script.
constexpr char kSpriteShape[] = "sprite billboard";
constexpr char kPlacedSpriteShape[] = "placed sprite";
constexpr char kFlickerScriptShape[] = "flicker script";

// Keys of the prototypes of a light's Transform: one per kind (others, point, spot, sun), ambient or not.
constexpr char kLightShapes[8] = {};

// The display keys, read from keys found for a whole block that include them (the two glows may
// be found with other keys).
void ReadDisplayProps(const BlockKeys& keys, const BlockKeys& glows, DisplayProps& display) {
  display.Texture.clear();
  display.Style.clear();
  display.DrawScale = 1.0;
  keys.Read("Texture=", display.Texture);
  keys.Read("Style=", display.Style);
  keys.Read("DrawScale=", display.DrawScale);
  glows.Read("AmbientGlow=", display.AmbientGlow);
  glows.Read("ScaleGlow=", display.ScaleGlow);
}

// Reads one light block into light, resetting the fields that have a default; the block's header
// is taken as read by the search. With ignoreBlack a black light is read no further than its
// brightness: the writer skips it, and each field a light uses is reset or read for every light.
void ReadLightBlock(const T3DDocument& doc, ActorBlock& block, LightRecord& light, bool ignoreBlack) {
  const Pos s = block.Start, e = block.End;
  light.Kind = kPointLight;
  light.LightType = "0";
  light.LightEffect = "0";
  light.bDynamicLight = false;
  light.IsAmbient = false;
  light.LightBrightness = 64;
  light.LightHue = 0;
  light.LightSaturation = 255;
  light.LightRadius = 64;
  light.LightPeriod = 0;
  light.LightPhase = 0;
  light.LightCone = 128;
  light.Header = std::move(block.Header);
  // Found among the index's signs: a search of the block would cost more. Keys that end alike
  // share one search, so the brightness comes with the keys ending as it or as each other; the
  // other light and display keys follow unless the light is black and skipped, with the
  // AmbientSound that tells whether the other sound keys, mostly absent, are read. Each list fits
  // within its BlockKeys (no allocation).
  const BlockKeys first(doc, s, e, {"LightBrightness=", "VolumeBrightness=", "AmbientGlow=", "ScaleGlow="});
  first.Read("LightBrightness=", light.LightBrightness);
  if (ignoreBlack && light.LightBrightness == 0) return;
  const BlockKeys keys(doc, s, e,
                       {" Location=", " Rotation=", "bDynamicLight=", "LightType=", "LightEffect=", "LightHue=",
                        "LightSaturation=", "LightRadius=", "LightPeriod=", "LightPhase=", "LightCone=",
                        "VolumeRadius=", "VolumeFog=", "bActorShadows=", "bCorona=", "bLensFlare=", "Texture=",
                        "Style=", "DrawScale=", "AmbientSound="});
  light.Location = keys.Vector(" Location=");
  light.Rotation = keys.Rotation(" Rotation=");
  if (light.Header.Class == "Spotlight")
    light.Kind = kSpotLight;
  else if (light.Header.Class == "Sunlight")
    light.Kind = kSunLight;
  keys.Read("bDynamicLight=", light.bDynamicLight);
  keys.Read("LightType=", light.LightType);
  keys.Read("LightEffect=", light.LightEffect);
  keys.Read("LightHue=", light.LightHue);
  keys.Read("LightSaturation=", light.LightSaturation);
  keys.Read("LightRadius=", light.LightRadius);
  keys.Read("LightPeriod=", light.LightPeriod);
  keys.Read("LightPhase=", light.LightPhase);
  keys.Read("LightCone=", light.LightCone);
  first.Read("VolumeBrightness=", light.VolumeBrightness);
  keys.Read("VolumeRadius=", light.VolumeRadius);
  keys.Read("VolumeFog=", light.VolumeFog);
  keys.Read("bActorShadows=", light.bActorShadows);
  keys.Read("bCorona=", light.bCorona);
  keys.Read("bLensFlare=", light.bLensFlare);
  ReadDisplayProps(keys, first, light.Display);
  ParseSoundPropsOfAmbientAt(doc, s, e, keys.At("AmbientSound="), light.Sound);
}

// Adds the parts of one line and its line end, with no joined temporary: the length is set once
// and the parts copied in (none of them may lie in text).
void AppendParts(std::string& text, std::string_view a, std::string_view b = {}, std::string_view c = {},
                 std::string_view d = {}) {
  const size_t at = text.size();
  text.resize(at + a.size() + b.size() + c.size() + d.size() + NewLine.size());
  char* out = text.data() + at;
  for (std::string_view part : {a, b, c, d, NewLine}) {
    if (part.empty()) continue;
    std::memcpy(out, part.data(), part.size());
    out += part.size();
  }
}

bool IsFlicker(const LightRecord& light) { return EqualsNoCase(light.LightType, "LT_FLICKER"); }

// The flicker script's fixed names and source lines, made once rather than for every light.
const std::string kFlickerTimer = "FlickerTimer", kBoolChanged = "bool_changed", kSetOn = "set_on",
                  kFractionChanged = "fraction_changed", kSetTime = "set_time";
constexpr std::string_view kFlickerBody[] = {"  function set_time(value,time) {",
                                             "     bool_changed = (Math.random() > .5);", "  }"};

// The Script that switches a flickering light at random, its timer and routes.
void WriteFlickerScript(ConversionRun& run, const LightRecord& light, std::string& text, std::string& scriptText) {
  SceneWriter& w = run.Writer;
  const std::string& name = light.Header.Name;
  const std::string scriptName = name + "SCRIPT";
  const std::string& scriptId = w.Id(scriptName);
  AppendParts(scriptText, "DEF ", scriptId, " Script {");
  AppendParts(scriptText, ScriptFieldKeyword(w, "eventIn"), "  SFFloat  set_time");
  AppendParts(scriptText, ScriptFieldKeyword(w, "eventOut"), " SFBool  bool_changed");
  AppendLine(scriptText, "url \"javascript:");
  for (std::string_view b : kFlickerBody) AppendLine(scriptText, b);
  AppendLine(scriptText, "\"");
  AppendLine(scriptText, "}");

  // Every flicker script is the same but for its name.
  XmlElement script = XmlAppendPrototype(w, kFlickerScriptShape, w.CurrentParent, [&](SceneWriter& sw) {
    std::string url = "javascript:";
    url += NewLine;
    for (std::string_view b : kFlickerBody) AppendLine(url, b);
    XmlElement made = XmlCreateElement(sw, "Script");
    XmlSetAttribute(sw, made, "DEF", "");
    XmlSetAttribute(sw, made, "url", url);
    XmlScriptField(sw, made, "set_time", "SFFloat", "inputOnly", std::string(kNoValue));
    XmlScriptField(sw, made, "bool_changed", "SFBool", "outputOnly", std::string(kNoValue));
    return made;
  });
  XmlSetValuesInOrder(script, {scriptId});

  WriteTimeSensor(w, kFlickerTimer, 1, true, true, text, w.CurrentParent);
  AddRoute(w, scriptName, kBoolChanged, name, kSetOn);
  AddRoute(w, kFlickerTimer, kFractionChanged, scriptName, kSetTime);
}

const char* LightNodeType(int16_t kind) {
  if (kind == kSpotLight) return "SpotLight";
  if (kind == kSunLight) return "DirectionalLight";
  return "PointLight";
}

}  // namespace

void ParseDisplayProps(const T3DDocument& doc, Pos s, Pos e, DisplayProps& display) {
  const BlockKeys keys(doc, s, e, {"Texture=", "Style=", "DrawScale=", "AmbientGlow=", "ScaleGlow="});
  ReadDisplayProps(keys, keys, display);
}

bool ParseLight(const T3DDocument& doc, Pos& pos, std::string_view search, LightRecord& light, bool ignoreBlack) {
  ActorBlock block;
  if (!FindNextActorBlock(doc, pos, search, block)) return false;
  ReadLightBlock(doc, block, light, ignoreBlack);
  return true;
}

bool ParseTriggerLight(const T3DDocument& doc, Pos& pos, std::string_view search, LightRecord& light) {
  ActorBlock block;
  if (!FindNextActorBlock(doc, pos, search, block)) return false;
  const Pos s = block.Start, e = block.End;
  light.HasOnState = true;
  light.bDelayFullOn = false;
  light.bInitiallyOn = false;
  light.ChangeTime = 0;
  light.RemainOnTime = 0;
  ReadKey(doc, "bDelayFullOn=", s, e, light.bDelayFullOn);
  ReadKey(doc, "bInitiallyOn=", s, e, light.bInitiallyOn);
  ReadKey(doc, "ChangeTime=", s, e, light.ChangeTime);
  ReadKey(doc, "RemainOnTime=", s, e, light.RemainOnTime);
  ReadLightBlock(doc, block, light, false);
  light.bDynamicLight = true;  // switched lights are never baked
  return true;
}

bool ParseSprite(const T3DDocument& doc, Pos& pos, std::string_view search, SpriteRecord& sprite) {
  ActorBlock block;
  if (!FindNextActorBlock(doc, pos, search, block)) return false;
  sprite.Header = block.Header;
  sprite.Location = ReadVector(block.Start, doc, block.End, " Location=");
  ParseDisplayProps(doc, block.Start, block.End, sprite.Display);
  return true;
}

std::string LightDefName(const LightRecord& light) {
  const std::string& tag = light.Header.Tag;
  // An empty tag or one of these two does not tell one light from another, so the actor name is
  // used: Light12 with tag Light gives L_Light12, while tag Lamp gives L_Lamp.
  if (tag.empty() || EqualsNoCase(tag, "Light") || EqualsNoCase(tag, "Spotlight")) return "L_" + light.Header.Name;
  return "L_" + tag;
}

namespace {

// WriteLight's text appended to text (nothing for a skipped light): a pass keeps one text for
// all its lights.
void AppendLight(ConversionRun& run, LightRecord& light, std::string& scriptText, std::string& text) {
  run.EnterActor(light.Header);
  SceneWriter& w = run.Writer;
  if (run.Settings.IgnoreBlackLights && light.LightBrightness == 0) return;
  light.Location.y = -light.Location.y;
  if (IsFlicker(light)) light.bDynamicLight = true;
  if (!run.Settings.StaticLights && !light.bDynamicLight) return;

  const bool useTransform = run.Settings.LightTransforms || HasValue(light.Display.Texture);
  const std::string& name = light.Header.Name;
  const std::string defName = LightDefName(light);
  const std::string where = PointToScene(light.Location, run.Settings.MapScale, run.Settings.SceneAxes);
  const int16_t kind = light.Kind;
  const bool pointOrSpot = kind == kPointLight || kind == kSpotLight;
  const char* nodeType = LightNodeType(kind);

  // Identifiers are asked for in the order they are first written.
  // Identifiers stay where they are: no copies of them are needed.
  const std::string* defIdAt = useTransform ? &w.Id(defName) : nullptr;
  const std::string& nameId = w.Id(name);
  if (!useTransform) defIdAt = &w.Id(defName);
  const std::string& defId = *defIdAt;

  // Room for the node's lines at once (a sound or a sprite adds its own).
  text.reserve(text.size() + 320 + defId.size() + nameId.size() + where.size());
  if (useTransform) {
    AppendParts(text, "DEF ", defId, " Transform {");
    AppendParts(text, " translation ", where);
    AppendLine(text, " children [");
  }
  AppendParts(text, "    DEF ", nameId, " ", nodeType);
  AppendLine(text, "    {");
  if (!useTransform && pointOrSpot) AppendParts(text, " location ", where);

  // Each value is formatted once, straight into the text; its XML attribute is set from its place
  // there (the places are read once the node's lines are all in).
  struct Place {
    size_t At = 0, Size = 0;
  };
  const auto valueLine = [&text](std::string_view field, auto&& append) {
    text += field;
    const size_t at = text.size();
    append();
    const Place place{at, text.size() - at};
    text += NewLine;
    return place;
  };
  const bool fromBrightness = run.Settings.LightIntensityFromBrightness;
  const Place intensity = valueLine(light.IsAmbient ? "  ambientIntensity " : "  intensity ", [&] {
    if (fromBrightness)
      AppendFlt(text, light.LightBrightness / 255);
    else
      text += NumberFieldText(run.Settings.LightIntensityText);
  });
  const double colourBrightness = fromBrightness ? 255 : light.LightBrightness;
  const Place colour = valueLine("  color ", [&] {
    AppendLightColorText(text, colourBrightness, light.LightHue, light.LightSaturation);
  });
  Place radius, direction, cutOff, beam;
  if (pointOrSpot)
    radius = valueLine("  radius ", [&] {
      AppendFlt(text, (light.LightRadius + 1) * run.Settings.LightRadiusScale * run.Settings.MapScale);
    });
  const bool attenuated = kind == kPointLight && !light.IsAmbient;
  if (attenuated) AppendLine(text, "  attenuation 0 1 0");
  if (kind == kSpotLight || kind == kSunLight)
    direction = valueLine("  direction ", [&] { text += RotatorDirText(light.Rotation); });
  if (kind == kSpotLight) {
    const double halfPi = kPi / 2;
    cutOff = valueLine("  cutOffAngle ", [&] { AppendFlt(text, halfPi * light.LightCone / 512); });
    beam = valueLine("  beamWidth ", [&] { AppendFlt(text, halfPi * light.LightCone / 255); });
  }
  const bool on = light.HasOnState ? light.bInitiallyOn : true;
  AppendParts(text, "  on ", TextBool(on));
  AppendLine(text, "    }");
  const auto view = [&text](Place p) { return std::string_view(text).substr(p.At, p.Size); };

  // The Transform and its light are a copy of the prototype of the light's shape: its kind, and
  // whether it is ambient, tell which attributes it has.
  const int kindClass = kind == kPointLight ? 1 : kind == kSpotLight ? 2 : kind == kSunLight ? 3 : 0;
  const char* const shape = &kLightShapes[kindClass * 2 + (light.IsAmbient ? 1 : 0)];
  XmlElement transform = XmlAppendPrototype(w, shape, w.CurrentParent, [&](SceneWriter& sw) {
    XmlElement made = XmlCreateElement(sw, "Transform");
    XmlSetAttribute(sw, made, "DEF", "");
    XmlSetAttribute(sw, made, "translation", "");
    XmlElement node = XmlCreateElement(sw, nodeType);
    for (const char* a : {"DEF", "color", light.IsAmbient ? "ambientIntensity" : "intensity"})
      XmlSetAttribute(sw, node, a, "");
    if (pointOrSpot) {
      XmlSetAttribute(sw, node, "location", "0 0 0");
      XmlSetAttribute(sw, node, "radius", "");
    }
    if (attenuated) XmlSetAttribute(sw, node, "attenuation", "0 1 0");
    if (kind == kSpotLight || kind == kSunLight) XmlSetAttribute(sw, node, "direction", "");
    if (kind == kSpotLight) {
      XmlSetAttribute(sw, node, "cutOffAngle", "");
      XmlSetAttribute(sw, node, "beamWidth", "");
    }
    XmlSetAttribute(sw, node, "on", "");
    XmlAppendChild(made, node);
    return made;
  });
  XmlSetValuesInOrder(transform, {defId, where});
  // The node's values in the order of its attributes; the fixed ones are the prototype's own and
  // stay as copied (an empty view: no value to set).
  std::string_view values[10];
  size_t count = 0;
  values[count++] = nameId;
  values[count++] = view(colour);
  values[count++] = view(intensity);
  if (pointOrSpot) {
    values[count++] = {};  // location 0 0 0
    values[count++] = view(radius);
  }
  if (attenuated) values[count++] = {};  // attenuation 0 1 0
  if (kind == kSpotLight || kind == kSunLight) values[count++] = view(direction);
  if (kind == kSpotLight) {
    values[count++] = view(cutOff);
    values[count++] = view(beam);
  }
  values[count++] = XmlBool(on);
  pugi::xml_attribute a = transform.first_child().first_attribute();
  for (size_t i = 0; i < count && a; ++i, a = a.next_attribute())
    if (values[i].data()) a.set_value(values[i].data(), values[i].size());

  if (light.Sound.AnyFound) AppendSoundNode(run, light.Sound, "S_" + name, transform, text);
  text += WriteSpriteBillboard(run, light.Display, light.LightBrightness, light.LightHue, light.LightSaturation,
                               transform);
  if (IsFlicker(light)) WriteFlickerScript(run, light, text, scriptText);
  if (useTransform) {
    AppendLine(text, "  ]");
    AppendLine(text, "}");
  }
}

}  // namespace

std::string WriteLight(ConversionRun& run, LightRecord& light, std::string& scriptText) {
  std::string text;
  AppendLight(run, light, scriptText, text);
  return text;
}

std::string WriteTriggerLight(ConversionRun& run, LightRecord& light, const std::string& sensorName) {
  run.EnterActor(light.Header);
  // The script is kept out of run.Lights.ScriptText and follows its light directly: that shared
  // text is written and cleared in PassLights, which does not handle trigger lights.
  std::string ownScript;
  std::string text = WriteLight(run, light, ownScript);
  // A skipped light (black, or static while only dynamic lights are written) has no node to
  // switch: a route to it would dangle.
  if (text.empty()) return text;
  text += ownScript;
  AddRoute(run.Writer, sensorName, "isActive", light.Header.Name, "set_on");
  return text;
}

std::string WriteSpriteBillboard(ConversionRun& run, const DisplayProps& display, double brightness, double hue,
                                 double saturation, XmlElement parent) {
  if (!HasValue(display.Texture)) return "";
  SceneWriter& w = run.Writer;
  // Billboard, Collision and Shape hold only fixed values: one copy makes all three.
  XmlElement billboard = XmlAppendPrototype(w, kSpriteShape, parent, [](SceneWriter& sw) {
    XmlElement made = XmlCreateElement(sw, "Billboard");
    XmlSetAttribute(sw, made, "axisOfRotation", "0 0 0");
    XmlElement collision = XmlCreateElement(sw, "Collision");
    XmlSetAttribute(sw, collision, kCollisionFieldXml, "false");
    XmlAppendChild(collision, XmlCreateElement(sw, "Shape"));
    XmlAppendChild(made, collision);
    return made;
  });
  XmlElement shape = billboard.first_child().first_child();

  std::string text;
  AppendLine(text, "Billboard {");
  AppendLine(text, " axisOfRotation 0 0 0");
  AppendLine(text, " children [");
  AppendLine(text, " Collision {");
  AppendLine(text, std::string("  ") + CollisionFieldText(w) + " FALSE");
  AppendLine(text, "   children [");
  AppendLine(text, "    Shape {");

  // Texture'Pkg.Group.Name' -> Name' (AddTexture drops the apostrophe).
  std::string textureName = display.Texture;
  const size_t dot = textureName.rfind('.');
  if (dot != std::string::npos) textureName = textureName.substr(dot + 1);
  int32_t flags = kPolyUnlit | kPolyMasked;
  if (EqualsNoCase(display.Style, "STY_Translucent")) flags |= kPolyTranslucent;
  const int index = AddTexture(run, textureName, flags, false);

  const SceneAmbient saved = GetSceneAmbient(run.Level);
  SetSceneAmbient(run.Level, {brightness, hue, saturation});
  AppendAppearance(run, index, shape, text);
  SetSceneAmbient(run.Level, saved);

  // A texture of unknown size gets the size texture coordinates assume for it.
  double width = 256, height = 256;
  if (index >= 0 && static_cast<size_t>(index) < run.Textures.Entries.size()) {
    const TextureEntry& entry = run.Textures.Entries[static_cast<size_t>(index)];
    if (entry.Width > 0) width = entry.Width;
    if (entry.Height > 0) height = entry.Height;
  }
  const std::string size = GeneralNumber(2 * width * display.DrawScale * run.Settings.MapScale) + " " +
                           GeneralNumber(2 * height * display.DrawScale * run.Settings.MapScale) + " 0.0001";
  AppendLine(text, "     geometry Box { size " + size + " }");
  XmlElement box = XmlCreateElement(w, "Box");
  XmlSetAttribute(w, box, "size", size);
  XmlAppendChild(shape, box);
  AppendLine(text, "    }");
  AppendLine(text, "   ]");
  AppendLine(text, "  }");
  AppendLine(text, " ]");
  AppendLine(text, "}");
  return text;
}

std::string WriteSprite(ConversionRun& run, SpriteRecord& sprite) {
  run.EnterActor(sprite.Header);
  SceneWriter& w = run.Writer;
  sprite.Location.y = -sprite.Location.y;
  const std::string where = PointToScene(sprite.Location, run.Settings.MapScale, run.Settings.SceneAxes);
  const std::string id = w.Id(sprite.Header.Name);
  std::string text;
  AppendLine(text, "DEF " + id + " Transform {");
  AppendLine(text, " translation " + where);
  AppendLine(text, " children [");
  XmlElement transform = XmlAppendPrototype(w, kPlacedSpriteShape, w.CurrentParent, [](SceneWriter& sw) {
    XmlElement made = XmlCreateElement(sw, "Transform");
    XmlSetAttribute(sw, made, "DEF", "");
    XmlSetAttribute(sw, made, "translation", "");
    return made;
  });
  XmlSetValuesInOrder(transform, {id, where});
  text += WriteSpriteBillboard(run, sprite.Display, 255, 0, 255, transform);
  AppendLine(text, "  ]");
  AppendLine(text, "}");
  return text;
}

void PassLights(ConversionRun& run) {
  if (!run.Settings.Lights) return;
  run.Progress.Status("Writing Lights", "");
  const T3DDocument& doc = run.Document;
  std::string& scripts = run.Lights.ScriptText;
  LightRecord light;

  const SceneAmbient ambient = GetSceneAmbient(run.Level);
  if (ambient.Brightness > 0) {
    light.Header.Name = "GlobalAmbientLight";
    light.Header.Tag = "GlobalAmbientLight";
    light.LightBrightness = ambient.Brightness;
    light.LightHue = ambient.Hue;
    light.LightSaturation = ambient.Saturation;
    light.Kind = kPointLight;
    light.IsAmbient = true;
    AppendToOutput(run.Writer, WriteLight(run, light, scripts), true);
  }

  std::string text;
  for (const char* search :
       {"Class=Light", "Class=Spotlight", "Class=Sunlight", "Class=ScaledSprite", "Class=TorchFlame"}) {
    Pos pos = 1;
    // ParseLight with one block for all: its header keeps its room, and its class entry starts
    // the next search.
    ActorBlock block;
    while (FindNextActorBlock(doc, pos, search, block)) {
      ReadLightBlock(doc, block, light, run.Settings.IgnoreBlackLights);
      text.clear();
      AppendLight(run, light, scripts, text);
      AppendToOutput(run.Writer, text, true);
      run.HandOverText();
      run.CheckCancel();
    }
  }
  if (!scripts.empty()) {
    AppendToOutput(run.Writer, scripts, true);
    scripts.clear();
  }

  Pos pos = 1;
  SpriteRecord sprite;
  while (ParseSprite(doc, pos, "Class=UTFlare", sprite)) {
    AppendToOutput(run.Writer, WriteSprite(run, sprite), true);
    run.CheckCancel();
  }
}

void PassTriggerLights(ConversionRun& run) {
  if (!run.Settings.Lights) return;
  LightRecord light;
  Pos pos = 1;
  while (ParseTriggerLight(run.Document, pos, "Class=TriggerLight", light)) {
    const int first = FindTriggerByEvent(run.Triggers, light.Header.Tag);
    // A light whose tag matches no trigger's event is not written by this pass.
    if (first >= 0) {
      const std::string sensor = TriggerSensorName(run.Triggers, first);
      const std::string text = WriteTriggerLight(run, light, sensor);
      AppendToOutput(run.Writer, text, true);
      // Triggers that share the event are all marked, starting with the first. A skipped light has
      // empty text and marks none, as there is no node to switch.
      for (int i = first; !text.empty() && i >= 0; i = FindNextTriggerByEvent(run.Triggers, light.Header.Tag, i))
        MarkTriggerTarget(run.Triggers, i);
    }
    run.CheckCancel();
  }
}

}  // namespace marovin
