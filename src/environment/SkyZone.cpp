/*
 * Turns a parsed sky-zone record into a Transform around an Inline, built twice: as text that the
 * pass appends to the output, and as XML elements attached directly to the writer's tree.
 */
#include "environment/SkyZone.h"

#include "conversion/ConversionRun.h"
#include "core/SceneWriter.h"

namespace marovin {

std::string WriteWorldInline(ConversionRun& run, const SkyZoneRecord& record) {
  run.EnterActor(record.Header);
  const std::string& t = record.Header.Tag;
  const Vec3& l = record.Location;
  // Y is negated in a temporary, so (100, 200, 50) is converted as (100, -200, 50) while the
  // record keeps its value; both forms share this string.
  const std::string translation = PointToScene(Vec3{l.x, -l.y, l.z}, run.Settings.MapScale, run.Settings.SceneAxes);

  std::string text;
  AppendLine(text, "DEF " + run.Writer.Id("WT_" + t + "World") + " Transform {");
  AppendLine(text, " translation " + translation);
  AppendLine(text, " children [");
  AppendLine(text, "  Inline {");
  // The text scene links the map's text scene, also when it is itself X3D classic.
  AppendLine(text, "   url [" + QuoteText(SceneLink(t + ".wrl")) + "]");
  AppendLine(text, "  }");
  AppendLine(text, " ]");
  AppendLine(text, "}");

  XmlElement transform = XmlCreateElement(run.Writer, "Transform");
  // The XML name is composed differently from the text one: Tag "Sky1" requests "WorldSky1" here
  // but "WT_Sky1World" above.
  XmlSetAttribute(run.Writer, transform, "DEF", run.Writer.Id("World" + t));
  XmlSetAttribute(run.Writer, transform, "translation", translation);
  XmlElement inl = XmlCreateElement(run.Writer, "Inline");
  XmlSetAttribute(run.Writer, inl, "url", SceneLink(t + ".x3d"));
  XmlAppendChild(transform, inl);
  XmlAppendChild(run.Writer.CurrentParent, transform);
  return text;
}

void PassSkyZone(ConversionRun& run) {
  Pos pos = 1;
  SkyZoneRecord sky;
  // Without a match, neither output is touched.
  if (!ParseSkyZoneInfo(run.Document, pos, "Class=SkyZoneInfo ", sky)) return;
  AppendToOutput(run.Writer, WriteWorldInline(run, sky), true);
  run.CheckCancel();
}

}  // namespace marovin
