/*
 * Checks how the player starts of a T3D level become viewpoints, in the text scene and in the X3D
 * tree alike. ReadPlayerStart fills a record from one actor block, WriteViewpoint turns a record
 * into output, and PassPlayerStarts is run on whole levels, where it also adds the node and the
 * route that bind the default view. WriteViewpoint puts its XML element under the given parent but
 * hands the text back, so a test calling it directly appends that text before loading both scenes.
 * The pass tests share the level kThreeStarts and set options or run state before the pass.
 */
#include "actors/Viewpoints.h"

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

// The body must end its own last line with CRLF, because End Actor follows it directly. An empty
// body gives an actor without properties.
std::string PlayerStart(const std::string& name, const std::string& body) {
  return "Begin Actor Class=PlayerStart Name=" + name + "\r\n" + body + "End Actor\r\n";
}

// The search resumes one character after the start of a hit, so overlapping matches count too.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Rotation keeps the record's default; a test that needs a yaw sets it afterwards.
PlayerStartRecord Start(const std::string& name, const std::string& tag, Vec3 location) {
  PlayerStartRecord r;
  r.Header.Name = name;
  r.Header.Tag = tag;
  r.Location = location;
  return r;
}

// The actors are laid out so that reading too far shows. PlayerStart1 has no properties and the
// Light behind it has both a Location and a Rotation, so a reader running past End Actor would
// give PlayerStart1 X=9 and Yaw=100.
TEST(ReadPlayerStart, ReadsHeaderLocationAndRotationWithinTheBlock) {
  const std::string text =
      PlayerStart("PlayerStart0", "    Tag=Balcony\r\n    Location=(X=100.000000,Z=300.000000)\r\n") +
      PlayerStart("PlayerStart1", "") +
      "Begin Actor Class=Light Name=L\r\n    Location=(X=9.000000)\r\n    Rotation=(Yaw=100)\r\nEnd Actor\r\n";
  T3DDocument doc;
  doc.Text = text;
  Pos pos = 0;  // below 1 counts as 1
  PlayerStartRecord r;
  // pos goes in as the place to search from and comes out behind the block just read, which lets
  // repeated calls step through the level. The class text ends in a space, so a longer class name
  // with the same beginning does not match.
  ASSERT_TRUE(ReadPlayerStart(doc, pos, "Class=PlayerStart ", r));
  EXPECT_EQ(r.Header.Name, "PlayerStart0");
  EXPECT_EQ(r.Header.Tag, "Balcony");
  // The block gives no Y; a missing component reads as 0.
  EXPECT_EQ(r.Location, (Vec3{100, 0, 300}));
  // The record still holds the first start's 100, 0, 300 here, so the zeros expected below also
  // prove that a read clears old values.
  ASSERT_TRUE(ReadPlayerStart(doc, pos, "Class=PlayerStart ", r));
  EXPECT_EQ(r.Header.Name, "PlayerStart1");
  EXPECT_EQ(r.Location, (Vec3{0, 0, 0}));
  EXPECT_EQ(r.Rotation.Yaw, 0);
  // Pos counts from 1 while find counts from 0, hence the + 1. The 9 is the length of "End Actor",
  // which leaves pos on the character right after it.
  EXPECT_EQ(pos, static_cast<Pos>(text.find("End Actor", text.find("PlayerStart1"))) + 1 + 9);
  EXPECT_FALSE(ReadPlayerStart(doc, pos, "Class=PlayerStart ", r));
}

// Location (100, 200, 300) first becomes (100, -200, 300), then the axes are mapped to x, z, -y,
// which gives position 100 300.0 200.0.
TEST(WriteViewpoint, PlainFormNegatesYBeforeTheAxisMapping) {
  RunFixture f("");
  PlayerStartRecord r = Start("PlayerStart0", "Balcony", {100, 200, 300});
  const std::string text = WriteViewpoint(*f.run, r, f.run->Writer.CurrentParent);
  // The negation is done in the caller's record, not in a copy, so the record no longer holds the
  // level's own Y after the call.
  EXPECT_EQ(r.Location.y, -200);
  const std::string rotation = "0 -1 0 1.570796";  // the scene's -Z view turned to Unreal's +X
  EXPECT_EQ(text,
            "DEF V_PlayerStart0 Viewpoint {\r\n"
            "  position 100 300.0 200.0\r\n"
            "  orientation " + rotation + "\r\n"
            "  description \"Balcony\"\r\n"
            "  fieldOfView 0.875\r\n"
            "  jump TRUE\r\n"
            "}\r\n");
  EXPECT_EQ(Xml(f.run->Writer.CurrentParent.first_child()),
            "<Viewpoint DEF='V_PlayerStart0' position='100 300.0 200.0' orientation='" + rotation +
                "' description='Balcony' fieldOfView='0.875' jump='true'/>\r\n");
  AppendToOutput(f.run->Writer, text);
  ExpectScenesLoad(*f.run);
}

