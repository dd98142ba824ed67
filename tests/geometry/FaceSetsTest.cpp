/*
 * Checks how face indexes, point lists and whole shapes are written in two encodings at once: VRML
 * text gathered in run.Writer.TextScene, and X3D elements in the writer's XML document. Apart from
 * the NumberTexts test, the tests create a WriterRun, call one writer function on it and compare
 * both results. MeshPair supplies the coordinate and texture meshes that the mesh writers take,
 * while the polygon tests fill a PolygonShape with points that are already text. Expected strings
 * spell out spaces and line ends, so a change in layout fails here even where the scene keeps its
 * meaning.
 */
#include "support/RunFixture.h"
#include "geometry/FaceSets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "conversion/ConversionRun.h"
#include "core/SceneWriter.h"
#include "geometry/TextureRegistry.h"
#include "support/RecordingProgress.h"
#include "support/SceneCheck.h"

namespace marovin {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Expected text uses CRLF whatever the platform, and the line ends inside XML attribute values are
// the same two characters.
const std::string kNl = "\r\n";

// Member order matters: host, dir and doc are handed to MakeTestRun and so must be built before
// made, and run is bound to *made and so comes last. Destruction goes the other way, so the run is
// gone before the things it was made from.
struct WriterRun {
  testing::RecordingProgress host;
  TempDir dir;
  T3DDocument doc;
  std::unique_ptr<ConversionRun> made;
  ConversionRun& run;

  // Static because it is called from the initializer list while the object is still being built;
  // it needs only dir, which exists by then. The tweak runs last and can override any default, the
  // output name included. An empty function is skipped, since calling one would throw.
  static ConversionOptions MakeOptions(const TempDir& dir, const std::function<void(ConversionOptions&)>& tweak) {
    ConversionOptions o = CommandLineDefaults();
    o.TextOutFileName = dir / "level.wrl";
    if (tweak) tweak(o);
    return o;
  }
  explicit WriterRun(const std::function<void(ConversionOptions&)>& tweak = {})
      : made(testing::MakeTestRun(host, MakeOptions(dir, tweak), AssetOptionsSet{}, doc)), run(*made) {
    // Done before any test writes, so that a test can compare TextScene from its first character
    // and use CurrentParent as the parent of its shapes.
    ResetSceneWriter(run.Writer);
  }
  std::string Xml() const { return SerializeDocument(run.Writer.Xml.Document); }
  // Call it after the shapes are written. TextScene holds only the nodes, so the VRML header line
  // is put in front of it here, while the XML is saved as serialized. An empty result means that
  // neither encoding gave an unexpected warning.
  std::string SceneWarnings() {
    WriteFile(dir / "scene.wrl", "#VRML V2.0 utf8\r\n" + run.Writer.TextScene);
    WriteFile(dir / "scene.x3d", Xml());
    std::string out;
    for (const char* f : {"scene.wrl", "scene.x3d"})
      out += testing::JoinLines(testing::UnexpectedSceneWarnings(dir / f));
    return out;
  }
};

// A coordinate mesh and its texture mesh built face by face, as brush conversion builds them.
struct MeshPair {
  PolyMesh Coord = MakeEmptyMesh();
  PolyMesh Tex = MakeEmptyMesh();
  // A mesh from MakeEmptyMesh already has one face to fill, so the first call of Face must not add
  // another; otherwise an empty face would precede the real ones.
  bool First = true;

