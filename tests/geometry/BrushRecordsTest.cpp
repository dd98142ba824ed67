/*
 * Checks how brush and mover records are read out of level text. Small text blocks are put
 * together, wrapped in a document and a conversion run, and read by repeated ReadBrushActor calls
 * that move one shared position forward; the fields are then compared with literal values. Where a
 * faster or more compact path exists, the yardstick is a second reader instead: LeadingNumber for
 * numbers, ReadPolygon for whole polygons, the plain record for the flat store. Records and
 * scratch objects are reused between reads on purpose, so that anything left over from an earlier
 * record shows up as a difference.
 */
#include "support/RunFixture.h"
#include "geometry/BrushRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include <stdexcept>
#include <string>
#include <vector>

#include "conversion/ConversionRun.h"
#include "core/TextRoutines.h"
#include "support/RecordingProgress.h"

namespace marovin {
namespace {

// Must stand above the text constants: they are built by Join at start-up, in the order of their
// definition, and Join appends this string.
const std::string kNl = "\r\n";

// The members are initialised in the order they are declared: made is built from host and doc, and
// run refers to the object made owns. Moving run or made further up would bind them to members
// that do not exist yet.
struct ReadRun {
  testing::RecordingProgress host;
  T3DDocument doc;
  std::unique_ptr<ConversionRun> made;
  ConversionRun& run;

  // HasActors is worked out from the text, so a test chooses between the two kinds of input just
  // by leaving out "Begin Actor". It is static because the one-pass test needs such a document
  // without a run.
  static T3DDocument MakeDoc(const std::string& text) {
    T3DDocument d;
    d.Text = text;
    d.HasActors = text.find("Begin Actor") != std::string::npos;
    return d;
  }
  explicit ReadRun(const std::string& text)
      : doc(MakeDoc(text)), made(testing::MakeTestRun(host, CommandLineDefaults(), AssetOptionsSet{}, doc)), run(*made) {
  }
  // Every record of the class pattern, in order.
  std::vector<BrushActor> ReadAll(const std::string& pattern = "Class=Brush ") {
    std::vector<BrushActor> out;
    // Positions count from 1, so this is the first character of the text.
    Pos pos = 1;
    // One record serves all reads of the loop and is copied out after each. A field that
    // ReadBrushActor failed to reset would therefore turn up in the next copy.
    BrushActor r;
    while (ReadBrushActor(run, pos, pattern, r)) out.push_back(r);
    return out;
  }
};

// The last line gets a line end too, so blocks made here can be put one after another with plain
// +.
std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + kNl;
  return s;
}

// Three vertices in the full layout, with Texture, Flags and Pan. The coordinates differ enough to
// tell fields apart: the Origin has z 8.5 while the vertices have 8 and -16.25. Other tests cut
// and replace exact pieces of this text, blanks included; if a piece is no longer found,
// std::string::replace throws std::out_of_range.
const std::string kSquare = Join({
    "          Begin Polygon Item=OUTSIDE Texture=Rock Flags=-1073741824 Link=0",
    "             Origin   -00128.000000,+00064.000000,+00008.500000",
    "             Normal   +00000.000000,+00000.000000,-00001.000000",
    "             Pan      U=16 V=-8",
    "             TextureU +00001.000000,+00000.000000,+00000.000000",
    "             TextureV +00000.000000,-00001.000000,+00000.000000",
    "             Vertex   -00128.000000,-00064.000000,+00008.000000",
    "             Vertex   +00128.000000,-00064.000000,+00008.000000",
    "             Vertex   +00128.000000,+00064.000000,-00016.250000",
    "          End Polygon",
});

// The counterpart without Texture=, Flags= and Pan, for what a polygon takes over from the one
// before it and what it must not. Its vertex coordinates run from 1 to 9, so a swapped axis or
// vertex is visible.
const std::string kUntextured = Join({
    "          Begin Polygon Item=Sheet Link=1",
    "             Origin   +00000.000000,+00000.000000,+00000.000000",
    "             Normal   +00000.000000,+00000.000000,+00001.000000",
    "             TextureU +00001.000000,+00000.000000,+00000.000000",
    "             TextureV +00000.000000,+00001.000000,+00000.000000",
    "             Vertex   +00001.000000,+00002.000000,+00003.000000",
    "             Vertex   +00004.000000,+00005.000000,+00006.000000",
    "             Vertex   +00007.000000,+00008.000000,+00009.000000",
    "          End Polygon",
});

// Builds one actor block. A blank follows the class name, which the patterns of the form
// "Class=Brush " rely on. The brush and its polygon list are written even when polygons is empty,
// so an actor with no "Begin Brush" at all has to be written by hand with Join.
std::string Actor(const std::string& cls, const std::string& name, const std::vector<std::string>& props,
                  const std::string& polygons) {
  std::string s = "Begin Actor Class=" + cls + " Name=" + name + kNl;
  for (const auto& p : props) s += "    " + p + kNl;
  s += "    Begin Brush Name=Model1" + kNl + "       Begin PolyList" + kNl + polygons + "       End PolyList" + kNl +
       "    End Brush" + kNl;
  return s + "End Actor" + kNl;
}

TEST(ReadBrushActor, PlacementHeaderAndPolygons) {
  ReadRun r(
      Actor("Brush", "Brush7",
            {"CsgOper=CSG_Add", "MainScale=(Scale=(Y=3.000000),SheerAxis=SHEER_ZX)", "PostScale=(SheerAxis=SHEER_ZX)",
             "Tag=Brush", "Event=http---example--org", "Location=(X=1.000000,Y=2.000000,Z=3.000000)",
             "OldLocation=(X=9.000000)", "Rotation=(Yaw=-16384,Roll=32768)", "RotationRate=(Yaw=5)"},
            kSquare + kUntextured) +
      Join({"Begin Actor Class=Light Name=Light1", "    PrePivot=(X=5.000000)", "End Actor"}));
  auto all = r.ReadAll();
  ASSERT_EQ(all.size(), 1u);
  const BrushActor& b = all[0];
  EXPECT_EQ(b.Header.Name, "Brush7");
  EXPECT_EQ(b.Header.Tag, "Brush");
  EXPECT_EQ(b.Header.Event, "http---example--org");
  EXPECT_EQ(b.Csg, CsgOper::Add);
  EXPECT_EQ(b.PolyFlags, 0);
  EXPECT_FALSE(b.NoCsgOper);
  EXPECT_FALSE(b.IsMover);
  // The block also holds OldLocation=(X=9), whose tail reads like this key; X must still come out
  // as 1.
  EXPECT_EQ(b.Location, (Vec3{1, 2, 3}));
  EXPECT_EQ(b.PrePivot, (Vec3{0, 0, 0}));  // the light's key is past the block
  // Angles are kept as written: the negative yaw is not turned into a positive one and 32768 is
  // not wrapped.
  EXPECT_EQ(b.Rotation.Yaw, -16384);
  EXPECT_EQ(b.Rotation.Roll, 32768);
  EXPECT_EQ(b.RotationRate.Yaw, 0);  // a brush reads no rotation rate
  // An axis that is not given scales by 1, not 0: Scale=(Y=3) makes (1, 3, 1). PostScale has only
  // a SheerAxis and so stays at (1, 1, 1).
  EXPECT_EQ(b.MainScale, (Vec3{1, 3, 1}));
  EXPECT_EQ(b.PostScale, (Vec3{1, 1, 1}));

  ASSERT_EQ(b.Polygons.size(), 2u);
  const BrushPolygon& p = b.Polygons[0];
  EXPECT_TRUE(p.Valid);
  EXPECT_EQ(p.Texture, "Rock");
  // The text has -1073741824; the sign is dropped while reading. FlagsAreMadePositive covers the
  // edge values.
  EXPECT_EQ(p.Flags, 1073741824);
  EXPECT_EQ(p.Origin, (Vec3{-128, 64, 8.5}));
  EXPECT_EQ(p.Normal, (Vec3{0, 0, -1}));
  // Pan has just U and V in the text, so the third component stays 0.
  EXPECT_EQ(p.Pan, (Vec3{16, -8, 0}));
  EXPECT_EQ(p.TextureU, (Vec3{1, 0, 0}));
  EXPECT_EQ(p.TextureV, (Vec3{0, -1, 0}));
  ASSERT_EQ(p.Vertices.size(), 3u);
  EXPECT_EQ(p.Vertices[0], (Vec3{-128, -64, 8}));
  EXPECT_EQ(p.Vertices[2], (Vec3{128, 64, -16.25}));

  // Without "Texture=" the name is empty and the flags are those read before.
  const BrushPolygon& q = b.Polygons[1];
  EXPECT_EQ(q.Texture, "");
  EXPECT_EQ(q.Flags, 1073741824);
  EXPECT_EQ(q.Pan, (Vec3{0, 0, 0}));
  EXPECT_EQ(q.Vertices[1], (Vec3{4, 5, 6}));
}

TEST(ReadBrushActor, CsgOperationAndTheBuilderBrush) {
  // NoCsgOper tells a missing key from a key with another value. Without CsgOper the record has
  // None and the mark is set; CSG_Intersect gives Other with the mark clear. The value is compared
  // without regard to case, as csg_add shows.
  struct Case {
    std::vector<std::string> props;
    CsgOper csg;
    bool noCsg;
  } cases[] = {
      {{"Tag=Brush"}, CsgOper::None, true},
      {{"CsgOper=CSG_Subtract", "Tag=Brush"}, CsgOper::Subtract, false},
      {{"CsgOper=CSG_Add"}, CsgOper::Add, false},
      {{"CsgOper=csg_add"}, CsgOper::Add, false},
      {{"CsgOper=CSG_Intersect"}, CsgOper::Other, false},
  };
  for (const auto& c : cases) {
    ReadRun r(Actor("Brush", "Brush1", c.props, kSquare));
    auto all = r.ReadAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].Csg, c.csg);
    EXPECT_EQ(all[0].NoCsgOper, c.noCsg);
  }
}

