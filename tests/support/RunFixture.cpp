/*
 * Builds conversion runs for tests and checks their results. RunFixture goes through MakeTestRun
 * to get a single run that a test can drive pass by pass, while ConvertMap and RunConvertCommand
 * turn a TestApp into a request for the driver. ExpectScenesLoad then writes a run's scenes to
 * disk and loads them back.
 */
#include "support/RunFixture.h"

#include <gtest/gtest.h>

#include "support/SceneCheck.h"

namespace marovin::testing {

std::unique_ptr<ConversionRun> MakeTestRun(ConversionProgress& progress, const ConversionOptions& o,
                                           const AssetOptionsSet& assets, const T3DDocument& doc) {
  // The run gets its own copy of doc, so later edits to the caller's document do not reach it.
  return MakeRun(progress, o, assets, std::make_shared<const T3DDocument>(doc), "", o.TextOutFileName);
}

ConversionResult ConvertMap(TestApp& app, ConversionProgress& progress, const std::string& input,
                            const std::string& output) {
  ConvertRequest request{input, output, app.Options, app.Assets};
  return ConvertMap(request, ConversionTarget{input, output}, app.Cache, progress);
}

ConvertCommandResult RunConvertCommand(TestApp& app, ConversionProgress& progress) {
  RememberInput(app.History, app.Options.ComboInFileName);
  ConvertRequest request{app.Options.ComboInFileName, app.Options.TextOutFileName, app.Options, app.Assets};
  return RunConvertCommand(request, app.Cache, progress);
}

RunFixture::RunFixture(const std::string& text, ConversionOptions o) {
  doc.Text = text;
  run = MakeTestRun(host, o, AssetOptionsSet{}, doc);
  // Set after the run is built, so it replaces whatever scale the setup chose.
  run->Settings.MapScale = 1;
}

std::string Xml(XmlElement e) {
  std::string out;
  SerializeNode(e, out, 0);
  return out;
}

void ExpectScenesLoad(ConversionRun& run) {
  // Must come before TextScene is read, or the written text would lack its pending routes.
  FlushRoutes(run.Writer);
  TempDir dir;
  const std::string header =
      run.Writer.X3DClassic ? "#X3D V3.0 utf8\r\n\r\nPROFILE Immersive\r\n" : "#VRML V2.0 utf8\r\n";
  // Header and extension both follow X3DClassic, so the loader sees a matching format.
  const std::string text = dir / (run.Writer.X3DClassic ? "scene.x3dv" : "scene.wrl");
  WriteFile(text, header + run.Writer.TextScene);
  WriteFile(dir / "scene.x3d", SerializeDocument(run.Writer.Xml.Document));
  for (const std::string& path : {text, dir / "scene.x3d"}) {
    auto w = UnexpectedSceneWarnings(path);
    EXPECT_TRUE(w.empty()) << path << "\n" << JoinLines(w) << ReadFile(path);
  }
}

}  // namespace marovin::testing
