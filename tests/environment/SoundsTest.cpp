/*
 * Checks how sound actors of a level text become Sound and AudioClip nodes, in the text scene and
 * in the XML scene at once. The tests follow the same path: a parse function fills a record from
 * the next matching actor and moves the position on, a write function returns text while adding
 * the XML nodes to the run's writer, and the pass functions do both for a whole level. SoundRun
 * supplies the document, options, writer and output folder that these steps share. Triggered
 * sounds also need the triggers gathered first, and their sensors written before the routes can
 * resolve. Many tests end by loading both finished scenes, so a wrong name or route shows up there
 * even when the string comparisons pass.
 */
#include "support/RunFixture.h"
#include "environment/Sounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "actors/Triggers.h"
#include "conversion/ConversionRun.h"
#include "conversion/Driver.h"
#include "core/TextDecode.h"
#include "support/RecordingProgress.h"
#include "support/SceneCheck.h"

namespace marovin {
namespace {

using testing::RecordingProgress;
using testing::TempDir;

using testing::Actor;

// A run whose scene would be written into a fresh folder, with an empty sound library.
struct SoundRun {
  TempDir dir;
  RecordingProgress host;
  T3DDocument doc;
  // Declared last, so it is destroyed first, while the host, the document and the folder it was
  // made with still exist.
  std::unique_ptr<ConversionRun> run;
  // The document text has to be set before the run is made from it. The classic flag is put on the
  // writer after the reset, so it stands whatever the reset does to the writer. The map scale of
  // 0.019 is behind the coordinates expected below: 100 units become 1.9.
  explicit SoundRun(const std::string& text, bool x3dClassic = false, bool enclose = false) {
    ConversionOptions o = CommandLineDefaults();
    o.OptionFlux = x3dClassic;
    o.CheckEnclose = enclose ? 1 : 0;
    o.TextOutFileName = dir / "level.wrl";
    doc.Text = text;
    run = testing::MakeTestRun(host, o, AssetOptionsSet{}, doc);
    ResetSceneWriter(run->Writer);
    run->Writer.X3DClassic = x3dClassic;
    run->Settings.MapScale = 0.019;
  }
  // Both operators let a test hand the fixture to the passes as *f and reach the writer as
  // f->Writer, as if it were the run itself.
  ConversionRun& operator*() { return *run; }
  ConversionRun* operator->() { return run.get(); }
};

// Starts at indent 0, so the result is the same however deep the element sits in the scene.
std::string Xml(XmlElement e) {
  std::string out;
  SerializeNode(e, out, 0);
  return out;
}

// Joins the children of the scene element without the element itself, so an expected string holds
// only the nodes that were written.
std::string SceneXml(ConversionRun& run) {
  std::string out;
  for (XmlElement c : run.Writer.Xml.SceneElement.children()) SerializeNode(c, out, 0);
  return out;
}

// Writes the text scene (header + nodes + routes) and the XML scene and loads both.
void ExpectScenesLoad(ConversionRun& run) {
  // Has to run before the text is read below, so that routes still held back in the writer become
  // part of the scenes that are loaded.
  FlushRoutes(run.Writer);
  // A folder of its own keeps these scene files apart from the sound files that a run places in
  // its output folder.
  TempDir dir;
  const bool x3dv = run.Writer.X3DClassic;
  // The classic encoding of X3D needs a PROFILE statement after its header line; VRML 97 has no
  // such statement and starts with the header alone.
  const std::string header = x3dv ? "#X3D V3.0 utf8\r\n\r\nPROFILE Immersive\r\n" : "#VRML V2.0 utf8\r\n";
  const std::string text = dir / (x3dv ? "scene.x3dv" : "scene.wrl");
  testing::WriteFile(text, header + run.Writer.TextScene);
  testing::WriteFile(dir / "scene.x3d", SerializeDocument(run.Writer.Xml.Document));
  for (const std::string& path : {text, dir / "scene.x3d"}) {
    auto w = testing::UnexpectedSceneWarnings(path);
    // A failure prints the path, the warnings and the whole scene file, because the temporary
    // folder is gone once the test ends.
    EXPECT_TRUE(w.empty()) << path << "\n" << testing::JoinLines(w) << testing::ReadFile(path);
  }
}

// Radius, volume and pitch are left out so that the defaults apply, and the three coordinates
// differ so that a swapped axis or a lost sign is visible in the output.
const std::string kWind =
    Actor("AmbientSound", "AmbientSound3",
          "    AmbientSound=Sound'AmbPkg.Group.wind1'\r\n    Tag=Wind\r\n"
          "    Location=(X=100.000000,Y=200.000000,Z=300.000000)\r\n");

// Two actors are read one after the other through the same position and the same record. The first
// has a place but no sound settings, the second has settings but no place, so between them both
// the defaults and the reset of old values are checked.
TEST(ParseAmbientSound, ReadsHeaderPlaceAndSoundDefaults) {
  const std::string text = kWind + Actor("AmbientSound", "AmbientSound4",
                                         "    AmbientSound=Sound'Amb.drip'\r\n    SoundRadius=100.000000\r\n"
                                         "    SoundVolume=255\r\n    SoundPitch=32\r\n");
  T3DDocument doc{text, true, {}};
  // Reading starts at 1, and each successful call leaves the position behind the block it read, so
  // the next call finds the next actor.
  Pos pos = 1;
  AmbientSoundRecord r;
  ASSERT_TRUE(ParseAmbientSound(doc, pos, "Class=AmbientSound ", r));
  EXPECT_EQ(r.Header.Name, "AmbientSound3");
  EXPECT_EQ(r.Header.Tag, "Wind");
  EXPECT_EQ(r.Location, (Vec3{100, 200, 300}));
  EXPECT_EQ(r.Sound.AmbientSound, "Sound'AmbPkg.Group.wind1'");
  EXPECT_EQ(r.Sound.SoundRadius, 32);
  EXPECT_EQ(r.Sound.SoundVolume, 128);
  EXPECT_EQ(r.Sound.SoundPitch, 64);
  EXPECT_TRUE(r.Sound.Loop);
  EXPECT_TRUE(r.Sound.bInitiallyOn);
  EXPECT_EQ(pos, static_cast<Pos>(kWind.size()) - 1) << "past the first block's End Actor";

  // The record still holds the first actor's values here. The location must go back to zero
  // instead of staying at 100, 200, 300.
  ASSERT_TRUE(ParseAmbientSound(doc, pos, "Class=AmbientSound ", r));
  EXPECT_EQ(r.Header.Name, "AmbientSound4");
  EXPECT_EQ(r.Location, (Vec3{0, 0, 0})) << "an actor at the origin has no Location key";
  EXPECT_EQ(r.Sound.SoundRadius, 100);
  EXPECT_EQ(r.Sound.SoundVolume, 255);
  EXPECT_EQ(r.Sound.SoundPitch, 32);
  // With no matching actor left the call returns false, which is what ends a parse loop such as
  // the one in the changing-entries test below.
  EXPECT_FALSE(ParseAmbientSound(doc, pos, "Class=AmbientSound ", r));
}

// Follows one sound with default settings through both encodings. The write call returns the text
// but puts the XML nodes straight into the writer, so the two results are fetched from different
// places.
TEST(WriteAmbientSound, DefaultSoundLoopsAndStartsWithPositiveBackDistances) {
  SoundRun f(kWind);
  Pos pos = 1;
  AmbientSoundRecord r;
  ASSERT_TRUE(ParseAmbientSound(f.doc, pos, "Class=AmbientSound ", r));
  const std::string text = WriteAmbientSound(*f, r, r.Header.Name);
  EXPECT_EQ(r.Location, (Vec3{100, -200, 300})) << "the record keeps the negated Y";
  // The place comes out as X, Z, Y: 100 × 0.019 = 1.9, 300 × 0.019 = 5.7 and 200 × 0.019 = 3.8,
  // positive although the record now holds -200. Volume 128 of 255 gives 0.501961. The outer
  // distance 15.675 equals 25 × (32 + 1) × 0.019, and the inner distance 3.91875 is a quarter of
  // it.
  EXPECT_EQ(text,
            " Transform {\r\n translation 1.9 5.7 3.8\r\n children [\r\n"
            "DEF S_AmbientSound3 Sound {\r\n"
            "  intensity 0.501961\r\n"
            "  minBack 3.91875\r\n"
            "  minFront 3.91875\r\n"
            "  maxBack 15.675\r\n"
            "  maxFront 15.675\r\n"
            "  source DEF AmbientSound3 AudioClip  {\r\n"
            "   loop TRUE\r\n"
            "   pitch 1\r\n"
            "   startTime 1\r\n"
            "   url [\"wind1.wav\"]\r\n"
            "  }\r\n"
            " }\r\n"
            " ]\r\n}");
  // The same values as in the text, but compared as one string, so the order of the attributes
  // counts too: the front distances come before the back ones here and after them in the text.
  EXPECT_EQ(SceneXml(*f),
            "<Transform translation='1.9 5.7 3.8'>\r\n"
            " <Sound DEF='S_AmbientSound3' intensity='0.501961' maxFront='15.675' maxBack='15.675' "
            "minFront='3.91875' minBack='3.91875'>\r\n"
            "  <AudioClip DEF='AmbientSound3' loop='true' pitch='1' startTime='1' url='wind1.wav'/>\r\n"
            " </Sound>\r\n"
            "</Transform>\r\n");
  // The returned text is not in the scene until it is appended; without this line the load check
  // would see an empty text scene beside a filled XML one.
  AppendToOutput(f->Writer, text, true);
  ExpectScenesLoad(*f);
}


// The script body as the scene carries it, one line each.
const char* const kScriptBody[] = {
    "function initialize(value,time){",
    "    if (bInitiallyOn){",
    "        i = Math.round(Math.random() * numSounds);",
    "        date1 = new Date();",
    "        time1 = date1.getTime();",
    "        var t = new SFTime(time1);",
    "        if (i==0)",
    "            sound1_changed = t;",
    "        else if (i==2)",
    "            sound3_changed = t;",
    "        lastSound = i;",
    "    }",
    "}",
    "function set_testsound(value,time) {",
    "    if (Math.random() < playProbability){",
    "        var i = Math.round(Math.random() * numSounds);",
    "        while( i == lastSound && bDontRepeat && numSounds > 1 )",
    "            i = Math.round(Math.random() * numSounds);",
    "        if (i==0)",
    "            sound1_changed = value;",
    "        else if (i==2)",
    "            sound3_changed = value;",
    "        lastSound = i;",
    "    }",
    "    rePlayTime = (maxReCheckTime-minReCheckTime)*Math.random() + minReCheckTime;",
    "    enable_changed = false;",
    "    interval_changed = rePlayTime;",
    "    enable_changed = true;",
    "  }",
};

// Every line gets a line break, the last one too, so the expected text goes straight on with a
// blank and the closing quote. The body fits only actors whose set entries are 0 and 2, since its
// branches name sound1_changed and sound3_changed.
std::string ScriptBody() {
  std::string s;
  for (const char* line : kScriptBody) s += std::string(line) + "\r\n";
  return s;
}

// Entry 1 is left empty on purpose. With 0 and 2 set, the number of entries is 2 while the highest
// index is 2 as well and the slots up to it are 3, so code that mixes these up gives different
// output.
const std::string kDynamic = Actor("DynamicAmbientSound", "Dyn",
                                   "    Sounds(0)=Sound'Amb.Birds.a1'\r\n    Sounds(2)=Sound'Amb.Birds.a3'\r\n"
                                   "    minReCheckTime=2.5\r\n    maxReCheckTime=8.000000\r\n"
                                   "    bDontRepeat=True\r\n    playProbability=0.3\r\n"
                                   "    Location=(X=100.000000,Y=200.000000,Z=300.000000)\r\n");

// Builds the expected block for one entry of the actor Dyn at kDynamic's location. The clip has no
// startTime line and does not loop, because the script starts it through a route. The suffix is
// the entry's index counted from zero.
std::string DynamicSoundText(int index, const char* file) {
  const std::string clip = "DYNAMBSOUNDDyn_" + std::to_string(index);
  return " Transform {\r\n translation 1.9 5.7 3.8\r\n children [\r\n"
         "DEF S_" + clip + " Sound {\r\n"
         "  intensity 0.501961\r\n  minBack 3.91875\r\n  minFront 3.91875\r\n  maxBack 15.675\r\n  maxFront 15.675\r\n"
         "  source DEF " + clip + " AudioClip  {\r\n   loop FALSE\r\n   pitch 1\r\n"
         "   url [\"" + file + "\"]\r\n  }\r\n }\r\n ]\r\n}\r\n";
}

// The first three routes form a loop: the timer's cycleTime calls set_testsound, and the script
// answers with a new interval and the enable events for the timer. The others start the clips.
// Event names count from one and clip names from zero, so sound3_changed leads to
// DYNAMBSOUNDDyn_2.
const std::string kDynamicRoutes =
    "ROUTE SCRIPTDyn.interval_changed TO TIMERDyn.set_cycleInterval\r\n"
    "ROUTE SCRIPTDyn.enable_changed TO TIMERDyn.set_enabled\r\n"
    "ROUTE TIMERDyn.cycleTime TO SCRIPTDyn.set_testsound\r\n"
    "ROUTE SCRIPTDyn.sound1_changed TO DYNAMBSOUNDDyn_0.startTime\r\n"
    "ROUTE SCRIPTDyn.sound3_changed TO DYNAMBSOUNDDyn_2.startTime\r\n";

// Reads two actors into one record to show which values start afresh. The second actor sets only
// entry 15 and bInitiallyOn, so its times of 5 and 10 and its probability of 0.6 are the defaults.
TEST(ParseDynamicAmbientSound, CountsEntriesAndKeepsOnlyTheRepeatFlag) {
  const std::string text =
      kDynamic + Actor("DynamicAmbientSound", "Dyn2", "    Sounds(15)=Sound'Amb.last'\r\n    bInitiallyOn=True\r\n");
  T3DDocument doc{text, true, {}};
  Pos pos = 1;
  DynamicSoundRecord r;
  ASSERT_TRUE(ParseDynamicAmbientSound(doc, pos, "Class=DynamicAmbientSound ", r));
  EXPECT_EQ(r.Ambient.Header.Name, "Dyn");
  EXPECT_EQ(r.Sounds[0], "Sound'Amb.Birds.a1'");
  EXPECT_EQ(r.Sounds[1], "");
  EXPECT_EQ(r.Sounds[2], "Sound'Amb.Birds.a3'");
  // Counts the entries that are set and not the slots up to the last one: 0 and 2 give 2, and for
  // the next actor entry 15 alone gives 1.
  EXPECT_EQ(r.SoundCount, 2);
  EXPECT_EQ(r.minReCheckTime, 2.5);
  EXPECT_EQ(r.maxReCheckTime, 8);
  EXPECT_EQ(r.playProbability, 0.3);
  EXPECT_TRUE(r.bDontRepeat);
  EXPECT_FALSE(r.bInitiallyOn);
  // Unlike a plain ambient sound, whose record loops by default, a dynamic one is played once each
  // time the script picks it.
  EXPECT_FALSE(r.Ambient.Sound.Loop);
  EXPECT_EQ(r.Ambient.Location, (Vec3{100, 200, 300}));

  ASSERT_TRUE(ParseDynamicAmbientSound(doc, pos, "Class=DynamicAmbientSound ", r));
  EXPECT_EQ(r.Ambient.Header.Name, "Dyn2");
  EXPECT_EQ(r.Sounds[0], "") << "entries are reset per actor";
  EXPECT_EQ(r.Sounds[2], "");
  EXPECT_EQ(r.Sounds[15], "Sound'Amb.last'");
  EXPECT_EQ(r.SoundCount, 1);
  EXPECT_EQ(r.minReCheckTime, 5);
  EXPECT_EQ(r.maxReCheckTime, 10);
  EXPECT_EQ(r.playProbability, 0.6);
  EXPECT_TRUE(r.bInitiallyOn);
  EXPECT_TRUE(r.bDontRepeat) << "not reset: the previous actor's value stays";
  EXPECT_FALSE(ParseDynamicAmbientSound(doc, pos, "Class=DynamicAmbientSound ", r));
}

// Each entry is read at the first occurrence of its own key, as any key of a block is.
TEST(ParseDynamicAmbientSound, EachEntryFromTheFirstOccurrenceOfItsKey) {
  // The index must be spelled exactly: 01 and "1 " match no entry, and 16 lies past the last slot.
  // When a key is repeated the first one wins, so the first case yields A.first. Sounds(10)
  // standing before Sounds(1) must not be taken for it, and a key cut off at the end of its line
  // sets nothing.
  const struct {
    const char* body;
    std::vector<std::pair<int, std::string>> entries;  // the only entries set
  } cases[] = {
      {"    Sounds(1)=Sound'A.first'\r\n    Sounds(1)=Sound'A.second'\r\n", {{1, "Sound'A.first'"}}},
      {"    Sounds(10)=Sound'A.ten'\r\n    Sounds(1)=Sound'A.one'\r\n", {{1, "Sound'A.one'"}, {10, "Sound'A.ten'"}}},
      {"    Sounds(01)=Sound'A.x'\r\n    Sounds(16)=Sound'A.y'\r\n    Sounds(1 )=Sound'A.z'\r\n", {}},
      // A first occurrence inside a longer name is not a key: the entry is not read at all.
      {"    OldSounds(3)=Sound'A.x'\r\n    Sounds(3)=Sound'A.y'\r\n    Sounds(Sounds(15)=Sound'A.z'\r\n", {}},
      {"    Sounds(2)=Sound'A.x'\r\n    OldSounds(2)=Sound'A.y'\r\n", {{2, "Sound'A.x'"}}},
      {"    Sounds(", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string text = Actor("DynamicAmbientSound", "D", c.body);
    T3DDocument doc{text, true, {}};
    Pos pos = 1;
    DynamicSoundRecord r;
    ASSERT_TRUE(ParseDynamicAmbientSound(doc, pos, "Class=DynamicAmbientSound ", r));
    std::vector<std::pair<int, std::string>> got;
    // The bound is inclusive: the constant is the last valid index, so the array has one element
    // more than its value.
    for (int i = 0; i <= kDynamicSoundSlots; ++i)
      if (!r.Sounds[i].empty()) got.emplace_back(i, r.Sounds[i]);
    EXPECT_EQ(got, c.entries);
    // The count is compared along with the entries, so an entry that was rejected must not have
    // been counted either. The cast gives both sides the same type.
    EXPECT_EQ(r.SoundCount, static_cast<int16_t>(c.entries.size()));
  }
}

// The pass makes a script's source once for a run of actors with the same entries, and copies the
// script fields of the one before, with this actor's values: each actor's text and XML are still
// what it writes alone.
TEST(PassAmbientSounds, DynamicScriptsOfChangingEntriesAreEachActorsOwn) {
  // DynB breaks the run of equal entries, so DynC cannot simply take over the script of the actor
  // before it. DynC, DynD and DynE then share entries 0 and 2 and form a run. DynD changes the
  // times, the probability and the flags, and DynE names none of them, so a value of DynD left in
  // a copied script would show up there.
  const std::string text = kDynamic + Actor("DynamicAmbientSound", "DynB", "    Sounds(1)=Sound'Amb.b'\r\n") +
                           Actor("DynamicAmbientSound", "DynC", "    Sounds(0)=Sound'Amb.c0'\r\n    Sounds(2)=Sound'Amb.c2'\r\n") +
                           Actor("DynamicAmbientSound", "DynD", "    Sounds(0)=Sound'Amb.d0'\r\n    Sounds(2)=Sound'Amb.d2'\r\n"
                                 "    minReCheckTime=1.5\r\n    maxReCheckTime=3\r\n    bDontRepeat=True\r\n"
                                 "    bInitiallyOn=True\r\n    playProbability=0.9\r\n") +
                           Actor("DynamicAmbientSound", "DynE", "    Sounds(0)=Sound'Amb.e0'\r\n    Sounds(2)=Sound'Amb.e2'\r\n");
  for (bool x3dv : {false, true}) {
    SCOPED_TRACE(x3dv ? "x3dv" : "wrl");
    SoundRun pass(text, x3dv);
    PassAmbientSounds(*pass);
    // The second run gets the same document but writes actor by actor without the pass, which
    // gives the reference for both scenes.
    SoundRun alone(text, x3dv);
    Pos pos = 1;
    // One record serves the whole loop because bDontRepeat carries over in it from actor to actor:
    // Dyn sets the flag and DynB does not mention it. A new record for each actor would lose that.
    DynamicSoundRecord r;
    while (ParseDynamicAmbientSound(alone.doc, pos, "Class=DynamicAmbientSound ", r))
      AppendToOutput(alone->Writer, WriteDynamicAmbientSound(*alone, r), true);
    EXPECT_EQ(pass->Writer.TextScene, alone->Writer.TextScene);
    EXPECT_EQ(SceneXml(*pass), SceneXml(*alone));
    // The two comparisons above would also hold for two empty scenes. This name can only come from
    // DynB's entry 1, so it shows that the script of the odd actor was written.
    EXPECT_NE(pass->Writer.TextScene.find("sound2_changed"), std::string::npos);
  }
}

// Covers everything one dynamic actor produces: a timer, one Transform for each set entry, the
// script and the routes. It runs for both text encodings, while the expected XML is the same for
// both.
TEST(WriteDynamicAmbientSound, TimerSoundsScriptAndRoutes) {
  for (bool x3dv : {false, true}) {
    SCOPED_TRACE(x3dv ? "x3dv" : "wrl");
    SoundRun f(kDynamic, x3dv);
    Pos pos = 1;
    DynamicSoundRecord r;
    ASSERT_TRUE(ParseDynamicAmbientSound(f.doc, pos, "Class=DynamicAmbientSound ", r));
    const std::string text = WriteDynamicAmbientSound(*f, r);
    EXPECT_EQ(r.Ambient.Location, (Vec3{100, 200, 300})) << "each copy is negated, not the record";
    // X3D renamed the access types of VRML 97: eventIn became inputOnly, eventOut became
    // outputOnly and field became initializeOnly. The rest of the expected text does not depend on
    // the encoding.
    const std::string in = x3dv ? "inputOnly" : "eventIn";
    const std::string out = x3dv ? "outputOnly" : "eventOut";
    const std::string field = x3dv ? "initializeOnly" : "field";
    // The timer starts with the shortest recheck time, 2.5, as its interval. Only entries 0 and 2
    // have a Sound and an output event; the empty entry 1 leaves no trace in either list.
    EXPECT_EQ(text,
              "DEF TIMERDyn TimeSensor {\r\n cycleInterval 2.5\r\n loop TRUE\r\n enabled TRUE\r\n}\r\n" +
                  DynamicSoundText(0, "a1.wav") + DynamicSoundText(2, "a3.wav") +
                  "DEF SCRIPTDyn Script {\r\n" +
                  in + "  SFTime  set_testsound\r\n" +
                  out + " SFTime  sound1_changed\r\n" +
                  out + " SFTime  sound3_changed\r\n" +
                  out + " SFTime  interval_changed\r\n" +
                  out + " SFBool  enable_changed\r\n" +
                  field + " SFFloat playProbability .6\r\n" +
                  field + " SFInt32 numSounds 3\r\n" +
                  field + " SFFloat minReCheckTime 2.5\r\n" +
                  field + " SFFloat maxReCheckTime 8\r\n" +
                  field + " SFFloat rePlayTime 1\r\n" +
                  field + " SFInt32 lastSound -1\r\n" +
                  field + " SFBool  bDontRepeat TRUE\r\n" +
                  field + " SFBool  bInitiallyOn FALSE\r\n"
                  "url \"javascript:\r\n" + ScriptBody() + " \"\r\n}\r\n" + kDynamicRoutes);

    const XmlElement scene = f->Writer.Xml.SceneElement;
    std::vector<std::string> order;
    for (XmlElement c : scene.children()) order.push_back(c.name());
    // Two Transforms stand for the two set entries. The routes are not among the scene's children
    // here; they are counted separately through RouteElements below.
    EXPECT_EQ(order, (std::vector<std::string>{"TimeSensor", "Transform", "Transform", "Script"}));
    // Both Transforms have the same translation, since all sounds of an actor share its place. The
    // search returns the first match, so this is the clip of entry 0.
    const XmlElement clip = scene.find_child_by_attribute("Transform", "translation", "1.9 5.7 3.8")
                                .child("Sound")
                                .child("AudioClip");
    EXPECT_EQ(Xml(clip), "<AudioClip DEF='DYNAMBSOUNDDyn_0' loop='false' pitch='1' startTime='1' url='a1.wav'/>\r\n")
        << "the XML clip starts at load although the text one does not";
    const XmlElement script = scene.child("Script");
    EXPECT_EQ(std::string(script.attribute("DEF").value()), "SCRIPTDyn");
    // Read as an attribute value, so the line breaks are compared as they are, without the
    // escaping of the serializer. The blank that precedes the closing quote in the text is not
    // part of the value here.
    EXPECT_EQ(std::string(script.attribute("url").value()), "javascript:\r\n" + ScriptBody());
    std::string fields;
    for (XmlElement c : script.children()) SerializeNode(c, fields, 0);
    // Events carry no value and the settings are inputOutput in both passes of the loop, although
    // the text declares them as field or initializeOnly. The numSounds value is 2 here against 3
    // in the text; the next test covers that difference.
    EXPECT_EQ(fields,
              "<field name='set_testsound' type='SFTime' accessType='inputOnly'/>\r\n"
              "<field name='sound1_changed' type='SFTime' accessType='outputOnly'/>\r\n"
              "<field name='sound3_changed' type='SFTime' accessType='outputOnly'/>\r\n"
              "<field name='interval_changed' type='SFTime' accessType='outputOnly'/>\r\n"
              "<field name='enable_changed' type='SFBool' accessType='outputOnly'/>\r\n"
              "<field name='playProbability' type='SFFloat' accessType='inputOutput' value='.6'/>\r\n"
              "<field name='numSounds' type='SFInt32' accessType='inputOutput' value='2'/>\r\n"
              "<field name='minReCheckTime' type='SFFloat' accessType='inputOutput' value='2.5'/>\r\n"
              "<field name='maxReCheckTime' type='SFFloat' accessType='inputOutput' value='8'/>\r\n"
              "<field name='rePlayTime' type='SFFloat' accessType='inputOutput' value='1'/>\r\n"
              "<field name='lastSound' type='SFInt32' accessType='inputOutput' value='-1'/>\r\n"
              "<field name='bDontRepeat' type='SFBool' accessType='inputOutput' value='true'/>\r\n"
              "<field name='bInitiallyOn' type='SFBool' accessType='inputOutput' value='false'/>\r\n");
    // Three routes for the timer and one for each of the two clips. This is an ASSERT because the
    // next line indexes the fifth element.
    ASSERT_EQ(f->Writer.Routes.RouteElements.size(), 5u);
    EXPECT_EQ(f->Writer.Routes.RouteElements[4].ToNode, "DYNAMBSOUNDDyn_2");
    EXPECT_EQ(f->Writer.Routes.RouteText, "") << "the ROUTE lines follow the Script";

    AppendToOutput(f->Writer, text, true);
    ExpectScenesLoad(*f);
  }
}

// In the text numSounds is the highest set index plus one, and 1 when nothing is set; in the XML
// it is the number of set entries. Entry 5 alone therefore gives 6 and 1. The last case also shows
// that entry 16 is ignored, since the values stay at 16 and 1.
TEST(WriteDynamicAmbientSound, NumSoundsDiffersBetweenTheEncodings) {
  struct Case {
    const char* entries;
    const char* textNumSounds;
    const char* xmlNumSounds;
    const char* declared;
  } cases[] = {
      {"    Sounds(0)=Sound'A.a'\r\n    Sounds(2)=Sound'A.c'\r\n", "3", "2", "sound1_changed sound3_changed "},
      {"", "1", "0", ""},
      {"    Sounds(5)=Sound'A.f'\r\n", "6", "1", "sound6_changed "},
      {"    Sounds(15)=Sound'A.p'\r\n    Sounds(16)=Sound'A.q'\r\n", "16", "1", "sound16_changed "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    SoundRun f(Actor("DynamicAmbientSound", "D", c.entries));
    Pos pos = 1;
    DynamicSoundRecord r;
    ASSERT_TRUE(ParseDynamicAmbientSound(f.doc, pos, "Class=DynamicAmbientSound ", r));
    const std::string text = WriteDynamicAmbientSound(*f, r);
    // The line breaks on both sides make this match a whole line, so an expected 1 is not found
    // inside a 16.
    EXPECT_NE(text.find("\r\nfield SFInt32 numSounds " + std::string(c.textNumSounds) + "\r\n"), std::string::npos);
    const XmlElement script = f->Writer.Xml.SceneElement.child("Script");
    EXPECT_EQ(std::string(script.find_child_by_attribute("field", "name", "numSounds").attribute("value").value()),
              c.xmlNumSounds);
    std::string declared;
    for (XmlElement fe : script.children("field")) {
      const std::string name = fe.attribute("name").value();
      // This rfind is a test for the prefix, as it may match only at position 0. It keeps
      // set_testsound out of the list, which contains the word but does not begin with it.
      if (name.rfind("sound", 0) == 0) declared += name + " ";
    }
    EXPECT_EQ(declared, c.declared);
    int sounds = 0;
    for (XmlElement t : f->Writer.Xml.SceneElement.children("Transform")) sounds += t.child("Sound") ? 1 : 0;
    // Each name was added with one blank behind it, so the number of blanks is the number of
    // declared events. Every event must have a Sound node of its own for its route to reach.
    EXPECT_EQ(sounds, static_cast<int>(std::count(declared.begin(), declared.end(), ' ')));
  }
}

// When the scene is enclosed, the nodes end up inside the children list of an outer Transform,
// where VRML allows nodes but no ROUTE statements. The lines are therefore kept in RouteText until
// that Transform is closed.
TEST(WriteDynamicAmbientSound, EnclosedSceneDefersTheRouteLines) {
  SoundRun f(kDynamic, false, true);
  Pos pos = 1;
  DynamicSoundRecord r;
  ASSERT_TRUE(ParseDynamicAmbientSound(f.doc, pos, "Class=DynamicAmbientSound ", r));
  const std::string text = WriteDynamicAmbientSound(*f, r);
  EXPECT_EQ(text.find("ROUTE"), std::string::npos);
  // These are the last six characters: the quote that ends the url, a line break, the closing
  // brace and another line break. Nothing may follow the script here.
  EXPECT_EQ(text.substr(text.size() - 6), "\"\r\n}\r\n");
  EXPECT_EQ(f->Writer.Routes.RouteText, kDynamicRoutes);
  // Deferring concerns only the text lines; the route elements are recorded at once, as in a scene
  // that is not enclosed.
  EXPECT_EQ(f->Writer.Routes.RouteElements.size(), 5u);
  // The scene as the driver closes it: the enclosing Transform, then the routes.
  AppendToOutput(f->Writer, "DEF level Transform {\r\n children [", true);
  AppendToOutput(f->Writer, text, true);
  AppendToOutput(f->Writer, "]", true);
  AppendToOutput(f->Writer, "}", true);
  ExpectScenesLoad(*f);
}

// The dynamic actor comes first in the level, so its place after the plain sounds can only result
// from the order of the pass. NotOne has a class that merely begins with a known class name and
// must be passed over.
TEST(PassAmbientSounds, PlainSoundsThenDynamicOnesEachWithItsOwnClip) {
  const std::string text =
      Actor("DynamicAmbientSound", "Dyn", "    Sounds(1)=Sound'Amb.wind1'\r\n") + kWind +
      Actor("AmbientSound", "AmbientSound7", "    AmbientSound=Sound'AmbPkg.Other.wind1'\r\n") +
      Actor("AmbientSound", "AmbientSound8", "    Tag=Silent\r\n") +
      Actor("DynamicAmbientSoundX", "NotOne", "    AmbientSound=Sound'Amb.no'\r\n");
  SoundRun f(text);
  PassAmbientSounds(*f);
  const std::string& scene = f->Writer.TextScene;
  const size_t first = scene.find("DEF S_AmbientSound3 Sound {");
  const size_t second = scene.find("DEF S_AmbientSound7 Sound {");
  const size_t dynamic = scene.find("DEF TIMERDyn TimeSensor {");
  ASSERT_NE(first, std::string::npos) << scene;
  EXPECT_LT(first, second);
  EXPECT_LT(second, dynamic) << "every plain sound comes before the dynamic ones";
  EXPECT_NE(scene.find("  source DEF AmbientSound7 AudioClip  {\r\n   loop TRUE\r\n   pitch 1\r\n   startTime 1\r\n"
                       "   url [\"wind1.wav\"]\r\n"),
            std::string::npos)
      << "a sound file shared by two actors still gets the second actor's own clip";
  EXPECT_NE(scene.find("  source DEF DYNAMBSOUNDDyn_1 AudioClip  {"), std::string::npos);
  // Although wind1.wav is used by three actors, no clip refers back to another one; sharing goes
  // by clip name and not by sound file.
  EXPECT_EQ(scene.find("USE"), std::string::npos);
  EXPECT_NE(scene.find("}\r\n Transform {\r\n translation 0 0 0\r\n children [\r\n ]\r\n}\r\n"), std::string::npos)
      << "a sound actor without a sound leaves an empty Transform";
  EXPECT_EQ(scene.find("NotOne"), std::string::npos);
  EXPECT_EQ(scene.find("no.wav"), std::string::npos);
  // The scene is not enclosed, so the dynamic actor's routes went into the text directly behind
  // its script and nothing is left waiting.
  EXPECT_EQ(f->Writer.Routes.RouteText, "");
  ExpectScenesLoad(*f);
}

// The two actor names differ only in case and count as the same clip, but node names in VRML and
// X3D are case-sensitive. The reference must therefore repeat the spelling of the definition,
// Amb1.
TEST(PassAmbientSounds, AClipNamedAgainInAnotherCaseIsUsedAsDefined) {
  const std::string text = Actor("AmbientSound", "Amb1", "    AmbientSound=Sound'AmbPkg.Group.wind1'\r\n") +
                           Actor("AmbientSound", "AMB1", "    AmbientSound=Sound'AmbPkg.Group.wind2'\r\n");
  for (const bool x3dClassic : {false, true}) {
    SoundRun f(text, x3dClassic);
    PassAmbientSounds(*f);
    const std::string& scene = f->Writer.TextScene;
    EXPECT_NE(scene.find("  source DEF Amb1 AudioClip  {"), std::string::npos) << scene;
    EXPECT_NE(scene.find("  source  USE Amb1\r\n"), std::string::npos) << scene;
    // The line break in the pattern limits it to a name at the end of a line, as after USE. The
    // second actor's S_AMB1 is followed by more text and does not match.
    EXPECT_EQ(scene.find("AMB1\r\n"), std::string::npos) << "a USE names no clip that was never defined";
    const std::string xml = SceneXml(*f);
    EXPECT_NE(xml.find("<AudioClip USE='Amb1'/>"), std::string::npos) << xml;
    ExpectScenesLoad(*f);
  }
}

// Two actors use the same sound, and the file is either already in the output folder, only in the
// library, or in neither. This shows the order of the search and that a missing file is reported a
// single time.
TEST(PassAmbientSounds, SoundFilesArePlacedOrReportedMissing) {
  struct Case {
    const char* name;
    bool besideScene;
    bool inLibrary;
    bool missing;
  } cases[] = {
      {"present next to the scene", true, false, false},
      {"found in the library", false, true, false},
      {"nowhere", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir library;
    // This fixture only lends its folder, host, document and options. The run under test is the
    // one made further down, with the search path changed.
    SoundRun f("");
    if (c.besideScene) testing::WriteFile(f.dir / "wind1.wav", "RIFF here");
    // Lies in a subfolder and is written in capitals, so finding it for wind1.wav takes a search
    // that descends into folders and ignores case.
    if (c.inLibrary) testing::WriteFile(library / "Amb/WIND1.WAV", "RIFF library");
    // Copying the options keeps the output file name, so sound files are still placed in the
    // fixture's folder, where the checks below look for them.
    ConversionOptions o = f->Options;
    o.TextSearchPathSnd = library.Path();
    f.doc.Text = kWind + Actor("AmbientSound", "AmbientSound9", "    AmbientSound=Sound'AmbPkg.Group.wind1'\r\n");
    auto made = testing::MakeTestRun(f.host, o, AssetOptionsSet{}, f.doc);
  ConversionRun& run = *made;
    ResetSceneWriter(run.Writer);
    PassAmbientSounds(run);
    // A list without entries is expected as one empty string, not as an empty vector, which is why
    // the other two cases compare with a single blank item.
    EXPECT_EQ(run.MissingSounds.Items(),
              std::vector<std::string>{c.missing ? f.dir / "wind1.wav" : std::string()})
        << "listed once, by its destination path";
    if (c.missing)
      EXPECT_FALSE(testing::Exists(f.dir / "wind1.wav"));
    else
      EXPECT_EQ(testing::ReadFile(f.dir / "wind1.wav"), c.besideScene ? "RIFF here" : "RIFF library");
    EXPECT_EQ(f.host.SawProgress("finding file"), !c.besideScene) << "a file in place is not searched for";
    // The url is the bare file name in all three cases, so the scene refers to the sound even when
    // the file could not be found.
    EXPECT_NE(run.Writer.TextScene.find("   url [\"wind1.wav\"]\r\n"), std::string::npos);
  }
}

// The actors would produce both plain and dynamic sounds, so an empty result comes from the option
// alone. Text, XML and routes are checked separately because the writer holds them separately.
TEST(PassAmbientSounds, WritesNothingWithSoundsOff) {
  SoundRun f(kWind + kDynamic);
  ConversionOptions o = f->Options;
  o.CheckDoSounds = 0;
  auto made = testing::MakeTestRun(f.host, o, AssetOptionsSet{}, f.doc);
  ConversionRun& run = *made;
  ResetSceneWriter(run.Writer);
  PassAmbientSounds(run);
  PassTriggeredSounds(run);
  EXPECT_EQ(run.Writer.TextScene, "");
  EXPECT_FALSE(run.Writer.Xml.SceneElement.first_child());
  EXPECT_TRUE(run.Writer.Routes.RouteElements.empty());
}

// A triggered actor may name two sounds. AmbSound is preferred, and AmbientSound is used when the
// actor has no AmbSound of its own.
TEST(ParseTriggeredAmbientSound, AmbSoundWinsForItsOwnActorOnly) {
  const std::string text =
      Actor("TriggeredAmbientSound", "Bell0",
            "    AmbientSound=Sound'Amb.hum'\r\n    AmbSound=Sound'Bells.ring'\r\n    bInitiallyOn=False\r\n"
            "    Tag=Bell\r\n") +
      Actor("TriggeredAmbientSound", "Bell1", "    AmbientSound=Sound'Amb.hum2'\r\n    Tag=Bell\r\n");
  T3DDocument doc{text, true, {}};
  Pos pos = 1;
  AmbientSoundRecord r;
  ASSERT_TRUE(ParseTriggeredAmbientSound(doc, pos, "Class=TriggeredAmbientSound ", r));
  EXPECT_EQ(r.Sound.AmbientSound, "Sound'Bells.ring'");
  EXPECT_TRUE(r.Sound.IsTriggered);
  EXPECT_TRUE(r.Sound.bInitiallyOn) << "reading the ambient part sets it again";
  // The record still says that the sound loops; the clip that the pass writes for a triggered
  // sound nevertheless has loop FALSE, as the pass test below expects.
  EXPECT_TRUE(r.Sound.Loop);
  ASSERT_TRUE(ParseTriggeredAmbientSound(doc, pos, "Class=TriggeredAmbientSound ", r));
  EXPECT_EQ(r.Header.Name, "Bell1");
  EXPECT_EQ(r.Sound.AmbientSound, "Sound'Amb.hum2'") << "the previous actor's AmbSound does not carry over";
  EXPECT_FALSE(ParseTriggeredAmbientSound(doc, pos, "Class=TriggeredAmbientSound ", r));
}

// Trigger0 and Trigger2 lead to the first sound, and the spelling BELL shows that events and tags
// are matched without regard to case. Trigger1 matches no sound, and no trigger fires the tag
// Nobody, so the second sound stays without a starter.
const std::string kTriggeredLevel =
    Actor("Trigger", "Trigger0", "    Event=Bell\r\n    Location=(X=0.000000,Y=0.000000,Z=0.000000)\r\n") +
    Actor("Trigger", "Trigger1", "    Event=Other\r\n") +
    Actor("Trigger", "Trigger2", "    Event=BELL\r\n    Location=(X=500.000000,Y=0.000000,Z=0.000000)\r\n") +
    Actor("TriggeredAmbientSound", "TriggeredAmbientSound0",
          "    AmbientSound=Sound'Amb.hum'\r\n    AmbSound=Sound'Bells.ring'\r\n    Tag=Bell\r\n"
          "    Location=(X=100.000000,Y=200.000000,Z=300.000000)\r\n") +
    Actor("TriggeredAmbientSound", "TriggeredAmbientSound1", "    AmbientSound=Sound'Amb.lost'\r\n    Tag=Nobody\r\n");

TEST(PassTriggeredSounds, EveryMatchingTriggerStartsAndStopsTheClip) {
  for (bool x3dv : {false, true}) {
    SCOPED_TRACE(x3dv ? "x3dv" : "wrl");
    SoundRun f(kTriggeredLevel, x3dv);
    // Fills the trigger table that the next pass searches for matching events; the order of these
    // two calls must not change.
    PassGatherTriggers(*f);
    PassTriggeredSounds(*f);
    EXPECT_EQ(f->Writer.TextScene,
              " Transform {\r\n translation 1.9 5.7 3.8\r\n children [\r\n"
              "DEF S_TriggeredAmbientSound0 Sound {\r\n"
              "  intensity 0.501961\r\n  minBack 3.91875\r\n  minFront 3.91875\r\n  maxBack 15.675\r\n"
              "  maxFront 15.675\r\n"
              "  source DEF TriggeredAmbientSound0 AudioClip  {\r\n   loop FALSE\r\n   pitch 1\r\n"
              "   url [\"ring.wav\"]\r\n  }\r\n }\r\n ]\r\n}\r\n\r\n")
        << "no startTime: the clip waits for its trigger; the sound without a trigger is skipped";
    EXPECT_EQ(Xml(f->Writer.Xml.SceneElement.child("Transform").child("Sound").child("AudioClip")),
              "<AudioClip DEF='TriggeredAmbientSound0' loop='false' pitch='1' url='ring.wav'/>\r\n");
    // Two matching triggers with a start and a stop route each give four lines, in the order of
    // the triggers. They wait in RouteText because the sensors they name are not in the scene yet.
    EXPECT_EQ(f->Writer.Routes.RouteText,
              "ROUTE Trigger0.enterTime TO TriggeredAmbientSound0.startTime\r\n"
              "ROUTE Trigger0.exitTime TO TriggeredAmbientSound0.stopTime\r\n"
              "ROUTE Trigger2.enterTime TO TriggeredAmbientSound0.startTime\r\n"
              "ROUTE Trigger2.exitTime TO TriggeredAmbientSound0.stopTime\r\n");
    ASSERT_EQ(f->Triggers.Table.size(), 3u);
    EXPECT_TRUE(f->Triggers.Table[0].HasTarget);
    EXPECT_FALSE(f->Triggers.Table[1].HasTarget);
    EXPECT_TRUE(f->Triggers.Table[2].HasTarget);
    EXPECT_EQ(f->Writer.Xml.SceneElement.find_child_by_attribute("AudioClip", "DEF", "TriggeredAmbientSound1"),
              XmlElement());
    // Counting the Transforms shows that the sound without a trigger left no empty one behind,
    // unlike a plain ambient actor without a sound.
    EXPECT_EQ(std::distance(f->Writer.Xml.SceneElement.children("Transform").begin(),
                            f->Writer.Xml.SceneElement.children("Transform").end()),
              1);
    EXPECT_EQ(f->MissingSounds.Items(), std::vector<std::string>{f.dir / "ring.wav"})
        << "the skipped sound's file is not looked for";
    // Writes the sensors that the routes start from. Without this step Trigger0 and Trigger2 would
    // be unknown names when the scenes are loaded.
    PassTriggerSensors(*f);
    ExpectScenesLoad(*f);
  }
}

// The event and the tag match here, but the actor names no sound, so there is no clip to route to.
// The trigger must then not be marked as having a target.
TEST(PassTriggeredSounds, NoClipMeansNoRoutesAndNoSensor) {
  SoundRun f(Actor("Trigger", "Trigger0", "    Event=Bell\r\n") +
             Actor("TriggeredAmbientSound", "Silent0", "    Tag=Bell\r\n"));
  PassGatherTriggers(*f);
  PassTriggeredSounds(*f);
  EXPECT_EQ(f->Writer.Routes.RouteText, "");
  EXPECT_FALSE(f->Triggers.Table[0].HasTarget);
}

// Runs whole levels through the pass to meet combinations that the short texts above do not have.
// The counts are fixed for each level and change if an actor is missed or read twice.
TEST(PassAmbientSounds, CorpusLevelsLoad) {
  struct Case {
    const char* level;
    int sounds;
  } cases[] = {{"DM-Liandri.t3d", 7}, {"DM-Deck17.t3d", 41}, {"ue1-deathmatch.t3d", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    SoundRun f(DecodeLevelText(testing::ReadFile(testing::CorpusDir() + "/" + c.level)));
    PassAmbientSounds(*f);
    int transforms = 0, withSound = 0;
    for (XmlElement t : f->Writer.Xml.SceneElement.children("Transform")) {
      ++transforms;
      // An element that is not found can be asked for a child again and gives another empty one,
      // so a Transform without a Sound simply counts as 0.
      withSound += t.child("Sound").child("AudioClip") ? 1 : 0;
    }
    EXPECT_EQ(transforms, c.sounds);
    // Equal to the number of Transforms, so no actor in these levels ended as an empty Transform.
    EXPECT_EQ(withSound, c.sounds);
    EXPECT_FALSE(f->MissingSounds.IsEmpty()) << "no sound library comes with the corpus";
    ExpectScenesLoad(*f);
  }
}
}  // namespace
}  // namespace marovin