TEST(ReadBrushActor, PositionMovesPastEachBlockAndThePatternSelects) {
  const std::string text =
      Actor("Brush", "A", {}, kSquare) + Actor("BrushBuilder", "X", {}, kSquare) + Actor("Brush", "B", {}, kUntextured);
  ReadRun r(text);
  // Starts at 0, one before the first character, which must find the first actor just as 1 does.
  Pos pos = 0;
  BrushActor b;
  ASSERT_TRUE(ReadBrushActor(r.run, pos, "Class=Brush ", b));
  EXPECT_EQ(b.Header.Name, "A");
  // find counts from 0 and Pos from 1, hence the + 1; the 9 is the length of "End Actor". The
  // position is thus the character right after the block, where the next search can start without
  // meeting the same actor again.
  EXPECT_EQ(pos, static_cast<Pos>(text.find("End Actor")) + 1 + 9);
  // The blank at the end of the pattern is what passes over the actor in between:
  // "Class=BrushBuilder" does not contain "Class=Brush " with its blank.
  ASSERT_TRUE(ReadBrushActor(r.run, pos, "Class=Brush ", b));
  EXPECT_EQ(b.Header.Name, "B");
  EXPECT_EQ(b.Polygons.size(), 1u);
  EXPECT_FALSE(ReadBrushActor(r.run, pos, "Class=Brush ", b));
}

TEST(ReadBrushActor, BrushWithoutPolygonsKeepsOneInvalidElement) {
  ReadRun r(Join({"Begin Actor Class=Brush Name=Empty", "    CsgOper=CSG_Add", "End Actor"}) +
            Actor("Brush", "Next", {}, kSquare));
  auto all = r.ReadAll();
  ASSERT_EQ(all.size(), 2u);
  // The list is not empty for a brush without polygons, so its size alone does not tell whether
  // there is anything to use; Valid of the first element does.
  ASSERT_EQ(all[0].Polygons.size(), 1u);
  EXPECT_FALSE(all[0].Polygons[0].Valid);
  // The next actor's polygon is not taken for this one.
  EXPECT_EQ(all[1].Polygons.size(), 1u);
  EXPECT_TRUE(all[1].Polygons[0].Valid);
  const Bounds3 none = BrushBounds(all[0]);
  // With no vertex to widen it, the box keeps its starting values, Lo far above Hi. Code that uses
  // the box of such a brush gets an inverted box, not a box of size zero at the origin.
  EXPECT_EQ(none.Lo, (Vec3{999999999999, 999999999999, 999999999999}));
  EXPECT_EQ(none.Hi, (Vec3{-999999999999, -999999999999, -999999999999}));
}

TEST(ReadBrushActor, PolygonListsWithoutActors) {
  const std::string list = "Begin PolyList" + kNl + kSquare + "End PolyList" + kNl;
  ReadRun r(list + list);
  ASSERT_FALSE(r.doc.HasActors);
  // ReadAll still passes "Class=Brush ", though nothing in this text matches it. Without actors
  // each polygon list makes a record of its own, whatever the pattern says.
  auto all = r.ReadAll();
  ASSERT_EQ(all.size(), 2u);
  for (const auto& b : all) {
    // The operation defaults to Add here, while an actor without CsgOper gets None. NoCsgOper is
    // set in both cases, so it cannot be used to tell the operation.
    EXPECT_EQ(b.Csg, CsgOper::Add);
    EXPECT_TRUE(b.NoCsgOper);
    EXPECT_EQ(b.Header.Tag, "Brush");
    EXPECT_EQ(b.Header.Name, "");
    EXPECT_EQ(b.Polygons.size(), 1u);
  }
}

