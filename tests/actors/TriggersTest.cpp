/*
 * Checks triggers from level text to sensor nodes. The readers turn actor blocks into records, and
 * PassGatherTriggers() collects Trigger and ElevatorTrigger records in a table without writing
 * anything. Consumers such as movers, lights and sounds then look up triggers by Event and mark
 * them or route from them, and PassTriggerSensors() writes sensors for the marked ones. That order
 * is needed: the sensor pass has to come after the consumers, because an unmarked trigger gets no
 * node. Routes are collected apart from the scene text.
 */
#include "actors/Triggers.h"

#include <gtest/gtest.h>

#include <memory>

#include "conversion/ConversionRun.h"
#include "support/RecordingProgress.h"
#include "support/RunFixture.h"
#include "support/SceneCheck.h"

namespace marovin {
namespace {

using testing::RecordingProgress;
using testing::TempDir;

using testing::ExpectScenesLoad;
using testing::RunFixture;
using testing::Xml;

using testing::Actor;

// The first block sets a value for each key the reader knows, plus GotoKeyframe, which belongs to
// the other class. The second block is sparse, so anything carried over from the first would show.
TEST(ReadTrigger, ReadsEveryFieldWithinItsBlock) {
  const std::string text =
      Actor("Trigger", "Trigger3",
            "    Message=Hello\r\n    bTriggerOnceOnly=True\r\n    RepeatTriggerTime=2.5\r\n"
            "    ReTriggerDelay=0.75\r\n    InitialState=OtherTriggerToggles\r\n    bInitiallyActive=False\r\n"
            "    CollisionRadius=64.000000\r\n    CollisionHeight=32.000000\r\n    GotoKeyframe= 3\r\n"
            "    Event=DoorA\r\n    Tag=Trig\r\n    Location=(X=10.000000,Y=-20.000000,Z=30.000000)\r\n"
            "    AmbientSound=Sound'Ambient.Hum'\r\n    SoundRadius=32\r\n") +
      Actor("ElevatorTrigger", "ElevatorTrigger0", "    GotoKeyframe= 2\r\n    Event=Lift\r\n");
  RunFixture f(text);
  // Positions count from 1, unlike the offsets of std::string.
  Pos pos = 1;
  TriggerRecord r;
  ASSERT_TRUE(ReadTrigger(f.doc, pos, "Class=Trigger ", r));
  EXPECT_EQ(r.Header.Class, "Trigger");
  EXPECT_EQ(r.Header.Name, "Trigger3");
  EXPECT_EQ(r.Header.Event, "DoorA");
  EXPECT_EQ(r.Header.Tag, "Trig");
  EXPECT_EQ(r.Message, "Hello");
  EXPECT_TRUE(r.bTriggerOnceOnly);
  EXPECT_EQ(r.RepeatTriggerTime, 2.5);
  EXPECT_EQ(r.ReTriggerDelay, 0.75);
  EXPECT_EQ(r.InitialState, "OtherTriggerToggles");
  EXPECT_FALSE(r.bInitiallyActive);
  EXPECT_EQ(r.CollisionRadius, 64);
  EXPECT_EQ(r.CollisionHeight, 32);
  EXPECT_EQ(r.Location, (Vec3{10, -20, 30}));
  EXPECT_EQ(r.GotoKeyframe, 0) << "only an ElevatorTrigger reads GotoKeyframe";
  EXPECT_TRUE(r.Sound.AnyFound);
  EXPECT_EQ(r.Sound.SoundRadius, 32);
  // Reading does not set this; it is left to the consumers that mark a trigger.
  EXPECT_FALSE(r.HasTarget);
  // find() counts from 0, so 1 converts to a position and 9 is the length of "End Actor": pos ends
  // just behind the block.
  EXPECT_EQ(pos, static_cast<Pos>(text.find("End Actor")) + 1 + 9);

  ASSERT_TRUE(ReadTrigger(f.doc, pos, "Class=ElevatorTrigger ", r));
  EXPECT_EQ(r.GotoKeyframe, 2);
  EXPECT_FALSE(r.Sound.AnyFound) << "the sound keys of the block before";
  EXPECT_EQ(r.Header.Event, "Lift");
  // Both blocks have been passed, so the search from pos finds no further one.
  EXPECT_FALSE(ReadTrigger(f.doc, pos, "Class=ElevatorTrigger ", r));
}

// T2 has neither radius, height nor location. The record still holds T1's values and the Light
// behind it holds others, so the defaults of 40, 40 and the origin appear only if the reader
// resets the record and stops at the end of the block.
TEST(ReadTrigger, DefaultsDoNotLeakFromTheNextActorOrTheLastRecord) {
  const std::string text = Actor("Trigger", "T1", "    CollisionRadius=10\r\n    bInitiallyActive=False\r\n"
                                                  "    Location=(X=5.000000)\r\n") +
                           Actor("Trigger", "T2", "    Event=E\r\n") +
                           Actor("Light", "L", "    CollisionRadius=99\r\n    CollisionHeight=99\r\n"
                                               "    Location=(X=1.000000,Y=2.000000,Z=3.000000)\r\n");
  RunFixture f(text);
  Pos pos = 1;
  TriggerRecord r;
  ASSERT_TRUE(ReadTrigger(f.doc, pos, "Class=Trigger ", r));
  EXPECT_EQ(r.Location, (Vec3{5, 0, 0}));
  ASSERT_TRUE(ReadTrigger(f.doc, pos, "Class=Trigger ", r));
  EXPECT_EQ(r.CollisionRadius, 40);
  EXPECT_EQ(r.CollisionHeight, 40);
  EXPECT_TRUE(r.bInitiallyActive);
  EXPECT_EQ(r.Location, (Vec3{0, 0, 0}));
  EXPECT_FALSE(r.bTriggerOnceOnly);
  EXPECT_FALSE(ReadTrigger(f.doc, pos, "Class=Trigger ", r));
}

// EventCount is the number of events given, not the highest index plus one: indices 0 and 4 count
// as 2, and so do 1 and 7. The entries stay at their own index, so code using them has to expect
// gaps.
TEST(ReadTrigger, StochasticTriggersAndDispatchersCountTheirEvents) {
  const std::string text =
      Actor("StochasticTrigger", "S0",
            "    triggerProbability=0.5\r\n    minReCheckTime=1\r\n    maxReCheckTime=3\r\n"
            "    Events(0)=Thunder\r\n    Events(4)=Rain\r\n") +
      Actor("Dispatcher", "D0", "    OutEvents(1)=Open\r\n    OutDelays(1)=2.5\r\n    OutEvents(7)=Close\r\n"
                                "    OutDelays(3)=9\r\n");
  RunFixture f(text);
  Pos pos = 1;
  StochasticTriggerRecord s;
  ASSERT_TRUE(ReadStochasticTrigger(f.doc, pos, s));
  EXPECT_EQ(s.TriggerProbability, 0.5);
  EXPECT_EQ(s.MaxReCheckTime, 3);
  EXPECT_EQ(s.Events[4], "Rain");
  EXPECT_EQ(s.EventCount, 2);
  DispatcherRecord d;
  ASSERT_TRUE(ReadDispatcher(f.doc, pos, d));
  EXPECT_EQ(d.EventCount, 2);
  EXPECT_EQ(d.OutDelays[1], 2.5);
  EXPECT_EQ(d.OutDelays[3], 0) << "a delay without its event is not read";
  EXPECT_FALSE(ReadDispatcher(f.doc, pos, d));
}

// Elev0 comes first in the level but last in the table, since all Triggers are gathered before the
// ElevatorTriggers. The light, the stochastic trigger and the dispatcher mention DoorA too but are
// not entered.
TEST(GatherTriggers, TriggersFirstThenElevatorTriggersAndNothingWritten) {
  const std::string text = Actor("ElevatorTrigger", "Elev0", "    Event=DoorA\r\n") +
                           Actor("TriggerLight", "TL0", "    Tag=DoorA\r\n") +
                           Actor("StochasticTrigger", "S0", "    Events(0)=DoorA\r\n") +
                           Actor("Dispatcher", "D0", "    OutEvents(0)=DoorA\r\n") +
                           Actor("Trigger", "Trig0", "    Event=doora\r\n") +
                           Actor("Trigger", "Trig1", "    Event=Other\r\n");
  RunFixture f(text);
  PassGatherTriggers(*f.run);
  const auto& table = f.run->Triggers.Table;
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].Header.Name, "Trig0");
  EXPECT_EQ(table[1].Header.Name, "Trig1");
  EXPECT_EQ(table[2].Header.Name, "Elev0");
  EXPECT_TRUE(f.run->Writer.TextScene.empty());
  EXPECT_FALSE(f.run->Writer.Xml.SceneElement.first_child());