  // The tag goes on the coordinate mesh alone. It is a texture index, kNoTextureTag for a shape
  // without appearance, or a negative number for a mesh that is to be skipped.
  explicit MeshPair(std::int32_t tag) { Coord.Tag = tag; }
  // st needs at least as many entries as corners, because st[i] is read for each corner without a
  // check.
  void Face(const std::vector<Vec3>& corners, const std::vector<Vec3>& st) {
    if (!First) {
      Coord.Faces.emplace_back();
      Tex.Faces.emplace_back();
    }
    First = false;
    // Both meshes gain faces in step, so this one index is right for Coord and Tex alike.
    const size_t f = Coord.Faces.size() - 1;
    for (size_t i = 0; i < corners.size(); ++i) {
      // The point goes in before its index is asked for, since the index is found from the point's
      // value. A corner equal to an earlier point gets the earlier index, which is how
      // neighbouring faces come to share points.
      MeshAddPoint(Coord, corners[i]);
      MeshAddFaceIndex(Coord, f, corners[i]);
      MeshAddPoint(Tex, st[i]);
      MeshAddFaceIndex(Tex, f, st[i]);
    }
  }
};

// Three different corners paired with three different texture points, so both meshes number them
// 0, 1, 2. The 0.5 puts a fraction into the output.
const std::vector<Vec3> kTriangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0.5}};
const std::vector<Vec3> kTriangleSt = {{0, 1, 0}, {1, 1, 0}, {0, 0.5, 0}};

TEST(WriteIndexList, OneLinePerFaceAndClosingBracketOnTheLastLine) {
  WriterRun w;
  MeshPair one(kNoTextureTag);
  one.Face(kTriangle, kTriangleSt);
  XmlElement e = XmlCreateElement(w.run.Writer, "IndexedFaceSet");
  // The brackets and the closing line end belong to the text only; the attribute set on the
  // element holds the bare indexes.
  EXPECT_EQ(WriteIndexList(one.Coord, e, false), "coordIndex [" + kNl + "0, 1, 2, -1 ]" + kNl);
  EXPECT_STREQ(e.attribute("coordIndex").value(), "0, 1, 2, -1");

  MeshPair two(kNoTextureTag);
  two.Face(kTriangle, kTriangleSt);
  // The first two corners repeat points 1 and 2 of the triangle, and the other two are new and
  // become 3 and 4. The second face therefore reads 1, 2, 3, 4.
  two.Face({{1, 0, 0}, {0, 1, 0.5}, {5, 5, 5}, {6, 6, 6}}, {{1, 1, 0}, {0, 0.5, 0}, {2, 2, 0}, {3, 3, 0}});
  EXPECT_EQ(WriteIndexList(two.Tex, e, true),
            "texCoordIndex [" + kNl + "0, 1, 2, -1," + kNl + "1, 2, 3, 4, -1 ]" + kNl);
  EXPECT_EQ(std::string(e.attribute("texCoordIndex").value()), "0, 1, 2, -1," + kNl + "1, 2, 3, 4, -1");
}

TEST(WriteIndexList, LongListsComeOutWhole) {
  // More faces than 16-bit counters hold, across many chunks of 100.
  WriterRun w;
  MeshPair m(kNoTextureTag);
  const size_t faces = 33000;
  // A new x for each face keeps its three points from matching earlier ones, so face i has indexes
  // 3i, 3i+1 and 3i+2. The last, i = 32999, gives 98997, 98998 and 98999.
  for (size_t i = 0; i < faces; ++i) {
    const double x = static_cast<double>(i);
    m.Face({{x, 0, 0}, {x, 1, 0}, {x, 0, 1}}, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}});
  }
  XmlElement e = XmlCreateElement(w.run.Writer, "IndexedFaceSet");
  const std::string text = WriteIndexList(m.Coord, e, false);
  size_t lines = 0;
  for (size_t p = text.find(kNl); p != std::string::npos; p = text.find(kNl, p + 1)) ++lines;
  // One line end follows the opening bracket and one follows each face, hence 33001.
  EXPECT_EQ(lines, faces + 1);
  EXPECT_NE(text.find(kNl + "98997, 98998, 98999, -1 ]" + kNl), std::string::npos);
}

