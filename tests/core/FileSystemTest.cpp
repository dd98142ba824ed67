/*
 * Checks folder listing, case-insensitive path lookup, wildcard matching and file writing against
 * real files on disk. Fixture tests work in a fresh temporary folder: relative names become
 * absolute paths there, files are planted and read back with plain streams, and the calls under
 * test run on the same paths. Lookups that can keep folder listings are compared with uncached
 * lookups, because a kept listing is right only while changes are reported to it. The wildcard
 * matcher is compared with a slow recursive reference. The last tests cover sets of output files,
 * which must stay out of sight until they are committed together.
 */
#include "core/FileSystem.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace marovin {
namespace {

namespace fs = std::filesystem;

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/marovin-fs-XXXXXX";
    // mkdtemp overwrites the X characters in place, so the template has to be a writable local
    // array, and root_ can be taken from it only after the call.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  // remove_all deletes symbolic links themselves and does not follow them, so the looping and
  // dangling links made by some tests do not hinder the cleanup.
  void TearDown() override { fs::remove_all(root_); }

  std::string At(const std::string& rel) const { return root_ + "/" + rel; }
  // Creates missing parent folders first, then replaces any earlier content. The temporary stream
  // is closed at the end of its statement, so the bytes can be read by the next call.
  void Put(const std::string& rel, const std::string& bytes = "x") const {
    fs::create_directories(fs::path(At(rel)).parent_path());
    std::ofstream(At(rel), std::ios::binary) << bytes;
  }
  // A missing file reads as an empty string, so a comparison with non-empty text also proves that
  // the file exists.
  std::string Get(const std::string& rel) const {
    std::ifstream in(At(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Keeps the order ListFolder returns and includes dot files, so comparing with an exact list
  // also reveals leftover files.
  std::vector<std::string> Names(const std::string& rel) const {
    std::vector<std::string> names;
    for (const DirEntry& e : ListFolder(At(rel))) names.push_back(e.name);
    return names;
  }

  std::string root_;
};

// Names compare as if upper-cased: "_" (0x5F) comes after "S" (0x53) in "SUB", which puts "_x"
// last, and "A.TXT" precedes "A2" because "." sorts below "2". The dangling link is absent from
// the expected list, while a link to a folder is listed as both folder and link.
TEST_F(FileSystemTest, ListFolderSortsByUpperCasedNameAndFlagsFolders) {
  // Byte order would put "_x" and "b.txt" before "a2"; upper-cased order does not.
  for (const char* name : {"b.txt", "_x", "a2", "A.txt", ".hidden"}) Put(std::string("d/") + name);
  fs::create_directory(At("d/Sub"));
  fs::create_directory_symlink(At("d/Sub"), At("d/link"));
  fs::create_symlink(At("d/none"), At("d/dangling"));

  std::vector<DirEntry> entries = ListFolder(At("d"));
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "A.txt", "a2", "b.txt", "link", "Sub", "_x"}));
  EXPECT_TRUE(entries[4].isFolder && entries[4].isLink);
  EXPECT_TRUE(entries[5].isFolder && !entries[5].isLink);
  EXPECT_FALSE(entries[1].isFolder);
}

TEST_F(FileSystemTest, ListFolderOfMissingFolderOrFileIsEmptyAndUnreadableThrows) {
  Put("f.txt");
  EXPECT_TRUE(ListFolder(At("nope")).empty());
  EXPECT_TRUE(ListFolder(At("f.txt")).empty());
  // A link that points to itself cannot be resolved by any user, root included, so this gives a
  // dependable ELOOP. Unlike a missing folder or a plain file, that error must surface as an
  // exception carrying the errno value.
  fs::create_directory_symlink(At("loop"), At("loop"));
  try {
    ListFolder(At("loop"));
    FAIL() << "no error";
  } catch (const FileSystemError& e) {
    EXPECT_EQ(e.code, ELOOP);
  }
}

TEST_F(FileSystemTest, ListFolderOfEmptyTextIsTheCurrentFolder) {
  Put("cwd/only.txt");
  // The current folder belongs to the whole process. It is put back before the comparison, so that
  // later tests and the removal of the temporary folder do not run from inside it.
  fs::path before = fs::current_path();
  fs::current_path(At("cwd"));
  std::vector<std::string> names;
  for (const DirEntry& e : ListFolder("")) names.push_back(e.name);
  fs::current_path(before);
  EXPECT_EQ(names, std::vector<std::string>{"only.txt"});
}

