/*
 * Checks the camera flights made from a level's interpolation points, driven either by a scene
 * manager's actions or by a special event that shares the points' tag. Some tests parse level text
 * built by the helpers and inspect the movement keys or the scene text in memory. Others run a
 * whole conversion on a temporary file, then search the written scene and check both output
 * formats for warnings. Points must be gathered before a path is built, because actions and events
 * refer to them by name or tag.
 */
#include <gtest/gtest.h>

#include "support/RunFixture.h"
#include "actors/FlyThrough.h"
#include "conversion/ConversionRun.h"
#include "conversion/Driver.h"
#include "support/RecordingProgress.h"
#include "support/SceneCheck.h"

namespace marovin {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

using testing::Actor;

// Only X varies, and the yaw is ten times X, so each point can be told apart by one number. X=30
// gives Location 30, 0, 64 and Yaw 300.
std::string Point(const std::string& name, const std::string& tag, int position, int x) {
  return Actor("InterpolationPoint", name,
               "    Tag=" + tag + "\r\n    Position=" + std::to_string(position) + "\r\n    Location=(X=" +
                   std::to_string(x) + ".000000,Y=0.000000,Z=64.000000)\r\n    Rotation=(Yaw=" +
                   std::to_string(x * 10) + ")\r\n");
}

// The two control points lie 10 units to either side in X. They matter only for the Bezier style,
// where they shape the curve towards the next point.
std::string MoveAction(const std::string& name, const std::string& point, int duration, const char* style) {
  return "    Begin Object Class=ActionMoveCamera Name=" + name + "\r\n        PathStyle=" + style +
         "\r\n        IntPoint=InterpolationPoint'myLevel." + point + "'\r\n        Duration=" +
         std::to_string(duration) + ".000000\r\n        StartControlPoint=(X=10.0,Y=0,Z=0)\r\n" +
         "        EndControlPoint=(X=-10.0,Y=0,Z=0)\r\n    End Object\r\n";
}

// An UnrealEd 3 level (package-qualified) with one scene manager of three move-camera actions.
std::string ManagerLevel(const char* firstStyle) {
  // The pause is defined after the moves but takes slot 1, so the order of definition differs from
  // the order of play. The last move asks for a Bezier curve in every level built here, which lets
  // the tests show that it stays a single key.
  return "Begin Map\r\nBegin Actor Class=Brush Name=Brush0\r\n    PhysicsVolume=DefaultPhysicsVolume'myLevel.P'\r\n"
         "End Actor\r\n" +
         Point("InterpolationPoint0", "", 0, 100) + Point("InterpolationPoint1", "", 0, 200) +
         Point("InterpolationPoint2", "", 0, 300) +
         "Begin Actor Class=SceneManager Name=SceneManager0\r\n" + MoveAction("ActionMoveCamera0", "InterpolationPoint0", 2, firstStyle) +
         MoveAction("ActionMoveCamera1", "InterpolationPoint1", 3, "PATHSTYLE_Linear") +
         MoveAction("ActionMoveCamera2", "InterpolationPoint2", 4, "PATHSTYLE_Bezier") +
         "    Begin Object Class=ActionPause Name=ActionPause0\r\n        Duration=1.0\r\n    End Object\r\n"
         "    Actions(0)=ActionMoveCamera'myLevel.ActionMoveCamera0'\r\n"
         "    Actions(1)=ActionPause'myLevel.ActionPause0'\r\n"
         "    Actions(2)=ActionMoveCamera'myLevel.ActionMoveCamera1'\r\n"
         "    Actions(3)=ActionMoveCamera'myLevel.ActionMoveCamera2'\r\n"
         "End Actor\r\nEnd Map\r\n";
}

// Holds what a run needs and keeps it alive. The run is declared last and so is destroyed before
// the document and options handed to it. Options must be changed before Make, which passes them
// on.
struct FlyRun {
  testing::RecordingProgress host;
  T3DDocument doc;
  ConversionOptions options = CommandLineDefaults();
  std::unique_ptr<ConversionRun> run;
  void Make(const std::string& text, bool qualified) {
    doc.Text = text;
    run = testing::MakeTestRun(host, options, AssetOptionsSet{}, doc);
    ResetSceneWriter(run->Writer);
    // With a scale of 1 the scene has the same numbers as the level text, so expected values can
    // be read straight from the helpers' arguments.
    run->Settings.MapScale = 1;
    run->PackageQualifiedNames = qualified;
  }
  // Gathers the interpolation points as the pass does and reads the first scene manager.
  bool ReadManager(SceneManagerRecord& m) {
    Pos pos = 1;
    InterpolationPointRecord p;
    while (ReadInterpolationPoint(doc, pos, "Class=InterpolationPoint ", p)) run->FlyThrough.Points.Append(p);
    // Reading the points has moved the position on, so the search for the manager starts again at
    // the first character, which is 1 and not 0.
    pos = 1;
    return ReadSceneManager(doc, pos, "Class=SceneManager", m);
  }
};

TEST(FlyThrough, SceneManagerActionsBecomeKeysWithTheirDurations) {
  FlyRun f;
  f.Make(ManagerLevel("PATHSTYLE_Linear"), true);
  SceneManagerRecord m;
  ASSERT_TRUE(f.ReadManager(m));
  // The sizes are asserted, not just expected, because the checks below index into these lists and
  // would otherwise read past their ends.
  ASSERT_EQ(m.ActionSlots.size(), 5u);  // four slots and the empty one after them
  ASSERT_EQ(m.Actions.size(), 5u);      // three moves, the empty record, the pause
  EXPECT_EQ(m.Actions[3].Name, "");
  EXPECT_FALSE(m.Actions[4].IsMoveCamera);
  // Slot 1 names the pause, whose record comes fifth, so a slot number must never be used directly
  // as an index into the actions.
  EXPECT_EQ(FindActionForSlot(m, 1), 4);
  MoverKeys k = SceneManagerPath(*f.run, m);
  ASSERT_EQ(k.PosKeyCount, 3);  // the pause adds nothing; the last action is never smoothed
  ASSERT_EQ(k.RotKeyCount, 3);
  EXPECT_EQ(k.PosTimes[0], 2);
  EXPECT_EQ(k.PosTimes[1], 3);
  EXPECT_EQ(k.PosTimes[2], 4);
  EXPECT_EQ(k.KeyPos[2].x, 300);
  EXPECT_TRUE(k.Loop);
  EXPECT_FALSE(k.ReturnTrip);
  EXPECT_FALSE(k.Enabled);  // the delayed start enables it
}

TEST(FlyThrough, BezierActionIsSubdivided) {
  FlyRun f;
  f.Make(ManagerLevel("PATHSTYLE_Bezier"), true);
  SceneManagerRecord m;
  ASSERT_TRUE(f.ReadManager(m));
  MoverKeys k = SceneManagerPath(*f.run, m);
  // The first action lasts 2 seconds and is cut into ten steps of 0.2, giving keys 0 to 9. Key 10
  // is the second point at X=200 with its own 3 seconds, and key 11 the third. Rotation is not
  // subdivided and keeps one key per move, so the two counts differ.
  ASSERT_EQ(k.PosKeyCount, 12);  // the first point, nine curve points, then two more actions
  EXPECT_EQ(k.RotKeyCount, 3);
  for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(k.PosTimes[static_cast<size_t>(i)], 0.2) << i;
  EXPECT_EQ(k.KeyPos[10].x, 200);
  EXPECT_EQ(k.PosTimes[10], 3);
  EXPECT_GT(k.KeyPos[1].x, 100);
  EXPECT_LT(k.KeyPos[9].x, 200);
}

TEST(FlyThrough, SpecialEventPathsInPositionOrder) {
  FlyRun f;
  // Without the delay the camera timer needs no helper to start it, which the last check confirms
  // by the absence of STARTFLYTHRU.
  f.options.CheckFlyThruDelay = 0;
  // The points of Path1 stand in the text in the order 3, 0, 2, and position 1 belongs to another
  // tag, so text order cannot pass for path order.
  const std::string level = Point("IP_a", "Path1", 3, 30) + Point("IP_b", "Path1", 0, 0) + Point("IP_c", "Path1", 2, 20) +
                            Point("IP_other", "Other", 1, 99) + Actor("SpecialEvent", "SpecialEvent0", "    Tag=Message\r\n") +
                            Actor("SpecialEvent", "SpecialEvent1", "    Tag=Path1\r\n");
  f.Make(level, false);
  PassFlyThrough(*f.run);
  EXPECT_EQ(f.run->Viewpoints.DefaultViewpointName, "Path1");
  const std::string& s = f.run->Writer.TextScene;
  EXPECT_EQ(s.find("DEF Message"), std::string::npos);  // an event that names no point makes no camera
  // The holder stands at the level's first interpolation point.
  EXPECT_NE(s.find("DEF Path1 Transform {\r\n translation 30 64 0\r\n"), std::string::npos) << s;
  // The view is named after the point at position 0, although IP_a comes first in the text and
  // gives the holder its place.
  EXPECT_NE(s.find("DEF V_IP_b Viewpoint {"), std::string::npos);
  EXPECT_NE(s.find("description \"FlyThru2\""), std::string::npos);
  EXPECT_NE(s.find("DEF Path1POSINT PositionInterpolator"), std::string::npos);
  EXPECT_NE(s.find("DEF Path1TIMER TimeSensor"), std::string::npos);
  // Without the enclosing Transform the camera's routes follow its nodes.
  EXPECT_NE(s.find("ROUTE Path1TIMER.fraction_changed TO Path1POSINT.set_fraction"), std::string::npos) << s;
  EXPECT_EQ(s.find("STARTFLYTHRU"), std::string::npos);
}

TEST(FlyThrough, DelayedStartWritesTheFilterPrototypeOnceAndBeforeAnEnclosingTransform) {
  for (int enclose : {0, 1}) {
    TempDir dir;
    WriteFile(dir / "fly.t3d", Point("IP0", "Path1", 0, 0) + Point("IP1", "Path1", 1, 50) +
                                   Actor("SpecialEvent", "SE0", "    Tag=Path1\r\n") +
                                   Actor("PlayerStart", "PlayerStart0", "    Location=(X=5)\r\n"));
    testing::TestApp app;
    app.Options = CommandLineDefaults();
    app.Options.CheckEnclose = enclose;
    testing::RecordingProgress host;
    ConversionResult r = ConvertMap(app, host, dir / "fly.t3d", dir / "fly.wrl");
    ASSERT_TRUE(r.Ok) << r.Message;
    const std::string s = ReadFile(dir / "fly.wrl");
    size_t proto = s.find("PROTO BooleanFilter [");
    ASSERT_NE(proto, std::string::npos);
    // The first and the last occurrence are the same, so the prototype is written exactly once.
    EXPECT_EQ(proto, s.rfind("PROTO BooleanFilter ["));
    // The camera timer's block, its own append's line end, then the routes' append: the routes when
    // they follow, else (enclosed, routes deferred) an empty line of its own.
    const std::string timer = "DEF Path1TIMER TimeSensor {\r\n cycleInterval 10\r\n loop TRUE\r\n enabled FALSE\r\n}\r\n\r\n";
    const size_t at = s.find(timer);
    ASSERT_NE(at, std::string::npos) << s;
    // Fifteen characters are just enough to tell the cases apart: a line end plus "DEF STARTFLYT"
    // is 2 + 13, and "ROUTE Path1TIME" is also 15.
    const std::string after = s.substr(at + timer.size(), 15);
    EXPECT_EQ(after, enclose ? "\r\nDEF STARTFLYT" : "ROUTE Path1TIME") << s;
    if (enclose) {
      EXPECT_LT(proto, s.find("DEF fly Transform {"));
      // No ROUTE inside the children list: every route comes after the closing brackets.
      EXPECT_GT(s.find("ROUTE "), s.rfind("]\r\n}\r\n"));
    }
    // The start timer runs once for 3 seconds. When it stops, isActive turns false, the filter
    // sends the negated value true, and that enables the camera timer, which was written as
    // disabled. Without the filter the false would leave the camera standing.
    EXPECT_NE(s.find("DEF STARTFLYTHRU TimeSensor {\r\n cycleInterval 3\r\n loop FALSE\r\n enabled TRUE\r\n}\r\n"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("DEF STARTFLYTHRUBF BooleanFilter {\r\n}\r\n"), std::string::npos);
    EXPECT_NE(s.find("ROUTE STARTFLYTHRU.isActive TO STARTFLYTHRUBF.set_boolean"), std::string::npos);
    EXPECT_NE(s.find("ROUTE STARTFLYTHRUBF.inputNegate TO Path1TIMER.set_enabled"), std::string::npos);
    // The default view binds the camera, not the first player start.
    EXPECT_NE(s.find("V_Path1.set_bind"), std::string::npos);
    EXPECT_EQ(s.find("V_DefaultViewpoint"), std::string::npos);
    // One conversion writes both files, so each is loaded to show that its routes and names
    // resolve.
    for (const char* ext : {".wrl", ".x3d"}) {
      auto w = testing::UnexpectedSceneWarnings(dir / (std::string("fly") + ext));
      EXPECT_TRUE(w.empty()) << ext << "\n" << testing::JoinLines(w);
    }
  }
}

TEST(FlyThrough, PathPolylineAndManagerCameraLoad) {
  TempDir dir;
  WriteFile(dir / "ued3.t3d", ManagerLevel("PATHSTYLE_Linear"));
  testing::TestApp app;
  app.Options = CommandLineDefaults();
  testing::RecordingProgress host;
  ConversionResult r = ConvertMap(app, host, dir / "ued3.t3d", dir / "ued3.wrl");
  ASSERT_TRUE(r.Ok) << r.Message;
  const std::string s = ReadFile(dir / "ued3.wrl");
  EXPECT_NE(s.find("DEF SceneManager0 Transform {"), std::string::npos) << s;
  // Each pair of neighbouring points is a separate line ended by -1. The drawn path is left open,
  // with no segment from point 2 back to 0, although the camera loops.
  EXPECT_NE(s.find("   coordIndex [\r\n0,1,-1,\r\n1,2,-1,\r\n  ] #end coordIndex\r\n"), std::string::npos) << s;
  // A looping path with given times: even key fractions; the cycle sums all but the last time.
  EXPECT_NE(s.find(" key [0 0.333333 0.666667 1]\r\n"), std::string::npos) << s;
  // The moves last 2, 3 and 4 seconds, and leaving out the last gives 2 + 3 = 5.
  EXPECT_NE(s.find("DEF SceneManager0TIMER TimeSensor {\r\n cycleInterval 5\r\n"), std::string::npos);
  for (const char* ext : {".wrl", ".x3d"}) {
    auto w = testing::UnexpectedSceneWarnings(dir / (std::string("ued3") + ext));
    EXPECT_TRUE(w.empty()) << ext << "\n" << testing::JoinLines(w);
  }
}

TEST(FlyThrough, ReferenceNamesAndLookups) {
  EXPECT_EQ(ReferenceName("ActionMoveCamera'myLevel.ActionMoveCamera3'"), "ActionMoveCamera3");
  EXPECT_EQ(ReferenceName(""), "");
  FlyThroughState st;
  // An empty reference finds nothing and gives -1, which callers must test before using the result
  // as an index.
  EXPECT_EQ(FindPointByReference(st, ""), -1);
  InterpolationPointRecord p;
  p.Header.Name = "IP7";
  p.Header.Tag = "path";
  p.Position = 2;
  st.Points.Append(p);
  // Names and tags match without regard to letter case. A tag alone is not enough, as the same tag
  // with position 1 gives -1.
  EXPECT_EQ(FindPointByReference(st, "InterpolationPoint'myLevel.ip7'"), 0);
  EXPECT_EQ(FindPointByTagAndPosition(st, "PATH", 2), 0);
  EXPECT_EQ(FindPointByTagAndPosition(st, "PATH", 1), -1);
}

}  // namespace
}  // namespace marovin