TEST(WriteIndexList, EveryDigitCountAndSign) {
  WriterRun w;
  // This mesh has no points at all: the indexes are written as they stand, without being checked
  // against the point list.
  PolyMesh mesh;
  // The values lie on both sides of the steps in digit count and have zeros inside, as in 1009 and
  // 10001. The smallest 32-bit value is the hard one, because its positive counterpart does not
  // fit the type.
  const std::vector<std::int32_t> corners = {0,     7,     10,     99,      100,     101,   999,
                                             1000,  1009,  9999,   10000,   123456,  -1,    -25,
                                             -9999, 10001, 999999, 1000000, std::numeric_limits<std::int32_t>::max(),
                                             std::numeric_limits<std::int32_t>::min()};
  MeshAppendFace(mesh, corners);
  std::string expected;
  for (std::int32_t c : corners) expected += std::to_string(c) + ", ";
  expected += "-1";
  XmlElement e = XmlCreateElement(w.run.Writer, "IndexedFaceSet");
  EXPECT_EQ(WriteIndexList(mesh, e, false), "coordIndex [" + kNl + expected + " ]" + kNl);
  EXPECT_EQ(std::string(e.attribute("coordIndex").value()), expected);
}

// Corners below the mesh's point count take kept texts, which one table gathers across lists of
// growing and shrinking meshes; any other corner is converted.
TEST(WriteIndexList, KeptIndexTextsAreTheConvertedOnes) {
  WriterRun w;
  // Lives outside the loop so that each list meets the table as the earlier ones left it.
  IndexTexts kept;
  struct Case {
    size_t Points;
    std::vector<std::int32_t> Corners;
  };
  // With 10 points, 0, 9 and 3 lie below the count while 10, 11 and -1 do not. The second case
  // raises the limit so that 1000000 is just inside and 1000001 just outside. The last two shrink
  // it to 5 and 0, after which large and small corners alike must still come out right.
  const std::vector<Case> cases = {
      {10, {0, 9, 10, 11, -1, 3}},
      {1000001, {0, 9, 10, 99, 100, 999, 1000, 9999, 10000, 99999, 100000, 999999, 1000000, 1000001, 12, -7}},
      {5, {4, 5, 999999, 0}},
      {0, {0, 1}},
  };
  for (const Case& c : cases) {
    PolyMesh mesh;
    mesh.Points.resize(c.Points);
    MeshAppendFace(mesh, c.Corners);
    // A second face shows that writing goes on correctly after the first one's -1, with a comma
    // and a line end between them.
    MeshAppendFace(mesh, {2, 1});
    std::string expected;
    for (std::int32_t v : c.Corners) expected += std::to_string(v) + ", ";
    expected += "-1," + kNl + "2, 1, -1";
    XmlElement e = XmlCreateElement(w.run.Writer, "IndexedFaceSet");
    EXPECT_EQ(WriteIndexList(mesh, e, true, &kept), "texCoordIndex [" + kNl + expected + " ]" + kNl) << c.Points;
    EXPECT_EQ(std::string(e.attribute("texCoordIndex").value()), expected) << c.Points;
  }
}

// Kept texts are those of the value itself: equal bits only (0 and -0 apart), many values sharing
// the table's slots, and texts too long to keep.
TEST(NumberTexts, KeptTextIsTheFormattedText) {
  // 0.0 and -0.0 compare equal with ==, so a lookup by ordinary comparison could return the wrong
  // one's text.
  std::vector<double> values = {0.0, -0.0, 1, -1, 0.1, 1.0 / 3, -4544, 4544.000000000001, 1e300, -1e-300,
                                std::numeric_limits<double>::denorm_min(), 123456789012345.6};
  // Spreads values over many magnitudes: i = 21 gives 21 * 2 - 3.5 = 38.5, and i = 0 gives -3.5.
  // Some values occur more than once.
  for (int i = 0; i < 20000; ++i) values.push_back(std::ldexp(static_cast<double>(i % 977), i % 41 - 20) - 3.5);
  NumberTexts texts;
  // The second round asks for the same values after all of them have competed for the slots, so a
  // text left behind by another value would show up.
  for (int round = 0; round < 2; ++round) {
    for (double v : values) {
      // Starting from a non-empty string proves that Append adds to the end and does not replace
      // what is there.
      std::string out = "x";
      texts.Append(out, v);
      ASSERT_EQ(out, "x" + FormatFlt(v)) << v;
    }
    // What cannot be formatted is refused each time, as AppendFlt refuses it.
    std::string out;
    EXPECT_ANY_THROW(texts.Append(out, std::numeric_limits<double>::infinity()));
  }
}