TEST_F(FileSystemTest, ResolveCaseInsensitiveFindsTheOnDiskName) {
  Put("Maps/Textures/Rock.PNG");
  Put("Maps/both/Rock.png");
  Put("Maps/both/ROCK.PNG");
  // An empty expected value means nothing was found. Separators are normalised, so
  // "MAPS//textures/" gives "Maps/Textures", while "." and ".." stay in the result as written. The
  // request with an explicit length of 25 is the 22 characters up to "rock.png", a null character
  // and "/x"; cutting it at the null would wrongly find Rock.PNG.
  struct Case {
    std::string request, expected;
  } cases[] = {
      {"Maps/Textures/Rock.PNG", "Maps/Textures/Rock.PNG"},
      {"maps/TEXTURES/rock.png", "Maps/Textures/Rock.PNG"},
      {"maps\\textures\\rock.png", "Maps/Textures/Rock.PNG"},
      {"MAPS//textures/", "Maps/Textures"},
      {"maps/both/ROCK.PNG", "Maps/both/ROCK.PNG"},  // the exact name wins
      {"maps/both/rock.PNG", "Maps/both/ROCK.PNG"},  // else the first in listing order
      {"maps/textures/rock.png/x", ""},              // a file is no folder
      {"maps/missing.png", ""},
      {"maps/" + std::string(300, 'a'), ""},
      {std::string("maps/textures/rock.png\0/x", 25), ""},
      {"maps/./textures/rock.png", "Maps/./Textures/Rock.PNG"},
      {"maps/textures/../both/rock.png", "Maps/Textures/../both/ROCK.PNG"},
      {"maps/Dangling", "Maps/Dangling"},  // a link is an entry, wherever it leads
      {"maps/dangling/x", ""},
  };
  fs::create_symlink(At("nowhere"), At("Maps/Dangling"));
  // Kept listings answer the same, the first time and again from what they kept.
  FolderListings listings;
  // The first round fills the listings and the second is answered from them; the uncached call
  // beside each one must agree both times.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      // At("") would give the root folder with a trailing slash, so the not-found case has to
      // bypass it.
      std::string expected = c.expected.empty() ? "" : At(c.expected);
      EXPECT_EQ(ResolveCaseInsensitive(At(c.request)), expected) << c.request;
      EXPECT_EQ(ResolveCaseInsensitive(At(c.request), &listings), expected) << c.request;
    }
  }
  EXPECT_EQ(ResolveCaseInsensitive(""), "");
}

TEST_F(FileSystemTest, FileAndFolderTests) {
  Put("out/Level.wrl");
  fs::create_directory(At("out/Tex"));
  // Wildcards are accepted in the last part of the path and the kind of the match still counts:
  // "out/T?x" finds the folder Tex, so it passes the folder test but not the file test.
  struct Case {
    std::string path;
    bool file, folder;
  } cases[] = {
      {"out/Level.wrl", true, true},  // a file passes the folder test too
      {"OUT/level.WRL", true, true},
      {"out/tex", false, true},
      {"out/tex/", false, true},
      {"out/nothing", false, false},
      {"out/*.WRL", true, true},
      {"out/T?x", false, true},
      {"out/*.x3d", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(At(c.path)), c.file) << c.path;
    EXPECT_EQ(FolderExists(At(c.path)), c.folder) << c.path;
  }
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(FolderExists(""));  // the current folder
}

TEST_F(FileSystemTest, MatchesPatternIgnoresCase) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"Rock.WRL", "*.wrl", true},  {"Rock.wrl.bak", "*.wrl", false}, {"dm-deck.t3d", "dm-????.T3D", true},
      {"dm-de.t3d", "dm-????.t3d", false}, {"ab", "a*b", true},       {"ac", "a?c", false},
      {"README", "*.*", true},      {"READ.ME", "*.*", true},         {"README", "*.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

TEST_F(FileSystemTest, IsPlainNameRejectsWhatLeavesAFolder) {
  // Only the exact names "." and ".." are refused, so "..Rock" and "..." pass. The length limit
  // lies between 255 and 256 characters. The name with a null inside needs its explicit length, or
  // the literal would end at "a".
  for (const std::string& bad : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                                 std::string("a\\b"), std::string("C:x"), std::string("a\0b", 3),
                                 std::string(256, 'n')})
    EXPECT_FALSE(IsPlainName(bad)) << bad;
  for (const std::string& good : {std::string("Rock.png"), std::string("..Rock"), std::string("..."),
                                  std::string(255, 'n')})
    EXPECT_TRUE(IsPlainName(good)) << good;
}

