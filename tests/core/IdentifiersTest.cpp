/*
 * Checks how names from a level become identifiers and links that a scene can hold. Fixed tables
 * pin the stateless mapping of SceneIdentifier and its agreement with IsSceneIdentifier.
 * SceneIdentifiers adds state: it remembers the names it was given and the identifiers it handed
 * out, so what Of returns depends on the calls before it. A random run compares it with a small
 * map-and-set model, and the copy test checks that this state travels with the object.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "core/Identifiers.h"

namespace marovin {
namespace {

TEST(SceneIdentifier, KeepsValidNamesAndReplacesEveryOtherCharacter) {
  // Replaced characters are not merged: the brace pair and comma after Group give three
  // underscores. A digit, plus or minus may stand inside a name but gets an underscore before it
  // at the start, and an empty name becomes a lone underscore. Route stays while ROUTE is
  // prefixed, so case counts.
  const std::pair<const char*, const char*> cases[] = {
      {"Light12", "Light12"},
      {"L_Light-1+x", "L_Light-1+x"},
      {"S_$weird!", "S_$weird!"},
      {"Lumi\xc3\xa8re", "Lumi\xc3\xa8re"},
      {"X,Group{},DEF,Evil,Script{url\"javascript:alert(1)\"},DEF,Y",
       "X_Group___DEF_Evil_Script_url_javascript_alert(1)___DEF_Y"},
      {"My Level", "My_Level"},
      {"a.b#c'd[e]f\\g:h", "a_b_c_d_e_f_g_h"},
      {"tab\there\r\n", "tab_here__"},
      {"7up", "_7up"},
      {"-x", "_-x"},
      {"+x", "_+x"},
      {"", "_"},
      {"ROUTE", "_ROUTE"},
      {"TRUE", "_TRUE"},
      {"initializeOnly", "_initializeOnly"},
      {"Route", "Route"},
  };
  for (const auto& [name, id] : cases) {
    EXPECT_EQ(SceneIdentifier(name), id) << name;
    EXPECT_TRUE(IsSceneIdentifier(SceneIdentifier(name))) << name;
  }
}

// Every word is told by its first letter and length first: each word, and names one letter
// longer, shorter or different, of the same first letter.
TEST(SceneIdentifier, EveryWordAndOnlyTheWordsGetAPrefix) {
  const char* words[] = {"DEF",         "USE",        "ROUTE",       "TO",           "IS",
                         "PROTO",       "EXTERNPROTO", "NULL",       "TRUE",         "FALSE",
                         "eventIn",     "eventOut",   "field",       "exposedField", "inputOnly",
                         "outputOnly",  "inputOutput", "initializeOnly", "AS",       "EXPORT",
                         "IMPORT",      "COMPONENT",  "META",        "PROFILE",      "UNIT"};
  for (const std::string word : words) {
    EXPECT_EQ(SceneIdentifier(word), "_" + word);
    EXPECT_FALSE(IsSceneIdentifier(word)) << word;
    std::string other = word;
    // Changes the last letter but neither length nor first letter; taking y after an x makes sure
    // the result differs from the word.
    other.back() = other.back() == 'x' ? 'y' : 'x';
    for (const std::string& near : {word + "x", word.substr(0, word.size() - 1), other,
                                    word + "OnlyAndLongerThanAnyWord"})
      EXPECT_EQ(SceneIdentifier(near), near) << near;
  }
}

TEST(SceneIdentifiers, TheSameNameKeepsItsIdentifierAndDistinctNamesNeverShareOne) {
  SceneIdentifiers ids;
  EXPECT_EQ(ids.Of("A B"), "A_B");
  EXPECT_EQ(ids.Of("A.B"), "A_B_2");
  EXPECT_EQ(ids.Of("A B"), "A_B");
  EXPECT_EQ(ids.Of("A_B"), "A_B_3") << "a valid name taken by an earlier one gets a suffix too";
  EXPECT_EQ(ids.Of("A_B_2x"), "A_B_2x");
  EXPECT_EQ(ids.Of("Plain"), "Plain");
  EXPECT_EQ(ids.Of("Plain"), "Plain");
  SceneIdentifiers fresh;
  EXPECT_EQ(fresh.Of("A.B"), "A_B") << "tracked per scene";
}

// Many names that clash in every way (the same identifier, an identifier equal to a later name,
// suffixes equal to other names) give what a plain model of the rule gives, repeated or not.
TEST(SceneIdentifiers, ManyClashingNamesGetTheIdentifiersOfThePlainRule) {
  std::map<std::string, std::string> given;  // the model: name -> identifier
  std::set<std::string> taken;
  auto model = [&](const std::string& name) {
    if (auto it = given.find(name); it != given.end()) return it->second;
    std::string id = SceneIdentifier(name);
    if (taken.count(id)) {
      const std::string base = id;
      // The condition both builds the next candidate and tests it, so the body is empty. With A_B
      // and A_B_2 taken it tries A_B_2, then stops at A_B_3.
      for (int n = 2; taken.count(id = base + "_" + std::to_string(n)); ++n) {
      }
    }
    taken.insert(id);
    return given[name] = id;
  };
  SceneIdentifiers ids;
  std::mt19937 rng(11);
  // The pieces _2 and _3 let a drawn name look like a suffixed identifier. One to four of ten
  // pieces make at most 11110 sequences, so 20000 draws must repeat some names.
  const char* pieces[] = {"A", "B", "_", " ", ".", "2", "_2", "_3", "DEF", "7"};
  std::vector<std::pair<std::string, const std::string*>> early;
  for (int i = 0; i < 20000; ++i) {
    std::string name;
    for (int k = static_cast<int>(rng() % 4); k >= 0; --k) name += pieces[rng() % 10];
    const std::string& got = ids.Of(name);
    ASSERT_EQ(got, model(name)) << name;
    // Keeps the address of the returned string, not a copy, so the check after the loop sees
    // whether later insertions moved or changed it.
    if (early.size() < 200) early.emplace_back(name, &got);
  }
  for (const auto& [name, id] : early) EXPECT_EQ(*id, given[name]) << "the identifier stays where it is";
}

TEST(SceneLink, ALevelNameNeverMakesAnAbsoluteLink) {
  // A link gains ./ when the part before its colon could be a URI scheme, or when it starts with
  // two slashes. A scheme starts with a letter and has no blank, so 1http:x and a b:c.jpg stay as
  // they are.
  const std::pair<const char*, const char*> cases[] = {
      {"Rock.png", "Rock.png"},
      {"Pkg/Rock.png", "Pkg/Rock.png"},
      {"javascript:alert(1).jpg", "./javascript:alert(1).jpg"},
      {"http://evil.example/x.wav", "./http://evil.example/x.wav"},
      {"JavaScript:x", "./JavaScript:x"},
      {"//evil.example/x.wrl", ".///evil.example/x.wrl"},
      {"a b:c.jpg", "a b:c.jpg"},
      {"1http:x", "1http:x"},
      {"", ""},
  };
  for (const auto& [link, safe] : cases) EXPECT_EQ(SceneLink(link), safe) << link;
}

TEST(SceneIdentifiers, CopiesAndMovesKeepEveryTakenIdentifier) {
  auto source = std::make_unique<SceneIdentifiers>();
  source->Of("A B");
  source->Of("A.B");
  SceneIdentifiers copy(*source);
  SceneIdentifiers assigned;
  assigned = *source;
  // The move comes after both copies, as it may leave the source empty.
  SceneIdentifiers moved(std::move(*source));
  source.reset();  // the copies must not depend on the source's texts
  for (SceneIdentifiers* ids : {&copy, &assigned, &moved}) {
    EXPECT_EQ(ids->Of("A.B"), "A_B_2");
    EXPECT_EQ(ids->Of("A:B"), "A_B_3") << "both earlier identifiers are still taken";
    EXPECT_EQ(ids->Of("A_B_2"), "A_B_2_2");
  }
}

}  // namespace
}  // namespace marovin