  // The Trigger wins over the ElevatorTrigger of the same Event; Event matching ignores case.
  EXPECT_EQ(FindTriggerByEvent(f.run->Triggers, "DOORA"), 0);
  // The search goes on behind the given index: from 0 it skips Trig1, whose Event differs, and
  // finds Elev0 at 2. From 2 nothing is left and it returns -1.
  EXPECT_EQ(FindNextTriggerByEvent(f.run->Triggers, "DoorA", 0), 2);
  EXPECT_EQ(FindNextTriggerByEvent(f.run->Triggers, "DoorA", 2), -1);
  EXPECT_EQ(FindTriggerByEvent(f.run->Triggers, "other"), 1);
  EXPECT_EQ(FindTriggerByEvent(f.run->Triggers, "Thunder"), -1);
}

// Searches once before gathering and once after. T0 has an empty Event, which would equal an empty
// Tag if the search did not rule that out; its own Tag x is not what gets compared.
TEST(FindTriggerByEvent, EmptyTableAndEmptyTagFindNothing) {
  RunFixture f(Actor("Trigger", "T0", "    Tag=x\r\n"));  // a trigger without an Event
  EXPECT_EQ(FindTriggerByEvent(f.run->Triggers, ""), -1) << "the empty table's placeholder";
  EXPECT_EQ(FindTriggerByEvent(f.run->Triggers, "x"), -1);
  PassGatherTriggers(*f.run);
  EXPECT_EQ(FindTriggerByEvent(f.run->Triggers, ""), -1) << "an empty Tag names no trigger";
}