TEST_F(FileSystemTest, ReadFileBytesKeepsBinaryAndIgnoresCase) {
  // The length is given because the literal contains a null. The null, the CR LF pair and the byte
  // 0xFF would each expose text-mode or C-string handling.
  const std::string bytes("a\0\r\nb\xff", 6);
  Put("In/Data.BIN", bytes);
  std::string out, error;
  ASSERT_TRUE(ReadFileBytes(At("in/data.bin"), out, error)) << error;
  EXPECT_EQ(out, bytes);
  EXPECT_FALSE(ReadFileBytes(At("in/none.bin"), out, error));
  EXPECT_NE(error.find("none.bin"), std::string::npos);
  // On Linux a folder can be opened for reading and only the read itself fails, so this must be
  // reported as an error and not as an empty file.
  EXPECT_FALSE(ReadFileBytes(At("In"), out, error));
}

TEST_F(FileSystemTest, WriteFileAtomicReplacesAndLeavesNoTemporaryFile) {
  Put("out/scene.wrl", "old");
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(At("out/scene.wrl"), "new", error)) << error;
  EXPECT_EQ(Get("out/scene.wrl"), "new");
  // Empty content is a valid write and must still create the file.
  ASSERT_TRUE(WriteFileAtomic(At("out/other.x3d"), "", error)) << error;
  EXPECT_EQ(Names("out"), (std::vector<std::string>{"other.x3d", "scene.wrl"}));
}

TEST_F(FileSystemTest, WriteFileAtomicWritesIntoTheOnDiskLetterCase) {
  Put("Out/Scene.wrl", "old");
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(At("out/scene.WRL"), "new", error)) << error;
  // One entry shows that the existing file was replaced under its own spelling; a second file
  // named scene.WRL would appear here.
  EXPECT_EQ(Names("Out"), std::vector<std::string>{"Scene.wrl"});
  EXPECT_EQ(Get("Out/Scene.wrl"), "new");
}

TEST_F(FileSystemTest, WriteFileAtomicFailureReportsAndLeavesNothing) {
  fs::create_directory(At("out"));
  fs::create_directory(At("out/dir"));
  std::string error;
  // The parent folder is not created on demand: the write fails and the message names the file.
  EXPECT_FALSE(WriteFileAtomic(At("missing/scene.wrl"), "x", error));
  EXPECT_NE(error.find("scene.wrl"), std::string::npos);
  EXPECT_FALSE(WriteFileAtomic(At("out/dir"), "x", error));  // a folder is not replaced
  // Neither the folder nor its parent may keep a temporary file after the refused write.
  EXPECT_EQ(Names("out"), std::vector<std::string>{"dir"});
  EXPECT_TRUE(Names("out/dir").empty());
}

TEST_F(FileSystemTest, WriteFileAtomicReplacesALinkInsteadOfWritingThroughIt) {
  Put("outside/keep.txt", "keep");
  fs::create_directory(At("out"));
  fs::create_symlink(At("outside/keep.txt"), At("out/scene.wrl"));
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(At("out/scene.wrl"), "new", error)) << error;
  EXPECT_EQ(Get("outside/keep.txt"), "keep");
  // Reading through a link would also give "new", so only this check, with the untouched target
  // above, proves that the entry itself was replaced.
  EXPECT_FALSE(fs::is_symlink(At("out/scene.wrl")));
  EXPECT_EQ(Get("out/scene.wrl"), "new");
}

TEST_F(FileSystemTest, CopyFileReplaceAndRemoveFile) {
  Put("lib/ROCK.PNG", "image");
  Put("out/Rock.png", "old");
  std::string error;
  ASSERT_TRUE(CopyFileReplace(At("lib/rock.png"), At("out/Rock.png"), error)) << error;
  EXPECT_EQ(Get("out/Rock.png"), "image");
  // A missing source must be noticed before the destination is touched; the old copy has to
  // survive the failure.
  EXPECT_FALSE(CopyFileReplace(At("lib/none.png"), At("out/Rock.png"), error));
  EXPECT_EQ(Get("out/Rock.png"), "image");

  EXPECT_TRUE(RemoveFile(At("out/ROCK.png")));
  EXPECT_FALSE(fs::exists(At("out/Rock.png")));
  EXPECT_FALSE(RemoveFile(At("out/Rock.png")));
  // RemoveFile refuses folders, and it returns false for a file that is already gone.
  EXPECT_FALSE(RemoveFile(At("lib")));
  EXPECT_TRUE(fs::is_directory(At("lib")));
}

}  // namespace
}  // namespace marovin

