#include "support/RunFixture.h"

#include <gtest/gtest.h>

#include "support/SceneCheck.h"

namespace marovin::testing {

RunFixture::RunFixture(const std::string& text, ConversionOptions o) {
  doc.Text = text;
  run = std::make_unique<ConversionRun>(host, o, AssetOptionsSet{}, doc);
  ResetSceneWriter(run->Writer);
  run->Writer.X3DClassic = o.OptionFlux;
  run->MapScale = 1;
}

std::string Xml(XmlElement e) {
  std::string out;
  SerializeNode(e, out, 0);
  return out;
}

void ExpectScenesLoad(ConversionRun& run) {
  FlushRoutes(run.Writer);
  TempDir dir;
  const std::string header =
      run.Writer.X3DClassic ? "#X3D V3.0 utf8\r\n\r\nPROFILE Immersive\r\n" : "#VRML V2.0 utf8\r\n";
  const std::string text = dir / (run.Writer.X3DClassic ? "scene.x3dv" : "scene.wrl");
  WriteFile(text, header + run.Writer.TextScene);
  WriteFile(dir / "scene.x3d", SerializeDocument(run.Writer.Xml.Document));
  for (const std::string& path : {text, dir / "scene.x3d"}) {
    auto w = UnexpectedSceneWarnings(path);
    EXPECT_TRUE(w.empty()) << path << "\n" << JoinLines(w) << ReadFile(path);
  }
}

}  // namespace marovin::testing