// With the group camera on, location and rotation move to an enclosing Transform and the Viewpoint
// keeps a zero position and a zero turn. The text is compared exactly, including its indentation
// and the last brace without a line end.
TEST(WriteViewpoint, GroupCameraNestsTheViewpointAtTheOrigin) {
  ConversionOptions o = CommandLineDefaults();
  o.CheckGroupCamera = 1;
  RunFixture f("", o);
  PlayerStartRecord r = Start("PlayerStart0", "", {100, 200, 300});
  // A full Unreal turn is 65536 units, so 16384 is a quarter turn. Added to the quarter turn that
  // an unrotated start already has, it gives 1.570796 + 1.570796 = 3.141593.
  r.Rotation.Yaw = 16384;
  const std::string rotation = "0 -1 0 3.141593";
  const std::string text = WriteViewpoint(*f.run, r, f.run->Writer.CurrentParent);
  EXPECT_EQ(text,
            "Transform {\r\n"
            "  children [\r\n"
            "    Transform {\r\n"
            "      translation 100 300.0 200.0\r\n"
            "    rotation " + rotation + "\r\n"
            "      children [ DEF V_PlayerStart0 Viewpoint {\r\n"
            "        position 0 0 0\r\n"
            "        orientation 0 0 1 0\r\n"
            "        description \"PlayerStart0\"\r\n"
            "        fieldOfView 0.875\r\n"
            "        jump TRUE\r\n"
            "      } ]\r\n"
            "    }\r\n"
            "  ]\r\n"
            "}");
  // The grouping is not reproduced in XML.
  EXPECT_EQ(Xml(f.run->Writer.CurrentParent.first_child()),
            "<Viewpoint DEF='V_PlayerStart0' position='100 300.0 200.0' orientation='" + rotation +
                "' description='PlayerStart0' fieldOfView='0.875' jump='true'/>\r\n");
  AppendToOutput(f.run->Writer, text);
  ExpectScenesLoad(*f.run);
}

// An empty tag or the class name in any letter case falls back to the actor's name. The last row
// shows the two kinds of escaping: the text scene puts a backslash before double quotes and
// backslashes, while the XML attribute, delimited by single quotes, escapes only the apostrophe.
TEST(WriteViewpoint, DescriptionIsTheTagUnlessItIsTheEditorDefault) {
  struct Case {
    const char* tag;
    const char* text;  // the description line's value
    const char* xml;
  } cases[] = {
      {"", "\"PS1\"", "PS1"},
      {"PlayerStart", "\"PS1\"", "PS1"},
      {"playerSTART", "\"PS1\"", "PS1"},
      {"Red Base", "\"Red Base\"", "Red Base"},
      {"Joe's \"big\" room\\", "\"Joe's \\\"big\\\" room\\\\\"", "Joe&apos;s \"big\" room\\"},
  };
  for (const auto& c : cases) {
    RunFixture f("");
    PlayerStartRecord r = Start("PS1", c.tag, {});
    const std::string text = WriteViewpoint(*f.run, r, f.run->Writer.CurrentParent);
    // The leading indent and the closing CRLF are part of the search, so the whole value must
    // match and not just its beginning.
    EXPECT_NE(text.find(std::string("  description ") + c.text + "\r\n"), std::string::npos) << c.tag << text;
    EXPECT_NE(SerializeDocument(f.run->Writer.Xml.Document).find(std::string("description='") + c.xml + "'"),
              std::string::npos)
        << c.tag;
    AppendToOutput(f.run->Writer, text);
    ExpectScenesLoad(*f.run);
  }
}

// The first start carries the editor's default tag, the second a tag of its own and the third
// none. NotAStart has a class that merely begins with PlayerStart and must be passed over.
const std::string kThreeStarts =
    PlayerStart("PlayerStart0", "    Tag=PlayerStart\r\n    Location=(X=100.000000,Y=200.000000,Z=300.000000)\r\n") +
    PlayerStart("PlayerStart1", "    Tag=Tower\r\n    Location=(X=-50.000000)\r\n") +
    "Begin Actor Class=PlayerStartX Name=NotAStart\r\nEnd Actor\r\n" +
    PlayerStart("PlayerStart2", "    Location=(Z=8.000000)\r\n");