TEST(ReadBrushActor, BadNumbersAreReportedOncePerConversion) {
  const std::string bad = Join({
      "          Begin Polygon Texture=Rock Link=0",
      "             Origin   +9999999.000000,-9999999.000000,+00001.000000",
      "             Normal   +00000.000000,+00000.000000,+00001.000000",
      "             TextureU +00001.000000,+00000.000000,+00000.000000",
      "             TextureV +00000.000000,+00001.000000,+00000.000000",
      "             Vertex   +2000000.000000,+00000.000000,+00000.000000",
      "             Vertex   +00001.000000,+00000.000000,+00000.000000",
      "             Vertex   +00000.000000,+00001.000000,+00000.000000",
      "          End Polygon",
  });
  ReadRun r(Actor("Brush", "A", {"CsgOper=CSG_Add"}, bad) + Actor("Brush", "B", {"CsgOper=CSG_Add"}, bad));
  auto all = r.ReadAll();
  ASSERT_EQ(all.size(), 2u);
  // Both brushes hold the same bad numbers, two in each Origin, yet one message comes out: the
  // notice is remembered for the run and not for each brush or number.
  EXPECT_EQ(r.host.Messages, std::vector<std::string>{"Input file contains badly formatted numbers"});
  // The notice names the line of the first bad number: the first polygon's Origin.
  ASSERT_EQ(r.host.Places.size(), 1u);
  const std::string& text = r.run.Document.Text;
  const auto originLine = 1 + std::count(text.begin(), text.begin() + static_cast<long>(text.find("Origin   +9999999")), '\n');
  EXPECT_EQ(r.host.Places[0].Line, originLine);
  EXPECT_GT(originLine, 3);
  // Taken from the second brush, where no message is given any more: the replacement by 1 or -1
  // with the sign kept goes on after the notice has been spent.
  EXPECT_EQ(all[1].Polygons[0].Origin, (Vec3{1, -1, 1}));
  // Vertices are read as they are.
  EXPECT_EQ(all[1].Polygons[0].Vertices[0].x, 2000000);
}

TEST(ReadBrushActor, MoreThan32767Polygons) {
  std::string polys;
  // Above 32767, the largest signed 16-bit value, so a polygon count or index held in 16 bits
  // would show here.
  const int count = 33000;
  polys.reserve(static_cast<size_t>(count) * kUntextured.size());
  for (int i = 0; i < count; ++i) polys += kUntextured;
  ReadRun r(Actor("Brush", "Big", {"CsgOper=CSG_Add"}, polys));
  auto all = r.ReadAll();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].Polygons.size(), static_cast<size_t>(count));
  EXPECT_TRUE(all[0].Polygons.back().Valid);
}

TEST(ReadBrushActor, FlagsAreMadePositive) {
  struct Case {
    const char* flags;
    // The lowest 32-bit value is written as -2147483647 - 1 in the cases, because 2147483648 does
    // not fit an int and negating it would make a wider type that cannot go into this field
    // without narrowing.
    std::int32_t expected;
  } cases[] = {
      {"4194304", 4194304},
      {"-1073741824", 1073741824},
      {"-2147483648", -2147483647 - 1},  // has no positive 32-bit counterpart: its bit is kept
      {"2147483648", -2147483647 - 1},   // an unsigned export keeps its bits
      {"", 0},
  };
  for (const auto& c : cases) {
    std::string poly = kSquare;
    // 17 is the length of "Flags=-1073741824": 6 for the key and 11 for the number. The empty case
    // leaves "Flags=" directly before the blank and must read as 0.
    poly.replace(poly.find("Flags=-1073741824"), 17, std::string("Flags=") + c.flags);
    ReadRun r(Actor("Brush", "A", {}, poly));
    auto all = r.ReadAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].Polygons[0].Flags, c.expected) << c.flags;
  }
}

TEST(BrushBounds, RawVerticesOfEveryPolygon) {
  ReadRun r(Actor("Brush", "A", {"Location=(X=1000.000000)"}, kSquare + kUntextured));
  auto all = r.ReadAll();
  ASSERT_EQ(all.size(), 1u);
  const Bounds3 b = BrushBounds(all[0]);
  // The actor's Location of X=1000 must not enter the box: these are the coordinates as the
  // polygons give them. The lower corner comes from kSquare alone, while the upper z of 9 comes
  // from the last vertex of kUntextured, so both polygons are needed for the result.
  EXPECT_EQ(b.Lo, (Vec3{-128, -64, -16.25}));
  EXPECT_EQ(b.Hi, (Vec3{128, 64, 9}));
}

// ---- movers

TEST(ReadBrushActor, MoverKeysAndState) {
  ReadRun r(Actor("Mover", "Mover3",
                  {"InitialState=TriggerOpenTimed", "NumKeys=3", "KeyNum=1", "MoveTime=2.500000",
                   "StayOpenTime=1.000000", "BasePos=(X=100.000000,Z=10.000000)", "BaseRot=(Yaw=16384)",
                   "KeyPos(1)=(X=128.000000)", "KeyPos(2)=(Y=64.000000,Z=-32.000000)", "KeyRot(2)=(Yaw=8192)",
                   "Location=(X=150.000000,Y=20.000000,Z=10.000000)", "AttachTag=Crate", "BumpEvent=Squash",
                   "Mass=250.000000", "Tag=Lift", "Physics=PHYS_None"},
                  kSquare));
  auto all = r.ReadAll("Class=Mover ");
  ASSERT_EQ(all.size(), 1u);
  const BrushActor& m = all[0];
  EXPECT_TRUE(m.IsMover);
  // The state does not come back as written: the text says TriggerOpenTimed. Code that compares
  // states has to expect the changed name for a record like this one.
  EXPECT_EQ(m.InitialState, "BumpOpenTimed");
  // The text has no CsgOper. A mover counts as added all the same and, unlike a brush without the
  // key, does not get the NoCsgOper mark.
  EXPECT_EQ(m.Csg, CsgOper::Add);
  EXPECT_FALSE(m.NoCsgOper);
  EXPECT_EQ(m.Physics, "PHYS_None");
  EXPECT_EQ(m.AttachTag, "Crate");
  EXPECT_EQ(m.Mass, 250);
  const MoverKeys& k = m.Keys;
  EXPECT_EQ(k.PosKeyCount, 3);
  // NumKeys sets both counts, although KeyRot is given for one index only.
  EXPECT_EQ(k.RotKeyCount, 3);
  EXPECT_EQ(k.KeyNum, 1);
  EXPECT_EQ(k.MoveTime, 2.5);
  EXPECT_EQ(k.StayOpenTime, 1);
  EXPECT_EQ(k.BumpEvent, "Squash");
  EXPECT_FALSE(k.Loop);
  EXPECT_TRUE(k.ReturnTrip);
  EXPECT_TRUE(k.HasPosKeys);
  EXPECT_TRUE(k.HasRotKeys);
  EXPECT_EQ(k.BaseRot.Yaw, 16384);
  // Key 0 is not in the text but worked out axis by axis: 150 - 100, 20 - 0 and 10 - 10 give (50,
  // 20, 0). BasePos has no Y, which counts as 0.
  EXPECT_EQ(k.KeyPos[0], (Vec3{50, 20, 0}));  // Location - BasePos
  EXPECT_EQ(k.KeyPos[1], (Vec3{128, 0, 0}));
  EXPECT_EQ(k.KeyPos[2], (Vec3{0, 64, -32}));
  EXPECT_EQ(k.KeyRot[2].Yaw, 8192);
  // A key that the text leaves out reads as zero rotation and does not take the value of a
  // neighbouring key.
  EXPECT_EQ(k.KeyRot[1].Yaw, 0);
  ASSERT_EQ(m.Polygons.size(), 1u);
}

