/*
 * Checks how brush actors of a level text become Transform, Shape and texture output in both the
 * VRML and the X3D encoding. A test builds its level from Poly values through Square, PolygonText
 * and BrushText, and hands the text to a BrushRun, which sets up a conversion with its own host,
 * folder and options. Then PassBrushes, or one of the steps under it such as ReadBrushActor with
 * ConvertBrush or ComputeBrushGeometry, fills the run. The expectations compare the scene text,
 * the XML, the texture registry, the bounds and what the recording host received. Text comparisons
 * are exact down to blanks and line ends, so a change of layout in the writer shows up here too.
 */
#include "support/RunFixture.h"
#include "geometry/Brushes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "conversion/ConversionRun.h"
#include "core/SceneWriter.h"
#include "core/TextDecode.h"
#include "geometry/TextureRegistry.h"
#include "support/RecordingProgress.h"
#include "support/SceneCheck.h"

namespace marovin {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Used both in the level texts built here and in the expected scene text, because the writer ends
// its lines with CR LF.
const std::string kNl = "\r\n";

using Host = testing::RecordingProgress;


// One polygon record of a level. The defaults describe a face in a plane of constant z that looks
// along +z, with U along +x and V along -y, so that unpanned texture coordinates can be read
// straight off the vertices.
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

// Appends the fields in the fixed order of the record. Texture, Flags and Pan are left out when
// empty or zero, which lets a test cover their absence; vertices keep the order given.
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
  // The PolyList is opened and closed even when there are no polygons, so an empty polys gives a
  // brush with an empty list rather than one without a list.
  s += "    Begin Brush Name=Model1" + kNl + "       Begin PolyList" + kNl;
  for (const auto& p : polys) s += PolygonText(p);
  s += "       End PolyList" + kNl + "    End Brush" + kNl + "End Actor" + kNl;
  return s;
}

// CSG_Add is what makes PassBrushes convert a brush when the builder brush is not asked for. The
// tag Brush adds nothing to the transform name, so Brush1 stays Brush1.
const std::vector<std::string> kAdd = {"CsgOper=CSG_Add", "Tag=Brush"};

// A unit square in the z = 0 plane at (x0, y0), edge length size.
Poly Square(const std::string& texture, int x0 = 0, int y0 = 0, int size = 256) {
  auto v = [](int x, int y) { return std::to_string(x) + ".000000," + std::to_string(y) + ".000000,+00000.000000"; };
  Poly p;
  p.Texture = texture;
  // The corners run counter-clockwise seen from +z. Squares whose x0 differ by size share a whole
  // edge: Square("Rock") and Square("Rock", 256) both have the corners (256, 0) and (256, 256).
  p.Vertices = {v(x0, y0), v(x0 + size, y0), v(x0 + size, y0 + size), v(x0, y0 + size)};
  return p;
}

// A conversion ready for PassBrushes, with everything it needs. The order of the members matters:
// they are initialised from top to bottom, made is built from host, dir and doc, and run refers to
// what made owns.
struct BrushRun {
  Host host;
  TempDir dir;
  T3DDocument doc;
  std::unique_ptr<ConversionRun> made;
  ConversionRun& run;

  // Static, because the constructor calls it while the members are still being initialised, and
  // because tests that build a run by hand use it as well. The tweak comes last and can therefore
  // override the values set here; an empty function is allowed.
  static ConversionOptions MakeOptions(const TempDir& dir, const std::function<void(ConversionOptions&)>& tweak) {
    ConversionOptions o = CommandLineDefaults();
    o.TextOutFileName = dir / "level.wrl";
    o.CheckBuildCSG = 0;  // each brush as its own Transform; the carving has its own tests
    if (tweak) tweak(o);
    return o;
  }
  static T3DDocument MakeDoc(const std::string& text) {
    T3DDocument d;
    d.Text = text;
    // A text of bare polygon lists has no actors and leaves this false, as in
    // PolygonListsAreAllConverted.
    d.HasActors = text.find("Begin Actor") != std::string::npos;
    return d;
  }

  explicit BrushRun(const std::string& level, const std::function<void(ConversionOptions&)>& tweak = {})
      : doc(MakeDoc(level)), made(testing::MakeTestRun(host, MakeOptions(dir, tweak), AssetOptionsSet{}, doc)), run(*made) {
    ResetSceneWriter(run.Writer);
    // Mirrors y. Together with the VRML axes, level (x, y, z) then comes out as (x, z, y): the
    // vertex (0, 100, 0) is written as 0 0 1.9.
    run.MirrorMatrix = MatScale(1, -1, 1);
    // The scale is taken from the option's text, so a tweak of TextScale would take effect here.
    // The expectations rest on 0.019, which turns 100 level units into 1.9.
    run.Settings.MapScale = LeadingNumber(run.Options.TextScale);
  }

  std::string Xml() const { return SerializeDocument(run.Writer.Xml.Document); }

  // Writes both encodings and returns what tovrmlx3d objects to.
  std::string SceneWarnings() {
    std::string out;
    // TextScene starts directly with the first node, so the header line that a VRML 2.0 file must
    // begin with is added here.
    WriteFile(dir / "scene.wrl", "#VRML V2.0 utf8\r\n" + run.Writer.TextScene);
    WriteFile(dir / "scene.x3d", Xml());
    for (const char* f : {"scene.wrl", "scene.x3d"})
      out += testing::JoinLines(testing::UnexpectedSceneWarnings(dir / f));
    return out;
  }
};