namespace marovin {
namespace {

// The backtracking definition the matcher must agree with.
bool ReferenceMatch(const std::string& n, size_t i, const std::string& p, size_t j) {
  // A used-up pattern matches only if the name is used up too.
  if (j == p.size()) return i == n.size();
  // Tries every length for the star, from nothing up to the whole rest of the name. This must come
  // before the end-of-name test below, since a star still matches there: "a" fits "a*". The cost
  // grows steeply with the number of stars, so this suits short names only.
  if (p[j] == '*') {
    for (size_t k = i; k <= n.size(); ++k)
      if (ReferenceMatch(n, k, p, j + 1)) return true;
    return false;
  }
  if (i == n.size()) return false;
  // toupper is undefined for negative values, hence the casts through unsigned char.
  const char a = static_cast<char>(std::toupper(static_cast<unsigned char>(p[j])));
  const char b = static_cast<char>(std::toupper(static_cast<unsigned char>(n[i])));
  return (p[j] == '?' || a == b) && ReferenceMatch(n, i + 1, p, j + 1);
}

TEST(Wildcards, AgreeWithTheBacktrackingDefinition) {
  const std::vector<std::string> names{"", "a", "ab", "aab", "abab", "Level.t3d", "level", "a.b.c", "aaaa", "ba"};
  const std::vector<std::string> patterns{"", "*", "**", "a*", "*b", "*a*b", "a?b", "?", "*.*", "*.t3d", "a*a*a",
                                          "*ab*", "b*", "L*.T3D", "*?*", "a**b", "?*?", "*a*a*a*a*x"};
  for (const std::string& n : names)
    for (const std::string& p : patterns) {
      bool expected = ReferenceMatch(n, 0, p, 0);
      // The reference does not know the special rule for a trailing ".*", so it is added here: a
      // name without a dot may also match the pattern with those two characters removed. "level"
      // against "*.*" is retried as "level" against "*" and matches.
      if (!expected && p.size() >= 2 && p.compare(p.size() - 2, 2, ".*") == 0 && n.find('.') == std::string::npos)
        expected = ReferenceMatch(n, 0, p.substr(0, p.size() - 2), 0);
      EXPECT_EQ(MatchesPattern(n, p), expected) << n << " against " << p;
    }
  // A long name that no pattern of many stars matches: answered without trying every split.
  const std::string longName(200, 'a');
  EXPECT_FALSE(MatchesPattern(longName, "*a*a*a*a*a*a*a*a*a*a*a*a*x"));
  EXPECT_TRUE(MatchesPattern(longName + "x", "*a*a*a*a*a*a*a*a*a*a*a*a*x"));
}

TEST_F(FileSystemTest, KeptListingsAnswerAsFreshListingsAfterTheConversionWrites) {
  Put("out/Old.TXT");
  FolderListings listings;
  // This lookup makes the listing of "out" a kept one, so the changes below must update it rather
  // than be picked up by a first read.
  EXPECT_TRUE(FileExists(At("out/old.txt"), &listings));
  EXPECT_FALSE(FileExists(At("out/new.jpg"), &listings));
  // Files the conversion writes, folders it makes, files it removes: the kept listing follows.
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(At("out/New.jpg"), "x", error, &listings)) << error;
  ASSERT_TRUE(CreateFolder(At("out/Pkg"), &listings));
  ASSERT_TRUE(RemoveFile(At("out/OLD.txt"), &listings));
  // Covers a file written and looked up in another case, a new folder, a removed file, a name that
  // never existed, and a name inside the new folder.
  for (const char* name : {"out/new.JPG", "out/pkg", "out/old.txt", "out/none", "out/PKG/none"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FileExists(At(name), &listings), FileExists(At(name)));
    EXPECT_EQ(FolderExists(At(name), &listings), FolderExists(At(name)));
    EXPECT_EQ(ResolveCaseInsensitive(At(name), &listings), ResolveCaseInsensitive(At(name)));
  }
  const auto kept = ListFolder(At("out"), &listings), fresh = ListFolder(At("out"));
  // Must stop the test on a mismatch, as the loop indexes both lists with the same counter.
  ASSERT_EQ(kept.size(), fresh.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].name, fresh[i].name);
    EXPECT_EQ(kept[i].isFolder, fresh[i].isFolder);
  }
  // A file made behind the conversion's back is not seen: each folder is listed once.
  Put("out/Later.png");
  EXPECT_FALSE(FileExists(At("out/later.png"), &listings));
  EXPECT_TRUE(FileExists(At("out/later.png")));
  // A name made in another letter case takes the place of the one found before.
  EXPECT_EQ(ResolveCaseInsensitive(At("out/new.jpg"), &listings), At("out/New.jpg"));
  // The write lands on the existing New.jpg, so the kept listing must go on giving that spelling.
  // Once the file is removed, no second entry may remain to be found.
  ASSERT_TRUE(WriteFileAtomic(At("out/new.jpg"), "x", error, &listings)) << error;
  EXPECT_EQ(ResolveCaseInsensitive(At("out/new.jpg"), &listings), At("out/New.jpg"));
  ASSERT_TRUE(RemoveFile(At("out/New.jpg"), &listings));
  EXPECT_EQ(ResolveCaseInsensitive(At("out/new.jpg"), &listings), "");
}