TEST(ReadBrushActor, ARecordReadAfterAnotherHoldsOnlyItsOwnKeys) {
  // The record read into is the one the mover before was read into: nothing of it stays.
  const std::string rich =
      Actor("Mover", "Mover1",
            {"InitialState=TriggerOpenTimed", "NumKeys=3", "KeyPos(1)=(X=128.000000)", "KeyRot(2)=(Yaw=8192)",
             "Group=Lifts", "url=http---x--y", "PolyFlags=40", "MainScale=(Scale=(X=2.000000))",
             "AmbientSound=Sound'Amb.Wind'", "AttachTag=Crate", "BumpEvent=Squash", "Physics=PHYS_None"},
            kSquare + kSquare + kSquare);
  const std::string plain = Actor("Mover", "Mover2", {}, kSquare);
  ReadRun both(rich + plain);
  // The same plain mover in a text of its own. Its record is the yardstick, so the comparison
  // holds whatever the default values are and need not be changed along with them.
  ReadRun alone(plain);
  const auto after = both.ReadAll("Class=Mover ");
  const auto fresh = alone.ReadAll("Class=Mover ");
  ASSERT_EQ(after.size(), 2u);
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(after[0].Group, "Lifts");  // the keys were there to stay
  EXPECT_EQ(after[0].Sound.AmbientSound, "Sound'Amb.Wind'");
  EXPECT_EQ(after[0].Polygons.size(), 3u);
  const BrushActor& a = after[1];
  const BrushActor& f = fresh[0];
  EXPECT_EQ(a.Header.Name, f.Header.Name);
  EXPECT_EQ(a.InitialState, f.InitialState);
  EXPECT_EQ(a.Group, f.Group);
  EXPECT_EQ(a.url, f.url);
  EXPECT_EQ(a.PolyFlags, f.PolyFlags);
  EXPECT_EQ(a.MainScale, f.MainScale);
  EXPECT_EQ(a.Sound.AmbientSound, f.Sound.AmbientSound);
  EXPECT_EQ(a.AttachTag, f.AttachTag);
  EXPECT_EQ(a.Physics, f.Physics);
  EXPECT_EQ(a.Keys.BumpEvent, f.Keys.BumpEvent);
  EXPECT_EQ(a.Keys.PosKeyCount, f.Keys.PosKeyCount);
  EXPECT_EQ(a.Keys.KeyPos, f.Keys.KeyPos);
  EXPECT_EQ(a.Keys.KeyRot[2].Yaw, f.Keys.KeyRot[2].Yaw);
  ASSERT_EQ(a.Polygons.size(), f.Polygons.size());
  EXPECT_EQ(a.Polygons[0].Vertices, f.Polygons[0].Vertices);
}

TEST(ReadBrushActor, MoverClassesAndDefaults) {
  // For a RotatingMover, RotateRate wins over RotationRate (20480 against 100), and RotationRate
  // counts when it stands alone. An AttachMover does not take RotateRate at all, so its rate stays
  // 0. The class also decides the default Physics and whether the mover loops.
  struct Case {
    const char* cls;
    std::vector<std::string> props;
    const char* physics;
    bool loop;
    double rateYaw;
  } cases[] = {
      {"Mover", {}, "PHYS_MovingBrush", false, 0},
      {"LoopMover", {}, "PHYS_MovingBrush", true, 0},
      {"RotatingMover", {"RotationRate=(Yaw=100)", "RotateRate=(Yaw=20480)"}, "PHYS_Rotating", false, 20480},
      {"RotatingMover", {"RotationRate=(Yaw=100)"}, "PHYS_Rotating", false, 100},
      {"AttachMover", {"RotateRate=(Yaw=20480)"}, "PHYS_MovingBrush", false, 0},
  };
  for (const auto& c : cases) {
    ReadRun r(Actor(c.cls, "M", c.props, kSquare));
    auto all = r.ReadAll(std::string("Class=") + c.cls + " ");
    ASSERT_EQ(all.size(), 1u) << c.cls;
    const BrushActor& m = all[0];
    EXPECT_EQ(m.Physics, c.physics) << c.cls;
    EXPECT_EQ(m.Keys.Loop, c.loop) << c.cls;
    EXPECT_EQ(m.RotationRate.Yaw, c.rateYaw) << c.cls;
    // The defaults from here on are the same for each class in the table. The count is 2 even
    // though the text has no key, so it says nothing about keys being present; HasPosKeys does.
    EXPECT_EQ(m.Keys.PosKeyCount, 2);
    EXPECT_EQ(m.Keys.MoveTime, 1.0);
    EXPECT_EQ(m.Keys.StayOpenTime, 4.0);
    EXPECT_FALSE(m.Keys.HasPosKeys);
    EXPECT_EQ(m.Keys.MoverGlideType, "MV_GlideByTime");
  }
}

TEST(ReadBrushActor, MoverKeyIndexBeyondTheRecordFails) {
  // The count makes this fail, not the key: KeyPos(1) is a normal index, but once there are
  // position keys the reader goes through as many as NumKeys says, and 151 is more than the record
  // has room for.
  ReadRun r(Actor("Mover", "Mover1", {"NumKeys=151", "KeyPos(1)=(X=1.000000)"}, kSquare));
  Pos pos = 1;
  BrushActor b;
  EXPECT_THROW(ReadBrushActor(r.run, pos, "Class=Mover ", b), std::runtime_error);
  // Without position keys the count alone reads nothing beyond the record.
  ReadRun ok(Actor("Mover", "Mover1", {"NumKeys=151"}, kSquare));
  pos = 1;
  EXPECT_TRUE(ReadBrushActor(ok.run, pos, "Class=Mover ", b));
  // The count is kept as written and not cut down to what the record can hold, so it must not be
  // used alone as the bound for an index into KeyPos.
  EXPECT_EQ(b.Keys.PosKeyCount, 151);
}

TEST(ReadBrushActor, SoundOfABrush) {
  ReadRun r(
      Actor("Brush", "Brush2", {"CsgOper=CSG_Add", "AmbientSound=Sound'Amb.Wind'", "SoundRadius=64.000000"}, kSquare));
  auto all = r.ReadAll();
  ASSERT_EQ(all.size(), 1u);
  // The value is kept with its class word and quotes; taking the bare sound name out of it is left
  // to the code that uses it.
  EXPECT_EQ(all[0].Sound.AmbientSound, "Sound'Amb.Wind'");
  EXPECT_EQ(all[0].Sound.SoundRadius, 64);
}

// ---- single polygons

