#include "geometry/CsgLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "core/SceneWriter.h"
#include "core/TextDecode.h"
#include "geometry/Brushes.h"
#include "support/RunFixture.h"
#include "support/SceneCheck.h"

namespace marovin {
namespace {

using testing::Actor;
using testing::ReadFile;
using testing::TempDir;

const std::string kNl = "\r\n";

double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A point well inside a fragment, off its centre, so that it seldom lies on another brush's plane.
Vec3 SamplePoint(const CsgFragment& f) {
  Vec3 c;
  for (const Vec3& p : f.Corners) c = VecAdd(c, p);
  c = VecScale(c, 1.0 / static_cast<double>(f.Corners.size()));
  return VecAdd(c, VecAdd(VecScale(VecSub(f.Corners[0], c), 0.1234567), VecScale(VecSub(f.Corners[1], c), 0.0765432)));
}

struct LevelRun {
  testing::RecordingProgress host;
  T3DDocument doc;
  std::unique_ptr<ConversionRun> run;
  TempDir dir;
  explicit LevelRun(const std::string& text, ConversionOptions o = CommandLineDefaults()) {
    doc.Text = text;
    doc.HasActors = text.find("Begin Actor") != std::string::npos;
    o.TextOutFileName = dir / "level.wrl";
    run = testing::MakeTestRun(host, o, AssetOptionsSet{}, doc);
    ResetSceneWriter(run->Writer);
  }
  std::vector<BrushActor> Brushes() { return ReadBrushRecords(run->Document, "Class=Brush ", run->BadNumbers); }
};

// One box brush, 2 * half wide, at location, textured Wall (or untextured faces flagged 0x1).
std::string BoxBrush(const std::string& name, const std::string& csg, Vec3 location, double half,
                     const std::vector<std::string>& extra = {}) {
  auto n = [](double v) { return std::to_string(v); };
  auto vertex = [&](double x, double y, double z) { return "             Vertex   " + n(x) + "," + n(y) + "," + n(z) + kNl; };
  struct Face {
    Vec3 normal;
    std::vector<Vec3> corners;
  };
  const double h = half;
  const std::vector<Face> faces = {
      {{-1, 0, 0}, {{-h, -h, -h}, {-h, -h, h}, {-h, h, h}, {-h, h, -h}}},
      {{1, 0, 0}, {{h, -h, -h}, {h, h, -h}, {h, h, h}, {h, -h, h}}},
      {{0, -1, 0}, {{-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h}}},
      {{0, 1, 0}, {{-h, h, -h}, {-h, h, h}, {h, h, h}, {h, h, -h}}},
      {{0, 0, -1}, {{-h, -h, -h}, {-h, h, -h}, {h, h, -h}, {h, -h, -h}}},
      {{0, 0, 1}, {{-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}}},
  };
  std::string body = "    CsgOper=" + csg + kNl + "    Tag=\"Brush\"" + kNl;
  for (const std::string& e : extra) body += "    " + e + kNl;
  body += "    Location=(X=" + n(location.x) + ",Y=" + n(location.y) + ",Z=" + n(location.z) + ")" + kNl;
  body += "    Begin Brush Name=Model" + name + kNl + "       Begin PolyList" + kNl;
  for (const Face& f : faces) {
    body += "          Begin Polygon Texture=Wall Flags=0" + kNl;
    body += "             Origin   " + n(-h) + "," + n(-h) + "," + n(-h) + kNl;
    body += "             Normal   " + n(f.normal.x) + "," + n(f.normal.y) + "," + n(f.normal.z) + kNl;
    const bool vertical = f.normal.z == 0;
    body += std::string("             TextureU ") + (vertical && f.normal.x != 0 ? "0,1,0" : "1,0,0") + kNl;
    body += std::string("             TextureV ") + (vertical ? "0,0,-1" : "0,-1,0") + kNl;
    for (const Vec3& c : f.corners) body += vertex(c.x, c.y, c.z);
    body += "          End Polygon" + kNl;
  }
  body += "       End PolyList" + kNl + "    End Brush" + kNl;
  return Actor("Brush", name, body);
}

// A room (subtracted, 512 wide) with an added block on its floor, a semi-solid block and a
// non-solid one hanging in it, and a subtracted brush flagged semi-solid that must cut nothing.
std::string SmallLevel() {
  return "Begin Map" + kNl + BoxBrush("Brush0", "CSG_Add", {0, 0, 0}, 32) +  // the builder brush's neighbour: carves nothing
         BoxBrush("Brush1", "CSG_Subtract", {0, 0, 0}, 256) + BoxBrush("Brush2", "CSG_Add", {0, 0, -192}, 64) +
         BoxBrush("Brush3", "CSG_Add", {128, 128, 128}, 32, {"PolyFlags=32"}) +
         BoxBrush("Brush4", "CSG_Add", {-128, -128, 128}, 32, {"PolyFlags=8"}) +
         BoxBrush("Brush5", "CSG_Subtract", {0, 0, 320}, 128, {"PolyFlags=32"}) + "End Map" + kNl;
}

TEST(CsgLevel, WhoTakesPart) {
  LevelRun r(SmallLevel());
  const auto brushes = r.Brushes();
  ASSERT_EQ(brushes.size(), 6u);
  EXPECT_EQ(brushes[3].PolyFlags, 32);
  const std::vector<bool> expected = {true, true, true, false, false, false};
  for (std::size_t i = 0; i < brushes.size(); ++i) EXPECT_EQ(BrushTakesPartInCsg(brushes[i]), expected[i]) << i;
  const CarvedLevel level = CarveLevel(*r.run, brushes);
  EXPECT_EQ(level.Members, (std::vector<std::size_t>{0, 1, 2}));
  // Brush0 lies in solid space until the room carves around it: it is carved away entirely
  // where the room covers it, so nothing of it shows; the block on the floor shows five faces.
  double blockArea = 0;
  for (const CsgFragment& f : level.Fragments) {
    EXPECT_NE(f.Brush, 0u);
    if (f.Brush == 2) blockArea += CsgArea(f.Corners);
  }
  const double s = r.run->Settings.MapScale;
  EXPECT_NEAR(blockArea, 5 * 128 * 128 * s * s, 1e-9);
  // The semi-solid subtraction above the ceiling cut nothing: solid there.
  EXPECT_EQ(level.World->StateAt(PointToSceneVec(MatTransformPoint(r.run->MirrorMatrix, {0, 0, 320}), s)), CsgState::Solid);
  EXPECT_EQ(level.World->StateAt(PointToSceneVec({10, 20, 30}, s)), CsgState::Empty);
}

TEST(CsgLevel, CarvedWorldIsOneGroupAndTheOthersAreWrittenAsBefore) {
  for (bool perPolygon : {false, true}) {
    ConversionOptions o = CommandLineDefaults();
    o.OptionIFSs = perPolygon;
    o.OptionMeshes = !perPolygon;
    LevelRun on(SmallLevel(), o);
    o.CheckBuildCSG = 0;
    LevelRun off(SmallLevel(), o);
    PassBrushes(*on.run);
    PassBrushes(*off.run);
    const std::string& text = on.run->Writer.TextScene;
    EXPECT_EQ(text.find("DEF CSG-World Group {\r\n  children [\r\n"), 0u) << text.substr(0, 200);
    // Brush0 and Brush2 are carved; the semi-solid and non-solid adds are written as before.
    EXPECT_EQ(text.find("DEF Brush0 Transform"), std::string::npos);
    EXPECT_EQ(text.find("DEF Brush2 Transform"), std::string::npos);
    for (const char* kept : {"DEF Brush3 Transform", "DEF Brush4 Transform"}) {
      const std::string& before = off.run->Writer.TextScene;
      const auto a = text.find(kept);
      const auto b = before.find(kept);
      ASSERT_NE(a, std::string::npos) << kept;
      ASSERT_NE(b, std::string::npos) << kept;
      const auto end = [](const std::string& s, std::size_t from) { return s.find("\r\n}\r\n", from); };
      EXPECT_EQ(text.substr(a, end(text, a) - a), before.substr(b, end(before, b) - b)) << kept;
    }
    EXPECT_NE(text.find(perPolygon ? "DEF F_CSG-World0 IndexedFaceSet" : "geometry DEF F_CSG-World0 IndexedFaceSet"),
              std::string::npos);
    // The scene box is what it was.
    EXPECT_EQ(on.run->SceneBounds.Lo, off.run->SceneBounds.Lo);
    EXPECT_EQ(on.run->SceneBounds.Hi, off.run->SceneBounds.Hi);
    testing::ExpectScenesLoad(*on.run);
  }
}

TEST(CsgLevel, ACarvedBrushKeepsItsSound) {
  const std::string level = "Begin Map" + kNl + BoxBrush("Brush1", "CSG_Subtract", {0, 0, 0}, 256) +
                            BoxBrush("Brush2", "CSG_Add", {0, 0, -192}, 64,
                                     {"AmbientSound=Sound'Amb.Wind'", "SoundRadius=64.000000"}) +
                            "End Map" + kNl;
  for (int csg : {0, 1}) {
    ConversionOptions o = CommandLineDefaults();
    o.CheckBuildCSG = csg;
    LevelRun r(level, o);
    PassBrushes(*r.run);
    const std::string& text = r.run->Writer.TextScene;
    EXPECT_NE(text.find("DEF Brush2 Transform"), std::string::npos) << csg;
    EXPECT_NE(text.find("DEF S_S_Brush2 Sound"), std::string::npos) << csg << text;
    // Carved, the Transform holds the sound alone.
    EXPECT_EQ(text.find("F_Brush2") == std::string::npos, csg == 1) << csg;
  }
}

TEST(CsgLevel, FragmentsKeepTheirPolygonsTextureCoordinates) {
  // A lone room: every fragment is a whole polygon, so its corners and texture coordinates are
  // the polygon's own, turned inward.
  ConversionOptions o = CommandLineDefaults();
  o.OptionIFSs = true;
  o.OptionMeshes = false;
  const std::string level = "Begin Map" + kNl + BoxBrush("Brush1", "CSG_Subtract", {0, 0, 0}, 128) + "End Map" + kNl;
  LevelRun r(level, o);
  const auto brushes = r.Brushes();
  BrushGeometry own = ComputeBrushGeometry(*r.run, brushes[0]);
  // The formulas alone, as the carved world takes them: the same polygons without corners.
  const BrushGeometry formulas = ComputeBrushFormulas(*r.run, brushes[0]);
  ASSERT_EQ(formulas.Polygons.size(), own.Polygons.size());
  EXPECT_EQ(formulas.Outline.size(), own.Outline.size());
  for (std::size_t k = 0; k < own.Polygons.size(); ++k) {
    const PolygonGeometry& a = own.Polygons[k];
    const PolygonGeometry& b = formulas.Polygons[k];
    EXPECT_TRUE(b.Points.empty() && b.TexPoints.empty());
    EXPECT_EQ(std::tie(a.Index, a.Flags, a.TextureIndex, a.MeshName, a.Width, a.Height, a.PanU, a.PanV),
              std::tie(b.Index, b.Flags, b.TextureIndex, b.MeshName, b.Width, b.Height, b.PanU, b.PanV));
  }
  const CarvedLevel carved = CarveLevel(*r.run, brushes);
  ASSERT_EQ(carved.Fragments.size(), 6u);
  const Matrix4 toLocal = MatInverseAffine(carved.ToWorld[0]);
  for (const CsgFragment& f : carved.Fragments) {
    const PolygonGeometry& g = own.Polygons[static_cast<std::size_t>(f.Payload)];
    ASSERT_EQ(f.Corners.size(), g.Points.size());
    for (const Vec3& corner : f.Corners) {
      // The corner is one of the polygon's, and the formula there gives that corner's (s, t).
      std::size_t k = 0;
      while (k < g.Points.size() && VecLength(VecSub(g.Points[k], corner)) > 1e-9) ++k;
      ASSERT_LT(k, g.Points.size());
      const Vec3 st = PolygonTexCoord(*r.run, formulas.Polygons[static_cast<std::size_t>(f.Payload)],
                                      MatTransformPoint(toLocal, corner));
      EXPECT_NEAR(st.x, g.TexPoints[k].x, 1e-9);
      EXPECT_NEAR(st.y, g.TexPoints[k].y, 1e-9);
    }
  }
}

TEST(CsgLevel, BrushToWorldTurnsThePivotWithTheBrush) {
  const std::string level = "Begin Map" + kNl +
                            BoxBrush("Brush1", "CSG_Subtract", {1000, 0, 0}, 64,
                                     {"PrePivot=(X=64.000000)", "Rotation=(Yaw=16384)", "MainScale=(Scale=(Z=2.000000))"}) +
                            BoxBrush("Brush2", "CSG_Subtract", {0, 500, 0}, 64) + "End Map" + kNl;
  LevelRun r(level);
  const auto brushes = r.Brushes();
  const double s = r.run->Settings.MapScale;
  auto scene = [&](Vec3 p) { return PointToSceneVec(MatTransformPoint(r.run->MirrorMatrix, p), s); };
  auto near = [](Vec3 a, Vec3 b) { return VecLength(VecSub(a, b)) < 1e-9; };
  // The pivot vertex lands on Location; a vertex 64 along x from it turns a quarter to +y.
  const Matrix4 m = BrushToWorld(*r.run, brushes[0]);
  EXPECT_TRUE(near(MatTransformPoint(m, {64, 0, 0}), scene({1000, 0, 0})));
  EXPECT_TRUE(near(MatTransformPoint(m, {128, 0, 0}), scene({1000, 64, 0})));
  EXPECT_TRUE(near(MatTransformPoint(m, {64, 0, 10}), scene({1000, 0, 20})));
  // Without pivot, rotation or scales it is the Transform the brush is written with.
  const Matrix4 written = BrushPlacementMatrix(PlaceBrush(*r.run, brushes[1], brushes[1].Location,
                                                          BrushSceneRotator(brushes[1].Rotation)),
                                               BrushLocalToShape(*r.run));
  const Matrix4 placed = BrushToWorld(*r.run, brushes[1]);
  for (const Vec3& v : {Vec3{0, 0, 0}, Vec3{64, -64, 64}, Vec3{-10, 20, -30}})
    EXPECT_TRUE(near(MatTransformPoint(written, v), MatTransformPoint(placed, v)));
}

TEST(CsgLevel, BrushesWrittenWholeBesideTheCarvingSitWhereTheEditorPutThem) {
  const std::string level = "Begin Map" + kNl +
                            BoxBrush("Brush1", "CSG_Add", {1000, 0, 0}, 64,
                                     {"PolyFlags=32", "PrePivot=(X=64.000000,Z=8.000000)", "Rotation=(Yaw=16384)",
                                      "MainScale=(Scale=(Z=2.000000))"}) +
                            "End Map" + kNl;
  LevelRun r(level);
  const auto brushes = r.Brushes();
  const BrushPlacement p = PlaceBrushAsEditor(*r.run, brushes[0]);
  const Matrix4 written = BrushPlacementMatrix(p, BrushLocalToShape(*r.run));
  const Matrix4 editor = BrushToWorld(*r.run, brushes[0]);
  for (const Vec3& v : {Vec3{64, 0, 8}, Vec3{-64, 64, -64}, Vec3{10, -20, 30}})
    EXPECT_LT(VecLength(VecSub(MatTransformPoint(written, v), MatTransformPoint(editor, v))), 1e-9);
  // The Transform a browser reads gives the same: its translation is that of the pivot's image.
  PassBrushes(*r.run);
  EXPECT_NE(r.run->Writer.TextScene.find("  translation " + VecToText(p.Translation) + "\r\n"), std::string::npos);
  EXPECT_NE(VecToText(p.Translation), VecToText(PlaceBrush(*r.run, brushes[0], brushes[0].Location,
                                                           BrushSceneRotator(brushes[0].Rotation)).Translation));
}

TEST(CsgLevel, OptionOffLeavesTheBrushPassAsItWas) {
  ConversionOptions o = CommandLineDefaults();
  o.CheckBuildCSG = 0;
  LevelRun r(SmallLevel(), o);
  PassBrushes(*r.run);
  EXPECT_EQ(r.run->Writer.TextScene.find("CSG-World"), std::string::npos);
  EXPECT_EQ(r.run->Writer.TextScene.find("DEF Brush0 Transform"), 0u);
}

TEST(CsgLevel, OptionIsStoredAndOnByDefault) {
  const OptionEntry* e = FindOption("CheckBuildCSG");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->Key, "CheckBuildCSG");
  EXPECT_STREQ(e->Caption, "Build the world by CSG (carve subtracted brushes)");
  EXPECT_EQ(ConversionOptions{}.CheckBuildCSG, 1);
  EXPECT_EQ(CommandLineDefaults().CheckBuildCSG, 1);
  ConversionOptions o;
  ASSERT_TRUE(SetOptionValue(o, *e, "0"));
  EXPECT_EQ(o.CheckBuildCSG, 0);
  EXPECT_EQ(OptionStoredValue(o, *e), "0");
}

TEST(CsgLevel, BrushesThatEncloseNoVolumeAreWrittenAsBefore) {
  // A sheet (one polygon), a brush flattened by its scale and one far outside any world: none is
  // carved, the added ones keep their own Transforms.
  const std::string sheet = Actor("Brush", "Sheet",
                                  "    CsgOper=CSG_Add\r\n    Tag=\"Brush\"\r\n    Begin Brush Name=M\r\n       Begin PolyList\r\n"
                                  "          Begin Polygon Texture=Wall Flags=0\r\n             Origin   0,0,0\r\n"
                                  "             Normal   0,0,1\r\n             TextureU 1,0,0\r\n             TextureV 0,-1,0\r\n"
                                  "             Vertex   0,0,0\r\n             Vertex   100,0,0\r\n"
                                  "             Vertex   100,100,0\r\n             Vertex   0,100,0\r\n"
                                  "          End Polygon\r\n       End PolyList\r\n    End Brush\r\n");
  const std::string level = "Begin Map" + kNl + BoxBrush("Brush1", "CSG_Subtract", {0, 0, 0}, 256) + sheet +
                            BoxBrush("Flat", "CSG_Add", {0, 0, 0}, 32, {"MainScale=(Scale=(Z=0.000000))"}) +
                            BoxBrush("Far", "CSG_Add", {1e12, 0, 0}, 32) + "End Map" + kNl;
  LevelRun r(level);
  const auto brushes = r.Brushes();
  ASSERT_EQ(brushes.size(), 4u);
  EXPECT_EQ(CarveLevel(*r.run, brushes).Members, (std::vector<std::size_t>{0}));
  PassBrushes(*r.run);
  for (const char* kept : {"DEF Sheet Transform", "DEF Flat Transform", "DEF Far Transform"})
    EXPECT_NE(r.run->Writer.TextScene.find(kept), std::string::npos) << kept;
  EXPECT_EQ(r.run->Writer.TextScene.find("DEF Brush1 Transform"), std::string::npos);
}

// The three real levels: the carved world closed where the level is sealed, empty space in front of
// every fragment and solid behind it, every player start in empty space.
TEST(CsgLevel, CorpusLevelsCarveClosedAndConsistent) {
  struct Case {
    const char* level;
    std::size_t openAsWritten;  // open edges of the carved world as converted
    std::size_t openAllWritten; // the same with every polygon written, invisible ones included
    std::size_t wrongSamples;
  } cases[] = {
      {"ue1-deathmatch", 0, 0, 0},
      // The back of the beam Brush329 crosses the wall of the sloped corridor Brush327 at under a
      // degree: the empty gap in front of it is thinner than the sampling distance at its sample.
      {"DM-Liandri", 0, 0, 1},
      // Four deliberate openings: the rims of small invisible or untextured polygons.
      {"DM-Deck17", 16, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string text = DecodeLevelText(ReadFile(testing::CorpusDir() + "/" + c.level + ".t3d"));
    LevelRun r(text);
    const auto brushes = r.Brushes();
    const CarvedLevel level = CarveLevel(*r.run, brushes);
    const CsgTolerances tol = LevelCsgTolerances(*r.run);
    ASSERT_FALSE(level.Fragments.empty()) << c.level;
    EXPECT_EQ(CsgOpenEdges(level.Fragments, tol), c.openAsWritten) << c.level;

    std::vector<CsgBrush> all;
    for (std::size_t k = 0; k < level.Members.size(); ++k) {
      CsgBrush b = CsgBrushOf(*r.run, brushes[level.Members[k]], level.ToWorld[k]);
      for (CsgPolygon& p : b.Polygons) p.Written = true;
      all.push_back(std::move(b));
    }
    EXPECT_EQ(CsgOpenEdges(CsgWorld(std::move(all), tol).Carve(), tol), c.openAllWritten) << c.level;

    std::size_t wrong = 0;
    std::string where;
    for (const CsgFragment& f : level.Fragments) {
      const Vec3 p = SamplePoint(f);
      const Vec3 step = VecScale(f.Normal, tol.PlaneThickness * 1.2);
      if (level.World->StateAt(VecAdd(p, step)) != CsgState::Empty ||
          level.World->StateAt(VecSub(p, step)) != CsgState::Solid) {
        ++wrong;
        where += " " + brushes[level.Members[f.Brush]].Header.Name + " polygon " + std::to_string(f.Polygon);
      }
      Vec3 turn;
      for (std::size_t k = 0; k < f.Corners.size(); ++k)
        turn = VecAdd(turn, VecCross(f.Corners[k], f.Corners[(k + 1) % f.Corners.size()]));
      EXPECT_GT(Dot(f.Normal, turn), 0) << c.level;
    }
    EXPECT_EQ(wrong, c.wrongSamples) << c.level << where;

    std::size_t starts = 0;
    for (Pos q = FindFrom(r.doc.Text, "Class=PlayerStart", 1); q != 0; q = FindFrom(r.doc.Text, "Class=PlayerStart", q + 1)) {
      const Pos e = FindFrom(r.doc.Text, "End Actor", q);
      const Vec3 at = ReadVector(q, r.doc, e, " Location=");
      EXPECT_EQ(level.World->StateAt(PointToSceneVec(MatTransformPoint(r.run->MirrorMatrix, at), r.run->Settings.MapScale)),
                CsgState::Empty)
          << c.level << " player start at line " << r.doc.LineOf(q);
      ++starts;
    }
    EXPECT_GT(starts, 0u) << c.level;
  }
}

}  // namespace
}  // namespace marovin
