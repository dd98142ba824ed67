/*
 * Checks how sound properties are read from an actor's block and how they become a Sound node with
 * its AudioClip. The reading tests call the parsers directly on a T3DDocument, with positions that
 * count from 1. The writing tests use a SoundRun, which owns a temporary directory and a run with
 * a fresh writer. WriteSoundNode returns the node's text and adds the XML under the given parent,
 * while clip names already used and sounds not found are remembered in the run, so the order of
 * calls on one run matters.
 */
#include <gtest/gtest.h>

#include <memory>

#include "support/RunFixture.h"
#include "conversion/ConversionRun.h"
#include "core/SceneWriter.h"
#include "environment/SoundNode.h"
#include "support/RecordingProgress.h"
#include "support/SceneCheck.h"

namespace marovin {
namespace {

using testing::RecordingProgress;
using testing::TempDir;

// The run is declared last and so destroyed first, before the directory, host and document it was
// made from. No sound search path is set here, so a sound that is not beside the scene counts as
// missing.
struct SoundRun {
  TempDir dir;
  RecordingProgress host;
  T3DDocument doc;
  std::unique_ptr<ConversionRun> run;

  explicit SoundRun(ConversionOptions o = CommandLineDefaults()) {
    o.TextOutFileName = dir / "out/level.wrl";
    testing::WriteFile(dir / "out/.keep", "");
    run = testing::MakeTestRun(host, o, AssetOptionsSet{}, doc);
    ResetSceneWriter(run->Writer);
  }
  std::string Xml() const { return SerializeDocument(run->Writer.Xml.Document); }
};

// Turns the zero-based result of find into a position counted from 1, the base the parsers use. It
// finds the first End Actor, which suits only texts with a single actor, and the text must contain
// one.
Pos EndOf(const T3DDocument& doc) { return static_cast<Pos>(doc.Text.find("End Actor")) + 1; }

TEST(SoundNode, ParseSoundPropsResetsAndReads) {
  T3DDocument doc;
  // Filled with values unlike the defaults, so that a field the parser fails to reset is noticed.
  SoundProps p;
  p.AmbientSound = "Old";
  p.SoundRadius = 5;
  p.AnyFound = true;
  p.Loop = false;
  p.IsTriggered = true;

  // No "Sound" in the block: defaults, nothing found.
  doc.Text = "Begin Actor Class=Light Name=L\r\n LightRadius=3\r\nEnd Actor\r\nSoundRadius=99\r\n";
  // The SoundRadius=99 after End Actor lies beyond the end position and must not be read, so the
  // radius is the default 32 and neither the old 5 nor 99.
  EXPECT_FALSE(ParseSoundProps(doc, 1, EndOf(doc), p));
  EXPECT_FALSE(p.AnyFound);
  EXPECT_EQ(p.AmbientSound, "");
  EXPECT_EQ(p.SoundRadius, 32);
  EXPECT_EQ(p.SoundVolume, 128);
  EXPECT_EQ(p.SoundPitch, 64);
  EXPECT_EQ(p.TransientSoundVolume, 1.0);
  EXPECT_TRUE(p.Loop);
  EXPECT_TRUE(p.IsTriggered);  // not reset

  doc.Text =
      "Begin Actor Class=AmbientSound Name=A\r\n AmbientSound=Sound'Pkg.Group.wind1'\r\n SoundRadius=64\r\n"
      " SoundVolume=190\r\n SoundPitch=32\r\n TransientSoundRadius=7\r\nEnd Actor\r\n";
  // TransientSoundRadius= contains the text SoundRadius=, so the two values, 7 and 64, also show
  // that the longer key is not taken for the shorter one.
  EXPECT_TRUE(ParseSoundProps(doc, 1, EndOf(doc), p));
  EXPECT_TRUE(p.AnyFound);
  EXPECT_EQ(p.AmbientSound, "Sound'Pkg.Group.wind1'");
  EXPECT_EQ(p.SoundRadius, 64);
  EXPECT_EQ(p.SoundVolume, 190);
  EXPECT_EQ(p.SoundPitch, 32);
  EXPECT_EQ(p.TransientSoundRadius, 7);

  // A block that mentions "Sound" without any of the keys.
  doc.Text = "Begin Actor Class=Light Name=L\r\n AmbientSoundScaling=2\r\nEnd Actor\r\n";
  // The result and AnyFound say different things: the result is true once the text "Sound" occurs
  // in the block, AnyFound only once one of the keys was read.
  EXPECT_TRUE(ParseSoundProps(doc, 1, EndOf(doc), p));
  EXPECT_FALSE(p.AnyFound);
}

// Every key is found wherever its block's first "Sound" lies, the first key included, after a
// long run of other keys.
TEST(SoundNode, ParseSoundPropsFindsTheKeyThatHoldsTheFirstSound) {
  // Two hundred unrelated lines push the first "Sound" far into the block.
  std::string preamble;
  for (int i = 0; i < 200; ++i) preamble += " Flags" + std::to_string(i) + "=1\r\n";
  // In TransientSoundRadius= the word "Sound" starts nine characters into the key, in
  // AmbientSound= seven. A key search that began right at the first "Sound" would miss both.
  const struct {
    const char* key;
    double SoundProps::*number;  // null for AmbientSound
  } cases[] = {{"TransientSoundVolume=", &SoundProps::TransientSoundVolume},
               {"TransientSoundRadius=", &SoundProps::TransientSoundRadius},
               {"SoundRadius=", &SoundProps::SoundRadius},
               {"AmbientSound=", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    T3DDocument doc;
    doc.Text = "Begin Actor Class=Brush Name=B\r\n" + preamble + " " + c.key + "7\r\n SoundPitch=9\r\nEnd Actor\r\n";
    SoundProps p;
    ASSERT_TRUE(ParseSoundProps(doc, 1, EndOf(doc), p));
    EXPECT_TRUE(p.AnyFound);
    // A null member pointer marks the one key whose value is text and not a number.
    if (c.number)
      EXPECT_EQ(p.*c.number, 7);
    else
      EXPECT_EQ(p.AmbientSound, "7");
    // SoundPitch stands after the tested key, so reading must go on past the first hit.
    EXPECT_EQ(p.SoundPitch, 9);
  }
}

// Without an AmbientSound the other keys are not read; with one, everything is read as
// ParseSoundProps reads it, whichever key comes first.
TEST(SoundNode, ParseSoundPropsOfAmbientReadsOnlyWithAnAmbientSound) {
  const struct {
    const char* body;
    bool read;
  } cases[] = {
      {" LightRadius=3\r\n", false},
      {" SoundVolume=76\r\n SoundRadius=9\r\n", false},
      {" AmbientSoundScaling=2\r\n SoundPitch=9\r\n", false},
      {" XAmbientSound=Sound'Pkg.Hum'\r\n SoundPitch=9\r\n", true},  // its text is there, not its key
      {" SoundVolume=76\r\n AmbientSound=Sound'Pkg.Hum'\r\n SoundPitch=9\r\n", true},
      {" AmbientSound=Sound'Pkg.Hum'\r\n TransientSoundVolume=3\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    T3DDocument doc;
    // The AmbientSound after End Actor belongs to no block under test and must not make the reader
    // report one.
    doc.Text = std::string("Begin Actor Class=Light Name=L\r\n") + c.body + "End Actor\r\nAmbientSound=Sound'X.Y'\r\n";
    SoundProps ambient, all;
    // Both start from the same stale values, so a missing reset would show in the comparison.
    ambient.SoundRadius = all.SoundRadius = 5;
    ambient.AnyFound = all.AnyFound = true;
    const bool found = ParseSoundPropsOfAmbient(doc, 1, EndOf(doc), ambient);
    ParseSoundProps(doc, 1, EndOf(doc), all);
    EXPECT_EQ(found, c.read);
    EXPECT_EQ(ambient.AmbientSound, all.AmbientSound);
    if (!c.read) {
      EXPECT_FALSE(ambient.AnyFound);
      // When nothing is to be read, the result must equal a bare reset. Parsing an empty document
      // yields just that, so it replaces the fully read properties as the reference.
      all = SoundProps();
      ParseSoundProps(T3DDocument(), 1, 1, all);  // the reset alone
    }
    EXPECT_EQ(ambient.AnyFound, all.AnyFound);
    EXPECT_EQ(ambient.SoundRadius, all.SoundRadius);
    EXPECT_EQ(ambient.SoundVolume, all.SoundVolume);
    EXPECT_EQ(ambient.SoundPitch, all.SoundPitch);
    EXPECT_EQ(ambient.TransientSoundVolume, all.TransientSoundVolume);
    EXPECT_EQ(ambient.Loop, all.Loop);
    // The same from the AmbientSound a block's keys found (as a light's reader finds it).
    SoundProps at;
    at.SoundRadius = 5;
    // A light's reader has already looked up the block's keys, so the position of AmbientSound= is
    // passed in instead of being searched for again. The outcome must be the same, including when
    // the key is absent.
    const BlockKeys keys(doc, 1, EndOf(doc), {"AmbientSound="});
    EXPECT_EQ(ParseSoundPropsOfAmbientAt(doc, 1, EndOf(doc), keys.At("AmbientSound="), at), c.read);
    EXPECT_EQ(at.AmbientSound, ambient.AmbientSound);
    EXPECT_EQ(at.AnyFound, ambient.AnyFound);
    EXPECT_EQ(at.SoundRadius, ambient.SoundRadius);
    EXPECT_EQ(at.SoundPitch, ambient.SoundPitch);
  }
}

// The radius is (32 + 1) x 25 x 0.019 = 15.675 for the outer distances, and a quarter of it,
// 3.91875, for the inner ones. The volume gives 128 / 255 = 0.501961, the pitch 64 / 64 = 1, and
// the file name is the last part of the sound's name.
const char* kDefaultSound =
    "DEF S_Amb1 Sound {\r\n"
    "  intensity 0.501961\r\n"
    "  minBack 3.91875\r\n"
    "  minFront 3.91875\r\n"
    "  maxBack 15.675\r\n"
    "  maxFront 15.675\r\n"
    "  source DEF Amb1 AudioClip  {\r\n"
    "   loop TRUE\r\n"
    "   pitch 1\r\n"
    "   startTime 1\r\n"
    "   url [\"wind1.wav\"]\r\n"
    "  }\r\n"
    " }\r\n";

// Sets the properties directly, so the writing tests do not depend on the parsers. The values
// match the parser's defaults, apart from the sound's name.
SoundProps DefaultSound(const char* ambient = "Sound'AmbPkg.Group.wind1'") {
  SoundProps p;
  p.AnyFound = true;
  p.AmbientSound = ambient;
  p.SoundRadius = 32;
  p.SoundVolume = 128;
  p.SoundPitch = 64;
  p.Loop = true;
  return p;
}

TEST(SoundNode, DefaultSoundTextXmlAndClipReuse) {
  SoundRun s;
  ConversionRun& run = *s.run;
  std::string text = WriteSoundNode(run, DefaultSound(), "Amb1", run.Writer.CurrentParent);
  EXPECT_EQ(text, kDefaultSound);
  // The same clip name again: the clip is used, not defined.
  text = WriteSoundNode(run, DefaultSound(), "Amb1", run.Writer.CurrentParent);
  EXPECT_EQ(text,
            "DEF S_Amb1 Sound {\r\n  intensity 0.501961\r\n  minBack 3.91875\r\n  minFront 3.91875\r\n"
            "  maxBack 15.675\r\n  maxFront 15.675\r\n  source  USE Amb1\r\n }\r\n");
  // Both calls above also went into the XML, where the first clip is defined and the second is a
  // USE of it.
  const std::string xml = s.Xml();
  EXPECT_NE(xml.find("<Sound DEF='S_Amb1' intensity='0.501961' maxFront='15.675' maxBack='15.675' "
                     "minFront='3.91875' minBack='3.91875'>\r\n"
                     "   <AudioClip DEF='Amb1' loop='true' pitch='1' startTime='1' url='wind1.wav'/>\r\n"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<AudioClip USE='Amb1'/>"), std::string::npos) << xml;

  // Without a name the clip is named after the sound.
  text = WriteSoundNode(run, DefaultSound("Sound'Pkg.Drip'"), "", run.Writer.CurrentParent);
  // An empty name leaves just the prefix S_ for the Sound. The clip gets AC_ and the sound's name
  // instead, so that it still has a usable DEF.
  EXPECT_NE(text.find("DEF S_ Sound {\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  source DEF AC_Drip AudioClip  {\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("   url [\"Drip.wav\"]\r\n"), std::string::npos) << text;

  TempDir dir;
  // The text is only returned, so the test puts it into the file itself. The new name B makes the
  // node define its clip, as a USE of Amb1 would refer to a node that this file does not hold.
  testing::WriteFile(dir / "s.wrl", "#VRML V2.0 utf8\r\n" + run.Writer.TextScene + WriteSoundNode(run, DefaultSound(), "B", run.Writer.CurrentParent));
  testing::WriteFile(dir / "s.x3d", s.Xml());
  for (const char* n : {"s.wrl", "s.x3d"}) {
    auto w = testing::UnexpectedSceneWarnings(dir / n);
    EXPECT_TRUE(w.empty()) << n << "\n" << testing::JoinLines(w);
  }
}

// The pitch is 32 / 64 = 0.5 and the volume 255 / 255 = 1. The inner distance is again a quarter
// of the outer: 60.8 / 4 = 15.2. Each call takes a new clip name, because a repeated one would
// yield a USE without the fields under test.
TEST(SoundNode, ScalesVolumePitchAndTriggeredClips) {
  ConversionOptions o = CommandLineDefaults();
  o.TextSoundRadiusScale = "2";
  SoundRun s(o);
  SoundProps p = DefaultSound();
  p.SoundRadius = 63;
  p.SoundVolume = 255;
  p.SoundPitch = 32;
  p.Loop = false;
  p.IsTriggered = true;
  p.bInitiallyOn = false;
  const std::string text = WriteSoundNode(*s.run, p, "T1", s.run->Writer.CurrentParent);
  // r = 64 x 25 x 0.019 x 2 = 60.8
  EXPECT_NE(text.find("  intensity 1\r\n  minBack 15.2\r\n  minFront 15.2\r\n  maxBack 60.8\r\n  maxFront 60.8\r\n"),
            std::string::npos)
      << text;
  // A triggered clip that starts off has no startTime in either encoding, so it does not play
  // before its trigger fires.
  EXPECT_NE(text.find("   loop FALSE\r\n   pitch 0.5\r\n   url"), std::string::npos) << text;
  EXPECT_NE(s.Xml().find("<AudioClip DEF='T1' loop='false' pitch='0.5' url='wind1.wav'/>"), std::string::npos)
      << s.Xml();

  // A triggered clip that starts on: startTime in both encodings.
  p.bInitiallyOn = true;
  EXPECT_NE(WriteSoundNode(*s.run, p, "T2", s.run->Writer.CurrentParent).find("   startTime 1\r\n"),
            std::string::npos);
  // A clip that neither loops nor is triggered: no text startTime, XML startTime 1.
  p.IsTriggered = false;
  p.bInitiallyOn = false;
  EXPECT_EQ(WriteSoundNode(*s.run, p, "T3", s.run->Writer.CurrentParent).find("startTime"), std::string::npos);
  EXPECT_NE(s.Xml().find("<AudioClip DEF='T3' loop='false' pitch='0.5' startTime='1' url='wind1.wav'/>"),
            std::string::npos);
}

// Each shape of the node is copied from the one made first: every copy holds its own values, the
// shape kept aside is never written, and a writer started again makes its shapes anew.
TEST(SoundNode, CopiedShapesHoldTheirOwnValues) {
  SoundRun s;
  ConversionRun& run = *s.run;
  struct Case {
    const char* Name;
    const char* Ambient;
    int Pitch;
    bool Loop, Triggered, On;
    const char* Xml;
  };
  // The clips vary in pitch, looping and whether startTime is present. The last two rows reuse
  // names: a2 matches A2 despite the letter case, and the USE has to spell the name as it was
  // defined.
  const Case cases[] = {
      {"A1", "Sound'P.a'", 64, true, false, false,
       "<AudioClip DEF='A1' loop='true' pitch='1' startTime='1' url='a.wav'/>"},
      {"A2", "Sound'P.b'", 32, true, false, false,
       "<AudioClip DEF='A2' loop='true' pitch='0.5' startTime='1' url='b.wav'/>"},
      {"A3", "Sound'P.c'", 64, false, true, false, "<AudioClip DEF='A3' loop='false' pitch='1' url='c.wav'/>"},
      {"A4", "Sound'P.d'", 128, false, true, false, "<AudioClip DEF='A4' loop='false' pitch='2' url='d.wav'/>"},
      {"A1", "Sound'P.a'", 64, true, false, false, "<AudioClip USE='A1'/>"},
      {"a2", "Sound'P.b'", 64, true, false, false, "<AudioClip USE='A2'/>"},
  };
  // The second round repeats everything on a restarted writer and must give the same nodes.
  for (int round = 0; round < 2; ++round) {
    ResetSceneWriter(run.Writer);
    // The clip names are kept with the lights and not in the writer, so they are cleared
    // separately. A name left from the first round would turn the first A1 into a USE without a
    // definition.
    run.Lights.ClipNames.clear();
    for (const Case& c : cases) {
      SoundProps p = DefaultSound(c.Ambient);
      p.SoundPitch = static_cast<int16_t>(c.Pitch);
      p.Loop = c.Loop;
      p.IsTriggered = c.Triggered;
      p.bInitiallyOn = c.On;
      WriteSoundNode(run, p, c.Name, run.Writer.CurrentParent);
    }
    const std::string xml = s.Xml();
    size_t at = 0;
    for (const Case& c : cases) {
      const std::string sound = std::string("<Sound DEF='S_") + c.Name + "' intensity='0.501961'";
      // The search moves forward through the document, so the second sound named A1 is matched to
      // its own node and not to the first one.
      at = xml.find(sound, at);
      ASSERT_NE(at, std::string::npos) << round << " " << c.Name << "\n" << xml;
      // Equal positions mean that the expected clip is the very next AudioClip after this Sound,
      // and not one further on.
      EXPECT_EQ(xml.find(c.Xml, at), xml.find("<AudioClip", at)) << round << " " << c.Name << "\n" << xml;
      ++at;
    }
    EXPECT_EQ(xml.find("DEF=''"), std::string::npos) << xml;
    // Six sounds must leave just three kept shapes, as copies are not kept themselves.
    EXPECT_EQ(run.Writer.Prototypes.size(), 3u);
    if (round == 1) {
      TempDir dir;
      testing::WriteFile(dir / "s.x3d", xml);
      auto w = testing::UnexpectedSceneWarnings(dir / "s.x3d");
      EXPECT_TRUE(w.empty()) << testing::JoinLines(w);
    }
  }
}

// Without a sound name there is no node in either encoding and no file to look for, even though
// the other properties are set.
TEST(SoundNode, EmptySoundWritesNothing) {
  SoundRun s;
  SoundProps p = DefaultSound("");
  EXPECT_EQ(WriteSoundNode(*s.run, p, "X", s.run->Writer.CurrentParent), "");
  EXPECT_EQ(s.Xml().find("Sound"), std::string::npos);
  EXPECT_TRUE(s.run->MissingSounds.IsEmpty());
}

TEST(SoundNode, SoundFilePlacementAndMissingList) {
  SoundRun s;
  // Present next to the scene (other letter case): neither searched nor reported.
  testing::WriteFile(s.dir / "out/Wind1.WAV", "RIFF");
  WriteSoundNode(*s.run, DefaultSound(), "A", s.run->Writer.CurrentParent);
  EXPECT_TRUE(s.run->MissingSounds.IsEmpty());

  // Absent and not in the (empty) library: its destination is reported once.
  WriteSoundNode(*s.run, DefaultSound("Sound'Pkg.drip'"), "B", s.run->Writer.CurrentParent);
  WriteSoundNode(*s.run, DefaultSound("Sound'Pkg.drip'"), "C", s.run->Writer.CurrentParent);
  // Two nodes ask for the same absent file, but the list holds its destination once.
  ASSERT_EQ(s.run->MissingSounds.size(), 1u);
  EXPECT_EQ(s.run->MissingSounds[0], s.dir / "out/drip.wav");

  // Found in the library: copied next to the scene.
  SoundRun t;
  // Here t serves for its directory, host and document. Its own run was built without a search
  // path, so a second run is made below with one.
  testing::WriteFile(t.dir / "lib/rain.wav", "RIFFrain");
  ConversionOptions withLib = CommandLineDefaults();
  withLib.TextSearchPathSnd = t.dir / "lib";
  withLib.TextOutFileName = t.dir / "out/level.wrl";
  auto made = testing::MakeTestRun(t.host, withLib, AssetOptionsSet{}, t.doc);
  ConversionRun& run = *made;
  ResetSceneWriter(run.Writer);
  WriteSoundNode(run, DefaultSound("Sound'Pkg.rain'"), "R", run.Writer.CurrentParent);
  EXPECT_TRUE(run.MissingSounds.IsEmpty());
  // The content is compared too, so an empty file created at the destination would not pass.
  EXPECT_EQ(testing::ReadFile(t.dir / "out/rain.wav"), "RIFFrain");
}

}  // namespace
}  // namespace marovin
