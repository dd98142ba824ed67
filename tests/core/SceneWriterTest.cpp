/*
 * Checks the scene writer's two outputs, VRML text and an X3D XML tree, down to indentation and CR
 * LF line ends. A test that uses a SceneWriter resets it first, then calls the writing functions,
 * which put text into a string and elements under a parent node. Tests compare the text directly,
 * while the XML is judged after SerializeDocument has turned the tree into one string. The later
 * tests look at the serialiser alone: its escaping, its handling of detached elements, and how
 * names are shared between nodes.
 */
#include <gtest/gtest.h>

#include "core/SceneWriter.h"

namespace marovin {
namespace {

TEST(SceneWriter, TimeSensorInBothEncodings) {
  SceneWriter w;
  ResetSceneWriter(w);
  std::string text;
  // One call serves both encodings: the VRML form comes back in text, and the XML element is
  // attached under CurrentParent. The same flags are spelled TRUE and FALSE in the first but true
  // and false in the second.
  WriteTimeSensor(w, "TIMER", 2.5, true, false, text, w.CurrentParent);
  EXPECT_EQ(text, "DEF TIMER TimeSensor {\r\n cycleInterval 2.5\r\n loop TRUE\r\n enabled FALSE\r\n}\r\n");
  std::string xml = SerializeDocument(w.Xml.Document);
  EXPECT_NE(xml.find("  <TimeSensor DEF='TIMER' cycleInterval='2.5' loop='true' enabled='false'/>\r\n"),
            std::string::npos)
      << xml;
}

TEST(SceneWriter, RoutesWaitUntilFlushed) {
  SceneWriter w;
  ResetSceneWriter(w);
  AppendToOutput(w, "Group {}", false);
  AddRoute(w, "T1", "fraction_changed", "P1", "set_fraction");
  // A route added between nodes is held back from both outputs, because a ROUTE statement has to
  // follow the nodes it names. FlushRoutes then writes it to the text and to the XML tree
  // together.
  EXPECT_EQ(w.TextScene.find("ROUTE"), std::string::npos);
  EXPECT_EQ(SerializeDocument(w.Xml.Document).find("ROUTE"), std::string::npos);
  FlushRoutes(w);
  EXPECT_EQ(w.TextScene, "Group {}\r\nROUTE T1.fraction_changed TO P1.set_fraction\r\n\r\n");
  EXPECT_NE(SerializeDocument(w.Xml.Document)
                .find("<ROUTE fromNode='T1' fromField='fraction_changed' toNode='P1' toField='set_fraction'/>"),
            std::string::npos);
}

TEST(SceneWriter, AppendToOutputEndsEveryCallWithOneLineEnd) {
  SceneWriter w;
  ResetSceneWriter(w);
  AppendToOutput(w, "old", false);
  // With false the call replaces what the scene text held, so "old" is gone. The line end is added
  // even though the text already ends in one, which gives two.
  AppendToOutput(w, "a\r\n", false);
  EXPECT_EQ(w.TextScene, "a\r\n\r\n");
  // With true the call appends, so an empty text still adds one line end, the third.
  AppendToOutput(w, "", true);
  EXPECT_EQ(w.TextScene, "a\r\n\r\n\r\n");
}

TEST(SceneWriter, ScriptFieldsAndHelpers) {
  SceneWriter w;
  ResetSceneWriter(w);
  XmlElement script = XmlCreateElement(w, "Script");
  // An inputOnly field cannot carry an initial value, so the value passed here must not show up in
  // the XML. The initializeOnly field below keeps its value, even though that is 0.
  XmlScriptField(w, script, "go", "SFTime", "inputOnly", "GOBBLEDGOOK");
  XmlScriptField(w, script, "n", "SFInt32", "initializeOnly", "0");
  XmlAppendChild(w.CurrentParent, script);
  std::string xml = SerializeDocument(w.Xml.Document);
  EXPECT_NE(xml.find("   <field name='go' type='SFTime' accessType='inputOnly'/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("   <field name='n' type='SFInt32' accessType='initializeOnly' value='0'/>"), std::string::npos);
  EXPECT_FALSE(HasValue(""));
  // The word none counts as no value in whatever letter case, just like an empty text.
  EXPECT_FALSE(HasValue("nONE"));
  EXPECT_TRUE(HasValue("Rock"));
  EXPECT_EQ(QuoteText("say \"hi\" C:\\x"), "\"say \\\"hi\\\" C:\\\\x\"");
  EXPECT_EQ(ScriptFieldKeyword(w, "eventIn"), "eventIn");
  // The flag switches the keywords from the VRML97 set to the X3D one, so the same eventIn now
  // gives inputOnly.
  w.X3DClassic = true;
  EXPECT_EQ(ScriptFieldKeyword(w, "eventIn"), "inputOnly");
  EXPECT_EQ(ScriptFieldKeyword(w, "eventOut"), "outputOnly");
  EXPECT_EQ(ScriptFieldKeyword(w, "field"), "initializeOnly");
  EXPECT_EQ(ScriptFieldKeyword(w, "exposedField"), "inputOutput");
}

TEST(XmlSerialiser, DocumentFormatAndEscaping) {
  SceneDocument d;
  CreateSceneDocument(d);
  pugi::xml_node t = d.SceneElement.append_child("WorldInfo");
  // Attribute values are written between single quotes, so an apostrophe must become &apos; while
  // the double quotes in info can stay as they are.
  t.append_attribute("title").set_value("Tom's && <b>");
  t.append_attribute("info").set_value("say \"x\"");
  d.SceneElement.append_child("Group");
  std::string xml = SerializeDocument(d.Document);
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
            "<!--#comment Converted with Marovin/VRML -->\r\n"
            "<X3D profile='Immersive'>\r\n"
            " <Scene>\r\n"
            "  <WorldInfo title='Tom&apos;s &amp;&amp; &lt;b&gt;' info='say \"x\"'/>\r\n"
            "  <Group/>\r\n"
            " </Scene>\r\n"
            "</X3D>\r\n");
  // Parsing the output again shows that the escapes lead back to the original title.
  pugi::xml_document parsed;
  EXPECT_TRUE(parsed.load_string(xml.c_str()));
  EXPECT_STREQ(parsed.child("X3D").child("Scene").child("WorldInfo").attribute("title").value(), "Tom's && <b>");
}

TEST(XmlSerialiser, UnattachedElementsAreNotWritten) {
  SceneWriter w;
  ResetSceneWriter(w);
  // The element is created but never passed to XmlAppendChild, so it has no place under the
  // document that gets serialised.
  XmlCreateElement(w, "Orphan");
  EXPECT_EQ(SerializeDocument(w.Xml.Document).find("Orphan"), std::string::npos);
}

TEST(XmlSerialiser, ElementsAndAttributesOfOneNameShareItsTextAndTheSharedNamesAreNotWritten) {
  SceneWriter w;
  ResetSceneWriter(w);
  XmlElement a = XmlCreateElement(w, "Transform");
  XmlElement b = XmlCreateElement(w, "Transform");
  XmlSetAttribute(a, "DEF", "A");
  XmlSetAttribute(b, "DEF", "B");
  // Setting an attribute a second time replaces its value, and a longer text must fit too. The
  // expected output has a single DEF on this element.
  XmlSetAttribute(b, "DEF", "Longer than before");
  XmlSetAttribute(b, "translation", "1 2 3");
  // Both sides are character pointers, so this compares addresses and not letters. It holds only
  // while equal names share one stored text.
  EXPECT_EQ(a.name(), b.name()) << "one text for the name";
  EXPECT_EQ(a.attribute("DEF").name(), b.attribute("DEF").name());
  // A name that does not parse as XML still names its node.
  XmlElement odd = XmlCreateElement(w, "1odd");
  XmlSetAttribute(odd, "2odd", "v");
  XmlAppendChild(w.Xml.SceneElement, a);
  XmlAppendChild(w.Xml.SceneElement, b);
  XmlAppendChild(w.Xml.SceneElement, odd);
  EXPECT_EQ(SerializeDocument(w.Xml.Document),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
            "<!--#comment Converted with Marovin/VRML -->\r\n"
            "<X3D profile='Immersive'>\r\n"
            " <Scene>\r\n"
            "  <Transform DEF='A'/>\r\n"
            "  <Transform DEF='Longer than before' translation='1 2 3'/>\r\n"
            "  <1odd 2odd='v'/>\r\n"
            " </Scene>\r\n"
            "</X3D>\r\n");
}

}  // namespace
}  // namespace marovin