TEST(ReadPolygon, SkipMovesPastThePolygon) {
  T3DDocument doc;
  doc.Text = kSquare + kUntextured;
  BadNumberNotice notice;
  BrushPolygon p;
  Pos pos = 1;
  // With the fourth argument true the texture name is still read and the position moves past the
  // polygon, but no vertices are stored. The next read then has to start at kUntextured.
  ASSERT_TRUE(ReadPolygon(doc, pos, p, true, notice));
  EXPECT_EQ(p.Texture, "Rock");
  EXPECT_TRUE(p.Vertices.empty());
  ASSERT_TRUE(ReadPolygon(doc, pos, p, false, notice));
  // The same record was used for Rock just before, so an empty name shows that the texture is
  // reset, while the flags are carried over.
  EXPECT_EQ(p.Texture, "");
  EXPECT_EQ(p.Vertices.size(), 3u);
  EXPECT_FALSE(ReadPolygon(doc, pos, p, false, notice));
}

// The texture name and the pans are whole words: blanks before them are passed, a word ends at the
// next blank, and a word at the very end of the text leaves out the text's last character. The
// scratch record read again keeps no part of a longer name before it.
TEST(ReadPolygon, TextureNamesAndPansAreWholeWords) {
  // Takes the text by value, so the shared constants stay as they are, and replaces the first
  // match only.
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  // The last case turns TextureU into "Pan TextureU", which gives the polygon a Pan but no U= of
  // its own. The search runs on to the U=75 at the end of the text, where the last character is
  // left out: 75 reads as 7, and V, not found anywhere, stays 0.
  const std::string panOnly = replaced(kUntextured, "Item=Sheet", "Item=Sheet Texture=B") +
                              "             Pan      U=75";  // past the polygon, at the end of the text
  const std::string longName = replaced(kSquare, "Texture=Rock", "Texture=\t Long.Texture.Name_01");
  struct Case {
    std::string text;
    std::vector<std::string> textures;
    Vec3 lastPan;
  } cases[] = {
      {longName + kSquare, {"Long.Texture.Name_01", "Rock"}, {16, -8, 0}},
      {replaced(kSquare, "U=16 V=-8", "U=\t16\tV=  -8") , {"Rock"}, {16, -8, 0}},
      {replaced(panOnly, "TextureU", "Pan TextureU"), {"B"}, {7, 0, 0}},
  };
  for (const Case& c : cases) {
    T3DDocument doc;
    doc.Text = c.text;
    BadNumberNotice notice;
    BrushPolygon p;
    Pos pos = 1;
    for (const std::string& texture : c.textures) {
      ASSERT_TRUE(ReadPolygon(doc, pos, p, false, notice)) << c.text;
      EXPECT_EQ(p.Texture, texture);
    }
    EXPECT_EQ(p.Pan, c.lastPan) << c.text;
  }
}

// Whether a polygon has a vertex to read is answered from its end back first; a polygon without
// vertex lines still looks on to the limit, and a "Vertex" in its texture name lets it be read
// on until its vertex list is found missing.
TEST(ReadPolygon, APolygonWithoutVertexLines) {
  auto withoutVertices = [](std::string text) {
    // Removes one vertex line with its line end in each turn, so the loop ends when none is left.
    // The 13 blanks in the search text must match the indentation of the polygon constants;
    // otherwise nothing would be removed.
    for (size_t at; (at = text.find("             Vertex")) != std::string::npos;)
      text.erase(at, text.find(kNl, at) + kNl.size() - at);
    return text;
  };
  const std::string bare = withoutVertices(kSquare);
  // Without vertex lines of its own, a polygon takes a single vertex from the first "Vertex" found
  // past it: one of the three in kUntextured, or one made from the texture name VertexPaint. If
  // the word stands only in its own opening line, the read fails in the end.
  struct Case {
    std::string text;
    bool read;
    std::size_t vertices;
  } cases[] = {
      {kSquare, true, 3},
      {bare, false, 0},
      {bare + kUntextured, true, 1},
      {withoutVertices(kUntextured) + "Texture=VertexPaint", true, 1},  // a "Vertex" past the polygon
      {[&] { std::string t = bare; return t.replace(t.find("Texture=Rock"), 12, "Texture=VertexPaint"); }(), false, 0},
  };
  for (const Case& c : cases) {
    T3DDocument doc;
    doc.Text = c.text;
    BadNumberNotice notice;
    BrushPolygon p;
    Pos pos = 1;
    EXPECT_EQ(ReadPolygon(doc, pos, p, false, notice), c.read) << c.text;
    // The vertices are compared only after a successful read; what a failed read leaves in the
    // record is not laid down here.
    if (c.read) {
      EXPECT_EQ(p.Vertices.size(), c.vertices) << c.text;
    }
  }
}

TEST(ReadVertexList, ListEndsAtItsEndPolygon) {
  T3DDocument doc;
  doc.Text = "Vertex   +1.5,-2,+3" + kNl + "Vertex 4,5,6" + kNl + "End Polygon" + kNl + "Vertex 7,8,9" + kNl +
             "End Polygon" + kNl;
  std::vector<Vec3> v;
  Pos pos = 1;
  ASSERT_TRUE(ReadVertexList(doc, pos, v));
  EXPECT_EQ(v, (std::vector<Vec3>{{1.5, -2, 3}, {4, 5, 6}}));
  // The position is just past the list's own end mark, not past the last vertex. "End Polygon"
  // starts at index 35 of this text and is 11 long, so the position is 35 + 1 + 11 = 47.
  EXPECT_EQ(pos, static_cast<Pos>(doc.Text.find("End Polygon")) + 1 + 11);
  ASSERT_TRUE(ReadVertexList(doc, pos, v));
  // The vector still held the first list when it was passed in; each call replaces its content and
  // does not add to it.
  EXPECT_EQ(v, (std::vector<Vec3>{{7, 8, 9}}));
  EXPECT_FALSE(ReadVertexList(doc, pos, v));
}

