/*
 * Drives the scene writer, which builds a VRML text and an XML tree side by side, and the
 * serialiser that turns the tree into text. The usual path is ResetSceneWriter, then creating
 * elements, setting attributes, attaching the elements below a parent and comparing what
 * SerializeDocument gives. Equal element names share one stored text, and so do equal attribute
 * names, so the tests compare addresses as well as characters and check that the store stays out
 * of the output. The last tests compare long documents with text built alongside them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/SceneWriter.h"

namespace marovin {
namespace {

TEST(SceneWriter, TimeSensorInBothEncodings) {
  SceneWriter w;
  ResetSceneWriter(w);
  std::string text;
  // One call serves both encodings: the VRML node goes into text, the XML element below the parent
  // passed last. The flags are spelled TRUE in VRML and true in XML.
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
  // VRML wants the nodes that a ROUTE names to be defined before it, so the route is held back
  // from both outputs until FlushRoutes.
  EXPECT_EQ(w.TextScene.find("ROUTE"), std::string::npos);
  EXPECT_EQ(SerializeDocument(w.Xml.Document).find("ROUTE"), std::string::npos);
  FlushRoutes(w);
  EXPECT_EQ(w.TextScene, "Group {}\r\nROUTE T1.fraction_changed TO P1.set_fraction\r\n\r\n");
  EXPECT_NE(SerializeDocument(w.Xml.Document)
                .find("<ROUTE fromNode='T1' fromField='fraction_changed' toNode='P1' toField='set_fraction'/>"),
            std::string::npos);
}

TEST(SceneWriter, PrototypeCopiesShareTheValuesThatParseBackAndKeepTheirOwnWhenSet) {
  // Written is the value as it appears between single quotes in the output, where apostrophes need
  // an escape and double quotes do not. Shared tells whether a copy points at the prototype's own
  // characters; in this table only the value with both kinds of quote gets a text of its own.
  struct Case {
    const char* Value;
    const char* Written;
    bool Shared;
  };
  const std::vector<Case> cases = {
      {"0 0 0", "0 0 0", true},          {"it's", "it&apos;s", true},   {"say \"hi\"", "say \"hi\"", true},
      {"both ' and \"", "both &apos; and \"", false}, {"&amp; <b> x>y", "&amp;amp; &lt;b&gt; x&gt;y", true},
      {"a\r\nb\tc", "a\r\nb\tc", true},   {" around ", " around ", true},
  };
  SceneWriter w;
  ResetSceneWriter(w);
  static const char kKey[] = "test shape";
  auto build = [&](SceneWriter& sw) {
    XmlElement made = XmlCreateElement(sw, "Transform");
    // DEF comes first and empty because XmlSetValuesInOrder later fills attributes by position:
    // its two values land in DEF and a0.
    XmlSetAttribute(sw, made, "DEF", "");
    for (size_t i = 0; i < cases.size(); ++i)
      XmlSetAttribute(sw, made, ("a" + std::to_string(i)).c_str(), cases[i].Value);
    XmlElement kid = XmlCreateElement(sw, "Shape");
    XmlSetAttribute(sw, kid, "DEF", "inner");
    XmlAppendChild(made, kid);
    return made;
  };
  XmlElement first = XmlAppendPrototype(w, kKey, w.CurrentParent, build);
  XmlElement second = XmlAppendPrototype(w, kKey, w.CurrentParent, build);
  ASSERT_EQ(w.Prototypes.size(), 1u);
  const XmlElement prototype = w.Prototypes[0].Node;
  std::string attributes;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string name = "a" + std::to_string(i);
    EXPECT_STREQ(second.attribute(name.c_str()).value(), cases[i].Value) << i;
    // Compares addresses, not characters: equal pointers mean that the copy refers to the
    // prototype's own text.
    EXPECT_EQ(second.attribute(name.c_str()).value() == prototype.attribute(name.c_str()).value(), cases[i].Shared)
        << i;
    attributes += " " + name + "='" + cases[i].Written + "'";
  }
  // Values set on one copy reach neither the prototype nor the other copy.
  XmlSetValuesInOrder(first, {"one", "1 1 1"});
  first.first_child().attribute("DEF").set_value("x");
  EXPECT_STREQ(prototype.attribute("a0").value(), "0 0 0");
  EXPECT_STREQ(prototype.first_child().attribute("DEF").value(), "inner");
  const std::string xml = SerializeDocument(w.Xml.Document);
  // The first five characters are a blank, a0, the equals sign and a quote, and the next five are
  // 0 0 0; the cut puts 1 1 1 in their place.
  const std::string firstAttributes = attributes.substr(0, 5) + "1 1 1" + attributes.substr(10);
  EXPECT_NE(xml.find("  <Transform DEF='one'" + firstAttributes + ">\r\n   <Shape DEF='x'/>\r\n  </Transform>\r\n"
                     "  <Transform DEF=''" + attributes + ">\r\n   <Shape DEF='inner'/>\r\n  </Transform>\r\n"),
            std::string::npos)
      << xml;
}

TEST(SceneWriter, AppendToOutputEndsEveryCallWithOneLineEnd) {
  SceneWriter w;
  ResetSceneWriter(w);
  AppendToOutput(w, "old", false);
  // With false the text starts afresh, so old is gone; with true it is added to. A line end
  // already in the piece does not replace the one added, so two follow the a.
  AppendToOutput(w, "a\r\n", false);
  EXPECT_EQ(w.TextScene, "a\r\n\r\n");
  AppendToOutput(w, "", true);
  EXPECT_EQ(w.TextScene, "a\r\n\r\n\r\n");
}

TEST(SceneWriter, ScriptFieldsAndHelpers) {
  SceneWriter w;
  ResetSceneWriter(w);
  XmlElement script = XmlCreateElement(w, "Script");
  // The value passed for go must not show in the XML: an inputOnly field only receives events and
  // has no initial value.
  XmlScriptField(w, script, "go", "SFTime", "inputOnly", "GOBBLEDGOOK");
  XmlScriptField(w, script, "n", "SFInt32", "initializeOnly", "0");
  XmlAppendChild(w.CurrentParent, script);
  std::string xml = SerializeDocument(w.Xml.Document);
  EXPECT_NE(xml.find("   <field name='go' type='SFTime' accessType='inputOnly'/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("   <field name='n' type='SFInt32' accessType='initializeOnly' value='0'/>"), std::string::npos);
  EXPECT_FALSE(HasValue(""));
  EXPECT_FALSE(HasValue("nONE"));
  EXPECT_TRUE(HasValue("Rock"));
  EXPECT_EQ(QuoteText("say \"hi\" C:\\x"), "\"say \\\"hi\\\" C:\\\\x\"");
  // A backslash goes before each quote and backslash. The second input is backslash, quote, quote,
  // backslash: four characters become eight, and ten with the outer quotes. The last pair states
  // its lengths because a zero byte inside would otherwise end the literal early.
  const std::vector<std::pair<std::string, std::string>> quoted = {
      {"", "\"\""},
      {"\\\"\"\\", "\"\\\\\\\"\\\"\\\\\""},
      {"\"", "\"\\\"\""},
      {"\\\\", "\"\\\\\\\\\""},
      {"a\"", "\"a\\\"\""},
      {std::string("x\0\"y", 4), std::string("\"x\0\\\"y\"", 7)}};
  for (const auto& [in, out] : quoted) EXPECT_EQ(QuoteText(in), out) << in;
  // A default string_view has a null data pointer and length zero; it must give the same two
  // quotes as empty text.
  EXPECT_EQ(QuoteText(std::string_view()), "\"\"");
  EXPECT_EQ(ScriptFieldKeyword(w, "eventIn"), "eventIn");
  // The flag alone switches the keywords from the VRML97 words to their X3D counterparts; before
  // it is set, eventIn passes unchanged.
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
  // Reading the text back with pugixml shows that the escapes decode to the title that was set.
  pugi::xml_document parsed;
  EXPECT_TRUE(parsed.load_string(xml.c_str()));
  EXPECT_STREQ(parsed.child("X3D").child("Scene").child("WorldInfo").attribute("title").value(), "Tom's && <b>");
}

TEST(XmlSerialiser, UnattachedElementsAreNotWritten) {
  SceneWriter w;
  ResetSceneWriter(w);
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
  // Sets DEF a second time with a longer value, which must replace B and leave the shared name
  // alone.
  XmlSetAttribute(b, "DEF", "Longer than before");
  XmlSetAttribute(b, "translation", "1 2 3");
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

TEST(XmlNamePool, NamesKnownByAddressFollowTheTextThere) {
  SceneWriter w;
  ResetSceneWriter(w);
  // One buffer is reused for several names, so its address stays while its text changes. If a name
  // were looked up by address alone, the element made after the copy of Shape would still be
  // called Group. The literal Shape has another address and must still lead to the same stored
  // name.
  char name[32] = "Group";
  XmlElement group = XmlCreateElement(w, name);
  std::strcpy(name, "Shape");
  XmlElement shape = XmlCreateElement(w, name);
  XmlElement literal = XmlCreateElement(w, "Shape");
  std::strcpy(name, "1odd");
  XmlElement odd = XmlCreateElement(w, name);
  EXPECT_STREQ(group.name(), "Group");
  EXPECT_STREQ(shape.name(), "Shape");
  EXPECT_EQ(shape.name(), literal.name()) << "one text for the name";
  EXPECT_STREQ(odd.name(), "1odd");

  std::strcpy(name, "DEF");
  // The same reuse for attributes, through the overload that takes the writer; the calls without
  // it must arrive at the same stored names.
  XmlSetAttribute(w, group, name, "G");
  std::strcpy(name, "url");
  XmlSetAttribute(w, group, name, "u");
  XmlSetAttribute(shape, "DEF", "S");
  XmlSetAttribute(w, literal, "url", "v");
  EXPECT_STREQ(group.first_attribute().name(), "DEF");
  EXPECT_STREQ(group.last_attribute().name(), "url");
  EXPECT_EQ(group.first_attribute().name(), shape.attribute("DEF").name()) << "both ways share one text";
  EXPECT_EQ(group.last_attribute().name(), literal.attribute("url").name());
  // Set while staged, among the names of its kind, or once in the scene, from the whole pool.
  XmlAppendChild(w.Xml.SceneElement, shape);
  XmlSetAttribute(shape, "url", "w");
  XmlElement staged = XmlCreateElement(w, "Shape");
  XmlSetAttribute(staged, "url", "x");
  XmlSetAttribute(staged, "1odd", "y");
  EXPECT_EQ(shape.attribute("url").name(), literal.attribute("url").name());
  EXPECT_EQ(staged.attribute("url").name(), literal.attribute("url").name());
  EXPECT_STREQ(staged.last_attribute().name(), "1odd");
  XmlSetAttribute(w, group, "DEF", "again");
  EXPECT_STREQ(group.attribute("DEF").value(), "again");
  EXPECT_FALSE(group.attribute("DEF").next_attribute().next_attribute()) << "set again, not added";
}

TEST(XmlNamePool, NamesThatAreNotXmlNamesAddNothingElse) {
  // Read as markup, several of these would end the tag, open another element or add attributes. As
  // names they must be kept character for character, on one element with just the two attributes
  // set here. The empty name is held to the same rule.
  const std::vector<std::string> names = {"a/><b", "x y",   "a='1' b", "DEF DEF=''/><USE", "a x='1'><b", "a><a/", "p?>",
                                          "<!--",  "&amp;", ""};
  for (const std::string& n : names) {
    SceneWriter w;
    ResetSceneWriter(w);
    XmlElement e = XmlCreateElement(w, n.c_str());
    XmlSetAttribute(e, n.c_str(), "v");
    // The joined string is gone after this statement, so the attribute must not keep a pointer
    // into it; its name is read again below.
    XmlSetAttribute(w, e, (n + "2").c_str(), "w");
    XmlAppendChild(w.Xml.SceneElement, e);
    EXPECT_EQ(std::string(e.name()), n);
    ASSERT_TRUE(e.first_attribute());
    EXPECT_EQ(std::string(e.first_attribute().name()), n);
    EXPECT_EQ(std::string(e.last_attribute().name()), n + "2");
    EXPECT_FALSE(e.first_attribute().next_attribute().next_attribute());
    EXPECT_FALSE(e.first_child());
    EXPECT_EQ(e, w.Xml.SceneElement.first_child());
    EXPECT_FALSE(e.next_sibling());
    // The pool holds well-formed names only: one element per name, each with its one attribute.
    for (pugi::xml_node pooled : w.Xml.Document.child(kNamePoolName).children()) {
      ASSERT_TRUE(pooled.first_attribute()) << n;
      EXPECT_FALSE(pooled.first_attribute().next_attribute()) << n;
      EXPECT_STREQ(pooled.first_attribute().name(), pooled.name()) << n;
      EXPECT_FALSE(pooled.first_child()) << n;
    }
    for (pugi::xml_node pooled : w.Xml.Document.child(kElementPoolName).children()) {
      EXPECT_FALSE(pooled.first_attribute()) << n;
      EXPECT_FALSE(pooled.first_child()) << n;
    }
    // Names read before a fault are not left to be copied later.
    XmlElement a = XmlCreateElement(w, "a");
    XmlSetAttribute(a, "b", "1");
    EXPECT_FALSE(a.first_child()) << n;
    EXPECT_FALSE(a.first_attribute().next_attribute()) << n;
    EXPECT_STREQ(a.first_attribute().name(), "b") << n;
  }
}

TEST(XmlNamePool, WorksInAnyDocumentAndIsNotWritten) {
  pugi::xml_document d;
  // A bare pugixml document without a SceneWriter: the AppendNamed functions need no more than a
  // node. The expected text has R alone at the top, so whatever they store for names is skipped.
  pugi::xml_node r = d.append_child("R");
  AppendNamedAttribute(r, "DEF").set_value("x");
  AppendNamedAttribute(r, "custom").set_value("y");
  AppendNamedChild(r, "Kid");
  EXPECT_EQ(SerializeDocument(d), "<R DEF='x' custom='y'>\r\n <Kid/>\r\n</R>\r\n");
}

TEST(XmlSerialiser, PiecesAndLongValuesMakeTheSameText) {
  // Values around the writer's block sizes, escapes at their edges, and a document past one piece.
  const std::vector<size_t> lengths = {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 2047, 2048, 2049, 4095, 4096, 4097, 70000};
  pugi::xml_document d;
  pugi::xml_node root = d.append_child("Root");
  std::string expected = "<Root>\r\n";
  for (size_t len : lengths)
    for (const char* edge : {"", "&", "'<>"}) {
      const std::string plain(len, 'x');
      pugi::xml_node e = root.append_child("E");
      e.append_attribute("v").set_value((edge + plain + edge).c_str());
      std::string escaped;
      for (const char* c = edge; *c; ++c)
        escaped += *c == '&' ? "&amp;" : *c == '<' ? "&lt;" : *c == '>' ? "&gt;" : "&apos;";
      expected += " <E v='" + escaped + plain + escaped + "'/>\r\n";
    }
  // Adds 1.2 million characters of values; the piece count below confirms that a document of this
  // size is really split.
  for (int i = 0; i < 4000; ++i) {
    root.append_child("Big").append_attribute("p").set_value(std::string(300, 'p').c_str());
    expected += " <Big p='" + std::string(300, 'p') + "'/>\r\n";
  }
  expected += "</Root>\r\n";
  EXPECT_EQ(SerializeDocument(d), expected);
  std::string joined;
  int pieces = 0;
  // The callback gets the buffer by reference, takes its text and empties it. Joined in order of
  // arrival, the pieces must equal the text made in one go.
  SerializeDocument(d, [&](std::string& piece) {
    joined += piece;
    piece.clear();
    ++pieces;
  });
  EXPECT_EQ(joined, expected);
  EXPECT_GT(pieces, 1);
  std::string deep;
  SerializeNode(root.first_child(), deep, 5000);
  EXPECT_EQ(deep, std::string(5000, ' ') + "<E v=''/>\r\n");
}

TEST(XmlSerialiser, NamesOfAnyLengthAndManyNamesMakeTheSameText) {
  // Names around the writer's kept runs, more names than it keeps, pooled names met again between
  // others, copied and own names; indents around the fixed run of blanks.
  pugi::xml_document d;
  pugi::xml_node root = d.append_child("Root");
  std::string expected = "<Root>\r\n";
  for (int round = 0; round < 3; ++round)
    for (size_t len = 1; len <= 40; ++len)
      for (int variant = 0; variant < 4; ++variant) {
        // Rounds 0 and 2 give the same names, and round 1 puts others between them, so a name
        // comes back after many different ones. Length 3, variant 1 and round 1 make bbb1, with
        // the attribute kbbb1.
        const std::string name = std::string(len, static_cast<char>('a' + variant)) + std::to_string(round % 2);
        const std::string attr = "k" + name;
        // Odd variants let pugixml make its own copy of the name, even ones take the pooled text;
        // the output must not tell them apart.
        pugi::xml_node e = variant % 2 ? root.append_child(name.c_str()) : AppendNamedChild(root, name.c_str());
        pugi::xml_attribute a = variant % 2 ? e.append_attribute(attr.c_str()) : AppendNamedAttribute(e, attr.c_str());
        a.set_value("v");
        AppendNamedAttribute(e, "DEF").set_value("d");
        expected += " <" + name + " " + attr + "='v' DEF='d'";
        // Variants 0 and 1 have no child and close themselves; 2 and 3 get one, so their names are
        // written again in an end tag.
        if (variant < 2) {
          expected += "/>\r\n";
          continue;
        }
        AppendNamedChild(e, name.c_str());
        expected += ">\r\n  <" + name + "/>\r\n </" + name + ">\r\n";
      }
  expected += "</Root>\r\n";
  EXPECT_EQ(SerializeDocument(d), expected);
  pugi::xml_node leaf = root.first_child();
  for (size_t depth : {0, 1, 31, 32, 33, 4096}) {
    std::string text;
    SerializeNode(leaf, text, static_cast<int>(depth));
    EXPECT_EQ(text, std::string(depth, ' ') + "<a0 ka0='v' DEF='d'/>\r\n") << depth;
  }
}

}  // namespace
}  // namespace marovin
