/*
 * Moves the texture transforms that WriteAppearance has counted in the registry, so it has to run
 * after the surfaces are written. PassTexturePanning turns each non-zero count into one animation,
 * in which a timer's fraction passes through an interpolator, a Script or both into the shared
 * transform. Nodes are built twice, as text lines and as XML elements, and the two forms must stay
 * in step.
 */
#include "geometry/TexturePanning.h"

#include <string>

#include "conversion/ConversionRun.h"

namespace marovin {

namespace {

// The Script's url: "javascript:" and the function lines, as text lines and as the XML value.
void ScriptBody(std::string& text, std::string& xmlUrl, const std::vector<std::string>& lines) {
  // Lines are added to text, but xmlUrl is overwritten. The quotes and the final brace belong to
  // the text scene alone, and as that brace ends the Script node, its fields must be in text
  // before the call.
  AppendLine(text, "   url \"javascript:");
  xmlUrl = "javascript:" + std::string(NewLine);
  for (const std::string& l : lines) {
    AppendLine(text, l);
    xmlUrl += l;
    xmlUrl += NewLine;
  }
  AppendLine(text, "   \"");
  AppendLine(text, "}");
}

// Holds what differs between the U and V effects. KeyValue serves the interpolator and NewScale
// the script; they describe the same movement, so a change to one needs the same change in the
// other.
struct PanEffect {
  const char* Timer;
  const char* Interpolator;
  const char* KeyValue;
  const char* Script;
  const char* ScriptOut;
  const char* NewScale;
  const char* Transform;
  const char* ScriptRouteTo;  // the transform's field the script feeds
};

void WritePan(ConversionRun& run, const PanEffect& fx, double cycle) {
  SceneWriter& w = run.Writer;
  std::string text;
  WriteTimeSensor(w, fx.Timer, cycle, true, true, text, w.CurrentParent);
  // PositionInterpolator2D is not a VRML97 node, so a script does its work there. At a timer
  // fraction of 0.25 both branches give 0.25 0 for the U effect and 0 -0.25 for the V effect.
  if (run.Settings.Conventions != BrowserConventions::Vrml97) {
    AppendLine(text, "DEF " + w.Id(fx.Interpolator) + " PositionInterpolator2D {");
    AppendLine(text, " key [0 1]");
    AppendLine(text, std::string(" keyValue [") + fx.KeyValue + "]");
    AppendLine(text, "}");
    AddRoute(w, fx.Interpolator, "value_changed", fx.Transform, "set_translation");
    AddRoute(w, fx.Timer, "fraction_changed", fx.Interpolator, "set_fraction");
    XmlElement e = XmlCreateElement(w, "PositionInterpolator2D");
    XmlSetAttribute(e, "DEF", w.Id(fx.Interpolator));
    XmlSetAttribute(e, "key", "0 1");
    XmlSetAttribute(e, "keyValue", fx.KeyValue);
    XmlAppendChild(w.CurrentParent, e);
  } else {
    AppendLine(text, "DEF " + w.Id(fx.Script) + " Script {");
    AppendLine(text, "   " + ScriptFieldKeyword(w, "eventIn") + "  SFFloat  set_translation");
    AppendLine(text, "   " + ScriptFieldKeyword(w, "eventOut") + " SFVec2f  " + fx.ScriptOut);
    std::string url;
    ScriptBody(text, url,
               {"      function set_translation(value,time) {",
                std::string("         var newScale = new SFVec2f(") + fx.NewScale + ");",
                std::string("         ") + fx.ScriptOut + " = newScale;", "      }"});
    XmlElement s = XmlCreateElement(w, "Script");
    XmlSetAttribute(s, "DEF", w.Id(fx.Script));
    XmlScriptField(w, s, "set_translation", "SFFloat", "inputOnly", std::string(kNoValue));
    XmlScriptField(w, s, fx.ScriptOut, "SFVec2f", "outputOnly", std::string(kNoValue));
    XmlSetAttribute(s, "url", url);
    XmlAppendChild(w.CurrentParent, s);
    AddRoute(w, fx.Script, fx.ScriptOut, fx.Transform, fx.ScriptRouteTo);
    AddRoute(w, fx.Timer, "fraction_changed", fx.Script, "set_translation");
  }
  AppendToOutput(w, text, true);
  run.CheckCancel();
}

void WriteSmallWavy(ConversionRun& run) {
  SceneWriter& w = run.Writer;
  // Ten keys pair with ten offsets, and the last offset equals the first, so a repeated cycle
  // starts without a jump. With a cycle of 10 seconds, key .111 is reached after 1.11 seconds and
  // gives the offset .03 .03.
  static constexpr const char* kKey = "0 .111 .222 .333 .444 .555 .666 .777 .888 1";
  static constexpr const char* kKeyValue =
      "0 0 0, .03 .03 0, -.03 .08 0, -.07 .12 0, -.09 .10 0, .01 .08 0, .05 .11 0, .05 .14 0, -.03 .03 0, 0 0 0";
  std::string text;
  WriteTimeSensor(w, "TIMERSMALLWAVY", 10, true, true, text, w.CurrentParent);
  AppendLine(text, " DEF WAVYPOSINT PositionInterpolator {");
  AppendLine(text, std::string(" key [ ") + kKey + " ]");
  AppendLine(text, std::string(" keyValue [ ") + kKeyValue + " ]");
  AppendLine(text, "}");
  XmlElement p = XmlCreateElement(w, "PositionInterpolator");
  XmlAppendChild(w.CurrentParent, p);
  XmlSetAttribute(p, "DEF", "WAVYPOSINT");
  XmlSetAttribute(p, "key", kKey);
  XmlSetAttribute(p, "keyValue", kKeyValue);

  // The interpolator yields three components but a texture transform's translation takes two, so
  // the script passes on x and y and drops z.
  AppendLine(text, "DEF SCRIPTSMALLWAVY Script {");
  AppendLine(text, "   " + ScriptFieldKeyword(w, "eventIn") + "  SFVec3f  set_pos");
  AppendLine(text, "   " + ScriptFieldKeyword(w, "eventOut") + " SFVec2f  trans_changed");
  std::string url;
  ScriptBody(text, url,
             {"      function set_pos(value,time) {", "         var newScale = new SFVec2f(value.x,value.y);",
              "         trans_changed = newScale;", "      }"});
  XmlElement s = XmlCreateElement(w, "Script");
  XmlSetAttribute(s, "DEF", "SCRIPTSMALLWAVY");
  XmlScriptField(w, s, "set_pos", "SFVec3f", "inputOnly", std::string(kNoValue));
  XmlScriptField(w, s, "trans_changed", "SFVec2f", "outputOnly", std::string(kNoValue));
  XmlSetAttribute(s, "url", url);
  XmlAppendChild(w.CurrentParent, s);
  AddRoute(w, "TIMERSMALLWAVY", "fraction_changed", "WAVYPOSINT", "set_fraction");
  AddRoute(w, "WAVYPOSINT", "value_changed", "SCRIPTSMALLWAVY", "set_pos");
  AddRoute(w, "SCRIPTSMALLWAVY", "trans_changed", "TEXTRANSSMALLWAVY", "set_translation");
  AppendToOutput(w, text, true);
  run.CheckCancel();
}

}  // namespace

bool HasTexturePanning(const ConversionRun& run) {
  const TextureRegistry& t = run.Textures;
  return t.TexTransUCount > 0 || t.TexTransVCount > 0 || t.TexTransSmallWavyCount > 0;
}

void PassTexturePanning(ConversionRun& run) {
  const TextureRegistry& t = run.Textures;
  const ZoneProps& zone = run.Level.Zone;
  // WriteAppearance raises a pan count only while the zone's speed in that direction is not zero,
  // which keeps a zero divisor out of these divisions. A pan scale of 10 and a speed of 2 give a
  // cycle of 5 seconds.
  if (t.TexTransUCount > 0)
    WritePan(run,
             {"TIMERUPAN", "POSINT2DUPAN", "0 0, 1 0", "SCRIPTUPAN", "trans", "value,0", "TEXTRANSU", "translation"},
             run.Settings.TexPanScale / zone.TexUPanSpeed);
  if (t.TexTransVCount > 0)
    WritePan(run,
             {"TIMERVPAN", "POSINT2DVPAN", "0 0, 0 -1", "SCRIPTVPAN", "trans_changed", "0,-value", "TEXTRANSV",
              "set_translation"},
             run.Settings.TexPanScale / zone.TexVPanSpeed);
  if (t.TexTransSmallWavyCount > 0) WriteSmallWavy(run);
}

}  // namespace marovin