// Three starts give four viewpoints, because the first start is written twice: once as the default
// view and once under its own name.
TEST(PlayerStarts, DefaultViewpointFirstThenOnePerStartAndTheSensorBinding) {
  RunFixture f(kThreeStarts);
  ConversionRun& run = *f.run;
  PassPlayerStarts(run);
  const std::string& scene = run.Writer.TextScene;
  EXPECT_EQ(run.Viewpoints.DefaultViewpointName, "DefaultViewpoint");
  EXPECT_EQ(Count(scene, " Viewpoint {"), 4);
  // Offset 0 matters: a browser binds the first Viewpoint it meets in a scene, so nothing may come
  // before the default one.
  const size_t def = scene.find("DEF V_DefaultViewpoint Viewpoint {\r\n  position 100 300.0 200.0\r\n");
  ASSERT_EQ(def, 0u) << scene;
  EXPECT_NE(scene.find("  description \"Default Viewpoint\"\r\n"), std::string::npos);
  // The same position as the default viewpoint: the Y sign changed for that one must not be
  // changed again for this one, or the last number would be -200.
  size_t p0 = scene.find("DEF V_PlayerStart0 Viewpoint {\r\n  position 100 300.0 200.0\r\n");
  size_t p1 = scene.find("DEF V_PlayerStart1 ");
  size_t p2 = scene.find("DEF V_PlayerStart2 ");
  EXPECT_LT(def, p0);
  EXPECT_LT(p0, p1);
  EXPECT_LT(p1, p2);
  EXPECT_NE(scene.find("  description \"PlayerStart0\"\r\n"), std::string::npos);
  EXPECT_NE(scene.find("  description \"Tower\"\r\n"), std::string::npos);
  EXPECT_EQ(scene.find("NotAStart"), std::string::npos);
  // The substring runs to the end of the text, so this also proves that the sensor comes last and
  // that the route is kept apart from the scene text.
  EXPECT_EQ(scene.substr(scene.find("DEF PROXSENSORDEFAULTVIEW")),
            "DEF PROXSENSORDEFAULTVIEW ProximitySensor {\r\n"
            " center 0 0 0\r\n"
            " size 1000000 1000000 1000000\r\n"
            " enabled TRUE\r\n"
            "}\r\n\r\n");
  EXPECT_EQ(Xml(run.Writer.CurrentParent.last_child()),
            "<ProximitySensor DEF='PROXSENSORDEFAULTVIEW' center='0 0 0' size='1000000 1000000 1000000' "
            "enabled='true'/>\r\n");
  // The sensor's box is centred on the origin; when the viewer is inside it, isActive sends TRUE
  // to set_bind and the default view is bound.
  EXPECT_EQ(run.Writer.Routes.RouteText, "ROUTE PROXSENSORDEFAULTVIEW.isActive TO V_DefaultViewpoint.set_bind\r\n");
  ASSERT_EQ(run.Writer.Routes.RouteElements.size(), 1u);
  ExpectScenesLoad(run);
}

// Here a Script takes the sensor's place: initialize runs when the scene loads, and setting
// view_changed sends the event that binds the view. Only the text form of the field depends on
// OptionFlux; the XML says outputOnly both times.
TEST(PlayerStarts, ScriptBindingInBothTextEncodings) {
  for (bool classic : {false, true}) {
    ConversionOptions o = CommandLineDefaults();
    o.OptionDefViewAsScript = true;
    o.OptionDefViewAsProxSensor = false;
    o.OptionFlux = classic;
    RunFixture f(kThreeStarts, o);
    ConversionRun& run = *f.run;
    PassPlayerStarts(run);
    const std::string& scene = run.Writer.TextScene;
    EXPECT_EQ(scene.find("PROXSENSORDEFAULTVIEW"), std::string::npos);
    EXPECT_EQ(scene.substr(scene.find("DEF SCRIPTDEFAULTVIEW")),
              std::string("DEF SCRIPTDEFAULTVIEW Script {\r\n") +
                  (classic ? "   outputOnly SFBool view_changed\r\n" : "   eventOut SFBool view_changed\r\n") +
                  "   url \"\r\n"
                  "    javascript: function initialize(value,time) {\r\n"
                  "         view_changed = true;\r\n"
                  "      }\r\n"
                  "   \"\r\n"
                  "}\r\n\r\n");
    EXPECT_EQ(Xml(run.Writer.CurrentParent.last_child()),
              "<Script DEF='SCRIPTDEFAULTVIEW' url='    javascript: function initialize(value,time) {\r\n"
              "         view_changed = true;\r\n"
              "      }\r\n'>\r\n"
              " <field name='view_changed' type='SFBool' accessType='outputOnly'/>\r\n"
              "</Script>\r\n");
    EXPECT_EQ(run.Writer.Routes.RouteText, "ROUTE SCRIPTDEFAULTVIEW.view_changed TO V_DefaultViewpoint.set_bind\r\n");
    ASSERT_EQ(run.Writer.Routes.RouteElements.size(), 1u);
    ExpectScenesLoad(run);
  }
}