TEST(WritePointList, PointsAndAttributes) {
  WriterRun w;
  MeshPair m(kNoTextureTag);
  m.Face(kTriangle, kTriangleSt);
  XmlElement coord = XmlCreateElement(w.run.Writer, "Coordinate");
  // Points are parted by a comma, a space and a line end. The last has no comma but keeps its line
  // end, in the attribute as well.
  EXPECT_EQ(WritePointList(w.run, m.Coord, "Brush10", coord, false), "coord DEF C_Brush10 Coordinate { point [" + kNl +
                                                                         "0 0 0, " + kNl + "1 0 0, " + kNl + "0 1 0.5" +
                                                                         kNl + " ]" + kNl + "}" + kNl);
  EXPECT_STREQ(coord.attribute("DEF").value(), "C_Brush10");
  EXPECT_EQ(std::string(coord.attribute("point").value()), "0 0 0, " + kNl + "1 0 0, " + kNl + "0 1 0.5" + kNl);

  XmlElement tex = XmlCreateElement(w.run.Writer, "TextureCoordinate");
  // Texture points are written with two numbers; the third component of the Vec3 is dropped.
  EXPECT_EQ(WritePointList(w.run, m.Tex, "Brush10", tex, true), "texCoord DEF TC_Brush10 TextureCoordinate { point [" +
                                                                    kNl + "0 1, " + kNl + "1 1, " + kNl + "0 0.5" +
                                                                    kNl + " ]" + kNl + "}" + kNl);
  EXPECT_STREQ(tex.attribute("DEF").value(), "TC_Brush10");
}

TEST(WriteMeshShape, UntexturedShapeInBothEncodings) {
  WriterRun w;
  MeshPair m(kNoTextureTag);
  m.Face(kTriangle, kTriangleSt);
  WriteMeshShape(w.run, "Brush10", m.Coord, m.Tex, w.run.Writer.CurrentParent);
  // The blank line after "Shape {" stands where a textured shape has its appearance. The DEF name
  // F_Brush10 sits on the geometry node in the text, but on the Shape element in the XML.
  EXPECT_EQ(w.run.Writer.TextScene,
            "    Shape {" + kNl + kNl +                                  //
                "      geometry DEF F_Brush10 IndexedFaceSet {" + kNl +  //
                "        ccw TRUE" + kNl + "        solid TRUE" + kNl +  //
                "coord DEF C_Brush10 Coordinate { point [" + kNl + "0 0 0, " + kNl + "1 0 0, " + kNl + "0 1 0.5" + kNl +
                " ]" + kNl + "}" + kNl +                        //
                "coordIndex [" + kNl + "0, 1, 2, -1 ]" + kNl +  //
                "texCoord DEF TC_Brush10 TextureCoordinate { point [" + kNl + "0 1, " + kNl + "1 1, " + kNl + "0 0.5" +
                kNl + " ]" + kNl + "}" + kNl +                     //
                "texCoordIndex [" + kNl + "0, 1, 2, -1 ]" + kNl +  //
                "     }#geo" + kNl + "    }#shape" + kNl + kNl);
  const std::string xml = w.Xml();
  EXPECT_NE(xml.find("<Shape DEF='F_Brush10'>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<IndexedFaceSet solid='true' coordIndex='0, 1, 2, -1' texCoordIndex='0, 1, 2, -1'>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<Coordinate DEF='C_Brush10' point='0 0 0, "), std::string::npos) << xml;
  EXPECT_LT(xml.find("<Coordinate "), xml.find("<TextureCoordinate DEF='TC_Brush10'"));
  EXPECT_EQ(xml.find("Appearance"), std::string::npos);
  EXPECT_EQ(w.SceneWarnings(), "");
}

