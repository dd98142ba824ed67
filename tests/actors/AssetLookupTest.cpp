/*
 * Checks how an asset named by a level is looked up in a library folder and placed near the scene,
 * using real files in a temporary folder. Tests put files under lib/ or out/, call PlaceAsset
 * directly or through the fixture's Place, and compare the returned flag, the path and the disk
 * afterwards. The path goes in as the wanted destination and comes back as the chosen one. The
 * recording host gathers captions and message boxes over a whole test, so an empty caption list
 * shows that no search or copy was begun. Further tests cover the helpers for names, links,
 * listings and folders.
 */
#include "actors/AssetLookup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace marovin {
namespace {

namespace fs = std::filesystem;

// Keeps captions and boxes in the order they arrive, duplicates included. Nothing clears the
// lists, so a test with several calls compares what they have added up to.
struct RecordingProgress : ConversionProgress {
  void Item(std::int64_t, std::int64_t, std::string_view text) override { captions.emplace_back(text); }
  void Warn(const SourceLocation& where, std::string_view text) override {
    // The place and the text are joined by "|", so one string comparison checks both.
    boxes.push_back(where.File + "|" + std::string(text));
  }
  std::vector<std::string> captions;
  std::vector<std::string> boxes;
};

// The arguments follow the "ued3/dest" order of the test tables, not the order of the fields:
// Options(1, 2, 1) is UEd3Behavior 1, DestPathBehavior 2 with overwriting on. DestPrependPath
// keeps its default, so a test of destination 5 sets it itself.
AssetPlacementOptions Options(int ued3, int dest, int overwrite = 0, int doCopy = 1) {
  AssetPlacementOptions o;
  o.DestDoCopy = doCopy;
  o.DestOverwrite = overwrite;
  o.UEd3Behavior = ued3;
  o.DestPathBehavior = dest;
  return o;
}

class AssetLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // is copied to root_ only afterwards.
    char tmpl[] = "/tmp/marovin-assets-XXXXXX";
    // A fatal failure here keeps the test body from running, which would otherwise build its paths
    // on an empty root_.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::create_directories(At("lib"));
    fs::create_directories(At("out"));
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string At(const std::string& rel) const { return root_ + "/" + rel; }
  void Put(const std::string& rel, const std::string& bytes) const {
    // An ofstream creates no folders, so the parents come first. The stream is a temporary, closed
    // at the end of its statement, so the bytes can be read back right away.
    fs::create_directories(fs::path(At(rel)).parent_path());
    std::ofstream(At(rel), std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as "", so comparing with non-empty content also checks that
  // the file exists.
  std::string Get(const std::string& rel) const {
    std::ifstream in(At(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Every entry under the test folder with its content ("/" for folders, "->" for links).
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> tree;
    // The iterator does not follow folder links by default, so a link that loops back is listed
    // once and not walked.
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      std::string rel = fs::relative(e.path(), root_).string();
      // Links are tested first because is_directory follows them: a link to a folder would
      // otherwise be recorded as a plain "/".
      if (e.is_symlink())
        tree[rel] = "->" + fs::read_symlink(e.path()).string();
      else if (e.is_directory())
        tree[rel] = "/";
      else
        tree[rel] = Get(rel);
    }
    return tree;
  }
  // path is both input and result. The context is built anew for each call and carries no kept
  // listings, unlike the contexts the AssetInPlace tests build.
  bool Place(std::string& path, const AssetPlacementOptions& options, const std::string& library = "lib") {
    AssetContext ctx{At("out/level.wrl"), host_};
    // An empty library is passed on as "". At("") would turn it into the test folder itself, with
    // a trailing slash.
    return PlaceAsset(path, library.empty() ? "" : At(library), options, ctx);
  }

  std::string root_;
  RecordingProgress host_;
};

// The first row, traced: Pkg.Rock.png with 1/2 is split at its first dot into Pkg and Rock.png,
// found in lib/Pkg/sub, and placed as out/Pkg/Rock.png. With 3/2 the whole name is searched, but
// only Rock.png is left of it at the destination.
TEST_F(AssetLookupTest, PlacementFollowsTheNameRules) {
  struct Case {
    std::string name;
    int ued3, dest;
    std::string libraryFile;  // where the file lies in the library
    std::string placed;       // where it is expected to be copied
  } cases[] = {
      // Package folder in the library and under the output folder.
      {"Pkg.Rock.png", 1, 2, "lib/Pkg/sub/Rock.png", "out/Pkg/Rock.png"},
      // Searched under its whole name, placed under its short name.
      {"Pkg.Rock.png", 3, 2, "lib/deep/Pkg.Rock.png", "out/Rock.png"},
      {"Pkg.Rock.png", 2, 2, "lib/Pkg.Rock.png", "out/Rock.png"},
      {"Pkg.Rock.png", 1, 1, "lib/Pkg/Rock.png", "out/Pkg.Rock.png"},
      // One "." is never split.
      {"Rock.png", 1, 2, "lib/Rock.png", "out/Rock.png"},
      {"Rock.png", 3, 1, "lib/a/Rock.png", "out/Rock.png"},
      // Relative and Absolute copy into the library's own folder.
      {"Rock.png", 1, 3, "lib/sub/Rock.png", "lib/Rock.png"},
      {"Rock.png", 1, 4, "lib/sub/Rock.png", "lib/Rock.png"},
      // An empty package names no folder.
      {".Rock.png", 1, 2, "lib/Rock.png", "out/Rock.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.ued3) + "/" + std::to_string(c.dest));
    // Both folders are emptied for every row, or a file placed by an earlier row could be found by
    // a later one. Put makes lib/ again; out/ has to be made by hand.
    fs::remove_all(At("lib"));
    fs::remove_all(At("out"));
    fs::create_directories(At("out"));
    Put(c.libraryFile, "image");
    // The wanted path lies in out/ even for the rows with destinations 3 and 4, so their result
    // shows the folder being replaced.
    std::string path = At("out/" + c.name);
    EXPECT_TRUE(Place(path, Options(c.ued3, c.dest)));
    EXPECT_EQ(path, At(c.placed));
    EXPECT_EQ(Get(c.placed), "image");
  }
}

TEST_F(AssetLookupTest, PrependPlacesInThePrependFolder) {
  Put("lib/Rock.png", "image");
  AssetPlacementOptions o = Options(1, 5);
  o.DestPrependPath = At("web\\tex");  // a folder as the Windows program stored it
  std::string path = "Rock.png";
  // The backslash is read as a folder separator, and web/tex, which does not exist before the
  // call, is created for the copy.
  EXPECT_TRUE(Place(path, o));
  EXPECT_EQ(path, At("web/tex/Rock.png"));
  EXPECT_EQ(Get("web/tex/Rock.png"), "image");
}

TEST_F(AssetLookupTest, UnknownDestinationMeansTheCurrentFolder) {
  Put("lib/Rock.png", "image");
  fs::create_directories(At("cwd"));
  fs::path before = fs::current_path();
  // The current folder belongs to the whole process, so it is put back right after the call and
  // before TearDown removes cwd/.
  fs::current_path(At("cwd"));
  std::string path = At("out/Rock.png");
  bool found = Place(path, Options(1, 9));
  fs::current_path(before);
  EXPECT_TRUE(found);
  // The result is a bare name, relative to the folder that was current during the call, so the
  // file itself is looked for under cwd/.
  EXPECT_EQ(path, "Rock.png");
  EXPECT_EQ(Get("cwd/Rock.png"), "image");
}

TEST_F(AssetLookupTest, NoCopySettingReportsFoundAndTouchesNothing) {
  Put("lib/Rock.png", "image");
  // Only 1 means copy; 0, 2 and -1 all leave the disk alone.
  for (int doCopy : {0, 2, -1}) {
    std::string path = At("out/Rock.png");
    EXPECT_TRUE(Place(path, Options(1, 2, 0, doCopy)));
    EXPECT_EQ(path, At("out/Rock.png"));
  }
  EXPECT_FALSE(fs::exists(At("out/Rock.png")));
  // No "finding file" caption either: the answer is given without searching, so true does not
  // prove here that the library has the file.
  EXPECT_TRUE(host_.captions.empty());
}

TEST_F(AssetLookupTest, NotFoundReturnsTheDestination) {
  std::string path = At("out/Pkg.Gone.png");
  EXPECT_FALSE(Place(path, Options(1, 2)));
  // The path is rewritten even on failure, split into package folder and short name, so the caller
  // learns where the file would have gone. The folder itself is not created.
  EXPECT_EQ(path, At("out/Pkg/Gone.png"));
  EXPECT_EQ(host_.captions, std::vector<std::string>{"finding file"});
  EXPECT_FALSE(fs::exists(At("out/Pkg")));
}

// With kept listings and resolved folders the answer is FileExists's, for every kind of entry.
TEST_F(AssetLookupTest, InPlaceAgreesWithFileExists) {
  Put("out/Rock.png", "image");
  Put("out/sub/deep.wav", "sound");
  fs::create_directories(At("out/Folder.png"));
  fs::create_symlink(At("out/Rock.png"), At("out/Linked.png"));
  fs::create_symlink(At("out/gone.png"), At("out/Dangling.png"));
  // The list mixes other letter case, a folder and links bearing a file's name, wildcards, a
  // missing folder, a bare folder path and a name of 300 characters. No answers are written down:
  // FileExists is asked afresh each time and serves as the expected value.
  const std::vector<std::string> paths = {
      "out/Rock.png",     "out/ROCK.PNG",  "out/rock.pnG",     "out/Rocks.png",   "out/Roc.png",
      "out/Folder.png",   "out/Linked.png", "out/Dangling.png", "out/R*.png",      "out/Z?.png",
      "OUT/Rock.png",     "out/SUB/Deep.WAV", "out/sub/none.wav", "missing/Rock.png", "out/",
      "out/" + std::string(300, 'a'),
  };
  // The context holds pointers to these two, so they are declared before it and outlive it.
  FolderListings listings;
  ResolvedFolders folders;
  AssetContext ctx{At("out/level.wrl"), host_, &listings, &folders};
  for (int round = 0; round < 2; ++round)  // the second round uses what the first one kept
    for (const std::string& rel : paths) EXPECT_EQ(AssetInPlace(At(rel), ctx), FileExists(At(rel))) << rel;
}

// What the conversion places after a first look is found by the next one.
TEST_F(AssetLookupTest, InPlaceSeesFilesPlacedDuringTheConversion) {
  Put("lib/Rock.png", "image");
  Put("lib/Pkg/Rock.png", "packaged");
  FolderListings listings;
  ResolvedFolders folders;
  AssetContext ctx{At("out/level.wrl"), host_, &listings, &folders};
  // Looking before placing is the point: it lets the listing of out/ be kept while the file is
  // absent. The later checks pass only if PlaceAsset, given the same context, brings what was kept
  // up to date.
  EXPECT_FALSE(AssetInPlace(At("out/Rock.png"), ctx));
  EXPECT_FALSE(AssetInPlace(At("out/Pkg/Rock.png"), ctx));  // its folder is not there yet
  std::string flat = At("out/Rock.png"), packaged = At("out/Pkg.Rock.png");
  EXPECT_TRUE(PlaceAsset(flat, At("lib"), Options(1, 1), ctx));
  EXPECT_TRUE(PlaceAsset(packaged, At("lib"), Options(1, 2), ctx));
  EXPECT_EQ(packaged, At("out/Pkg/Rock.png"));
  EXPECT_TRUE(AssetInPlace(At("out/ROCK.png"), ctx));
  EXPECT_TRUE(AssetInPlace(At("out/pkg/rock.png"), ctx));
}

TEST_F(AssetLookupTest, ExistingDestinationIsKeptUnlessOverwriteIsSet) {
  Put("lib/Rock.png", "new");
  // The letter case differs from the wanted name, yet this file counts as the existing
  // destination.
  Put("out/ROCK.png", "old");
  std::string path = At("out/Rock.png");
  EXPECT_TRUE(Place(path, Options(1, 2)));
  EXPECT_EQ(Get("out/ROCK.png"), "old");
  // Without overwriting, an existing destination settles the matter before any search.
  EXPECT_TRUE(host_.captions.empty());

  EXPECT_TRUE(Place(path, Options(1, 2, 1)));
  // The first call added no caption, so both of these come from the second.
  EXPECT_EQ(host_.captions, (std::vector<std::string>{"finding file", "copying file"}));
  EXPECT_EQ(Get("out/ROCK.png"), "new");  // replaced under its on-disk name
  EXPECT_FALSE(fs::exists(At("out/Rock.png")));
}

TEST_F(AssetLookupTest, OverwriteOfTheFoundFileItselfKeepsIt) {
  Put("lib/Rock.png", "image");
  struct stat before, after;
  ASSERT_EQ(stat(At("lib/Rock.png").c_str(), &before), 0);
  std::string path = "Rock.png";
  // Destination 3 is the library's own folder, so the file found and the file to be written are
  // the same lib/Rock.png, with overwriting on.
  EXPECT_TRUE(Place(path, Options(1, 3, 1)));
  ASSERT_EQ(stat(At("lib/Rock.png").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // not rewritten
}

// Unlike the Windows program, which searched the root of the drive for an empty library.
TEST_F(AssetLookupTest, EmptyLibraryIsNotSearched) {
  std::string path = At("out/Rock.png");
  EXPECT_FALSE(Place(path, Options(1, 2), ""));
  EXPECT_TRUE(host_.captions.empty());
  Put("out/Rock.png", "old");
  EXPECT_TRUE(Place(path, Options(1, 2), ""));
  // With overwriting on but nothing to copy from, the existing file is kept and still counts as
  // found.
  EXPECT_TRUE(Place(path, Options(1, 2, 1), ""));
  EXPECT_EQ(Get("out/Rock.png"), "old");
}

TEST_F(AssetLookupTest, SearchOrder) {
  Put("lib/Rock.png", "direct");
  Put("lib/a/Rock.png", "sub");
  std::string folder = At("lib");
  RecordingProgress host;
  std::string found = FindFileRecursive(folder, "Rock.png", host);
  // The folder is passed by reference and comes back with its trailing slash.
  EXPECT_EQ(folder, At("lib/"));
  EXPECT_EQ(found, At("lib/Rock.png"));

  // Upper-cased listing order: "a" before "_x", though "_" < "a" in bytes.
  Put("lib2/_x/Tree.png", "x");
  Put("lib2/a/deep/Tree.png", "a");
  folder = At("lib2");
  // Upper-cased, "A" is 65 and "_" is 95, so a/ comes first; as bytes, "a" is 97 and _x/ would.
  // The match in a/deep wins although _x holds one a level higher, so a folder is searched to its
  // full depth before the next is tried.
  EXPECT_EQ(FindFileRecursive(folder, "Tree.png", host), At("lib2/a/deep/Tree.png"));
}

TEST_F(AssetLookupTest, CaseIsIgnoredAndTheRequestedCaseReturned) {
  Put("lib/Sub/ROCK.PNG", "image");
  std::string folder = At("lib/");
  RecordingProgress host;
  // The folder part comes from the disk, the file name from the request, so on a file system that
  // tells letter case apart the returned path need not open as it stands.
  EXPECT_EQ(FindFileRecursive(folder, "rock.png", host), At("lib/Sub/rock.png"));

  std::string path = At("out/rock.png");
  EXPECT_TRUE(Place(path, Options(1, 2)));
  EXPECT_EQ(path, At("out/rock.png"));
  EXPECT_EQ(Get("out/rock.png"), "image");

  // The package folder matches without regard to case too.
  Put("lib/Pkg/Stone.png", "stone");
  path = At("out/PKG.stone.png");
  EXPECT_TRUE(Place(path, Options(1, 2)));
  // Folder and file take the spelling of the request, PKG and stone.png, not that of the library.
  EXPECT_EQ(Get("out/PKG/stone.png"), "stone");
}

TEST_F(AssetLookupTest, LinkedFoldersAreNotEntered) {
  Put("outside/Rock.png", "secret");
  fs::create_directory_symlink(At("outside"), At("lib/escape"));
  // This link leads back to the library, so a search that entered links would go round in it.
  fs::create_directory_symlink(At("lib"), At("lib/loop"));
  std::string path = At("out/Rock.png");
  EXPECT_FALSE(Place(path, Options(1, 2)));
  path = At("out/escape.Rock.png");  // a package named like the link
  EXPECT_FALSE(Place(path, Options(1, 2)));
  EXPECT_FALSE(fs::exists(At("out/Rock.png")));
  EXPECT_FALSE(fs::exists(At("out/escape")));
}

TEST_F(AssetLookupTest, UnreadableFolderShowsUnexpectedError) {
  // The link points at itself, so listing it fails whatever rights the user running the tests has.
  fs::create_directory_symlink(At("lib/bad"), At("lib/bad"));  // ELOOP when listed
  std::string folder = At("lib/bad");
  RecordingProgress host;
  EXPECT_EQ(FindFileRecursive(folder, "Rock.png", host), "");
  std::vector<std::string> list = ListFilesRecursive(folder, "*.png", 1, host);
  // A failed listing gives one empty string, the same as a listing without a match; only the box
  // tells them apart.
  EXPECT_EQ(list, std::vector<std::string>{""});
  const std::string box = "Unexpected Error: Error: " + std::to_string(ELOOP) + " - " + std::strerror(ELOOP);
  EXPECT_EQ(host.boxes, (std::vector<std::string>{folder + "|" + box, folder + "|" + box}));
}

TEST_F(AssetLookupTest, HostileNamesStayInsideTheirFolders) {
  Put("secret.png", "root secret");
  Put("outside/secret.png", "outside secret");
  Put("lib/Pkg/Rock.png", "image");
  // Files whose own names are fine but whose short names would be "." or "..".
  for (const char* name : {"lib/...", "lib/Pkg...", "lib/Pkg.."}) Put(name, "odd");
  const std::string longName(300, 'n');
  // The last two names contain a zero byte and so need an explicit length: 12 characters, the zero
  // and 17 more make 30. Built from the bare literal, the string would end at the zero.
  const std::string hostile[] = {
      "",
      "out/",
      ".",
      "..",
      "...",         // package "", short name ".."
      "Pkg...",      // short name ".."
      "Pkg..",       // short name "."
      "../secret.png",
      "..\\secret.png",
      "..\\..\\outside\\secret.png",
      "/etc/passwd",
      "C:secret.png",
      longName + ".png",
      longName + ".Rock.png",
      "Pkg." + longName + ".png",
      std::string("Pkg.Rock.png\0/../../secret.png", 30),
      std::string("secret.png\0", 11),
  };
  const AssetPlacementOptions options[] = {Options(1, 2), Options(3, 2), Options(1, 1, 1), Options(3, 3, 1)};
  // The snapshot is compared once, after all names and options have run, so a file added, changed
  // or removed under the test folder by one of them shows up.
  const auto before = Tree();
  for (const AssetPlacementOptions& o : options) {
    for (const std::string& name : hostile) {
      SCOPED_TRACE("name [" + name + "] " + std::to_string(o.UEd3Behavior) + "/" +
                   std::to_string(o.DestPathBehavior));
      std::string path = At("out/") + name;
      // Taken whole, the odd names are ordinary files, already in place in the library.
      const bool whole = o.UEd3Behavior != 1 && o.DestPathBehavior == 3;
      const bool odd = name == "..." || name == "Pkg..." || name == "Pkg..";
      // Starts as the opposite of the expected answer, so a call that throws fails the next check
      // as well.
      bool found = !(whole && odd);
      EXPECT_NO_THROW(found = Place(path, o));
      EXPECT_EQ(found, whole && odd);
    }
  }
  EXPECT_EQ(Tree(), before);
}

TEST_F(AssetLookupTest, LinkNames) {
  // ued3 stands last so that rows can leave it out and get 1. A.B.C.png shows the split at the
  // first dot only: A/B.C.png.
  struct Case {
    std::string name;
    int dest;
    bool qualifiedNames;
    std::string link;
    int ued3 = 1;
  } cases[] = {
      // The link names the placed file: out/Pkg/Rock.png, or out/Rock.png when the package is no folder.
      {"Pkg.Rock.png", 2, true, "Pkg/Rock.png"}, {"Pkg.Rock.png", 2, false, "Pkg/Rock.png"},
      {"Pkg.Rock.png", 2, true, "Rock.png", 3},  {"Pkg.Rock.png", 2, true, "Rock.png", 2},
      {"Rock.png", 2, true, "Rock.png"},         {"Pkg.Rock-.wrl", 2, true, "Pkg/Rock-.wrl"},
      {"A.B.C.png", 2, true, "A/B.C.png"},       {".Rock.png", 2, true, "Rock.png"},
      {"Pkg.Rock.png", 1, true, "Pkg.Rock.png"}, {"Pkg.Rock.png", 3, true, "Pkg.Rock.png"},
      {"Pkg.Rock.png", 4, true, "Pkg.Rock.png"}, {"Pkg.Rock.png", 5, true, "Pkg.Rock.png"},
      // A level's name never gives a link with a scheme.
      {"javascript:alert(1).png", 1, true, "./javascript:alert(1).png"},
      {"http:.evil.png", 2, true, "./http:/evil.png"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AssetLinkName(c.name, Options(c.ued3, c.dest), c.qualifiedNames), c.link) << c.name << " " << c.dest;
}

TEST_F(AssetLookupTest, PackageHelpers) {
  // A name is qualified when it has at least two dots, and it is split at the first. For ".." this
  // gives an empty package and the short name ".", so a qualified name can still have no package.
  struct Case {
    std::string name;
    bool qualified;
    std::string package, shortName;
  } cases[] = {
      {"Pkg.Rock.png", true, "Pkg", "Rock.png"},
      {"A.B.C.png", true, "A", "B.C.png"},
      {"Rock.png", false, "", "Rock.png"},
      {"Rock", false, "", "Rock"},
      {"..", true, "", "."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPackageQualified(c.name), c.qualified) << c.name;
    EXPECT_EQ(PackageOf(c.name), c.package) << c.name;
    EXPECT_EQ(ShortNameOf(c.name), c.shortName) << c.name;
  }
}

TEST_F(AssetLookupTest, ListFilesRecursiveByDepth) {
  for (const char* f : {"m/b.wrl", "m/A.WRL", "m/c.txt", "m/S1/m.wrl", "m/S1/deeper/d.wrl",
                        "m/S2/inner/z.wrl"})
    Put(f, "x");
  // If links were entered, m.wrl would be listed a second time as Linked/m.wrl.
  fs::create_directory_symlink(At("m/S1"), At("m/Linked"));
  RecordingProgress host;
  struct Case {
    // 0 lists the folder itself, 1 adds its immediate subfolders, -1 sets no limit.
    int depth;
    std::vector<std::string> expected;
  } cases[] = {
      {0, {"A.WRL", "b.wrl"}},
      {1, {"A.WRL", "b.wrl", "S1/m.wrl"}},
      // S2 has no match of its own, so what lies below it is dropped.
      {-1, {"A.WRL", "b.wrl", "S1/m.wrl", "S1/deeper/d.wrl"}},
  };
  for (const Case& c : cases) {
    // Set again for each row because the call appends a slash to it.
    std::string folder = At("m");
    EXPECT_EQ(ListFilesRecursive(folder, "*.wrl", c.depth, host), c.expected) << c.depth;
    EXPECT_EQ(folder, At("m/"));
  }
  std::string folder = At("m/S2");
  // The empty first entry stands for the start folder having no match of its own. Callers must
  // expect it ahead of real names.
  EXPECT_EQ(ListFilesRecursive(folder, "*.wrl", -1, host), (std::vector<std::string>{"", "inner/z.wrl"}));
  folder = At("m");
  EXPECT_EQ(ListFilesRecursive(folder, "*.x3d", 1, host), std::vector<std::string>{""});
}

TEST_F(AssetLookupTest, MakeFolderPathCreatesMissingParents) {
  MakeFolderPath(At("out/A/B"));
  EXPECT_TRUE(fs::is_directory(At("out/A/B")));
  MakeFolderPath(At("out/A/B"));  // already there
  EXPECT_TRUE(fs::is_directory(At("out/A/B")));
  // Backslashes separate folders here too. OUT and a are matched to the existing out and A, so
  // only C is new.
  MakeFolderPath(At("OUT\\a\\C"));  // existing folders keep their letter case
  EXPECT_TRUE(fs::is_directory(At("out/A/C")));
  EXPECT_FALSE(fs::exists(At("OUT")));
}

}  // namespace
}  // namespace marovin