TEST_F(FileSystemTest, OutputFilesArePutInPlaceTogetherOrNotAtAll) {
  auto Read = [&](const char* rel) {
    std::ifstream f(At(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  Put("a.wrl", "old a");
  Put("a.x3d", "old b");
  {
    // The inner scope makes the destructor run without a Commit, which must discard both the
    // finished and the half-written file.
    OutputFiles files;
    std::string error;
    ASSERT_TRUE(files.Write(At("a.wrl"), "new a", error));
    // Open fills in this number, and Append uses it to choose the file within the set.
    size_t second = 0;
    ASSERT_TRUE(files.Open(At("a.x3d"), second, error));
    ASSERT_TRUE(files.Append(second, "new ", error));
    // The set ends before Commit: a failed conversion.
  }
  EXPECT_EQ(Read("a.wrl"), "old a");
  EXPECT_EQ(Read("a.x3d"), "old b");
  // directory_iterator also reports dot files, so a count of two rules out leftover temporaries of
  // any name.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2);

  OutputFiles files;
  std::string error;
  ASSERT_TRUE(files.Write(At("a.wrl"), "new a", error));
  ASSERT_TRUE(files.Write(At("a.x3d"), "new b", error));
  files.RemoveOnCommit(At("aMissingTextures.txt"));  // none there: nothing to do
  Put("gone.txt");
  files.RemoveOnCommit(At("gone.txt"));
  EXPECT_EQ(Read("a.wrl"), "old a");  // nothing in place before Commit
  ASSERT_TRUE(files.Commit(error)) << error;
  EXPECT_EQ(Read("a.wrl"), "new a");
  EXPECT_EQ(Read("a.x3d"), "new b");
  EXPECT_FALSE(fs::exists(At("gone.txt")));
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2);

  fs::create_directory(At("dir.x3d"));
  OutputFiles refused;
  size_t file = 0;
  // A folder in the way is refused at Open, before any content has been produced for it.
  EXPECT_FALSE(refused.Open(At("dir.x3d"), file, error));
  EXPECT_NE(error.find("folder"), std::string::npos) << error;
}

TEST_F(FileSystemTest, AnUnnamedOutputFileIsSeenOnlyOnceItIsPutInPlace) {
  auto Entries = [&] { return std::distance(fs::directory_iterator(root_), fs::directory_iterator()); };
  Put("a.wrl", "old a");
  std::string error;
  {
    OutputFiles files;
    size_t file = 0;
    // False with an empty error means the file system lacks the feature, and the test is skipped;
    // false with a message is a real failure.
    if (!files.OpenUnnamed(At("a.wrl"), file, error)) {
      ASSERT_EQ(error, "");
      GTEST_SKIP() << "this file system makes no unnamed files";
    }
    ASSERT_TRUE(files.Append(file, "new a", error)) << error;
    EXPECT_EQ(Entries(), 1) << "nothing in the folder while the file is written";
  }
  EXPECT_EQ(Entries(), 1) << "an unnamed file that was never put in place leaves nothing";

  OutputFiles files;
  size_t file = 0;
  // Mixes an unnamed file with an ordinary one in the same set, since Commit must put both kinds
  // in place. The two appended pieces must join in call order to "new a".
  ASSERT_TRUE(files.OpenUnnamed(At("a.wrl"), file, error)) << error;
  ASSERT_TRUE(files.Append(file, "new ", error));
  ASSERT_TRUE(files.Append(file, "a", error));
  ASSERT_TRUE(files.Write(At("a.x3d"), "new b", error));
  ASSERT_TRUE(files.Commit(error)) << error;
  std::ifstream f(At("a.wrl"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()), "new a");
  EXPECT_EQ(Entries(), 2);

  fs::create_directory(At("dir.wrl"));
  OutputFiles refused;
  EXPECT_FALSE(refused.OpenUnnamed(At("dir.wrl"), file, error));
  EXPECT_NE(error.find("folder"), std::string::npos) << error;
}

}  // namespace
}  // namespace marovin
