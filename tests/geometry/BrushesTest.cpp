#include "geometry/Brushes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/ConversionRun.h"
#include "core/SceneWriter.h"
#include "core/TextDecode.h"
#include "geometry/TextureRegistry.h"
#include "support/RecordingHost.h"
#include "support/SceneCheck.h"

namespace marovin {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const std::string kNl = "\r\n";

// Also records the texture captions, which tell whether a texture was looked up.
class Host : public testing::RecordingHost {
 public:
  void SetLabelTextureName(const std::string& t) override { TextureNames.push_back(t); }
  void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2) override {
    Lines.push_back({x1, y1, x2, y2});
  }
  std::vector<std::string> TextureNames;
  std::vector<std::vector<int>> Lines;
};

std::string Lines(std::initializer_list<std::string> lines) {
  std::string s;
  for (const auto& l : lines) s += l + kNl;
  return s;
}

struct Poly {
  std::string Texture;  // "" leaves Texture= out
  int Flags = 0;
  std::vector<std::string> Vertices;
  std::string Normal = "+00000.000000,+00000.000000,+00001.000000";
  std::string U = "+00001.000000,+00000.000000,+00000.000000";
  std::string V = "+00000.000000,-00001.000000,+00000.000000";
  std::string Origin = "+00000.000000,+00000.000000,+00000.000000";
  std::string Pan;  // e.g. "U=16 V=-8"
};

std::string PolygonText(const Poly& p) {
  std::string s = "          Begin Polygon Item=OUTSIDE";
  if (!p.Texture.empty()) s += " Texture=" + p.Texture;
  if (p.Flags != 0) s += " Flags=" + std::to_string(p.Flags);
  s += " Link=0" + kNl;
  s += "             Origin   " + p.Origin + kNl;
  s += "             Normal   " + p.Normal + kNl;
  if (!p.Pan.empty()) s += "             Pan      " + p.Pan + kNl;
  s += "             TextureU " + p.U + kNl;
  s += "             TextureV " + p.V + kNl;
  for (const auto& v : p.Vertices) s += "             Vertex   " + v + kNl;
  s += "          End Polygon" + kNl;
  return s;
}

// A brush actor; props are whole property lines.
std::string BrushText(const std::string& name, const std::vector<std::string>& props, const std::vector<Poly>& polys) {
  std::string s = "Begin Actor Class=Brush Name=" + name + kNl;
  for (const auto& p : props) s += "    " + p + kNl;
  s += "    Begin Brush Name=Model1" + kNl + "       Begin PolyList" + kNl;
  for (const auto& p : polys) s += PolygonText(p);
  s += "       End PolyList" + kNl + "    End Brush" + kNl + "End Actor" + kNl;
  return s;
}

const std::vector<std::string> kAdd = {"CsgOper=CSG_Add", "Tag=Brush"};

// A unit square in the z = 0 plane at (x0, y0), edge length size.
Poly Square(const std::string& texture, int x0 = 0, int y0 = 0, int size = 256) {
  auto v = [](int x, int y) {
    return std::to_string(x) + ".000000," + std::to_string(y) + ".000000,+00000.000000";
  };
  Poly p;
  p.Texture = texture;
  p.Vertices = {v(x0, y0), v(x0 + size, y0), v(x0 + size, y0 + size), v(x0, y0 + size)};
  return p;
}

struct BrushRun {
  Host host;
  TempDir dir;
  T3DDocument doc;
  ConversionRun run;

  static ConversionOptions MakeOptions(const TempDir& dir, const std::function<void(ConversionOptions&)>& tweak) {
    ConversionOptions o = CommandLineDefaults();
    o.TextOutFileName = dir / "level.wrl";
    if (tweak) tweak(o);
    return o;
  }
  static T3DDocument MakeDoc(const std::string& text) {
    T3DDocument d;
    d.Text = text;
    d.HasActors = text.find("Begin Actor") != std::string::npos;
    return d;
  }

  explicit BrushRun(const std::string& level, const std::function<void(ConversionOptions&)>& tweak = {})
      : doc(MakeDoc(level)), run(host, MakeOptions(dir, tweak), AssetOptionsSet{}, doc) {
    ResetSceneWriter(run.Writer);
    run.BadNumbers.Host = &host;
    run.MirrorMatrix = MatScale(1, -1, 1);
    run.MapScale = LeadingNumber(run.Options.TextScale);
  }