// The fields are copied as text and never turned into numbers, so 1e6 and 3.50 must come out in
// just that spelling.
TEST(PlayerStarts, SensorSizeIsTheThreeFieldsAsTypedWhateverAutoOrSize) {
  for (bool autoSize : {true, false}) {
    ConversionOptions o = CommandLineDefaults();
    o.OptionDefViewPSAuto = autoSize;
    o.OptionDefViewPSSize = !autoSize;
    o.TextVProxSizeX = "1e6";
    o.TextVProxSizeY = "250";
    o.TextVProxSizeZ = "3.50";
    RunFixture f(kThreeStarts, o);
    // Set after the fixture is built and before the pass. If the scale were applied, 250 would
    // come out as 4.75.
    f.run->Settings.MapScale = 0.019;  // no map scale on these fields
    PassPlayerStarts(*f.run);
    EXPECT_NE(f.run->Writer.TextScene.find(" size 1e6 250 3.50\r\n"), std::string::npos) << autoSize;
    EXPECT_NE(SerializeDocument(f.run->Writer.Xml.Document).find("size='1e6 250 3.50'"), std::string::npos);
    ExpectScenesLoad(*f.run);
  }
}

// CheckMakeDefaultViewpoint governs only the binding node and its route: with it off, the default
// viewpoint is still written and the count stays at 4. The sky zone or a level without starts
// leaves no viewpoint, and then no node or route either.
TEST(PlayerStarts, OptionsThatLeaveThingsOut) {
  struct Case {
    const char* what;
    const char* level;
    int starts, skyZone, makeDefault;
    int viewpoints;
    bool node;
  } cases[] = {
      {"sky zone wins over player starts", "three", 1, 1, 1, 0, false},
      {"player starts off", "three", 0, 0, 1, 0, false},
      {"no default-view node", "three", 1, 0, 0, 4, false},
      {"no player start", "none", 1, 0, 1, 0, false},
      {"all on", "three", 1, 0, 1, 4, true},
  };
  for (const auto& c : cases) {
    ConversionOptions o = CommandLineDefaults();
    o.CheckOutputPlayerStarts = c.starts;
    o.CheckSkyZone = c.skyZone;
    o.CheckMakeDefaultViewpoint = c.makeDefault;
    RunFixture f(std::string(c.level) == "three" ? kThreeStarts : "Begin Actor Class=Light Name=L\r\nEnd Actor\r\n", o);
    PassPlayerStarts(*f.run);
    const std::string& scene = f.run->Writer.TextScene;
    EXPECT_EQ(Count(scene, " Viewpoint {"), c.viewpoints) << c.what;
    EXPECT_EQ(scene.find("DEF V_DefaultViewpoint ") != std::string::npos, c.viewpoints > 0) << c.what;
    EXPECT_EQ(scene.find("PROXSENSORDEFAULTVIEW") != std::string::npos, c.node) << c.what;
    EXPECT_EQ(f.run->Writer.Routes.RouteElements.size(), c.node ? 1u : 0u) << c.what;
  }
}

// A name set before the pass means that a camera already owns the default view. The pass then
// writes no viewpoint of its own for it, which leaves the three starts, and aims the route at
// V_Path1.
TEST(PlayerStarts, AFlyThroughCameraTakesTheDefaultView) {
  RunFixture f(kThreeStarts);
  f.run->Viewpoints.DefaultViewpointName = "Path1";
  PassPlayerStarts(*f.run);
  const std::string& scene = f.run->Writer.TextScene;
  EXPECT_EQ(scene.find("V_DefaultViewpoint"), std::string::npos);
  EXPECT_EQ(Count(scene, " Viewpoint {"), 3);
  EXPECT_EQ(f.run->Writer.Routes.RouteText, "ROUTE PROXSENSORDEFAULTVIEW.isActive TO V_Path1.set_bind\r\n");
}

}  // namespace
}  // namespace marovin