// Polygon numbers read bit for bit as LeadingNumber reads the same token, in the vertex lines and
// in the Origin line: plain forms, signs and zeros, digit counts at the edge of an exact quotient,
// and the forms only the general reader handles.
TEST(ReadPolygon, NumbersReadAsLeadingNumber) {
  // 9007199254740992 is 2 to the 53rd, up to which a double holds every whole number; the token
  // after it, one higher, has no double of its own and must be rounded the same way by both
  // readers.
  const std::vector<std::string> tokens = {
      "-10144.000000", "+00000.000000", "-00000.000000", "0", "-0", "7", "+7", "  12.5", "\t-3.25", "1.5.5",
      "9007199254740992", "9007199254740993", "900719925474099.3", "0.1", "0.30000000000000004",
      "123456789.0123456789", "1.0000000000000000000001", "0.0000000000000000000001", "00000000000000000000001.5",
      "1e3", "2.5E-2", "1d2", "5 ", ".5", "5.", "-", "", "abc", "12x", "--4", "+-4", "1234567890123456789012345",
      "3.14159265358979323846", "-999999.999999", "0.3", "-10144.123457", "0.000001", "+00001.000000", "12.500000", "0.100000", "-0.000000", "1.000000000000000", "00000000000000.50", "1000000.5", "4.4408920985006262e-16"};
  for (const std::string& t : tokens) {
    SCOPED_TRACE("token [" + t + "]");
    T3DDocument doc;
    // Each token stands both before a comma and before a line end, since a number may be ended by
    // either. The Vertex line has a plain 1 in the middle so that its outer values are tested on
    // their own.
    doc.Text = "Begin Polygon" + kNl + "Origin " + t + "," + t + "," + t + kNl + "Vertex " + t + ",1," + t + kNl +
               "End Polygon" + kNl;
    BadNumberNotice notice;
    BrushPolygon p;
    Pos pos = 1;
    ASSERT_TRUE(ReadPolygon(doc, pos, p, false, notice));
    const double expected = LeadingNumber(t);
    // The Origin line goes through the limit and the vertex line does not. For 9007199254740992
    // the expected Origin is 1, while the vertex keeps the full value. Exactly 1000000 would still
    // pass unchanged, as the comparison is strict.
    const double limited = std::fabs(expected) > 1000000.0 ? (expected > 0 ? 1 : -1) : expected;
    ASSERT_EQ(p.Vertices.size(), 1u);
    // The bits are compared because == treats -0 and 0 as equal, and tokens such as "-0" must keep
    // their sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(p.Vertices[0].x), std::bit_cast<std::uint64_t>(expected));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(p.Vertices[0].z), std::bit_cast<std::uint64_t>(expected));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(p.Origin.x), std::bit_cast<std::uint64_t>(limited));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(p.Origin.z), std::bit_cast<std::uint64_t>(limited));
  }
}

// A kept number is the one LeadingNumber reads from the same text, whatever bytes follow the token
// in the text (and however many of a token's first bytes it shares with another).
TEST(TokenNumbers, ReadAsLeadingNumber) {
  const std::vector<std::string> tokens = {
      "-10144.000000", "+00000.000000", "-00000.000000", "0", "-0", "7", "+7", "  12.5", "\t-3.25", "1.5.5",
      "12345678", "123456789", "1234567890123456", "123456780", "12345678.5", "1234567812345678", "0.1", "0.10",
      "1e3", "2.5E-2", "5 ", ".5", "5.", "-", "abc", "12x", "--4", "-999999.999999", "0.000001", "4.4408920985006262",
      "12345678901234567"};
  // One object lives through both rounds. In the second round every token has been met before, so
  // numbers kept from the first round are tested as well as newly read ones.
  TokenNumbers numbers;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& t : tokens) {
      for (const char* after : {"9999999999999999", ",xxxxxxxxxxxxxxxx", "\r\n"}) {
        // More digits follow each token, so a read past the given length would change the value:
        // "7" followed by sixteen nines must still be 7. Tokens such as 12345678, 123456789 and
        // 12345678.5 share their first eight bytes and must not be taken for one another.
        const std::string text = t + after + std::string(16, '7');
        SCOPED_TRACE("token [" + t + "] before [" + after + "]");
        EXPECT_EQ(std::bit_cast<std::uint64_t>(numbers.Read(text.data(), t.size())),
                  std::bit_cast<std::uint64_t>(LeadingNumber(t)));
      }
    }
  }
}