  std::string Xml() const { return SerializeDocument(run.Writer.Xml.Document); }

  // Writes both encodings and returns what tovrmlx3d objects to.
  std::string SceneWarnings() {
    std::string out;
    WriteFile(dir / "scene.wrl", "#VRML V2.0 utf8\r\n" + run.Writer.TextScene);
    WriteFile(dir / "scene.x3d", Xml());
    for (const char* f : {"scene.wrl", "scene.x3d"}) out += testing::JoinLines(testing::UnexpectedSceneWarnings(dir / f));
    return out;
  }
};

void UseIfs(ConversionOptions& o) {
  o.OptionIFSs = true;
  o.OptionMeshes = false;
}

// ---- naming and placement

TEST(BrushTransformName, FromNameAndTag) {
  struct Case {
    const char *name, *tag, *expected;
  } cases[] = {
      {"Brush12", "Lift", "Brush12_Lift"}, {"", "Brush", "BuildBrush"},   {"Brush3", "bRUSH", "Brush3"},
      {"9Gate", "Brush", "B_9Gate"},       {"Brush4", "", "Brush4_"},     {"", "Door", "BuildBrush_Door"},
  };
  for (const auto& c : cases) {
    ActorHeader h;
    h.Name = c.name;
    h.Tag = c.tag;
    EXPECT_EQ(BrushTransformName(h), c.expected) << c.name << "/" << c.tag;
  }
}

TEST(BrushLinkUrl, OnlyHttpEventsBecomeLinks) {
  EXPECT_EQ(BrushLinkUrl("http---www--example--com/a--html"), "http://www.example.com/a.html");
  EXPECT_EQ(BrushLinkUrl("HTTPS---host--org"), "HTTPS://host.org");
  EXPECT_EQ(BrushLinkUrl("LiftGo"), "");
  EXPECT_EQ(BrushLinkUrl("ftp---host--org"), "");
}

TEST(ConvertBrush, TranslationScaleAndRotationLines) {
  struct Case {
    std::vector<std::string> props;
    const char* translation;
    const char* scale;  // "" when there is no scale line
  } cases[] = {
      {{"Location=(Z=100.000000)"}, "0 1.9 0", ""},
      {{"Location=(X=100.000000,Z=100.000000)", "PrePivot=(X=100.000000)"}, "0 1.9 0", ""},
      {{"PostScale=(Scale=(X=2.000000,Y=3.000000,Z=4.000000),SheerAxis=SHEER_ZX)"}, "0 0 0", "2 4.0 3.0"},
      {{"MainScale=(Scale=(X=2.000000,Y=2.000000,Z=2.000000),SheerAxis=SHEER_ZX)",
        "PostScale=(SheerAxis=SHEER_ZX)"},
       "0 0 0",
       "2 2.0 2.0"},
      {{"MainScale=(Scale=(X=2.000000,Y=2.000000,Z=2.000000))", "PostScale=(Scale=(Z=5.000000))"}, "0 0 0",
       "1 5.0 1.0"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> props = kAdd;
    props.insert(props.end(), c.props.begin(), c.props.end());
    BrushRun b(BrushText("Brush1", props, {}));
    PassBrushes(b.run);
    std::string expected = "DEF Brush1 Transform {" + kNl + "  translation " + c.translation + kNl;
    if (*c.scale) expected += std::string("  scale ") + c.scale + kNl;
    expected += "  rotation 0 1 0 0" + kNl + "  children [" + kNl + kNl + "  ]" + kNl + "}" + kNl + kNl;
    EXPECT_EQ(b.run.Writer.TextScene, expected);
    std::string xmlScale = *c.scale ? std::string(" scale='") + c.scale + "'" : "";
    EXPECT_NE(b.Xml().find("<Transform DEF='Brush1' translation='" + std::string(c.translation) + "'" + xmlScale +
                           " rotation='0 1 0 0'/>"),
              std::string::npos)
        << b.Xml();
  }
}

}  // namespace
}  // namespace marovin