// Changes from the mesh layout, which a test gets without a tweak, to the other one. Both flags
// are set because they are independent: with both off no shape is written at all.
void UseIfs(ConversionOptions& o) {
  o.OptionIFSs = true;
  o.OptionMeshes = false;
}

// ---- naming and placement

TEST(BrushTransformName, FromNameAndTag) {
  // The tag follows the name after an underscore unless it is Brush in any letter case. An empty
  // tag is not Brush, so Brush4 keeps a bare underscore. A missing name becomes BuildBrush, and a
  // name starting with a digit gets B_ in front, since a VRML name may not begin with one.
  struct Case {
    const char *name, *tag, *expected;
  } cases[] = {
      {"Brush12", "Lift", "Brush12_Lift"}, {"", "Brush", "BuildBrush"}, {"Brush3", "bRUSH", "Brush3"},
      {"9Gate", "Brush", "B_9Gate"},       {"Brush4", "", "Brush4_"},   {"", "Door", "BuildBrush_Door"},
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
      {{"MainScale=(Scale=(X=2.000000,Y=2.000000,Z=2.000000),SheerAxis=SHEER_ZX)", "PostScale=(SheerAxis=SHEER_ZX)"},
       "0 0 0",
       "2 2.0 2.0"},
      {{"MainScale=(Scale=(X=2.000000,Y=2.000000,Z=2.000000))", "PostScale=(Scale=(Z=5.000000))"},
       "0 0 0",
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
    // Comparing the whole text also proves that a brush without polygons writes nothing besides
    // its transform.
    EXPECT_EQ(b.run.Writer.TextScene, expected);
    // The XML leaves the attribute out entirely when there is no scale, just as the text leaves
    // out the line.
    std::string xmlScale = *c.scale ? std::string(" scale='") + c.scale + "'" : "";
    EXPECT_NE(b.Xml().find("<Transform DEF='Brush1' translation='" + std::string(c.translation) + "'" + xmlScale +
                           " rotation='0 1 0 0'/>"),
              std::string::npos)
        << b.Xml();
  }
}

// ---- polygons

// Vertex text of a polygon record.
std::string V(double x, double y, double z) {
  // std::to_string writes six decimals and neither a plus sign nor leading zeros, so these
  // vertices also show that the reader accepts numbers without the padding used in Poly.
  auto n = [](double c) { return std::to_string(c); };
  return n(x) + "," + n(y) + "," + n(z);
}

// The texts between "geometry DEF " and the next blank: the shapes in order.
std::vector<std::string> ShapeNames(const std::string& text) {
  std::vector<std::string> out;
  // 13 is the length of "geometry DEF ", so the name starts right behind it and ends before the
  // next blank.
  for (size_t p = text.find("geometry DEF "); p != std::string::npos; p = text.find("geometry DEF ", p + 1))
    out.push_back(text.substr(p + 13, text.find(' ', p + 13) - p - 13));
  return out;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The first corner stays first and the others follow in reverse. Here a = (100, 0, 0), b = (0, 0,
// 100) and c = (0, 100, 0), so c is written second as 0 0 1.9 and b last as 0 1.9 0. Each corner
// has a different nonzero axis, which tells a wrong order from a wrong axis.
TEST(ConvertBrush, PolygonPointsComeInTheOrderACB) {
  Poly tri;
  tri.Texture = "Rock";
  tri.Vertices = {V(100, 0, 0), V(0, 0, 100), V(0, 100, 0)};
  BrushRun b(BrushText("Brush1", kAdd, {tri}), UseIfs);
  PassBrushes(b.run);
  const std::string& text = b.run.Writer.TextScene;
  EXPECT_TRUE(Has(text, "point [" + kNl + kNl + "1.9 0 0," + kNl + "0 0 1.9," + kNl + "0 1.9 0]" + kNl)) << text;
  // The XML keeps the last corner line whole, line end included.
  EXPECT_TRUE(Has(b.Xml(), "<Coordinate point='1.9 0 0,\r\n0 0 1.9,\r\n0 1.9 0\r\n'/>")) << b.Xml();
  // A shape is named F_, then the brush name, then the number of the shape within the brush:
  // Brush1 and 0 give F_Brush10.
  EXPECT_EQ(ShapeNames(text), std::vector<std::string>{"F_Brush10"});
  EXPECT_EQ(b.SceneWarnings(), "");
}

// With OptionVRML off y and z stay in place and only y changes its sign, for the location as well
// as for the vertices. The corner order a, c, b is the same as with the VRML axes.
TEST(ConvertBrush, WithoutTheVrmlAxesPointsAreOnlyMirrored) {
  Poly tri;
  tri.Texture = "Rock";
  tri.Vertices = {V(100, 0, 0), V(0, 0, 100), V(0, 100, 0)};
  BrushRun b(BrushText("Brush1", {"CsgOper=CSG_Add", "Tag=Brush", "Location=(Y=100.000000)"}, {tri}),
             [](ConversionOptions& o) {
               UseIfs(o);
               o.OptionVRML = false;
             });
  PassBrushes(b.run);
  const std::string& text = b.run.Writer.TextScene;
  EXPECT_TRUE(Has(text, "  translation 0 -1.9 0" + kNl)) << text;
  EXPECT_TRUE(Has(text, "point [" + kNl + kNl + "1.9 0 0," + kNl + "0 -1.9 0," + kNl + "0 0 1.9]" + kNl)) << text;
}

// For these axes and a 256 x 256 texture, s = (x + pan U) / 256 and t = 1 - (pan V - y) / 256,
// with each pan first rounded and reduced to its remainder by 256. U=300 leaves 44, and 44 / 256 =
// 0.171875; V=-8 gives 1 + 8 / 256 = 1.03125. U=2147483645.5 rounds to 2147483646, which leaves
// 254, or 0.992188. The corner (0, 128, 0) is the second vertex but comes last in the output.
TEST(ConvertBrush, TextureCoordinatesFromAxesOriginAndPan) {
  struct Case {
    const char* pan;
    std::vector<std::string> st;  // for the corners a, c, b
  } cases[] = {
      {"", {"1 1", "0 1", "0 1.5"}},
      {"U=300 V=-8", {"1.171875 1.03125", "0.171875 1.03125", "0.171875 1.53125"}},
      // Pans are rounded half to even: 2.5 gives 2, 3.5 gives 4.
      {"U=2.5 V=3.5", {"1.007813 0.984375", "0.007813 0.984375", "0.007813 1.484375"}},
      // Pans beyond 32 and 64 bits keep their remainder (1e20 and 1e300 are multiples of 256).
      {"U=4294967553 V=0", {"1.003906 1", "0.003906 1", "0.003906 1.5"}},
      // A negative pan keeps its sign; either side of 2^31, halves still go to the even neighbour.
      {"U=-300 V=-256", {"0.828125 1", "-0.171875 1", "-0.171875 1.5"}},
      {"U=2147483647.5 V=-2147483648.5", {"1 1", "0 1", "0 1.5"}},
      {"U=2147483645.5 V=-2147483649.5", {"1.992188 1.007813", "0.992188 1.007813", "0.992188 1.507813"}},
      {"U=99999999999999999999 V=-1e300", {"1 1", "0 1", "0 1.5"}},
  };
  for (const auto& c : cases) {
    Poly tri;
    tri.Texture = "Rock";  // not found: 256 x 256
    tri.Pan = c.pan;
    tri.Vertices = {V(256, 0, 0), V(0, 128, 0), V(0, 0, 0)};
    BrushRun b(BrushText("Brush1", kAdd, {tri}), UseIfs);
    PassBrushes(b.run);
    const std::string expected =
        "TextureCoordinate { point [" + kNl + c.st[0] + "," + kNl + c.st[1] + "," + kNl + c.st[2] + "]" + kNl;
    EXPECT_TRUE(Has(b.run.Writer.TextScene, expected)) << c.pan << "\n" << b.run.Writer.TextScene;
  }
}

// The texture matrices are kept for the whole run: a brush whose axes an earlier brush had gets the
// coordinates it gets alone, and so does one converted after the mirror changed.
TEST(ConvertBrush, TextureMatricesKeptForTheRunGiveWhatABrushGivesAlone) {
  // Three faces with different axes, so that the later brush meets them in another order than the
  // earlier one did. The slanted U is of length 1, as 0.36 + 0.64 = 1.
  Poly slanted = Square("Rock");
  slanted.U = "+00000.600000,+00000.800000,+00000.000000";
  Poly upright = Square("Wall", 512);
  upright.Normal = "+00001.000000,+00000.000000,+00000.000000";
  upright.U = "+00000.000000,+00000.000000,+00001.000000";  // no horizontal part: the basis before it
  const std::string earlier = BrushText("Brush1", kAdd, {slanted, upright, Square("Rock", 256)});
  const std::string later = BrushText("Brush2", kAdd, {upright, Square("Rock", 256), slanted});
  // Computes the geometry of one record without writing a scene. The run is taken by reference,
  // since the matrices it keeps between calls are what is being tested.
  auto texPoints = [](BrushRun& b, std::size_t record) {
    const auto records = ReadBrushRecords(b.run.Document, "Class=Brush ", b.run.BadNumbers);
    std::vector<Vec3> st;
    for (const PolygonGeometry& g : ComputeBrushGeometry(b.run, records.at(record)).Polygons)
      st.insert(st.end(), g.TexPoints.begin(), g.TexPoints.end());
    return st;
  };
  const Matrix4 mirrors[] = {MatScale(1, -1, 1), MatScale(-1, 1, 1)};
  // Lives across both mirrors, so that its second round starts with matrices kept under the first
  // mirror, while alone is made anew each time and has nothing kept.
  BrushRun both(earlier + later);
  (void)texPoints(both, 0);
  for (const Matrix4& mirror : mirrors) {
    both.run.MirrorMatrix = mirror;
    BrushRun alone(later);
    alone.run.MirrorMatrix = mirror;
    const std::vector<Vec3> expected = texPoints(alone, 0);
    // Three squares of four corners. Without this check two empty lists would compare equal and
    // the test would prove nothing.
    ASSERT_EQ(expected.size(), 12u);
    EXPECT_EQ(texPoints(both, 1), expected);
  }
}

// The preview works in texels: X is s * 256 and Y is (1 - t) * 256, so t = 1.5 is drawn at -128.
// Three corners make two lines, as nothing leads back to the first.
TEST(ConvertBrush, TextureOutlineGoesToThePreview) {
  Poly tri;
  tri.Texture = "Rock";
  tri.Vertices = {V(256, 0, 0), V(0, 128, 0), V(0, 0, 0)};
  BrushRun b(BrushText("Brush1", kAdd, {tri}));
  PassBrushes(b.run);
  // Corners a, c, b at (s, t) = (1, 1), (0, 1), (0, 1.5); the outline is not closed.
  std::vector<std::vector<int>> lines;
  for (const PreviewLine& l : b.host.Lines) lines.push_back({l.X1, l.Y1, l.X2, l.Y2});
  EXPECT_EQ(lines, (std::vector<std::vector<int>>{{256, 0, 0, 0}, {0, 0, 0, -128}}));
}

// The y values are mirrored before rounding: 0.5 becomes -0.5 and then 0, 3.5 becomes -3.5 and
// then -4, -1.5 becomes 1.5 and then 2.
TEST(ConvertBrush, TextureOutlineRoundsTiesToEvenWithinItsLimit) {
  Poly tri;
  tri.Texture = "Rock";
  tri.Vertices = {V(2.5, 0.5, 0), V(40000, -1.5, 0), V(-40000, 3.5, 0)};
  BrushRun b(BrushText("Brush1", kAdd, {tri}));
  PassBrushes(b.run);
  // Corners a, c, b at (x, y) = (2.5, -0.5), (-40000, -3.5), (40000, 1.5): halves go to the even
  // neighbour, and what lies beyond 32000 either way stops there.
  std::vector<std::vector<int>> lines;
  for (const PreviewLine& l : b.host.Lines) lines.push_back({l.X1, l.Y1, l.X2, l.Y2});
  EXPECT_EQ(lines, (std::vector<std::vector<int>>{{2, 0, -32000, -4}, {-32000, -4, 32000, 2}}));
}

// Textures are matched without regard to letter case, so Rock and ROCK form one mesh although Wall
// stands between them. The first square gives points 0 (0, 0), 1 (0, 256), 2 (256, 256) and 3
// (256, 0); the second starts at (256, 0) and reuses 3 and 2, then adds 4 and 5.
TEST(ConvertBrush, MeshLayoutJoinsThePolygonsOfATexture) {
  BrushRun b(BrushText("Brush1", kAdd, {Square("Rock"), Square("Wall", 512), Square("ROCK", 256)}));
  PassBrushes(b.run);
  const std::string& text = b.run.Writer.TextScene;
  EXPECT_EQ(ShapeNames(text), (std::vector<std::string>{"F_Brush10", "F_Brush11"}));
  // The Rock squares share an edge: six points, two faces.
  EXPECT_TRUE(Has(text, "coordIndex [" + kNl + "0, 1, 2, 3, -1," + kNl + "3, 2, 4, 5, -1 ]" + kNl)) << text;
  // The appearance is named after the first spelling met, Rock, and not after the later ROCK.
  EXPECT_TRUE(Has(text, "      appearance DEF T_Rock0 Appearance {")) << text;
  EXPECT_TRUE(Has(text, "      appearance DEF T_Wall0 Appearance {")) << text;
  EXPECT_EQ(b.run.Textures.Entries.size(), 2u);
  EXPECT_EQ(b.SceneWarnings(), "");
}

TEST(ConvertBrush, MeshesOfManyTexturesAndOfTheNextBrushJoinByNameAndFlags) {
  // Twelve textures (past the keys a brush searches in a list), each met again in other letter case
  // after a masked one; then a brush of few textures, whose meshes start fresh.
  std::vector<Poly> many;
  // Squares of 256 placed 512 apart leave gaps, so none of them touches another until its partner
  // from the second round fills the gap beside it.
  for (int i = 0; i < 12; ++i) many.push_back(Square("Tex" + std::to_string(i), i * 512));
  // The same name as Tex3 but other flags, which makes it the thirteenth mesh instead of a third
  // face of Tex3's.
  Poly masked = Square("tex3", 0, 4096);
  masked.Flags = 2;
  many.push_back(masked);
  // Runs backwards, so that textures come back in another order than they were first met; the
  // shapes still keep the order of first appearance.
  for (int i = 11; i >= 0; --i) many.push_back(Square("TEX" + std::to_string(i), i * 512 + 256));
  const std::string level = BrushText("Brush1", kAdd, many) +
                            BrushText("Brush2", kAdd, {Square("Tex5"), Square("Other", 0, 1024), Square("tex5", 256)});
  BrushRun b(level);
  PassBrushes(b.run);
  const std::string& text = b.run.Writer.TextScene;
  std::vector<std::string> expected;
  for (int k = 0; k < 13; ++k) expected.push_back("F_Brush1" + std::to_string(k));
  expected.insert(expected.end(), {"F_Brush20", "F_Brush21"});
  EXPECT_EQ(ShapeNames(text), expected);
  // Each texture's two squares share an edge: six points, two faces.
  const std::string joined = "coordIndex [" + kNl + "0, 1, 2, 3, -1," + kNl + "3, 2, 4, 5, -1 ]" + kNl;
  int count = 0;
  for (size_t p = text.find(joined); p != std::string::npos; p = text.find(joined, p + 1)) ++count;
  // Twelve come from Brush1, whose masked square stays a mesh of one face, and one from the two
  // Tex5 squares of Brush2.
  EXPECT_EQ(count, 13) << text;
  EXPECT_EQ(b.SceneWarnings(), "");
}

TEST(ConvertBrush, UntexturedPolygonsFormAMeshWithoutAppearance) {
  // CheckIgnore has to be off, as a polygon without a texture would be skipped otherwise.
  BrushRun b(BrushText("Brush1", kAdd, {Square(""), Square("Rock", 512)}),
             [](ConversionOptions& o) { o.CheckIgnore = 0; });
  PassBrushes(b.run);
  const std::string& text = b.run.Writer.TextScene;
  EXPECT_EQ(ShapeNames(text), (std::vector<std::string>{"F_Brush10", "F_Brush11"}));
  // Cuts out the first shape only; the Rock shape after it does have an appearance and would spoil
  // the check below.
  const std::string untextured =
      text.substr(text.find("    Shape {"), text.find("    }#shape") - text.find("    Shape {"));
  EXPECT_FALSE(Has(untextured, "appearance"));
  EXPECT_TRUE(Has(untextured, "        solid TRUE" + kNl));
  // No texture size is known yet in this brush: every corner maps to (1, 1).
  EXPECT_TRUE(Has(untextured, "point [" + kNl + "1 1" + kNl + " ]")) << untextured;
  EXPECT_EQ(b.SceneWarnings(), "");
}

// Flags 1 and 0x80 drop a polygon even with CheckIgnore off, while 0x4000 does not. An empty
// texture or DefaultTexture, in any letter case, is dropped only while CheckIgnore is on.
TEST(ConvertBrush, SkippedPolygons) {
  struct Case {
    std::string texture;
    int flags;
    int ignore;
    bool converted;
  } cases[] = {
      {"Rock", 0, 1, true},      {"Rock", 1, 0, false},           {"Rock", 0x80, 0, false},
      {"", 0, 1, false},         {"DEFAULTTEXTURE", 0, 1, false}, {"DefaultTexture", 0, 0, true},
      {"Rock", 0x4000, 1, true},
  };
  for (const auto& c : cases) {
    Poly p = Square(c.texture);
    p.Flags = c.flags;
    BrushRun b(BrushText("Brush1", kAdd, {p}), [&](ConversionOptions& o) { o.CheckIgnore = c.ignore; });
    PassBrushes(b.run);
    EXPECT_EQ(ShapeNames(b.run.Writer.TextScene).size(), c.converted ? 1u : 0u) << c.texture << " " << c.flags;
  }
}

// Flags 0x002 and 0x100 put the shape into a Collision node that does not collide.
// CheckTranslucentSolid overrides this when 0x004 is set too: 0x104 is wrapped with the option off
// and left bare with it on.
TEST(ConvertBrush, CollisionWrappers) {
  struct Case {
    int flags;
    int translucentSolid;
    bool wrapped;
  } cases[] = {
      {0, 0, false}, {0x002, 0, true}, {0x100, 0, true}, {0x104, 0, true}, {0x104, 1, false}, {0x004, 1, false},
  };
  for (const auto& c : cases) {
    Poly p = Square("Rock");
    p.Flags = c.flags;
    BrushRun b(BrushText("Brush1", kAdd, {p}), [&](ConversionOptions& o) {
      UseIfs(o);
      o.CheckTranslucentSolid = c.translucentSolid;
    });
    PassBrushes(b.run);
    EXPECT_EQ(Has(b.run.Writer.TextScene, "   Collision {" + kNl + "    collide FALSE" + kNl), c.wrapped) << c.flags;
    EXPECT_EQ(Has(b.Xml(), "<Collision enabled='false'>"), c.wrapped) << c.flags;
    if (c.wrapped) {
      EXPECT_EQ(b.SceneWarnings(), "") << c.flags;
    }
  }
}

// The Anchor goes inside the Transform's children and around the shapes, so the link moves with
// the brush.
TEST(ConvertBrush, HttpEventBecomesAnAnchorAroundTheShapes) {
  std::vector<std::string> props = kAdd;
  props.push_back("Event=http---www--example--com");
  BrushRun b(BrushText("Brush1", props, {Square("Rock")}));
  PassBrushes(b.run);
  const std::string& text = b.run.Writer.TextScene;
  EXPECT_TRUE(Has(text, "  children [" + kNl + kNl + " Anchor {" + kNl + "  url \"http://www.example.com\"" + kNl +
                            "  children [" + kNl + kNl + "    Shape {"))
      << text;
  // The brackets close from the inside out: the shape, then the Anchor's children and the Anchor,
  // then the Transform's children and the Transform. Matching the very end of the text shows that
  // nothing follows.
  const std::string end = "    }#shape" + kNl + kNl + " ]" + kNl + "}" + kNl + "  ]" + kNl + "}" + kNl + kNl;
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  EXPECT_TRUE(Has(b.Xml(), "<Anchor url='http://www.example.com'>\r\n    <Shape DEF='F_Brush10'>")) << b.Xml();
  EXPECT_EQ(b.SceneWarnings(), "");
}

TEST(ConvertBrush, SoundOfABrushGoesInsideItsTransform) {
  std::vector<std::string> props = kAdd;
  props.push_back("AmbientSound=Sound'Amb.Wind1'");
  BrushRun b(BrushText("Brush1", props, {Square("Rock")}));
  PassBrushes(b.run);
  const std::string& text = b.run.Writer.TextScene;
  const size_t sound = text.find("DEF S_S_Brush1 Sound {");
  ASSERT_NE(sound, std::string::npos) << text;
  EXPECT_TRUE(Has(text, "  source DEF S_Brush1 AudioClip  {"));
  EXPECT_LT(text.find("    }#shape"), sound);
  // The closing lines are 3 + 2 + 1 + 2 characters and a blank line of 2 follows, 10 in all. As
  // find returns the first match, the Transform closes only at the very end, and the sound lies
  // within it.
  EXPECT_EQ(text.find("  ]" + kNl + "}" + kNl), text.size() - 10);
  EXPECT_TRUE(Has(b.Xml(), "<Sound DEF='S_S_Brush1'")) << b.Xml();
  EXPECT_EQ(b.SceneWarnings(), "");
}

TEST(ConvertBrush, BrushWithoutPolygonsWritesNoShape) {
  // Run for both layouts, because each has to cope with a brush that has nothing to show.
  for (bool meshes : {true, false}) {
    BrushRun b(BrushText("Brush1", kAdd, {}), [&](ConversionOptions& o) {
      o.CheckIgnore = 0;  // the placeholder's empty texture would be ignored anyway
      o.OptionMeshes = meshes;
      o.OptionIFSs = !meshes;
    });
    PassBrushes(b.run);
    EXPECT_EQ(b.run.Writer.TextScene, "DEF Brush1 Transform {" + kNl + "  translation 0 0 0" + kNl +
                                          "  rotation 0 1 0 0" + kNl + "  children [" + kNl + kNl + "  ]" + kNl + "}" +
                                          kNl + kNl);
    EXPECT_FALSE(Has(b.Xml(), "<Shape"));
    // The box is still replaced: by the box of a brush without vertices.
    EXPECT_EQ(b.run.SceneBounds.Lo, (Vec3{999999999999, 999999999999, 999999999999}));
    EXPECT_EQ(b.run.SceneBounds.Hi, (Vec3{-999999999999, -999999999999, -999999999999}));
  }
}

TEST(ConvertBrush, WithoutALayoutOnlyTexturesAreRegistered) {
  struct Case {
    bool ifs, meshes;
    int geometry;
  } cases[] = {{false, false, 1}, {true, false, 0}, {false, true, 0}};
  // Shapes are missing for either of two reasons: no layout is chosen although geometry is on, or
  // a layout is chosen while CheckDoGeometry is off.
  for (const auto& c : cases) {
    BrushRun b(BrushText("Brush1", kAdd, {Square("Rock")}), [&](ConversionOptions& o) {
      o.OptionIFSs = c.ifs;
      o.OptionMeshes = c.meshes;
      o.CheckDoGeometry = c.geometry;
    });
    BrushActor brush;
    Pos pos = 1;
    // ConvertBrush is called directly here and needs an actor that was read successfully, so a
    // failure has to end the test.
    ASSERT_TRUE(ReadBrushActor(b.run, pos, "Class=Brush ", brush));
    ConvertBrush(b.run, brush, b.run.Writer.CurrentParent);
    EXPECT_EQ(b.run.Writer.TextScene, "DEF Brush1 Transform {" + kNl + "  translation 0 0 0" + kNl +
                                          "  rotation 0 1 0 0" + kNl + "  children [" + kNl + kNl + "  ]" + kNl + "}" +
                                          kNl + kNl);
    // The texture is registered even though no shape uses it.
    EXPECT_EQ(b.run.Textures.Entries[0].Name, "Rock");
  }
}

TEST(ConvertBrush, BreakUpWritesOneShapePerGroupOfConnectedFaces) {
  // The Rock squares at 0 and 256 share an edge and form one group, though the one at 1024 lies
  // between them in the list. Breaking up thus gives groups _0 and _1 for Rock, and the single
  // Wall face still gets a _0.
  const std::vector<Poly> polys = {Square("Rock"), Square("Rock", 1024), Square("Rock", 256), Square("Wall", 4096)};
  for (int breakUp : {0, 1}) {
    BrushRun b(BrushText("Brush1", kAdd, polys), [&](ConversionOptions& o) { o.CheckBreakUpBB = breakUp; });
    PassBrushes(b.run);
    const auto expected = breakUp ? std::vector<std::string>{"F_Brush10_0", "F_Brush10_1", "F_Brush11_0"}
                                  : std::vector<std::string>{"F_Brush10", "F_Brush11"};
    EXPECT_EQ(ShapeNames(b.run.Writer.TextScene), expected);
    EXPECT_EQ(b.SceneWarnings(), "");
  }
}

// ---- textures across polygons and brushes

TEST(ConvertBrush, ConsecutivePolygonsOfATextureUseTheCache) {
  // Only the flags set this polygon apart, as rock and Rock count as the same name. It therefore
  // needs a look-up and a registry entry of its own.
  Poly masked = Square("rock", 1024);
  masked.Flags = 2;
  const std::string level = BrushText("Brush1", kAdd, {Square("Rock"), Square("ROCK", 512), masked}) +
                            BrushText("Brush2", kAdd, {Square("Rock")});
  BrushRun b(level);
  PassBrushes(b.run);
  // One look-up per texture and flags in a brush; the next brush starts with an empty cache.
  EXPECT_EQ(b.host.TextureNames, (std::vector<std::string>{"Rock", "rock", "Rock"}));
  // Brush2 looks Rock up again but finds the entry of Brush1, so three look-ups leave two entries.
  EXPECT_EQ(b.run.Textures.Entries.size(), 2u);
}

TEST(ConvertBrush, TexturesOfEarlierBrushesKeepTheIndexTheRegistryGives) {
  // A texture text and flags seen before take the index remembered for the run, also a quoted
  // spelling of a name. An empty quoted name first finds the registry's fresh entry, which the
  // next texture replaces: that first answer is not the one to remember.
  Poly masked = Square("rock", 1024);
  masked.Flags = 2;
  const std::vector<std::vector<Poly>> brushes{{Square("''")},
                                               {Square("Rock")},
                                               {masked, Square("Wood")},
                                               {Square("'Wood'"), Square("ROCK"), masked, Square("''")},
                                               {Square("Rock"), masked}};
  std::string level;
  for (std::size_t k = 0; k < brushes.size(); ++k) level += BrushText("Brush" + std::to_string(k), kAdd, brushes[k]);
  BrushRun b(level);
  const auto records = ReadBrushRecords(b.run.Document, "Class=Brush ", b.run.BadNumbers);
  ASSERT_EQ(records.size(), brushes.size());
  for (int pass = 0; pass < 2; ++pass)  // registering, then all seen before
    for (std::size_t k = 0; k < records.size(); ++k) {
      const auto polygons = ComputeBrushGeometry(b.run, records[k]).Polygons;
      // The loop below pairs polygons by position, which holds only if none was skipped.
      ASSERT_EQ(polygons.size(), brushes[k].size());
      for (std::size_t p = 0; p < polygons.size(); ++p) {
        std::string name = brushes[k][p].Texture;
        // Strips the quotes to get the registered name: 'Wood' becomes Wood and '' becomes the
        // empty name. front() needs a character to read, which holds because the empty name is
        // written as two quotes here.
        if (name.front() == '\'') name = name.substr(1, name.size() - 2);
        // The registry's own search by name and flags is the measure, so an index remembered
        // wrongly in the first pass shows up when it is used again.
        EXPECT_EQ(polygons[p].TextureIndex, FindRegisteredTexture(b.run.Textures, name, brushes[k][p].Flags))
            << "pass " << pass << " brush " << k << " polygon " << p;
      }
    }
  EXPECT_EQ(b.run.Textures.Entries.size(), 4u);  // Rock, rock masked, Wood and the empty name
}

TEST(ConvertBrush, BrushesShareAppearancesByName) {
  for (bool meshes : {true, false}) {
    const std::string level = BrushText("Brush1", kAdd, {Square("Rock")}) + BrushText("Brush2", kAdd, {Square("Rock")});
    BrushRun b(level, [&](ConversionOptions& o) {
      o.OptionMeshes = meshes;
      o.OptionIFSs = !meshes;
    });
    PassBrushes(b.run);
    const std::string& text = b.run.Writer.TextScene;
    const size_t second = text.find("DEF Brush2 Transform");
    ASSERT_NE(second, std::string::npos);
    // A VRML name must be defined before it is used, so the DEF has to lie in the first brush.
    EXPECT_LT(text.find("      appearance DEF T_Rock0 Appearance {"), second);
    // The searched text begins with six blanks before the word, hence the 6. Equality means that
    // the first appearance of Brush2 is the USE, and that no USE comes earlier in the file.
    EXPECT_EQ(text.find("      appearance USE T_Rock0" + kNl), text.find("appearance", second) - 6) << text;
    const std::string xml = b.Xml();
    EXPECT_TRUE(Has(xml.substr(xml.find("DEF='Brush2'")), "<Appearance USE='T_Rock0'/>")) << xml;
    EXPECT_EQ(b.SceneWarnings(), "");
  }
}

// Both brushes hold the same odd Origin and vertex, yet there is one message for the run, and
// neither brush is dropped.
TEST(PassBrushes, BadNumbersAreReportedOnce) {
  Poly bad = Square("Rock");
  bad.Origin = "+9999999.000000,+00000.000000,+00000.000000";
  bad.Vertices[1] = V(2000000, 0, 0);
  BrushRun b(BrushText("Brush1", kAdd, {bad}) + BrushText("Brush2", kAdd, {bad}), UseIfs);
  PassBrushes(b.run);
  EXPECT_EQ(b.host.Messages, std::vector<std::string>{"Input file contains badly formatted numbers"});
  // The vertex is kept as it was read: 2000000 * 0.019.
  EXPECT_TRUE(Has(b.run.Writer.TextScene, kNl + "38000 0 0")) << b.run.Writer.TextScene;
  EXPECT_EQ(b.run.Brushes.ConvertedBrushes, 2);
}

// ---- the pass

const std::string kSelectionLevel =
    BrushText("Added", {"CsgOper=CSG_Add", "Tag=Brush"}, {Square("Rock", 0, 0, 16)}) +
    BrushText("Cut", {"CsgOper=CSG_Subtract", "Tag=Brush"}, {Square("Rock", 0, 0, 32)}) +
    BrushText("Builder", {"Tag=Brush"}, {Square("Rock", 0, 0, 8)}) +
    BrushText("Second", {"CsgOper=csg_add", "Tag=Brush"}, {Square("Rock", 100, 0, 64)}) +
    BrushText("", {"Tag=Brush"}, {Square("Rock", 0, 0, 128)});

// The squares differ in size and place so that the bounds show which brush set them. SceneBounds
// holds the last brush converted, not the union: with Added and Second it starts at x = 100,
// although Added starts at 0. Bounds are in level units without the mirror, so 64 in y is shown as
// -1.216. With CheckBuildBrush on, Builder is converted, but the nameless brush after it is not.
TEST(PassBrushes, AddedBrushesOrTheBuilderBrush) {
  struct Case {
    int buildBrush;
    std::vector<std::string> transforms;
    Bounds3 bounds;
    const char* box;  // the final status the driver shows from SceneBounds
    // Brushes read but not converted: Cut, Builder and the nameless one in the first case, Added
    // and Cut ahead of Builder in the second.
    int skipped;
  } cases[] = {
      {0, {"Added", "Second"}, {{100, 0, 0}, {164, 64, 0}}, "Box: 1.9 0 0 to 3.116 0 -1.216", 3},
      {1, {"Builder"}, {{0, 0, 0}, {8, 8, 0}}, "Box: 0 0 0 to 0.152 0 -0.152", 2},
  };
  for (const auto& c : cases) {
    BrushRun b(kSelectionLevel, [&](ConversionOptions& o) { o.CheckBuildBrush = c.buildBrush; });
    PassBrushes(b.run);
    std::vector<std::string> found;
    const std::string& text = b.run.Writer.TextScene;
    for (size_t p = text.find("DEF "); p != std::string::npos; p = text.find(kNl + "DEF ", p + 1)) {
      // The first DEF stands at the start of the text, later ones are found by the line end before
      // them, so the name begins 4 or 2 + 4 characters further on. Indented DEFs do not match and
      // are passed over.
      const size_t at = text.compare(p, 4, "DEF ") == 0 ? p + 4 : p + 6;
      found.push_back(text.substr(at, text.find(' ', at) - at));
    }
    EXPECT_EQ(found, c.transforms);
    EXPECT_EQ(b.run.SceneBounds.Lo, c.bounds.Lo);
    EXPECT_EQ(b.run.SceneBounds.Hi, c.bounds.Hi);
    EXPECT_EQ("Box: " + PointToScene(b.run.SceneBounds.Lo, b.run.Settings.MapScale) + " to " +
                  PointToScene(b.run.SceneBounds.Hi, b.run.Settings.MapScale),
              c.box);
    // Every brush read is reported, converted or not.
    EXPECT_EQ(b.host.Progress.size() >= c.transforms.size() + static_cast<size_t>(c.skipped), true);
  }
}

// Without actors each list counts as a builder brush of its own and gets the name for a nameless
// brush. Unlike with actors, the pass does not end after the first.
TEST(PassBrushes, PolygonListsAreAllConverted) {
  const std::string list = "Begin PolyList" + kNl + PolygonText(Square("Rock")) + "End PolyList" + kNl;
  BrushRun b(list + list, [](ConversionOptions& o) { o.CheckBuildBrush = 1; });
  PassBrushes(b.run);
  EXPECT_EQ(b.run.Brushes.ConvertedBrushes, 2);
  EXPECT_TRUE(Has(b.run.Writer.TextScene, "DEF BuildBrush Transform {"));
}

// A subtracting brush is passed over, so no brush replaces the starting bounds.
TEST(PassBrushes, NothingConvertedLeavesTheEmptyBox) {
  BrushRun b(BrushText("Cut", {"CsgOper=CSG_Subtract"}, {Square("Rock")}));
  PassBrushes(b.run);
  EXPECT_EQ(b.run.Writer.TextScene, "");
  EXPECT_EQ(b.run.SceneBounds.Lo, BoundsInit().Lo);
  EXPECT_EQ(b.run.SceneBounds.Hi, BoundsInit().Hi);
}

TEST(PassBrushes, ACancelStopsBetweenChecksAndNeverHalfWayThroughAPolygon) {
  Host host;
  T3DDocument doc =
      BrushRun::MakeDoc(BrushText("A", kAdd, {Square("Rock")}) + BrushText("B", kAdd, {Square("Rock")}));
  TempDir dir;
  auto made = testing::MakeTestRun(host, BrushRun::MakeOptions(dir, {}), AssetOptionsSet{}, doc);
  ConversionRun& run = *made;
  run.Settings.MapScale = 0.019;
  // This run goes through to its end and only counts how often the pass asks for a cancel.
  PassBrushes(run);
  const long checksOfTwoBrushes = host.CancelChecks;
  // With more than two checks, half of them plus one is below the total, so the cancel comes
  // before the end: 3 checks give 2. With 2 checks it would be 2 again, the very last one.
  ASSERT_GT(checksOfTwoBrushes, 2);

  Host cancelling;
  // Both brushes have the same content, so the middle of the count lies near the border between
  // them, and B must not have been written when the cancel arrives.
  cancelling.CancelAfterChecks = checksOfTwoBrushes / 2 + 1;
  auto second = testing::MakeTestRun(cancelling, BrushRun::MakeOptions(dir, {}), AssetOptionsSet{}, doc);
  second->Settings.MapScale = 0.019;
  EXPECT_THROW(PassBrushes(*second), ConversionCancelled);
  EXPECT_FALSE(Has(second->Writer.TextScene, "DEF B Transform"));
}

// ---- a real level

TEST(PassBrushes, RealLevelLoadsInBothLayouts) {
  const std::string level = DecodeLevelText(ReadFile(testing::CorpusDir() + "/ue1-deathmatch.t3d"));
  for (bool meshes : {true, false}) {
    BrushRun b(level, [&](ConversionOptions& o) {
      o.OptionMeshes = meshes;
      o.OptionIFSs = !meshes;
    });
    PassBrushes(b.run);
    // Guards against passing on a level of which almost nothing was read, since an empty scene
    // would raise no warnings either.
    EXPECT_GT(b.run.Brushes.ConvertedBrushes, 100);
    EXPECT_EQ(b.host.Messages.size(), 0u);
    EXPECT_EQ(b.SceneWarnings(), "") << (meshes ? "OptionMeshes" : "OptionIFSs");
  }
}

}  // namespace
}  // namespace marovin