// Keys found on the next lines without a search give what the search gives, whatever stands
// before them: a key inside the opening line, a missing line (the search then looks further on),
// lines between the vertices, clamped numbers, long indentation, and a text that ends at once.
TEST(ReadPolygon, KeysNearAndFarAgree) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    Vec3 origin, normal, u, v;
    std::vector<Vec3> vertices;
  };
  const std::string pad(40, ' ');
  // In the texture name case the first "Origin" is the one in Origin7. What follows it up to the
  // first comma starts with 7, and the next two numbers come from the real Origin line, giving (7,
  // 2, 3). A missing Normal line leaves zeros, and an axis beyond the limit becomes 1 or -1 by
  // itself while its neighbours keep their values.
  const std::vector<Case> cases = {
      {"plain, O in the opening line",
       {"Begin Polygon Item=OUTSIDE Texture=Rock", "   Origin   1,2,3", "   Normal   0,0,1", "   TextureU 1,0,0",
        "   TextureV 0,1,0", "   Vertex   4,5,6", "   Vertex   7,8,9", "End Polygon"},
       {1, 2, 3}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {{4, 5, 6}, {7, 8, 9}}},
      {"the key inside the texture name",
       {"Begin Polygon Texture=Origin7 Link=0", "   Origin   1,2,3", "   Normal   0,0,1", "   TextureU 1,0,0",
        "   TextureV 0,1,0", "   Vertex   4,5,6", "End Polygon"},
       {7, 2, 3}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {{4, 5, 6}}},
      {"no Normal line",
       {"Begin Polygon Texture=Rock", "\tOrigin\t1,2,3", "", "   TextureU 1,0,0", "   TextureV 0,1,0",
        "   Vertex   4,5,6", "End Polygon"},
       {1, 2, 3}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {{4, 5, 6}}},
      {"a line between the vertices, a clamped axis",
       {"Begin Polygon Texture=Rock", "   Origin   1,2,3", "   Normal   0,0,1", "   TextureU 2000000,1,-3000000",
        "   TextureV 0,1,0", "   Vertex   4,5,6", "   Link 3", "   Vertex   7,8,9", "", "   Vertex   1,1,1",
        "End Polygon"},
       {1, 2, 3}, {0, 0, 1}, {1, 1, -1}, {0, 1, 0}, {{4, 5, 6}, {7, 8, 9}, {1, 1, 1}}},
      {"long indentation",
       {"Begin Polygon Texture=Rock", pad + "Origin" + pad + "1," + pad + "2,3", pad + "Normal   0,0,1",
        "   TextureU 1,0,0", "   TextureV 0,1,0", pad + "Vertex" + pad + "4," + pad + "5," + pad + "6",
        "End Polygon"},
       {1, 2, 3}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {{4, 5, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    T3DDocument doc;
    doc.Text = Join(c.lines);
    BadNumberNotice notice;
    BrushPolygon p;
    Pos pos = 1;
    ASSERT_TRUE(ReadPolygon(doc, pos, p, false, notice));
    EXPECT_EQ(p.Origin, c.origin);
    EXPECT_EQ(p.Normal, c.normal);
    EXPECT_EQ(p.TextureU, c.u);
    EXPECT_EQ(p.TextureV, c.v);
    EXPECT_EQ(p.Vertices, c.vertices);
    // Blank or foreign lines between the vertices neither end the list nor shift the position: it
    // is still the character after "End Polygon".
    EXPECT_EQ(pos, static_cast<Pos>(doc.Text.find("End Polygon")) + 1 + 11);
  }
  // A text that ends within a few bytes of the numbers, without a last line end.
  T3DDocument doc;
  // The lines end in a lone carriage return and there is no "Begin Polygon" line, so neither a
  // line feed nor the opening line may be needed to find the keys. The text stops right at the
  // last letter of the end mark.
  doc.Text = "Origin 1,2,3\rNormal 0,0,1\rTextureU 1,0,0\rTextureV 0,1,0\rVertex 4,5,6\rEnd Polygon";
  BadNumberNotice notice;
  BrushPolygon p;
  Pos pos = 1;
  ASSERT_TRUE(ReadPolygon(doc, pos, p, false, notice));
  EXPECT_EQ(p.Origin, (Vec3{1, 2, 3}));
  EXPECT_EQ(p.TextureV, (Vec3{0, 1, 0}));
  EXPECT_EQ(p.Vertices, (std::vector<Vec3>{{4, 5, 6}}));
}

// A polygon in the editor's layout is read along its lines in one pass; one that departs from it takes
// the general reader. Either way every field (and any notice of bad numbers, with its line) is what the
// general reader alone makes of the same text.
TEST(ReadBrushActor, PolygonsReadInOnePassAsTheGeneralReaderReadsThem) {
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const std::string longName(300, 'x');
  // Stands after kSquare in the block below, so its flags have to come from that polygon. The
  // variants made from it put a Flags= in later lines, where the two ways of reading could differ
  // on whether it counts.
  const std::string noFlags = replaced(kSquare, " Flags=-1073741824", "");  // after one with flags
  const std::vector<std::string> variants = {
      kSquare,
      kUntextured,
      noFlags,
      replaced(noFlags, "U=16 V=-8", "U=16 V=-8 Flags=7"),
      replaced(noFlags, "U=16 V=-8", "U=16 Flags=7 V=-8"),
      replaced(noFlags, "U=16 V=-8", "U=16 V=" + kNl + "             Flags=5"),
      replaced(noFlags, "-00064.000000,+00008.000000", "-00064.000000,+00008.000000 Flags=6"),
      replaced(kSquare, "U=16 V=-8", "U=\t16\tV=  -8"),
      replaced(kSquare, "U=16 V=-8", "U=16"),                     // V= only further on
      replaced(kSquare, "U=16 V=-8", "U=16 V="),                  // V='s word on the next line
      replaced(kSquare, "U=16 V=-8", "U=16 V=-8 Flags=7"),
      replaced(kSquare, "Texture=Rock", "Texture=Origin7"),
      replaced(kSquare, "Texture=Rock", "Texture=End Polygon"),
      replaced(kSquare, "Texture=Rock", "Texture=" + longName),  // an opening line past 256 bytes
      replaced(kSquare, "Texture=Rock Flags=-1073741824", "Flags=12 Texture=Rock"),
      replaced(kSquare, "Texture=Rock Flags=-1073741824", "Texture=Rock XFlags=5"),
      replaced(kSquare, "Link=0", "Link=0 Texture=Second"),
      replaced(kUntextured, "Item=Sheet", "Item=Sheet Flags=9"),
      replaced(kSquare, "Link=0" + kNl, "Link=0 Texture="  + kNl),
      replaced(kSquare, "+00064.000000,-00016.250000", "+00064.000000,-00016.250000 Flags=3"),
      replaced(kSquare, "+00128.000000,-00064.000000", "+00128.000000,1e3,-00064.000000"),
      replaced(kSquare, "-00064.000000,+00008.000000", "-00064.000000 +00008.000000"),  // one comma
      replaced(kSquare, "+00001.000000,+00000.000000,+00000.000000", "+2000000.000000,+00000.000000,+00000.000000"),
      replaced(kSquare, "-00001.000000" + kNl, "-00001.000000" + kNl + kNl + "             Link 3" + kNl),
      replaced(kSquare, "             Normal   +00000.000000,+00000.000000,-00001.000000" + kNl, ""),
      replaced(kSquare, "Pan      U=16 V=-8", "Panel    U=16 V=-8"),
      replaced(kSquare, "             Vertex   +00128.000000,-00064", kNl + "   Vertex   +00128.000000,-00064"),
      replaced(kSquare, "             Vertex   +00128.000000,-00064", "   Normal 1,1,1" + kNl + "   Vertex +00128.000000,-00064"),
      replaced(kSquare, "          End Polygon", "          End Polygon Vertex 5,5,5"),
      replaced(kSquare, kNl + "             Origin", "\n             Origin"),
      replaced(kSquare, "          End Polygon" + kNl, ""),  // runs into the next polygon
  };
  for (std::size_t i = 0; i < variants.size(); ++i) {
    SCOPED_TRACE("variant " + std::to_string(i));
    // The first polygon of a block takes the general reader anyway.
    const std::string polygons = kSquare + variants[i] + kUntextured + variants[i];
    const std::string level = Actor("Brush", "B", {"CsgOper=CSG_Add"}, polygons);
    ReadRun r(level);
    const std::vector<BrushActor> all = r.ReadAll();
    ASSERT_EQ(all.size(), 1u);

    T3DDocument doc = ReadRun::MakeDoc(level);
    BadNumberNotice notice;
    testing::RecordingProgress host;
    // The notice needs a receiver of its own so that its messages and places can be held against
    // those of the run.
    notice.Progress = &host;
    const Pos e = static_cast<Pos>(level.find("End Actor")) + 1;
    std::vector<BrushPolygon> expected;
    // Reused through the loop like the record in the run, because a polygon without Flags= keeps
    // the flags read before it.
    BrushPolygon poly;
    for (Pos pos = 1; pos < e;) {
      if (!ReadPolygon(doc, pos, poly, false, notice, e)) break;
      // A polygon counts only if the position after it is still before "End Actor". One whose end
      // was found at or past that limit is dropped, even though the read itself succeeded.
      if (pos < e) expected.push_back(poly);
    }
    const std::vector<BrushPolygon>& got = all[0].Polygons;
    // If the general reader finds no polygon, the record still has its one invalid element, hence
    // the lower bound of 1.
    ASSERT_EQ(got.size(), std::max<std::size_t>(expected.size(), 1));
    for (std::size_t k = 0; k < expected.size(); ++k) {
      SCOPED_TRACE("polygon " + std::to_string(k));
      EXPECT_EQ(got[k].Vertices, expected[k].Vertices);
      EXPECT_EQ(got[k].Origin, expected[k].Origin);
      EXPECT_EQ(got[k].Normal, expected[k].Normal);
      EXPECT_EQ(got[k].Pan, expected[k].Pan);
      EXPECT_EQ(got[k].TextureU, expected[k].TextureU);
      EXPECT_EQ(got[k].TextureV, expected[k].TextureV);
      EXPECT_EQ(got[k].Texture, expected[k].Texture);
      EXPECT_EQ(got[k].Flags, expected[k].Flags);
    }
    EXPECT_EQ(r.host.Messages, host.Messages);
    ASSERT_EQ(r.host.Places.size(), host.Places.size());
    for (std::size_t k = 0; k < host.Places.size(); ++k) EXPECT_EQ(r.host.Places[k].Line, host.Places[k].Line);
  }
}

// The flat store holds what the record holds: every field of every polygon (an untextured one
// keeps the flags of the one before it, a texture met again is kept once), the box, and none for a
// brush without polygons; the record itself then keeps its one invalid element.
TEST(ReadBrushActor, StoreHoldsThePolygonsTheRecordHolds) {
  // The extreme values lie in different vertices, so the box needs all of them: (-9.5, 2, -700) to
  // (4, 950, 6). Flags=4 differs from kSquare's flags, which shows which polygon an untextured one
  // takes its flags from.
  const std::string other = Join({
      "          Begin Polygon Item=X Texture=Grate Flags=4 Link=2",
      "             Origin   +00002.000000,+00000.000000,+00000.000000",
      "             Normal   +00000.000000,+00001.000000,+00000.000000",
      "             Pan      U=3 V=4",
      "             TextureU +00000.000000,+00001.000000,+00000.000000",
      "             TextureV +00001.000000,+00000.000000,+00000.000000",
      "             Vertex   -00009.500000,+00002.000000,+00003.000000",
      "             Vertex   +00004.000000,+00950.000000,+00006.000000",
      "             Vertex   +00004.000000,+00005.000000,-00700.000000",
      "             Vertex   +00001.000000,+00005.000000,+00006.000000",
      "          End Polygon",
  });
  // Past one block of polygons, and a polygon with more vertices than a block of vertices holds.
  std::string many;
  // Gives 4200 polygons, more than the 4096 that the check further down treats as the first block.
  // The one with 17000 vertices and a last kSquare come after them.
  for (int i = 0; i < 2100; ++i) many += kSquare + other;
  std::string huge = "          Begin Polygon Item=Big Texture=Huge Link=9" + kNl;
  for (int i = 0; i < 17000; ++i) huge += "             Vertex   +" + std::to_string(i) + ".5,-2," + std::to_string(i % 7) + kNl;
  huge += "          End Polygon" + kNl;
  // The order matters: the brush with no polygons comes after one that has some, so the store must
  // be emptied by the next read and not merely added to.
  const std::vector<std::string> polygonLists = {kSquare + kUntextured + other + kSquare + kUntextured, other, "",
                                                 kUntextured, many + huge + kSquare};
  std::string level;
  for (std::size_t i = 0; i < polygonLists.size(); ++i)
    level += Actor("Brush", "B" + std::to_string(i), {"CsgOper=CSG_Add"}, polygonLists[i]);
  // Two runs over the same text, so that nothing one way of reading leaves in its run can affect
  // the other.
  ReadRun whole(level);
  ReadRun flat(level);
  const std::vector<BrushActor> records = whole.ReadAll();
  ASSERT_EQ(records.size(), polygonLists.size());
  Pos pos = 1;
  BrushActor r;
  PolygonStore store;
  BrushPolygon scratch;
  for (const BrushActor& record : records) {
    SCOPED_TRACE(record.Header.Name);
    ASSERT_TRUE(ReadBrushActor(flat.run, pos, "Class=Brush ", r, store));
    EXPECT_EQ(r.Header.Name, record.Header.Name);
    ASSERT_EQ(r.Polygons.size(), 1u);
    EXPECT_FALSE(r.Polygons[0].Valid);
    // A brush without polygons has one invalid element in the record but nothing in the store, so
    // the two sizes differ in just this case.
    const std::size_t expected = record.Polygons[0].Valid ? record.Polygons.size() : 0;
    ASSERT_EQ(store.size(), expected);
    for (std::size_t i = 0; i < store.size(); ++i) {
      const BrushPolygon& a = store.At(i, scratch);
      const BrushPolygon& b = record.Polygons[i];
      EXPECT_EQ(a.Vertices, b.Vertices) << i;
      EXPECT_EQ(a.Normal, b.Normal) << i;
      EXPECT_EQ(a.Origin, b.Origin) << i;
      EXPECT_EQ(a.Texture, b.Texture) << i;
      EXPECT_EQ(a.TextureU, b.TextureU) << i;
      EXPECT_EQ(a.TextureV, b.TextureV) << i;
      EXPECT_EQ(a.Pan, b.Pan) << i;
      EXPECT_EQ(a.Flags, b.Flags) << i;
      EXPECT_TRUE(a.Valid) << i;
    }
    // Has to be asked before the polygons are taken: once Take has given a block back, Bounds
    // throws, as checked below.
    const Bounds3 boxStore = store.Bounds(), boxRecord = BrushBounds(record);
    EXPECT_EQ(boxStore.Lo, boxRecord.Lo);
    EXPECT_EQ(boxStore.Hi, boxRecord.Hi);
    // Taken in order, the polygons are the same while the blocks behind are given back.
    for (std::size_t i = 0; i < store.size(); ++i) {
      const BrushPolygon& a = store.Take(i, scratch);
      EXPECT_EQ(a.Vertices, record.Polygons[i].Vertices) << i;
      EXPECT_EQ(a.Origin, record.Polygons[i].Origin) << i;
    }
    // Only the list with 4202 polygons gets here. After the last Take the first block is gone, so
    // polygon 0 throws instead of giving stale data, while the last polygon can still be read.
    if (store.size() > 4096) {  // past the first block
      EXPECT_THROW(store.At(0, scratch), std::out_of_range);
      EXPECT_THROW(store.Bounds(), std::logic_error);
      EXPECT_EQ(store.At(store.size() - 1, scratch).Vertices, record.Polygons.back().Vertices);
    }
  }
  EXPECT_FALSE(ReadBrushActor(flat.run, pos, "Class=Brush ", r, store));
}

TEST(ReadBrushRecords, EveryRecordWithoutARunAsTheRunReadsThem) {
  const std::string level = Actor("Brush", "Brush1", {"CsgOper=CSG_Subtract", "PolyFlags=40"}, kSquare + kSquare) +
                            Actor("Mover", "Mover1", {}, kSquare) + Actor("Brush", "Brush2", {"CsgOper=CSG_Add"}, kSquare);
  ReadRun r(level);
  const auto viaRun = r.ReadAll();
  BadNumberNotice notice;
  int polygons = 0;
  // The callback runs once for each polygon of the matching brushes: two for Brush1 and one for
  // Brush2 make 3. The mover's polygon is not counted, as its actor does not match the pattern.
  const auto records = ReadBrushRecords(r.doc, "Class=Brush ", notice, [&] { ++polygons; });
  ASSERT_EQ(records.size(), 2u);
  ASSERT_EQ(viaRun.size(), 2u);
  EXPECT_EQ(polygons, 3);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].Header.Name, viaRun[i].Header.Name);
    EXPECT_EQ(records[i].Csg, viaRun[i].Csg);
    EXPECT_EQ(records[i].Polygons.size(), viaRun[i].Polygons.size());
    EXPECT_EQ(records[i].Start, viaRun[i].Start);
  }
  EXPECT_EQ(records[0].Csg, CsgOper::Subtract);
  EXPECT_EQ(records[0].PolyFlags, 40);
  // Brush2 has no PolyFlags and comes after a brush with 40, so 0 shows that the value is not
  // carried from record to record.
  EXPECT_EQ(records[1].PolyFlags, 0);
  // The callback can be left out. The mover gets Add without a CsgOper key here too, as it does
  // when read through a run.
  EXPECT_EQ(ReadBrushRecords(r.doc, "Class=Mover ", notice).at(0).Csg, CsgOper::Add);
}

}  // namespace
}  // namespace marovin