// Bits 2 and 0x100 of the texture's flags each make the shape non-solid; 0 and 4 leave it solid.
// The writer reaches the flags through the mesh tag, which is the index AddTexture returned.
TEST(WriteMeshShape, SolidFollowsTheTexturesFlags) {
  struct Case {
    std::int32_t flags;
    const char* text;
    const char* xml;
  } cases[] = {{0, "TRUE", "true"}, {2, "FALSE", "false"}, {0x100, "FALSE", "false"}, {4, "TRUE", "true"}};
  for (const auto& c : cases) {
    // Shapes are appended to TextScene, so each case needs its own run for the check at position 0
    // to see its own shape.
    WriterRun w;
    std::string name = "Rock";
    const int index = AddTexture(w.run, name, c.flags, false);
    MeshPair m(index);
    m.Face(kTriangle, kTriangleSt);
    WriteMeshShape(w.run, "Brush10", m.Coord, m.Tex, w.run.Writer.CurrentParent);
    const std::string& text = w.run.Writer.TextScene;
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(text.rfind("    Shape {" + kNl + "      appearance DEF T_Rock", 0), 0u) << text;
    EXPECT_NE(text.find(std::string("        solid ") + c.text + kNl), std::string::npos) << c.flags;
    EXPECT_NE(w.Xml().find(std::string("<IndexedFaceSet solid='") + c.xml + "'"), std::string::npos) << c.flags;
    // The appearance comes before the geometry in both encodings.
    EXPECT_LT(w.Xml().find("<Appearance"), w.Xml().find("<IndexedFaceSet"));
  }
}

// Differs from kNoTextureTag, which still yields a shape, only without an appearance.
TEST(WriteMeshShape, NegativeTagWritesNothing) {
  WriterRun w;
  MeshPair m(-1);
  m.Face(kTriangle, kTriangleSt);
  WriteMeshShape(w.run, "Brush10", m.Coord, m.Tex, w.run.Writer.CurrentParent);
  EXPECT_EQ(w.run.Writer.TextScene, "");
  EXPECT_EQ(w.Xml().find("Shape"), std::string::npos);
}

TEST(WriteMeshShape, CreaseAngleAndWinding) {
  WriterRun w([](ConversionOptions& o) {
    o.CheckCreaseAngle = 1;
    // The option is in degrees and the output in radians: 30 * pi / 180 = 0.523599.
    o.TextCreaseAngle = "30";
    o.CheckCCW = 0;
  });
  MeshPair m(kNoTextureTag);
  m.Face(kTriangle, kTriangleSt);
  WriteMeshShape(w.run, "Brush10", m.Coord, m.Tex, w.run.Writer.CurrentParent);
  EXPECT_NE(
      w.run.Writer.TextScene.find("IndexedFaceSet {" + kNl + " creaseAngle 0.523599" + kNl + "        ccw FALSE" + kNl),
      std::string::npos)
      << w.run.Writer.TextScene;
  EXPECT_NE(w.Xml().find("<IndexedFaceSet creaseAngle='0.523599' solid='true' coordIndex="), std::string::npos)
      << w.Xml();
  EXPECT_EQ(w.Xml().find("ccw"), std::string::npos);
}