// Fills in just the name and place; the rest keeps the record's defaults, such as radius 40 and
// height 40.
TriggerRecord Sensor(const std::string& name, Vec3 location) {
  TriggerRecord r;
  r.Header.Name = name;
  r.Location = location;
  return r;
}

// Without the visible box the sensor stands alone and carries the position itself. Y and Z change
// places, so (100, 200, 300) becomes 100 300 200. The width is twice the radius, 80, while the
// height is used once, 40.
TEST(WriteTriggerSensor, WithoutWrapperTheCenterCarriesThePosition) {
  RunFixture f("");
  TriggerRecord r = Sensor("Trigger0", {100, 200, 300});
  r.bInitiallyActive = false;
  const std::string text = WriteTriggerSensor(*f.run, r, f.run->Writer.CurrentParent);
  EXPECT_EQ(text,
            "DEF Trigger0 ProximitySensor {\r\n"
            " center 100 300.0 200.0\r\n"
            " size 80 40 80\r\n"
            " enabled FALSE\r\n"
            "}\r\n");
  EXPECT_EQ(Xml(f.run->Writer.CurrentParent.first_child()),
            "<ProximitySensor DEF='Trigger0' center='100 300.0 200.0' size='80 40 80' enabled='false'/>\r\n");
  // The function returned its text without adding it to the scene, while the XML element is
  // already in place. Both scenes are complete only after this call.
  AppendToOutput(f.run->Writer, text);
  ExpectScenesLoad(*f.run);
}

// The Transform now carries the position, so the sensor's center is 0 0 0; keeping the position in
// both would move the sensor twice as far. The Collision node turns collisions off, so a visitor
// can walk into the box and reach the sensor.
TEST(WriteTriggerSensor, ShowTriggersWrapsTheSensorWithATranslucentBox) {
  ConversionOptions o = CommandLineDefaults();
  o.CheckShowTriggers = 1;
  RunFixture f("", o);
  TriggerRecord r = Sensor("Trigger1", {100, 200, 300});
  r.CollisionRadius = 33.3333333;  // the box prints the general form, the sensor six decimals
  r.CollisionHeight = 50;
  const std::string text = WriteTriggerSensor(*f.run, r, f.run->Writer.CurrentParent);
  EXPECT_EQ(text,
            "Collision {\r\n"
            " collide FALSE\r\n"
            " children [\r\n"
            "  Transform {\r\n"
            "   translation 100 300.0 200.0\r\n"
            "   children [\r\n"
            "DEF Trigger1 ProximitySensor {\r\n"
            " center 0 0 0\r\n"
            " size 66.666667 50 66.666667\r\n"
            " enabled TRUE\r\n"
            "}\r\n"
            "    Shape {\r\n"
            "     geometry Box {\r\n"
            "      size 66.6666666 50 66.6666666\r\n"
            "     }\r\n"
            "     appearance Appearance {\r\n"
            "      material Material {\r\n"
            "        transparency 0.5\r\n"
            "      }\r\n"
            "     }\r\n"
            "    }\r\n"
            "   ]\r\n"
            "  }\r\n"
            " ]\r\n"
            "}\r\n");
  EXPECT_EQ(Xml(f.run->Writer.CurrentParent.first_child()),
            "<Collision enabled='false'>\r\n"
            " <Transform translation='100 300.0 200.0'>\r\n"
            "  <ProximitySensor DEF='Trigger1' center='0 0 0' size='66.666667 50 66.666667' enabled='true'/>\r\n"
            "  <Shape>\r\n"
            "   <Box size='66.6666666 50 66.6666666'/>\r\n"
            "   <Appearance>\r\n"
            "    <Material transparency='0.5'/>\r\n"
            "   </Appearance>\r\n"
            "  </Shape>\r\n"
            " </Transform>\r\n"
            "</Collision>\r\n");
  AppendToOutput(f.run->Writer, text);
  ExpectScenesLoad(*f.run);
}

