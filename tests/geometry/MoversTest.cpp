/*
 * Checks how movers become animated scene nodes, from key counts and key times through the
 * interpolator writer to whole movers in a level. RunFixture builds a conversion run from level
 * text and does the pre-scan; a test then calls the passes itself, gathering triggers before
 * converting movers when routes between them matter. Output goes to a text scene and an XML scene
 * side by side, and routes are held back in the writer. ExpectScenesLoad flushes those routes and
 * loads both scenes, so it comes after the checks on unflushed output.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "support/RunFixture.h"
#include "conversion/ConversionRun.h"
#include "conversion/Driver.h"
#include "geometry/Movers.h"
#include "support/RecordingProgress.h"
#include "support/SceneCheck.h"

namespace marovin {
namespace {

using testing::RecordingProgress;
using testing::TempDir;

// The members host and doc are declared before run, so they are constructed first and destroyed
// last, and the run cannot outlive the objects it was made from.
struct RunFixture {
  RecordingProgress host;
  T3DDocument doc;
  std::unique_ptr<ConversionRun> run;
  explicit RunFixture(const std::string& text, ConversionOptions o = CommandLineDefaults()) {
    doc.Text = text;
    // Whether the text counts as a level with actors is decided by a plain search, so an empty
    // string or a bare polygon list gives a document without actors.
    doc.HasActors = text.find("Begin Actor") != std::string::npos;
    run = testing::MakeTestRun(host, o, AssetOptionsSet{}, doc);
    ResetSceneWriter(run->Writer);
    run->Writer.X3DClassic = o.OptionFlux;
    // A scale of 1 keeps the numbers of the level text readable in the expected output.
    run->Settings.MapScale = 1;
    // This flips the source y. Together with the negation on the way to the scene, a source y of
    // 20 comes out as a scene z of +20, which is why the expected positions below have no minus
    // signs.
    run->MirrorMatrix = MatScale(1, -1, 1);
    // Runs last, since it works on the finished run with its writer reset and its settings in
    // place. Tests need not call it again.
    PassPreScan(*run);
  }
};

// Writes the text scene (header + nodes + routes) and the XML scene and loads both.
void ExpectScenesLoad(ConversionRun& run, testing::SceneCheckOptions check = {}) {
  // Routes wait in the writer until they are flushed. Without this step the text file would lack
  // them and a route to a missing node would go unnoticed.
  FlushRoutes(run.Writer);
  TempDir dir;
  // The text scene of the writer starts without a header, so one is put in front here. Its form
  // follows X3DClassic, and so does the file extension, and the two have to match for the file to
  // be read as the right encoding.
  const std::string header =
      run.Writer.X3DClassic ? "#X3D V3.0 utf8\r\n\r\nPROFILE Immersive\r\n" : "#VRML V2.0 utf8\r\n";
  const std::string text = dir / (run.Writer.X3DClassic ? "scene.x3dv" : "scene.wrl");
  testing::WriteFile(text, header + run.Writer.TextScene);
  testing::WriteFile(dir / "scene.x3d", SerializeDocument(run.Writer.Xml.Document));
  // The XML scene is checked in both modes, the text scene in the chosen one. On failure the whole
  // file is printed, because the temporary folder goes away with the test.
  for (const std::string& path : {text, dir / "scene.x3d"}) {
    auto w = testing::UnexpectedSceneWarnings(path, check);
    EXPECT_TRUE(w.empty()) << path << "\n" << testing::JoinLines(w) << testing::ReadFile(path);
  }
}

using testing::Actor;

// Only the normal and the vertices vary. Origin and texture axes are fixed, as the tests here look
// at the extent of a brush and not at its texturing.
std::string Polygon(const std::string& normal, const std::vector<std::string>& vertices) {
  std::string p =
      "          Begin Polygon Texture=Door Flags=0\r\n"
      "             Origin   +00000.000000,+00000.000000,+00000.000000\r\n"
      "             Normal   " +
      normal +
      "\r\n"
      "             TextureU +00001.000000,+00000.000000,+00000.000000\r\n"
      "             TextureV +00000.000000,+00001.000000,+00000.000000\r\n";
  for (const std::string& v : vertices) p += "             Vertex   " + v + "\r\n";
  return p + "          End Polygon\r\n";
}

// A slab from (-64, -32, 0) to (64, 32, 100): its bottom and top faces.
std::string SlabBrush() {
  // Two faces are enough to span the full box of 128 x 64 x 100, and the sensor size expected
  // further down is worked out from these numbers.
  return "    Begin Brush Name=Model1\r\n       Begin PolyList\r\n" +
         Polygon("+00000.000000,+00000.000000,-00001.000000",
                 {"-00064.000000,-00032.000000,+00000.000000", "+00064.000000,-00032.000000,+00000.000000",
                  "+00064.000000,+00032.000000,+00000.000000", "-00064.000000,+00032.000000,+00000.000000"}) +
         Polygon("+00000.000000,+00000.000000,+00001.000000",
                 {"-00064.000000,-00032.000000,+00100.000000", "-00064.000000,+00032.000000,+00100.000000",
                  "+00064.000000,+00032.000000,+00100.000000", "+00064.000000,-00032.000000,+00100.000000"}) +
         "       End PolyList\r\n    End Brush\r\n";
}

// The default mover: two position keys, MoveTime 1, StayOpenTime 4.
MoverKeys DefaultMoverKeys() {
  MoverKeys k;
  // Only the position flag is set. The rotation count of 2 has no effect without HasRotKeys, so
  // the default animation moves and does not turn.
  k.HasPosKeys = true;
  k.RotKeyCount = 2;
  k.KeyPos[1] = Vec3{0, 0, 100};
  return k;
}

// ---- Key counts, key lists and cycle lengths

struct KeyCase {
  const char* name;
  std::function<void(MoverKeys&)> setup;
  int kind;
  int count;
  // The expected text is compared with its spaces: a run that is not a loop ends in a space, a
  // loop does not.
  const char* fractions;
  // With no given times, the totals in the table equal MoveTime * (count + 1): 1 * 5 = 5, 2 * 7 =
  // 14 and, with a delay key, 1 * 6 = 6. StayOpenTime does not enter, so this is not the sum that
  // the fractions are divided by.
  double total;
};

TEST(KeyFractions, KeyListsAndCycleLengths) {
  const KeyCase cases[] = {
      // A double sum of 1/6 + 4/6 + 1/6 is 0.9999999999999999 and prints 1.0.
      {"default mover", [](MoverKeys&) {}, kPositionKeys, 4, "0 0.166667 0.833333 1 ", 5},
      {"stay open as long as a move", [](MoverKeys& k) { k.StayOpenTime = 1; }, kPositionKeys, 4,
       "0 0.333333 0.666667 1 ", 5},
      {"no stay", [](MoverKeys& k) { k.StayOpenTime = 0; }, kPositionKeys, 4, "0 0.333333 0.666667 1 ", 5},
      {"three keys, slow",
       [](MoverKeys& k) {
         k.PosKeyCount = 3;
         k.MoveTime = 2;
       },
       kPositionKeys, 6, "0 0.166667 0.333333 0.666667 0.833333 1 ", 14},
      {"loop of three keys",
       [](MoverKeys& k) {
         k.PosKeyCount = 3;
         k.Loop = true;
       },
       kPositionKeys, 4, "0 0.333333 0.666667 1", 5},
      {"no rotation keys", [](MoverKeys&) {}, kRotationKeys, 4, "", 5},
      {"rotation keys",
       [](MoverKeys& k) {
         k.HasRotKeys = true;
         k.RotKeyCount = 3;
         k.Loop = true;
       },
       kRotationKeys, 4, "0 0.333333 0.666667 1", 5},
      {"given times, one way",
       [](MoverKeys& k) {
         k.PosKeyCount = 3;
         k.ReturnTrip = false;
         k.PosTimesGiven = true;
         k.PosTimes[0] = 1;
         k.PosTimes[1] = 3;
         k.PosTimes[2] = 50;
       },
       kPositionKeys, 3, "0 0.25 1 ", 4},
      // A camera path: the loop's cycle is the first two durations.
      {"given times, loop",
       [](MoverKeys& k) {
         k.PosKeyCount = 3;
         k.Loop = true;
         k.ReturnTrip = false;
         k.PosTimesGiven = true;
         k.PosTimes[0] = 2;
         k.PosTimes[1] = 3;
         k.PosTimes[2] = 4;
       },
       kPositionKeys, 4, "0 0.333333 0.666667 1", 5},
      // A delay holds the first key: 2 s of 8.
      {"delay", [](MoverKeys& k) { k.DelayTime = 2; }, kPositionKeys, 5, "0 0.25 0.375 0.875 1 ", 6},
      {"delay as long as a move",
       [](MoverKeys& k) {
         k.DelayTime = 1;
         k.StayOpenTime = 1;
       },
       kPositionKeys, 5, "0 0.25 0.5 0.75 1 ", 6},
  };
  // For the default mover the spans are 1, 4 and 1 out of 6, giving 0, 1/6, 5/6 and 1. A stay of 0
  // is spaced like a stay of one move. In the slow case the spans 2, 2, 4, 2, 2 add up to 12.
  // Given times 1, 3, 50 use just the first two, 1/4 = 0.25, because three keys have two spans.
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    MoverKeys k = DefaultMoverKeys();
    c.setup(k);
    // The count is passed on to both functions below, so they have to be called with the same key
    // kind it was computed for.
    const int count = KeyCount(k, c.kind);
    EXPECT_EQ(count, c.count);
    // Without rotation keys the list is empty although the count is still 4, so the count alone
    // does not tell whether there is anything to animate.
    EXPECT_EQ(KeyFractions(k, count, c.kind), c.fractions);
    EXPECT_EQ(static_cast<double>(KeyTimeTotal(k, count, c.kind)), c.total);
  }
}

// Three limits are met in different places: the doubled count of a return trip must fit 16 bits,
// the writer refuses more keys than kMaxMoverKeys, and summing given times must stay inside the
// stored times.
TEST(KeyFractions, CountsBeyondTheRecordFail) {
  MoverKeys k = DefaultMoverKeys();
  k.PosKeyCount = 20000;
  EXPECT_THROW(KeyCount(k, kPositionKeys), std::runtime_error) << "40000 keys overflow 16 bits";

  RunFixture f("");
  std::string routes;
  k.PosKeyCount = kMaxMoverKeys + 1;
  EXPECT_THROW(WriteMoverAnimation(*f.run, "Door", k, routes), std::runtime_error);
  k = DefaultMoverKeys();
  k.PosKeyCount = 100;
  k.PosTimesGiven = true;  // a return trip of 200 keys sums the times up to index 198
  EXPECT_THROW(KeyTimeTotal(k, KeyCount(k, kPositionKeys), kPositionKeys), std::runtime_error);
}

// ---- The interpolator writer

TEST(WriteMoverAnimation, DefaultMoverRunsForwardHoldsAndReturns) {
  RunFixture f("");
  MoverKeys k = DefaultMoverKeys();
  // Each key value is BasePos plus the key's offset. The offset of 100 along source z becomes a
  // height of 100 in the scene, so the open position is 10, 100, 20.
  k.BasePos = Vec3{10, 20, 0};
  k.KeyPos[0] = Vec3{0, 0, 0};
  // The string starts with a route of its own to show that the function appends and does not
  // overwrite.
  std::string routes = "ROUTE Before.x TO After.y\r\n";
  const std::string text = WriteMoverAnimation(*f.run, "Door", k, routes);
  // The open position stands twice, at 0.166667 and 0.833333, which holds the door still between
  // them. In these expected strings whole numbers in the last two places carry .0 when neither is
  // zero, so both 10 0 20 and 10 100.0 20.0 are intended.
  EXPECT_EQ(text,
            "DEF DoorPOSINT PositionInterpolator {\r\n"
            " key [0 0.166667 0.833333 1 ]\r\n"
            " keyValue [\r\n"
            "10 0 20,\r\n"
            "10 100.0 20.0,\r\n"
            "10 100.0 20.0,\r\n"
            "10 0 20 ]\r\n"
            "}\r\n"
            "DEF DoorTIMER TimeSensor {\r\n"
            " cycleInterval 5\r\n"
            " loop FALSE\r\n"
            " enabled TRUE\r\n"
            "}\r\n");
  EXPECT_EQ(routes,
            "ROUTE Before.x TO After.y\r\n"
            "ROUTE DoorTIMER.fraction_changed TO DoorPOSINT.set_fraction\r\n"
            "ROUTE DoorPOSINT.value_changed TO Door.set_translation\r\n");
  // The text routes go to the caller, who decides where they are placed, while the XML routes are
  // collected in the writer.
  EXPECT_TRUE(f.run->Writer.Routes.RouteText.empty()) << "the caller's route text only";
  ASSERT_EQ(f.run->Writer.Routes.RouteElements.size(), 2u);

  XmlElement scene = f.run->Writer.Xml.SceneElement;
  XmlElement pos = scene.child("PositionInterpolator");
  EXPECT_STREQ(pos.attribute("DEF").value(), "DoorPOSINT");
  EXPECT_STREQ(pos.attribute("key").value(), "0 0.166667 0.833333 1 ");
  // The attribute holds the same values as the text without the closing space and bracket, which
  // belong to the text form.
  EXPECT_STREQ(pos.attribute("keyValue").value(), "10 0 20,\r\n10 100.0 20.0,\r\n10 100.0 20.0,\r\n10 0 20");
  XmlElement timer = scene.child("TimeSensor");
  EXPECT_STREQ(timer.attribute("DEF").value(), "DoorTIMER");
  EXPECT_STREQ(timer.attribute("cycleInterval").value(), "5");
  EXPECT_STREQ(timer.attribute("loop").value(), "false");
  EXPECT_FALSE(scene.child("OrientationInterpolator"));

  // The routes reach a Transform named Door.
  AppendToOutput(f.run->Writer, "DEF Door Transform { children [ ] }", true);
  // The first line of routes is cut off, because it names nodes that do not exist and the scene
  // check would report it. The Transform is added to both scenes by hand, since the writer only
  // refers to it.
  AppendToOutput(f.run->Writer, text + routes.substr(routes.find("\r\n") + 2), true);
  XmlElement door = XmlCreateElement(f.run->Writer, "Transform");
  XmlSetAttribute(door, "DEF", "Door");
  XmlAppendChild(scene, door);
  ExpectScenesLoad(*f.run);
}

struct ValueCase {
  const char* name;
  std::function<void(MoverKeys&)> setup;
  // Each x coordinate is the number of its key, so this string reads directly as the order in
  // which the keys are visited.
  const char* values;
};

TEST(WriteMoverAnimation, ValueSequences) {
  const ValueCase cases[] = {
      {"KeyNum starts the run",
       [](MoverKeys& k) {
         k.PosKeyCount = 3;
         k.KeyNum = 1;
       },
       "1 0 0,\r\n2 0 0,\r\n0 0 0,\r\n0 0 0,\r\n2 0 0,\r\n1 0 0"},
      {"loop repeats the first value",
       [](MoverKeys& k) {
         k.PosKeyCount = 3;
         k.Loop = true;
       },
       "0 0 0,\r\n1 0 0,\r\n2 0 0,\r\n0 0 0"},
      {"one way",
       [](MoverKeys& k) {
         k.PosKeyCount = 3;
         k.ReturnTrip = false;
         k.StayOpenTime = 1;
       },
       "0 0 0,\r\n1 0 0,\r\n2 0 0"},
      {"a delay holds the first key", [](MoverKeys& k) { k.DelayTime = 3; },
       "0 0 0,\r\n0 0 0,\r\n1 0 0,\r\n1 0 0,\r\n0 0 0"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f("");
    MoverKeys k = DefaultMoverKeys();
    // Three keys are stored for every case, but a case that leaves PosKeyCount at 2 uses only the
    // first two.
    for (int i = 0; i < 3; ++i) k.KeyPos[static_cast<size_t>(i)] = Vec3{static_cast<double>(i), 0, 0};
    // With KeyNum 1 of three keys the order wraps round: 1, 2, 0 on the way out and 0, 2, 1 on the
    // way back. A delay doubles the starting key, so the value stays put during the waiting span.
    c.setup(k);
    std::string routes;
    WriteMoverAnimation(*f.run, "M", k, routes);
    XmlElement pos = f.run->Writer.Xml.SceneElement.child("PositionInterpolator");
    EXPECT_EQ(std::string(pos.attribute("keyValue").value()), c.values);
    // Every key has its value.
    const std::string keys = pos.attribute("key").value();
    const std::string values = c.values;
    // Counts values by commas plus one and keys by spaces, adding one when the list has no
    // trailing space. The loop's 0 0.333333 0.666667 1 has three spaces and so four keys. An
    // interpolator with unequal counts would be invalid.
    EXPECT_EQ(std::count(values.begin(), values.end(), ',') + 1,
              std::count(keys.begin(), keys.end(), ' ') + (keys.back() == ' ' ? 0 : 1));
  }
}

TEST(WriteMoverAnimation, RotationKeysRunStoredForwardAndTurnedBack) {
  RunFixture f("");
  MoverKeys k = DefaultMoverKeys();
  k.HasPosKeys = false;
  k.HasRotKeys = true;
  // A base yaw of 16384 would make the turn on the way back 32768 - 32768's counterpart of zero
  // and hide it. With 32768 the shift is 32768 - 16384 = 16384, so key 1 returns as 16384 + 16384
  // = 32768 and key 0 as 16384.
  k.BaseRot.Yaw = 32768;
  k.KeyRot[1] = Rotator{0, 16384, 0};
  std::string routes;
  const std::string text = WriteMoverAnimation(*f.run, "Gate", k, routes);
  // Forward as stored (yaws 0, 16384); back turned by BaseRot.Yaw - 16384 (yaws 32768, 16384).
  const std::string stored0 = RotatorToRotationText(Rotator{0, 0, 0});
  const std::string stored1 = RotatorToRotationText(Rotator{0, 16384, 0});
  const std::string back1 = RotatorToRotationText(Rotator{0, 32768, 0});
  const std::string back0 = stored1;
  EXPECT_EQ(text,
            "DEF GateROTINT OrientationInterpolator {\r\n"
            " key [0 0.166667 0.833333 1 ]\r\n"
            " keyValue [\r\n" +
                stored0 + ",\r\n" + stored1 + ",\r\n" + back1 + ",\r\n" + back0 +
                " ]\r\n}\r\n"
                "DEF GateTIMER TimeSensor {\r\n cycleInterval 5\r\n loop FALSE\r\n enabled TRUE\r\n}\r\n");
  // Guards the test itself: if these two texts were equal, the comparison above could not tell
  // stored keys from turned ones.
  EXPECT_NE(stored0, back1);
  EXPECT_EQ(routes,
            "ROUTE GateTIMER.fraction_changed TO GateROTINT.set_fraction\r\n"
            "ROUTE GateROTINT.value_changed TO Gate.set_rotation\r\n");
}

TEST(WriteMoverAnimation, WithoutKeysOnlyTheTimer) {
  RunFixture f("");
  MoverKeys k;  // no KeyPos, no KeyRot
  std::string routes;
  const std::string text = WriteMoverAnimation(*f.run, "Plain", k, routes);
  EXPECT_EQ(text, "DEF PlainTIMER TimeSensor {\r\n cycleInterval 5\r\n loop FALSE\r\n enabled TRUE\r\n}\r\n");
  // With no interpolator there is nothing for the timer to drive, so no route may be written; it
  // would name a node that does not exist.
  EXPECT_TRUE(routes.empty());
}

// ---- Rotating movers

TEST(RotatingMoverKeys, ThirdsOfATurnInTheRateDirection) {
  struct Case {
    double yaw;
    double first, second;
    double moveTime;
  } cases[] = {
      {20480, 21845, 43690, 1},
      {-20480, 43690, 21845, 1},
      {10240, 21845, 43690, 2},
      {0, 43690, 21845, 0.33333},
  };
  // A third of 65536 is 21845 in whole units and two thirds 43690. A positive rate visits them in
  // that order, a negative one in reverse, and a rate of 0 goes with the negative order. The time
  // for a third is 20480 divided by the size of the rate, so 10240 gives 2; a rate of 0 would
  // divide by zero and gets 0.33333 instead.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaw);
    const MoverKeys k = RotatingMoverKeys(Rotator{0, c.yaw, 0});
    EXPECT_DOUBLE_EQ(k.MoveTime, c.moveTime);
    EXPECT_EQ(k.RotKeyCount, 3);
    EXPECT_EQ(k.PosKeyCount, 0);
    EXPECT_TRUE(k.Loop && k.Enabled && k.HasRotKeys);
    EXPECT_FALSE(k.HasPosKeys);
    EXPECT_EQ(k.KeyRot[0].Yaw, 0);
    EXPECT_EQ(k.KeyRot[1].Yaw, c.first);
    EXPECT_EQ(k.KeyRot[2].Yaw, c.second);
    // The keys turn about the yaw axis alone, so pitch and roll must stay zero.
    EXPECT_EQ(k.KeyRot[1].Pitch + k.KeyRot[1].Roll + k.KeyRot[2].Pitch + k.KeyRot[2].Roll, 0);
  }
}

TEST(RotatingMoverKeys, SpinLoopsThroughThreeThirds) {
  // Thirds matter because an orientation interpolator takes the shorter way between two keys:
  // steps of a third have a clear direction, a half turn would not. The list ends with its first
  // value, so the loop closes without a jump.
  for (double yaw : {20480.0, -20480.0}) {
    SCOPED_TRACE(yaw);
    RunFixture f("");
    std::string routes;
    const std::string text = WriteMoverAnimation(*f.run, "Fan", RotatingMoverKeys(Rotator{0, yaw, 0}), routes);
    const std::string a = RotatorToRotationText(Rotator{0, 0, 0});
    const std::string b = RotatorToRotationText(Rotator{0, yaw > 0 ? 21845.0 : 43690.0, 0});
    const std::string c = RotatorToRotationText(Rotator{0, yaw > 0 ? 43690.0 : 21845.0, 0});
    EXPECT_EQ(text,
              "DEF FanROTINT OrientationInterpolator {\r\n"
              " key [0 0.333333 0.666667 1]\r\n"
              " keyValue [\r\n" +
                  a + ",\r\n" + b + ",\r\n" + c + ",\r\n" + a +
                  " ]\r\n}\r\n"
                  "DEF FanTIMER TimeSensor {\r\n cycleInterval 5\r\n loop TRUE\r\n enabled TRUE\r\n}\r\n");
    EXPECT_FALSE(f.run->Writer.Xml.SceneElement.child("PositionInterpolator"));
  }
}

TEST(MoverAnimationKeys, RotatingPhysicsOrYawRateSpins) {
  BrushActor m;
  m.Keys = DefaultMoverKeys();
  EXPECT_TRUE(MoverAnimationKeys(m).HasPosKeys) << "its own keys";
  // A nonzero yaw rate replaces the mover's own keys altogether, so its position keys no longer
  // count. The sign picks the order, hence 43690 first.
  m.RotationRate.Yaw = -4096;
  EXPECT_FALSE(MoverAnimationKeys(m).HasPosKeys);
  EXPECT_EQ(MoverAnimationKeys(m).KeyRot[1].Yaw, 43690);
  m.RotationRate.Yaw = 0;
  // Rotating physics is enough even with a yaw rate of 0, and then the fallback time applies.
  m.Physics = "phys_rotating";
  EXPECT_DOUBLE_EQ(MoverAnimationKeys(m).MoveTime, 0.33333);
}

// ---- Whole movers

const std::string kDoorLevel =
    "Begin Map\r\n" +
    Actor("Trigger", "Trigger0", "    Event=DoorA\r\n    Location=(X=100.000000,Y=200.000000,Z=0.000000)\r\n") +
    Actor("Trigger", "Trigger1", "    Event=doora\r\n") +
    Actor("Mover", "Mover1",
          "    KeyPos(1)=(Z=100.000000)\r\n"
          "    BasePos=(X=100.000000,Y=200.000000,Z=0.000000)\r\n"
          "    BaseRot=(Yaw=16384)\r\n"
          "    Tag=DoorA\r\n"
          "    Event=Lamp\r\n"
          "    Location=(X=100.000000,Y=200.000000,Z=0.000000)\r\n" +
              SlabBrush()) +
    Actor("TriggerLight", "TriggerLight0", "    Tag=lamp\r\n") + Actor("Light", "Light0", "    Tag=Lamp\r\n") +
    "End Map\r\n";

// In this level two triggers name the door's tag in different letter case, and the door's own
// event is matched by a trigger light and a plain light. One conversion thus covers a door that is
// a target and a source at the same time.
TEST(ConvertMover, SensorRoutesAndTriggerEntries) {
  RunFixture f(kDoorLevel);
  ConversionRun& run = *f.run;
  // Must come before the movers, which look up in this table who fires them and add their own
  // sensor to it.
  PassGatherTriggers(run);
  PassMovers(run);
  const std::string& text = run.Writer.TextScene;

  // The node name joins the actor's name and its tag. Searching backwards from position 0 for a
  // match at 0 tests that the scene begins with this text.
  EXPECT_EQ(text.rfind("DEF Mover1_DoorA Transform {\r\n  translation 100 0 200\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("DEF Mover1_DoorAPOSINT PositionInterpolator {\r\n key [0 0.166667 0.833333 1 ]\r\n"),
            std::string::npos);
  // The sensor box: 128 x 64 x 100 widened by the margin 48.
  EXPECT_NE(text.find("DEF TriggerMover1 ProximitySensor {\r\n center 0 50 0\r\n size 224 196 224\r\n"
                      " enabled TRUE\r\n}\r\n"),
            std::string::npos)
      << text;
  // The interpolators' routes close the Transform's own body.
  EXPECT_NE(text.find("  ]\r\n"
                      "ROUTE Mover1_DoorATIMER.fraction_changed TO Mover1_DoorAPOSINT.set_fraction\r\n"
                      "ROUTE Mover1_DoorAPOSINT.value_changed TO Mover1_DoorA.set_translation\r\n"
                      "}\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find("TriggerMover1.enterTime"), std::string::npos) << "the sensor's routes are deferred";

  EXPECT_EQ(run.Writer.Routes.RouteText,
            "ROUTE TriggerMover1.enterTime TO Mover1_DoorATIMER.startTime\r\n"
            "ROUTE Trigger0.enterTime TO Mover1_DoorATIMER.startTime\r\n");
  // Only the first trigger with the Event fires the door.
  EXPECT_TRUE(run.Triggers.Table[0].HasTarget);
  EXPECT_FALSE(run.Triggers.Table[1].HasTarget);
  // The trigger light fired by the mover's Event finds the mover's sensor; the plain light does
  // not count.
  ASSERT_EQ(run.Triggers.Table.size(), 3u);
  // The mover's sensor joins the table behind the two gathered triggers, carrying the mover's
  // event, so actors fired by the mover can find it like any trigger. The lookup ignores letter
  // case.
  const TriggerRecord& added = run.Triggers.Table[2];
  EXPECT_EQ(added.Header.Name, "TriggerMover1");
  EXPECT_EQ(added.Header.Event, "Lamp");
  EXPECT_EQ(added.Header.Tag, "DoorA");
  EXPECT_TRUE(added.HasTarget);
  EXPECT_EQ(FindTriggerByEvent(run.Triggers, "LAMP"), 2);
  // The sensor pass does not define the mover's sensor a second time.
  const size_t before = run.Writer.TextScene.size();
  PassTriggerSensors(run);
  EXPECT_EQ(run.Writer.TextScene.find("DEF TriggerMover1", before), std::string::npos);

  XmlElement transform = run.Writer.Xml.SceneElement.child("Transform");
  EXPECT_STREQ(transform.child("ProximitySensor").attribute("DEF").value(), "TriggerMover1");
  EXPECT_TRUE(run.Writer.Xml.SceneElement.child("PositionInterpolator"));
  EXPECT_TRUE(run.Writer.Xml.SceneElement.child("TimeSensor"));
}

TEST(ConvertMover, ScenesLoadInBothEncodings) {
  // The two options are set opposite to each other, so each round asks for exactly one text
  // encoding.
  for (bool flux : {false, true}) {
    SCOPED_TRACE(flux);
    ConversionOptions o = CommandLineDefaults();
    o.OptionFlux = flux;
    o.OptionVRML97 = !flux;
    RunFixture f(kDoorLevel, o);
    PassGatherTriggers(*f.run);
    PassMovers(*f.run);
    PassTriggerSensors(*f.run);
    ExpectScenesLoad(*f.run);
  }
}

// The sensor is sized from the brush, so without polygons there is no box to build it from, and no
// route may name it. The Transform is written all the same.
TEST(ConvertMover, MoverWithoutPolygonsGetsNoSensor) {
  RunFixture f(Actor("Mover", "Ghost", "    Tag=ghost\r\n    Location=(X=1.000000)\r\n"));
  PassMovers(*f.run);
  const std::string& text = f.run->Writer.TextScene;
  EXPECT_NE(text.find("DEF Ghost_ghost Transform"), std::string::npos) << text;
  EXPECT_EQ(text.find("ProximitySensor"), std::string::npos) << text;
  EXPECT_EQ(f.run->Writer.Routes.RouteText.find("TriggerGhost"), std::string::npos);
}

TEST(ConvertMover, TransformFromBaseAndOwnRotator) {
  const std::string level = Actor("Mover", "Lift",
                                  "    BasePos=(X=10.000000,Y=20.000000,Z=30.000000)\r\n"
                                  "    PrePivot=(X=1.000000,Y=2.000000,Z=3.000000)\r\n"
                                  "    BaseRot=(Pitch=1000,Yaw=5000,Roll=2000)\r\n"
                                  "    Location=(X=500.000000,Y=500.000000,Z=500.000000)\r\n"
                                  "    AmbientSound=Sound'Doors.Hum'\r\n" +
                                      SlabBrush());
  RunFixture f(level);
  PassMovers(*f.run);
  const std::string& text = f.run->Writer.TextScene;
  // The position is BasePos minus PrePivot, (9, 18, 27), with the axes exchanged for the scene;
  // Location plays no part. The rotation exchanges pitch and roll and takes a quarter turn, 16384,
  // off the yaw. Without a tag the name ends in the bare underscore.
  const std::string expected = "DEF Lift_ Transform {\r\n  translation 9 27.0 18.0\r\n  rotation " +
                               RotatorToRotationText(Rotator{2000, 5000 - 16384, 1000}) + "\r\n  children [\r\n";
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  // The brush's sound follows the mover's own nodes inside the children list.
  const size_t sound = text.find("DEF S_S_Lift Sound");
  ASSERT_NE(sound, std::string::npos) << text;
  EXPECT_LT(text.find("DEF TriggerLift ProximitySensor"), sound);
  // The last closing text is searched for from the end, so the sound has to stand before the end
  // of the outermost Transform.
  EXPECT_LT(sound, text.rfind("  ]\r\n}\r\n"));
}

TEST(PassMovers, FourPassesCountMoversAcrossThem) {
  const std::string level =
      "Begin Map\r\n" +
      Actor("LoopMover", "Loop1", "    NumKeys=3\r\n    KeyPos(1)=(X=10)\r\n    KeyPos(2)=(Y=10)\r\n" + SlabBrush()) +
      Actor("Mover", "Door1", SlabBrush()) + Actor("Mover", "Door2", SlabBrush()) +
      Actor("RotatingMover", "Fan1", "    RotationRate=(Yaw=20480)\r\n" + SlabBrush()) + "End Map\r\n";
  RunFixture f(level);
  PassMovers(*f.run);
  std::vector<std::string> captions;
  // Keeps the captions about movers and drops those counted per face, so the list shows one entry
  // per mover.
  for (const std::string& p : f.host.Progress)
    if (p.rfind("getting ", 0) == 0 || (p.rfind("on ", 0) == 0 && p.rfind("on face", 0) != 0)) captions.push_back(p);
  // The number runs on across the passes: the loop mover is the first actor in the level but the
  // third one converted. The order of the output follows the passes as well.
  EXPECT_EQ(captions,
            (std::vector<std::string>{"on mover 1", "on mover 2", "on loopingmover 3", "on rotatingmover 4"}));
  const std::string& text = f.run->Writer.TextScene;
  // Movers in pass order; the loop runs its keys in a loop, the fan spins.
  EXPECT_LT(text.find("DEF Door1_ Transform"), text.find("DEF Door2_ Transform"));
  EXPECT_LT(text.find("DEF Door2_ Transform"), text.find("DEF Loop1_ Transform"));
  EXPECT_NE(text.find("DEF Loop1_POSINT PositionInterpolator {\r\n key [0 0.333333 0.666667 1]\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("DEF Loop1_TIMER TimeSensor {\r\n cycleInterval 5\r\n loop TRUE\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("DEF Fan1_ROTINT OrientationInterpolator {"), std::string::npos);
  // A spinning mover has rotation keys only, so a position interpolator for it would be wrong.
  EXPECT_EQ(text.find("Fan1_POSINT"), std::string::npos);
  EXPECT_EQ(text.find("Door1_POSINT"), std::string::npos) << "no KeyPos in its text";
  ExpectScenesLoad(*f.run);
}

TEST(PassMovers, NothingWithoutTheOptionOrActors) {
  ConversionOptions o = CommandLineDefaults();
  o.CheckMovers = 0;
  RunFixture off(Actor("Mover", "Door1", SlabBrush()), o);
  PassMovers(*off.run);
  EXPECT_TRUE(off.run->Writer.TextScene.empty());

  // Here the option is on, but the text has no actors, so the pass must leave at once although the
  // text does contain a brush.
  RunFixture polygons("Begin PolyList\r\n" + SlabBrush() + "End PolyList\r\n");
  PassMovers(*polygons.run);
  EXPECT_TRUE(polygons.run->Writer.TextScene.empty());
}

// ---- Attached meshes

TEST(ConvertMover, AttachedMeshRidesInsideTheMover) {
  const std::string level = "Begin Map\r\n" +
                            Actor("AttachMover", "Arm1",
                                  "    AttachTag=Crane\r\n"
                                  "    BaseRot=(Yaw=20000)\r\n" +
                                      SlabBrush()) +
                            Actor("Decoration", "Deco0", "    Tag=Other\r\n") +
                            Actor("CraneHook", "CraneHook0",
                                  "    Tag=crane\r\n"
                                  "    Location=(X=1.000000,Y=2.000000,Z=3.000000)\r\n"
                                  "    Rotation=(Pitch=300,Yaw=400,Roll=500)\r\n") +
                            "End Map\r\n";
  RunFixture f(level);
  // The tag is compared without regard to case, and the result is the actor's position in the
  // level counted from 0. An empty tag must find nothing; otherwise a mover without AttachTag
  // could pick up an untagged actor.
  EXPECT_EQ(FindAttachedActor(*f.run, "CRANE"), 2);
  EXPECT_EQ(FindAttachedActor(*f.run, ""), -1);

  StaticMeshState none;
  // With no mesh listed for the actor's class, the mover is converted as if nothing were attached,
  // keeping pitch and roll at 0 in its rotation.
  PassMovers(*f.run, none);
  EXPECT_EQ(f.run->Writer.TextScene.find("Inline"), std::string::npos) << "no mesh file for the class";
  EXPECT_NE(f.run->Writer.TextScene.find("  rotation " + RotatorToRotationText(Rotator{0, 20000 - 16384, 0})),
            std::string::npos);

  RunFixture g(level);
  StaticMeshState meshes;
  // The mesh is found through the class name of the attached actor, again ignoring case.
  meshes.AvailableMeshes.Append(AvailableMesh{"cranehook", true, false});
  PassMovers(*g.run, meshes);
  const std::string& text = g.run->Writer.TextScene;
  // The yaw is still the mover's, 20000 - 16384, while pitch 300 and roll 500 come from the
  // attached actor and are exchanged.
  EXPECT_NE(text.find("  rotation " + RotatorToRotationText(Rotator{500, 20000 - 16384, 300})), std::string::npos)
      << "the attached actor's pitch and roll";
  // The inner Transform takes its position from the attached actor's Location and a fixed yaw of
  // -32768; the actor's own yaw of 400 does not appear.
  const size_t inline_ = text.find("DEF MSHT_CraneHook0 Transform {\r\n translation 1 3.0 2.0\r\n rotation " +
                                   RotatorToRotationText(Rotator{0, -32768, 0}) + "\r\n");
  ASSERT_NE(inline_, std::string::npos) << text;
  EXPECT_NE(text.find("url [\"CraneHook.wrl\",\"CraneHook.x3d\"]", inline_), std::string::npos) << "both files";
  EXPECT_LT(text.find("DEF TriggerArm1 ProximitySensor"), inline_);
  EXPECT_LT(inline_, text.find("  ]\r\n", inline_));
  XmlElement transform = g.run->Writer.Xml.SceneElement.child("Transform");
  EXPECT_STREQ(transform.child("Transform").child("Inline").attribute("DEF").value(), "MSH_CraneHook");
  testing::SceneCheckOptions check;
  // The mesh files named in the url are not in the temporary folder, so the check has to accept
  // inlines that cannot be opened.
  check.MissingInlines = true;
  ExpectScenesLoad(*g.run, check);
}

// ---- A real level

TEST(PassMovers, DeathmatchMoversConvertAndLoad) {
  testing::TestApp app;
  app.Options = CommandLineDefaults();
  RecordingProgress host;
  TempDir dir;
  app.Options.ComboInFileName = testing::CorpusDir() + "/ue1-deathmatch.t3d";
  app.Options.TextOutFileName = dir / "dm.wrl";
  T3DDocument doc;
  std::string error;
  ASSERT_TRUE(ReadWholeFile(app.Options.ComboInFileName, doc.Text, error, nullptr)) << error;
  doc.HasActors = true;
  auto made = testing::MakeTestRun(host, app.Options, app.Assets, doc);
  ConversionRun& run = *made;
  ResetSceneWriter(run.Writer);
  run.Settings.MapScale = LeadingNumber(run.Options.TextScale);
  // This test builds its run without RunFixture, so settings that the passes read are filled in by
  // hand, among them the margin for the sensor boxes.
  run.Settings.MoverTriggerMargin = 48;
  run.MirrorMatrix = MatScale(1, -1, 1);
  PassPreScan(run);
  PassGatherTriggers(run);
  PassMovers(run);
  PassTriggerSensors(run);
  const std::string& text = run.Writer.TextScene;
  for (const char* mover : {"Mover4_Mover", "Mover5_Mover"}) {
    SCOPED_TRACE(mover);
    EXPECT_NE(text.find(std::string("DEF ") + mover + " Transform {"), std::string::npos);
    // These numbers fit a move of 1.75 and a stay of 4: 1.75 / 7.5 = 0.233333, 5.75 / 7.5 =
    // 0.766667, and the cycle in the next check is 1.75 * 5 = 8.75.
    EXPECT_NE(text.find(std::string("DEF ") + mover +
                        "POSINT PositionInterpolator {\r\n"
                        " key [0 0.233333 0.766667 1 ]\r\n"),
              std::string::npos);
    EXPECT_NE(text.find(std::string("DEF ") + mover + "TIMER TimeSensor {\r\n cycleInterval 8.75\r\n"),
              std::string::npos);
  }
  EXPECT_NE(run.Writer.Routes.RouteText.find("ROUTE TriggerMover4.enterTime TO Mover4_MoverTIMER.startTime\r\n"),
            std::string::npos);
  ExpectScenesLoad(run);
}

}  // namespace
}  // namespace marovin