TEST(WriteMeshShapes, NamesSkipsAndBreakUp) {
  // Mesh 0: two separate triangles; mesh 1 skipped; mesh 2: one triangle.
  auto build = [](std::vector<PolyMesh>& coords, std::vector<PolyMesh>& texs) {
    MeshPair a(kNoTextureTag);
    a.Face(kTriangle, kTriangleSt);
    // Shares no corner with the first triangle, so breaking up the mesh puts it in a shape of its
    // own, although both use the same texture points.
    a.Face({{10, 0, 0}, {11, 0, 0}, {10, 1, 0}}, kTriangleSt);
    MeshPair skipped(-1);
    skipped.Face(kTriangle, kTriangleSt);
    MeshPair c(kNoTextureTag);
    c.Face(kTriangle, kTriangleSt);
    coords = {a.Coord, skipped.Coord, c.Coord};
    texs = {a.Tex, skipped.Tex, c.Tex};
  };
  // A shape is named by the base name and the mesh's place in the list, so the skipped mesh leaves
  // a gap and Lift2 follows Lift0. With break-up on, a piece number is added even when the mesh
  // stays in one piece, as in F_Lift2_0.
  struct Case {
    int breakUp;
    std::vector<std::string> shapes;
  } cases[] = {
      {0, {"F_Lift0", "F_Lift2"}},
      {1, {"F_Lift0_0", "F_Lift0_1", "F_Lift2_0"}},
  };
  for (const auto& c : cases) {
    WriterRun w([&](ConversionOptions& o) { o.CheckBreakUpBB = c.breakUp; });
    std::vector<PolyMesh> coords, texs;
    build(coords, texs);
    WriteMeshShapes(w.run, "Lift", coords, texs, w.run.Writer.CurrentParent);
    std::vector<std::string> found;
    const std::string& text = w.run.Writer.TextScene;
    // Collects the word after each "geometry DEF ", which is 13 characters long, in the order of
    // writing.
    for (size_t p = text.find("geometry DEF "); p != std::string::npos; p = text.find("geometry DEF ", p + 1))
      found.push_back(text.substr(p + 13, text.find(' ', p + 13) - p - 13));
    EXPECT_EQ(found, c.shapes);
    EXPECT_TRUE(w.host.SawProgress("mesh 1"));
    EXPECT_EQ(w.SceneWarnings(), "");
  }
}

TEST(WritePolygonShape, OneShapePerPolygon) {
  WriterRun w;
  PolygonShape p;
  p.BrushName = "Brush7";
  // Number is appended to the face set's name alone, giving F_Brush73; the point nodes stay
  // C_Brush7 and TC_Brush7.
  p.Number = 3;
  // The points are ready-made text and are copied unchanged. Their count decides the indexes:
  // three points give 0, 1, 2, -1.
  p.Points = {"1.9 0 0", "0 0 1.9", "0 1.9 0"};
  p.TexPoints = {"1 1", "0 1", "0 1.5"};
  WritePolygonShape(w.run, p, w.run.Writer.CurrentParent);
  EXPECT_EQ(w.run.Writer.TextScene,
            "    Shape {" + kNl + kNl +  //
                "      geometry DEF F_Brush73 IndexedFaceSet {" + kNl + "        ccw TRUE" + kNl +
                "        solid TRUE" + kNl + "        coord DEF C_Brush7 Coordinate { point [" + kNl + kNl +  //
                "1.9 0 0," + kNl + "0 0 1.9," + kNl + "0 1.9 0]" + kNl + "        }" + kNl + kNl +            //
                "        texCoord DEF TC_Brush7 TextureCoordinate { point [" + kNl + "1 1," + kNl + "0 1," + kNl +
                "0 1.5]" + kNl + "        }" + kNl + kNl +  //
                "        coordIndex [" + kNl + "          0, 1, 2, -1" + kNl + "        ]" + kNl +
                "        texCoordIndex [" + kNl + "          0, 1, 2, -1" + kNl + "        ]" + kNl + "      }" + kNl +
                kNl +  //
                "    }" + kNl + kNl);
  EXPECT_NE(w.Xml().find("<Shape DEF='F_Brush73'>\r\n"
                         "   <IndexedFaceSet solid='true' coordIndex='0, 1, 2, -1' texCoordIndex='0, 1, 2, -1'>\r\n"
                         "    <Coordinate point='1.9 0 0,\r\n0 0 1.9,\r\n0 1.9 0\r\n'/>\r\n"
                         "    <TextureCoordinate point='1 1,\r\n0 1,\r\n0 1.5\r\n'/>\r\n"),
            std::string::npos)
      << w.Xml();
  EXPECT_EQ(w.SceneWarnings(), "");
}