// X3D names VRML97's collide enabled: the X3D classic text scene uses X3D's name.
TEST(WriteTriggerSensor, CollisionSwitchIsNamedEnabledInTheX3DClassicScene) {
  ConversionOptions o = CommandLineDefaults();
  o.CheckShowTriggers = 1;
  // Selects the X3D classic form for the text scene.
  o.OptionFlux = true;
  RunFixture f("", o);
  const std::string text = WriteTriggerSensor(*f.run, Sensor("Trigger1", {0, 0, 0}), f.run->Writer.CurrentParent);
  // Searching backwards from position 0 can match just at the start, so a result of 0 means the
  // text begins with this string.
  EXPECT_EQ(text.rfind("Collision {\r\n enabled FALSE\r\n children [\r\n", 0), 0u) << text;
  EXPECT_EQ(text.find("collide"), std::string::npos);
  EXPECT_EQ(Xml(f.run->Writer.CurrentParent.first_child()).rfind("<Collision enabled='false'>", 0), 0u);
  AppendToOutput(f.run->Writer, text);
  ExpectScenesLoad(*f.run);
}

// Width and depth are 2 * radius * scale and the height is height * scale: 2*40*0.019 = 1.52 and
// 40*0.019 = 0.76.
TEST(WriteTriggerSensor, SizeFollowsTheMapScale) {
  struct Case {
    double scale, radius, height;
    const char* size;
  } cases[] = {
      {1, 40, 40, "80 40 80"},
      {0.019, 40, 40, "1.52 0.76 1.52"},
      {0.5, 64, 100, "64 50 64"},
  };
  for (const auto& c : cases) {
    RunFixture f("");
    f.run->Settings.MapScale = c.scale;
    TriggerRecord r = Sensor("T", {0, 0, 0});
    r.CollisionRadius = c.radius;
    r.CollisionHeight = c.height;
    const std::string text = WriteTriggerSensor(*f.run, r, f.run->Writer.CurrentParent);
    EXPECT_NE(text.find(std::string(" size ") + c.size + "\r\n"), std::string::npos) << text;
  }
}

// Movers, lights and sounds of one level react to triggers; the sensor pass writes only the
// sensors something routes from.
TEST(TriggerSensors, OnlyMarkedTriggersGetSensorsAndRoutesStayDeferred) {
  // Two triggers share the Event Door and two share Drip, the second in lower case. Nothing
  // consumes Nobody, so that trigger has to stay out of the scene.
  const std::string text = Actor("Trigger", "DoorTrig0", "    Event=Door\r\n") +
                           Actor("Trigger", "DoorTrig1", "    Event=Door\r\n") +
                           Actor("Trigger", "SoundTrig0", "    Event=Drip\r\n") +
                           Actor("Trigger", "SoundTrig1", "    Event=drip\r\n") +
                           Actor("Trigger", "Unused", "    Event=Nobody\r\n");
  RunFixture f(text);
  ConversionRun& run = *f.run;
  PassGatherTriggers(run);
  // The time sensors stand in for a mover and a sound. The routes below need these nodes as
  // targets for the scenes to load.
  std::string nodes;
  WriteTimeSensor(run.Writer, "DoorTimer", 2, false, true, nodes, run.Writer.CurrentParent);
  WriteTimeSensor(run.Writer, "DripClip", 1, false, true, nodes, run.Writer.CurrentParent);
  AppendToOutput(run.Writer, nodes);

  // A mover: the first trigger only.
  int i = FindTriggerByEvent(run.Triggers, "door");
  ASSERT_EQ(i, 0);
  // Routing also marks the trigger: DoorTrig0 gets its sensor below without a separate call to
  // mark it.
  RouteFromTrigger(run, i, kTriggerEnterTime, "DoorTimer", "startTime");
  // A triggered sound: every trigger with its Tag, each routed.
  for (int j = FindTriggerByEvent(run.Triggers, "Drip"); j >= 0; j = FindNextTriggerByEvent(run.Triggers, "Drip", j)) {
    RouteFromTrigger(run, j, kTriggerEnterTime, "DripClip", "startTime");
    RouteFromTrigger(run, j, kTriggerExitTime, "DripClip", "stopTime");
  }
  // The routes name sensors that do not exist yet, so they must not appear in the text at this
  // point.
  EXPECT_EQ(run.Writer.TextScene.find("ROUTE"), std::string::npos);

  // Writes the sensors in table order, leaving out DoorTrig1, which was found by no consumer,
  // since the mover stopped at the first match.
  PassTriggerSensors(run);
  const std::string& scene = run.Writer.TextScene;
  for (const char* written : {"DEF DoorTrig0 ", "DEF SoundTrig0 ", "DEF SoundTrig1 "})
    EXPECT_NE(scene.find(written), std::string::npos) << written;
  for (const char* absent : {"DoorTrig1", "Unused"}) EXPECT_EQ(scene.find(absent), std::string::npos) << absent;
  EXPECT_EQ(run.Writer.Routes.RouteText,
            "ROUTE DoorTrig0.enterTime TO DoorTimer.startTime\r\n"
            "ROUTE SoundTrig0.enterTime TO DripClip.startTime\r\n"
            "ROUTE SoundTrig0.exitTime TO DripClip.stopTime\r\n"
            "ROUTE SoundTrig1.enterTime TO DripClip.startTime\r\n"
            "ROUTE SoundTrig1.exitTime TO DripClip.stopTime\r\n");
  // Each sensor is its own unit of the scene text: its lines, then one empty line.
  EXPECT_NE(scene.find("}\r\n\r\nDEF SoundTrig0 ProximitySensor {\r\n"), std::string::npos) << scene;
  ExpectScenesLoad(run);
}

// Marking and routing are separate steps here: both triggers get a sensor, and with it a visible
// box, but just LT0 switches the light.
TEST(TriggerSensors, LightMarksEveryMatchButRoutesTheFirst) {
  ConversionOptions o = CommandLineDefaults();
  o.CheckShowTriggers = 1;
  RunFixture f(Actor("Trigger", "LT0", "    Event=Lamp\r\n") + Actor("ElevatorTrigger", "LT1", "    Event=LAMP\r\n"), o);
  ConversionRun& run = *f.run;
  PassGatherTriggers(run);
  // The light is added by hand to both scenes, since the route needs a node named Lamp in each of
  // them.
  AppendToOutput(run.Writer, "DEF Lamp PointLight { on FALSE }");
  XmlElement light = XmlCreateElement(run.Writer, "PointLight");
  XmlSetAttribute(light, "DEF", "Lamp");
  XmlAppendChild(run.Writer.CurrentParent, light);

  const int i = FindTriggerByEvent(run.Triggers, "lamp");
  // Starts at the first match and follows the chain until -1; with no match at all the loop would
  // not run.
  for (int j = i; j >= 0; j = FindNextTriggerByEvent(run.Triggers, "lamp", j)) MarkTriggerTarget(run.Triggers, j);
  RouteFromTrigger(run, i, kTriggerIsActive, "Lamp", "set_on");
  PassTriggerSensors(run);
  EXPECT_NE(run.Writer.TextScene.find("DEF LT0 "), std::string::npos);
  EXPECT_NE(run.Writer.TextScene.find("DEF LT1 "), std::string::npos);
  EXPECT_EQ(run.Writer.Routes.RouteText, "ROUTE LT0.isActive TO Lamp.set_on\r\n");
  ExpectScenesLoad(run);
}

// A trigger that was gathered but neither marked nor routed leaves the text, the XML and the
// routes empty.
TEST(TriggerSensors, NoConsumerNoSensor) {
  RunFixture f(Actor("Trigger", "T0", "    Event=Door\r\n"));
  PassGatherTriggers(*f.run);
  PassTriggerSensors(*f.run);
  EXPECT_TRUE(f.run->Writer.TextScene.empty());
  EXPECT_FALSE(f.run->Writer.Xml.SceneElement.first_child());
  EXPECT_TRUE(f.run->Writer.Routes.RouteElements.empty());
}

}  // namespace
}  // namespace marovin