TEST(WritePolygonShape, CollisionWrapperAndCreaseAngle) {
  WriterRun w([](ConversionOptions& o) {
    o.CheckCreaseAngle = 1;
    o.TextCreaseAngle = "30";
  });
  PolygonShape p;
  p.BrushName = "Brush7";
  // A polygon carries its flags itself, so no texture has to be registered to get solid FALSE.
  p.Flags = 0x100;
  p.Wrapped = true;
  p.Points = {"1 0 0", "0 0 1", "0 1 0"};
  p.TexPoints = {"1 1", "0 1", "0 1.5"};
  WritePolygonShape(w.run, p, w.run.Writer.CurrentParent);
  const std::string& text = w.run.Writer.TextScene;
  // The same switch has two names: the VRML field is collide, the X3D attribute enabled.
  EXPECT_EQ(text.rfind("   Collision {" + kNl + "    collide FALSE" + kNl + "    children [" + kNl + "    Shape {", 0),
            0u)
      << text;
  EXPECT_NE(text.find("IndexedFaceSet {" + kNl + "        creaseAngle 0.523599" + kNl), std::string::npos) << text;
  EXPECT_NE(text.find("        solid FALSE" + kNl), std::string::npos);
  // The wrapper closes inside out: the shape, then the children list, then the Collision node.
  const std::string end = "    }" + kNl + "    ]" + kNl + "   }" + kNl + kNl;
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  EXPECT_NE(w.Xml().find("<Collision enabled='false'>\r\n   <Shape DEF='F_Brush70'>\r\n"
                         "    <IndexedFaceSet creaseAngle='0.523599' solid='false' "),
            std::string::npos)
      << w.Xml();
  EXPECT_EQ(w.SceneWarnings(), "");
}

// Point lists of one corner or none: the text closes the last line with "]", the XML value ends
// with a line end, even when it holds no line.
TEST(WritePolygonShape, ShortPointLists) {
  // Text is what the VRML point list holds up to its closing bracket, and Indexes serves for both
  // index lists. With no points, only the end marker -1 remains.
  struct Case {
    std::vector<std::string> Points, TexPoints;
    std::string Text, PointXml, TexPointXml, Indexes;
  } cases[] = {
      {{"1 2 3"}, {"0 1"}, "1 2 3]", "1 2 3\r\n", "0 1\r\n", "0, -1"},
      {{}, {}, "]", "\r\n", "\r\n", "-1"},
  };
  for (const Case& c : cases) {
    WriterRun w;
    PolygonShape p;
    p.BrushName = "B";
    p.Points = c.Points;
    p.TexPoints = c.TexPoints;
    WritePolygonShape(w.run, p, w.run.Writer.CurrentParent);
    const std::string& text = w.run.Writer.TextScene;
    EXPECT_NE(text.find("Coordinate { point [" + kNl + kNl + c.Text + kNl + "        }" + kNl + kNl + "        texCoord"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("coordIndex [" + kNl + "          " + c.Indexes + kNl + "        ]" + kNl +
                        "        texCoordIndex [" + kNl + "          " + c.Indexes + kNl + "        ]" + kNl + "      }"),
              std::string::npos)
        << text;
    // CurrentParent is still the element the shape was added to, so the new Shape can be read as
    // its child.
    const XmlElement ifs = w.run.Writer.CurrentParent.child("Shape").child("IndexedFaceSet");
    EXPECT_EQ(std::string(ifs.attribute("coordIndex").value()), c.Indexes);
    EXPECT_EQ(std::string(ifs.attribute("texCoordIndex").value()), c.Indexes);
    EXPECT_EQ(std::string(ifs.child("Coordinate").attribute("point").value()), c.PointXml);
    EXPECT_EQ(std::string(ifs.child("TextureCoordinate").attribute("point").value()), c.TexPointXml);
  }
}

}  // namespace
}  // namespace marovin
