/*
 * Checks how textures enter a run's registry and how their appearances come out as VRML text and
 * as X3D elements. Small generated images go into a temporary library folder, AddTexture looks
 * them up, places them in the output folder and records type and size, and WriteAppearance then
 * turns the returned index into nodes. Both steps keep state in the ConversionRun: the entry list,
 * the missing-file list, the usage counters and what has already been defined. The order of calls
 * therefore matters, because the first use of a node writes DEF and a later one writes USE. Rig
 * builds a fresh run for each scenario so that this state starts clean.
 */
#include "support/RunFixture.h"
#include "geometry/TextureRegistry.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "conversion/ConversionRun.h"
#include "core/FileSystem.h"
#include "environment/Zones.h"
#include "support/RecordingProgress.h"
#include "support/SceneCheck.h"

namespace marovin {
namespace {

using testing::ReadFile;
using testing::RecordingProgress;
using testing::TempDir;
using testing::WriteFile;

// ---- test images

void AppendTo(void* context, void* data, int size) {
  // The stb writers may hand over an image in several pieces, so each piece is appended. The
  // context pointer must be a std::string that outlives the write call.
  auto* out = static_cast<std::string*>(context);
  out->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// Gives w * h pixels of three bytes each, all the same value: 16 x 8 needs 384 bytes. The tests
// look at sizes and file types, so the picture content does not matter.
std::string Pixels(int w, int h) { return std::string(static_cast<size_t>(w * h * 3), '\x5A'); }

void WritePng(const std::string& path, int w, int h) {
  std::string bytes, rgb = Pixels(w, h);
  // The last argument is the row stride in bytes. Rows are packed without padding, so it is w * 3;
  // the BMP and JPG writers take no stride and expect the same packing.
  stbi_write_png_to_func(&AppendTo, &bytes, w, h, 3, rgb.data(), w * 3);
  WriteFile(path, bytes);
}

void WriteBmp(const std::string& path, int w, int h) {
  std::string bytes, rgb = Pixels(w, h);
  stbi_write_bmp_to_func(&AppendTo, &bytes, w, h, 3, rgb.data());
  WriteFile(path, bytes);
}

void WriteJpg(const std::string& path, int w, int h) {
  std::string bytes, rgb = Pixels(w, h);
  // The 90 is the JPEG quality. Compression is lossy, but width and height, which the tests read
  // back, are stored exactly.
  stbi_write_jpg_to_func(&AppendTo, &bytes, w, h, 3, rgb.data(), 90);
  WriteFile(path, bytes);
}

// Stores v with the lowest byte first whatever the host's byte order: 512 becomes 00 02 00 00. The
// string must already reach at + 4, since nothing is grown here.
void Put32(std::string& b, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Signature, header size, flags, height at 12, width at 16.
void WriteDds(const std::string& path, int w, int h) {
  // Four signature bytes plus the 124-byte header make 128. No pixel data follows, so a size
  // reported for this file can come from the header alone.
  std::string b(128, '\0');
  b.replace(0, 4, "DDS ");
  Put32(b, 4, 124);
  Put32(b, 12, static_cast<std::uint32_t>(h));
  Put32(b, 16, static_cast<std::uint32_t>(w));
  WriteFile(path, b);
}

// ---- a run over a library folder and an output folder

struct Rig {
  // Members are destroyed in reverse order, so the run goes first, then the objects it was built
  // from, and the temporary folder last. Keep run at the end when adding members.
  TempDir dir;
  RecordingProgress host;
  T3DDocument doc;
  ConversionOptions options;
  AssetOptionsSet assets;
  std::unique_ptr<ConversionRun> run;

  // The setup callback runs after the defaults are filled in and before the run is created, so a
  // test can override a default and the run is built with the changed value.
  explicit Rig(const std::function<void(ConversionOptions&, AssetOptionsSet&)>& setup = {}) {
    options = CommandLineDefaults();
    options.TextOutFileName = dir / "out/level.wrl";
    options.TextSearchPathTxt = dir / "lib";
    // The three kinds of texture get three different types, so the extension of an entry or file
    // tells which rule chose it: jpg for ordinary, png for masked, bmp for terrain.
    options.ListBMtypeOut = "jpg";
    options.ListMaskedBMtypeOut = "png";
    options.ListTerrainBMtypeOut = "bmp";
    std::filesystem::create_directories(dir / "out");
    std::filesystem::create_directories(dir / "lib");
    // The default argument is an empty std::function, and calling that would throw
    // std::bad_function_call.
    if (setup) setup(options, assets);
    run = testing::MakeTestRun(host, options, assets, doc);
    ResetSceneWriter(run->Writer);
  }
  // Takes the name by value because AddTexture needs a modifiable string and may rewrite it. A
  // test that wants to see the rewritten name calls AddTexture directly.
  int Add(std::string name, std::int32_t flags, bool terrain = false) {
    return AddTexture(*run, name, flags, terrain);
  }
  // Counts the progress messages for new textures. Comparing it with the number of Add calls shows
  // which calls were answered from the list.
  int AddingCount() const {
    int n = 0;
    for (const auto& p : host.Progress) n += p == "adding texture";
    return n;
  }
  // Uses at() so that a wrong index throws and fails the test instead of reading outside the list.
  const TextureEntry& Entry(int i) const { return run->Textures.Entries.at(static_cast<size_t>(i)); }
};

std::string Xml(const XmlElement& node) {
  std::string out;
  SerializeNode(node, out, 0);
  return out;
}

// ---- list operations

TEST(TextureRegistry, ListLookupAndTheReusedEmptyFirstEntry) {
  // The list starts with one default entry, which has an empty name and flags 0. It therefore
  // matches a search for an empty name with flags 0 but not with flags 4.
  TextureList list(1);
  EXPECT_EQ(FindTexture(list, "", 0), 0);
  EXPECT_EQ(FindTexture(list, "", 4), -1);
  // While the sole entry is unnamed, adding overwrites it: the index is 0 and the size stays 1.
  // The next add finds a named entry there and appends at 1.
  EXPECT_EQ(AddTextureEntry(list, "Rock", "jpg", 8, 4, 0), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(AddTextureEntry(list, "Rock", "jpg", 8, 4, 4), 1);
  // Here -1 means that nothing was added, because ROCK with flags 4 matches the existing Rock
  // entry without regard to case. In the Find functions -1 means not found.
  EXPECT_EQ(AddTextureIfMissing(list, "ROCK", "jpg", 1, 1, 4), -1);
  EXPECT_EQ(AddTextureIfMissing(list, "Wall", "png", 2, 2, 4), 2);
  // The exact search needs name and flags, while the search by name returns the first entry with
  // that name. ROCK with flags 4 thus gives 1 for the first and 0 for the second. Wal shows that a
  // prefix does not match, and the empty name is gone since Rock replaced it.
  struct Case {
    const char* name;
    std::int32_t flags;
    int exact, byName;
  } cases[] = {
      {"rock", 0, 0, 0}, {"ROCK", 4, 1, 0}, {"Rock", 2, -1, 0}, {"wall", 4, 2, 2}, {"Wal", 4, -1, -1}, {"", 0, -1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindTexture(list, c.name, c.flags), c.exact) << c.name << " " << c.flags;
    EXPECT_EQ(FindTextureByName(list, c.name), c.byName) << c.name;
  }
  // A list whose only entry is named is never overwritten.
  TextureList named{TextureEntry{"A", "jpg", 0, 0, 0, false, {}}};
  EXPECT_EQ(AddTextureEntry(named, "", "jpg", 0, 0, 0), 1);
}

TEST(TextureRegistry, PathFilesUseTheFolderOfTheOutputAndTheSelectedType) {
  Rig r([](ConversionOptions& o, AssetOptionsSet&) {
    o.ListBMtypeOut = "png";
    o.ListMaskedBMtypeOut = "bmp";
    o.ListTerrainBMtypeOut = "dds";
  });
  // The output file's own name is dropped and its folder kept: /maps/DM-Deck.wrl and Rock give
  // /maps/Rock.png. The three types are changed from Rig's defaults to show that they are read
  // from the options.
  EXPECT_EQ(TexturePathFile(*r.run, "/maps/DM-Deck.wrl", "Rock"), "/maps/Rock.png");
  // The dot in Pkg.Rock is not taken for an extension; the type is added after the whole name.
  EXPECT_EQ(MaskedTexturePathFile(*r.run, "/maps/DM-Deck.wrl", "Pkg.Rock"), "/maps/Pkg.Rock.bmp");
  EXPECT_EQ(TerrainTexturePathFile(*r.run, "/maps/DM-Deck.wrl", "Ground"), "/maps/Ground.dds");
  // No folder: the current one.
  EXPECT_EQ(TexturePathFile(*r.run, "DM-Deck.wrl", "Rock"), "Rock.png");
}

// ---- registration

TEST(TextureRegistry, EmptyFirstEntryRule) {
  Rig r;
  // The empty name with flags 0 matches the entry the list starts with, so index 0 comes back with
  // no progress message and no file search.
  EXPECT_EQ(r.Add("", 0), 0);
  EXPECT_EQ(r.AddingCount(), 0);
  EXPECT_FALSE(r.run->TexturesMissing);
  // The first named texture takes the empty entry's place.
  EXPECT_EQ(r.Add("Rock", 0), 0);
  EXPECT_EQ(r.Entry(0).Name, "Rock");
  EXPECT_EQ(r.AddingCount(), 1);
  // From now on an empty name is looked up like any other.
  EXPECT_EQ(r.Add("", 0), 1);
  // Rock overwrote the unnamed entry, so the empty name is now new: it gets index 1, a second
  // progress message and a file lookup, which reports a name consisting of the extension alone.
  EXPECT_EQ(r.AddingCount(), 2);
  EXPECT_EQ(r.run->MissingTextures.Items(), (std::vector<std::string>{"Rock.jpg", ".jpg"}));
}

TEST(TextureRegistry, SameNameAndFlagsShareOneEntryOtherFlagsGetTheirOwn) {
  Rig r;
  WriteJpg(r.dir / "lib/Rock.jpg", 16, 8);
  // Three calls give two entries: rock with flags 0 matches the first entry despite its letter
  // case, while flags 4 open a second one. Callers can therefore hold on to an index per name and
  // flags.
  EXPECT_EQ(r.Add("Rock", 0), 0);
  EXPECT_EQ(r.Add("rock", 0), 0);
  EXPECT_EQ(r.Add("Rock", 4), 1);
  EXPECT_EQ(r.AddingCount(), 2);
  EXPECT_EQ(r.run->Textures.Entries.size(), 2u);
  // The second entry names the same image and must be sized as well, even though the first
  // registration has already placed the file.
  EXPECT_EQ(r.Entry(1).Width, 16);
  EXPECT_EQ(r.Entry(1).Height, 8);
  EXPECT_FALSE(r.run->TexturesMissing);
  EXPECT_TRUE(FileExists(r.dir / "out/Rock.jpg"));
}

TEST(TextureRegistry, QuotedPackageNameIsStrippedPlacedUnderItsPackageAndSized) {
  Rig r;
  std::filesystem::create_directories(r.dir / "lib/Pkg");
  WriteJpg(r.dir / "lib/Pkg/Tex.jpg", 12, 20);
  std::string name = "'Pkg.Tex'";
  // AddTexture removes the quotes in the caller's string too, which is why a named variable is
  // passed. The part before the dot then serves as a folder: Pkg.Tex is read from lib/Pkg/Tex.jpg
  // and lands in out/Pkg/Tex.jpg.
  EXPECT_EQ(AddTexture(*r.run, name, 0, false), 0);
  EXPECT_EQ(name, "Pkg.Tex");
  EXPECT_EQ(r.Entry(0).Name, "Pkg.Tex");
  EXPECT_EQ(r.Entry(0).Width, 12);
  EXPECT_EQ(r.Entry(0).Height, 20);
  EXPECT_TRUE(FileExists(r.dir / "out/Pkg/Tex.jpg"));
  EXPECT_FALSE(r.run->TexturesMissing);
  // A value with only a trailing quote (Texture'Pkg.Grp.Name' cut at the last ".").
  std::string tail = "Name'";
  // The quote is removed even without a matching one in front. The result goes to index 1 because
  // the first entry is already named.
  r.Add(tail, 0);
  EXPECT_EQ(r.Entry(1).Name, "Name");
}

// Each row writes one library file and registers it under the type of the same name. The DDS row
// shows that the type is recognised in capitals, while Entry.Ext keeps the spelling given in the
// options.
TEST(TextureRegistry, SizeByImageType) {
  struct Case {
    const char* type;
    std::function<void(const std::string&)> make;
    int width, height;
  } cases[] = {
      {"jpg", [](const std::string& p) { WriteJpg(p, 5, 7); }, 5, 7},
      {"png", [](const std::string& p) { WritePng(p, 9, 3); }, 9, 3},
      {"bmp", [](const std::string& p) { WriteBmp(p, 4, 6); }, 4, 6},
      {"dds", [](const std::string& p) { WriteDds(p, 512, 128); }, 512, 128},
      {"DDS", [](const std::string& p) { WriteDds(p, 64, 32); }, 64, 32},
      // A file that does not load and a DDS file cut short: no size.
      {"jpg", [](const std::string& p) { WriteFile(p, "not an image"); }, 0, 0},
      {"dds", [](const std::string& p) { WriteFile(p, "DDS "); }, 0, 0},
  };
  for (const auto& c : cases) {
    // Capturing c by reference is enough here, because the callback is called inside Rig's
    // constructor.
    Rig r([&](ConversionOptions& o, AssetOptionsSet&) { o.ListBMtypeOut = c.type; });
    c.make(r.dir / (std::string("lib/Wall.") + c.type));
    ASSERT_EQ(r.Add("Wall", 0), 0);
    EXPECT_EQ(r.Entry(0).Ext, c.type);
    EXPECT_EQ(r.Entry(0).Width, c.width) << c.type;
    EXPECT_EQ(r.Entry(0).Height, c.height) << c.type;
    // This holds for the damaged files as well: a file that exists counts as found, and failing to
    // read its size leaves 0 x 0 without reporting it missing.
    EXPECT_FALSE(r.run->TexturesMissing);
  }
}

TEST(TextureRegistry, MissingTextureIsReportedAndRegisteredWithoutSize) {
  Rig r;
  // A missing file does not stop registration. The caller still gets a usable index, so surfaces
  // can refer to the texture, and the two flag values still get separate entries.
  EXPECT_EQ(r.Add("Ghost", 0), 0);
  EXPECT_EQ(r.Add("ghost", 4), 1);
  EXPECT_TRUE(r.run->TexturesMissing);
  // Added once: the list ignores letter case.
  EXPECT_EQ(r.run->MissingTextures.Items(), std::vector<std::string>{"Ghost.jpg"});
  EXPECT_EQ(r.Entry(0).Width, 0);
  EXPECT_EQ(r.Entry(0).Height, 0);
  EXPECT_TRUE(r.host.SawProgress("finding file"));
}

TEST(TextureRegistry, NoCopyMeansFoundAndSizedOnlyWhenAlreadyInPlace) {
  // With copying off the library is not searched. Here.jpg already lies in the output folder and
  // gets its size from there; Elsewhere stays at 0 but is not reported missing.
  Rig r([](ConversionOptions&, AssetOptionsSet& a) { a.Texture.DestDoCopy = 0; });
  WriteJpg(r.dir / "out/Here.jpg", 3, 2);
  r.Add("Here", 0);
  r.Add("Elsewhere", 0);
  EXPECT_FALSE(r.run->TexturesMissing);
  EXPECT_EQ(r.Entry(0).Width, 3);
  EXPECT_EQ(r.Entry(1).Width, 0);
  EXPECT_FALSE(r.host.SawProgress("finding file"));
}

TEST(TextureRegistry, MaskedTextureTakesTheMaskedTypeAndTheSizeOfTheOrdinaryFile) {
  // Masked png, ordinary jpg; no conversion from other types.
  Rig r([](ConversionOptions& o, AssetOptionsSet&) { o.CheckConvertTextures = 0; });
  // Conversion is off because it could otherwise make the png from this jpg, and the masked file
  // would no longer be missing.
  WriteJpg(r.dir / "lib/Grate.jpg", 32, 16);
  EXPECT_EQ(r.Add("Grate", kPolyMasked), 0);
  // Type and size come from different files: the entry is png because of the masked bit, while 32
  // x 16 is read from the jpg, which is placed as well.
  EXPECT_EQ(r.Entry(0).Ext, "png");
  EXPECT_EQ(r.Entry(0).Width, 32);
  EXPECT_EQ(r.Entry(0).Height, 16);
  // The masked file is looked up first and is the one missing.
  EXPECT_TRUE(r.run->TexturesMissing);
  EXPECT_EQ(r.run->MissingTextures.Items(), std::vector<std::string>{"Grate.png"});
  EXPECT_TRUE(FileExists(r.dir / "out/Grate.jpg"));

  Rig both;
  // The two files differ in size on purpose. With both present the width must be 8, from the jpg,
  // and not 2 from the png. The extra translucent bit does not affect the masked lookup.
  WriteJpg(both.dir / "lib/Grate.jpg", 8, 8);
  WritePng(both.dir / "lib/Grate.png", 2, 2);
  both.Add("Grate", kPolyMasked | kPolyTranslucent);
  EXPECT_FALSE(both.run->TexturesMissing);
  EXPECT_TRUE(FileExists(both.dir / "out/Grate.png"));
  EXPECT_EQ(both.Entry(0).Width, 8);
}

TEST(TextureRegistry, TerrainTextureUsesTheTerrainType) {
  // Terrain bmp; no conversion from other types.
  Rig r([](ConversionOptions& o, AssetOptionsSet&) { o.CheckConvertTextures = 0; });
  // The bmp and the jpg differ in size, so 6 x 10 proves that the terrain file was measured. For
  // terrain the bmp takes the place of the ordinary file, and so the jpg must not reach the output
  // folder.
  WriteBmp(r.dir / "lib/Ground.bmp", 6, 10);
  WriteJpg(r.dir / "lib/Ground.jpg", 1, 1);
  // Terrain wins over the masked bit when the entry's type is chosen: bmp, not png.
  EXPECT_EQ(r.Add("Ground", kPolyMasked, true), 0);
  EXPECT_EQ(r.Entry(0).Ext, "bmp");
  EXPECT_EQ(r.Entry(0).Width, 6);
  EXPECT_EQ(r.Entry(0).Height, 10);
  // The masked bit still looks the masked file up.
  EXPECT_EQ(r.run->MissingTextures.Items(), std::vector<std::string>{"Ground.png"});
  EXPECT_FALSE(FileExists(r.dir / "out/Ground.jpg"));
}

// CheckConvertTextures: a texture missing in the output type but in the library in another
// readable type is converted where the copy would go.
TEST(TextureRegistry, TextureFoundInAnotherTypeIsConvertedWhilePlaced) {
  struct Case {
    const char* what;
    std::vector<const char*> library;  // files written (all 6 x 4)
    const char* name;
    const char* outType;
    int convert;
    int doCopy;
    const char* placed;  // under out/, "" when nothing is placed
    const char* from;    // under lib/, "" when nothing is converted
  } cases[] = {
      {"bmp becomes jpg", {"Rock.bmp"}, "Rock", "jpg", 1, 1, "Rock.jpg", "Rock.bmp"},
      {"png preferred over jpg and bmp", {"Rock.jpg", "Rock.bmp", "Rock.png"}, "Rock", "tif", 1, 1, "Rock.tif", "Rock.png"},
      {"letter case ignored", {"ROCK.BMP"}, "Rock", "png", 1, 1, "Rock.png", "ROCK.BMP"},
      {"package folder", {"Pkg/Rock.bmp"}, "Pkg.Rock", "jpg", 1, 1, "Pkg/Rock.jpg", "Pkg/Rock.bmp"},
      {"option off", {"Rock.bmp"}, "Rock", "jpg", 0, 1, "", ""},
      {"no writer for the type", {"Rock.bmp"}, "Rock", "gif", 1, 1, "", ""},
      {"no copying", {"Rock.bmp"}, "Rock", "jpg", 1, 0, "", ""},
  };
  for (const Case& c : cases) {
    Rig r([&](ConversionOptions& o, AssetOptionsSet& a) {
      o.ListBMtypeOut = c.outType;
      o.CheckConvertTextures = c.convert;
      a.Texture.DestDoCopy = c.doCopy;
    });
    for (const char* file : c.library) {
      // The folder is created first because one row keeps its file in a package subfolder.
      const std::string path = r.dir / (std::string("lib/") + file);
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      // Taking the last three characters works because the library files in the table all have
      // three-letter types. BMP in capitals is accepted for the row that tests letter case.
      const std::string ext = path.substr(path.size() - 3);
      if (ext == "bmp" || ext == "BMP") WriteBmp(path, 6, 4);
      if (ext == "png") WritePng(path, 6, 4);
      if (ext == "jpg") WriteJpg(path, 6, 4);
    }
    // Package names are switched on just for the row whose name has a dot, so Pkg.Rock is looked
    // for as Pkg/Rock.
    r.run->PackageQualifiedNames = std::string(c.name).find('.') != std::string::npos;
    EXPECT_EQ(r.Add(c.name, 0), 0) << c.what;
    const bool converted = *c.from != 0;
    if (converted) {
      EXPECT_FALSE(r.run->TexturesMissing) << c.what;
      // The sources are all 6 x 4, so the entry must carry that size for each output type, tif
      // included.
      EXPECT_EQ(r.Entry(0).Width, 6) << c.what;
      EXPECT_EQ(r.Entry(0).Height, 4) << c.what;
      ASSERT_EQ(r.run->ConvertedTextures.size(), 1u) << c.what;
      // A conversion is logged as source path, arrow, target path. The source keeps the spelling
      // found on disk, as in ROCK.BMP.
      EXPECT_EQ(r.run->ConvertedTextures[0],
                r.dir / (std::string("lib/") + c.from) + " -> " + r.dir / (std::string("out/") + c.placed))
          << c.what;
    } else {
      EXPECT_TRUE(r.run->ConvertedTextures.empty()) << c.what;
      // Where nothing is converted, the texture is missing only if a copy was wanted. The option
      // being off and the gif type leave it missing; with copying off it is not searched for, so
      // it is not reported.
      EXPECT_EQ(r.run->TexturesMissing, c.doCopy == 1) << c.what;
      EXPECT_EQ(r.Entry(0).Width, 0) << c.what;
    }
    int placed = 0;
    // Counts files in subfolders too but not the folders themselves. A leftover temporary file or
    // an extra copy of the source would raise the count above 1.
    for (const auto& e : std::filesystem::recursive_directory_iterator(r.dir / "out")) placed += e.is_regular_file();
    EXPECT_EQ(placed, converted ? 1 : 0) << c.what;
  }
}

TEST(TextureRegistry, AnUndecodableLibraryFileIsReportedAndTheTextureStaysMissing) {
  Rig r;
  // The bmp is found as a source for the wanted jpg but cannot be read. That differs from a broken
  // file already in the output type, which is accepted with size 0 x 0.
  WriteFile(r.dir / "lib/Rock.bmp", "BM not an image");
  r.Add("Rock", 0);
  EXPECT_TRUE(r.run->TexturesMissing);
  EXPECT_TRUE(r.run->ConvertedTextures.empty());
  // One message is expected, and its place must name the library file, so that the user can tell
  // which image to repair.
  ASSERT_EQ(r.host.Messages.size(), 1u);
  EXPECT_NE(r.host.Messages[0].find("cannot be decoded"), std::string::npos) << r.host.Messages[0];
  EXPECT_EQ(r.host.Places[0].File, r.dir / "lib/Rock.bmp");
  EXPECT_FALSE(FileExists(r.dir / "out/Rock.jpg"));
}

// ---- appearances

const char* kRockDef =
    "      appearance DEF T_Rock0 Appearance {\r\n"
    "        material DEF Mat_0 Material {\r\n"
    "          diffuseColor 1 1 1\r\n"
    "          ambientIntensity .2\r\n"
    "          specularColor 0 0 0\r\n"
    "          shininess 0.145\r\n"
    "          transparency 0\r\n"
    "        }\r\n"
    "        texture DEF IT_Rock ImageTexture {\r\n"
    "          url \"Rock.jpg\"\r\n"
    "        }\r\n"
    "        textureTransform DEF TEXTRANS TextureTransform {\r\n"
    "          translation 0 0\r\n"
    "          scale 1 1\r\n"
    "        }\r\n"
    "      }\r\n";

// The XML form of the same appearance. Node names are built from parts: T_ with name and flags
// (T_Rock0), Mat_ with the flags (Mat_0) and IT_ with the name alone (IT_Rock). Sharing follows
// from that: images are shared across flags and materials across textures.
const char* kRockDefXml =
    "<Shape>\r\n"
    " <Appearance DEF='T_Rock0'>\r\n"
    "  <Material DEF='Mat_0' diffuseColor='1 1 1' ambientIntensity='.2' specularColor='0 0 0' shininess='0.145' "
    "transparency='0'/>\r\n"
    "  <ImageTexture DEF='IT_Rock' url='Rock.jpg'/>\r\n"
    "  <TextureTransform DEF='TEXTRANS' translation='0 0' scale='1 1'/>\r\n"
    " </Appearance>\r\n"
    "</Shape>\r\n";

// The shape is attached to the scene before it is filled, so that the document ExpectScenesLoad
// serializes contains it. The returned element refers to that same node.
XmlElement NewShape(ConversionRun& run) {
  XmlElement shape = XmlCreateElement(run.Writer, "Shape");
  XmlAppendChild(run.Writer.Xml.SceneElement, shape);
  return shape;
}

// Wraps appearance texts in shapes and checks that both encodings load.
void ExpectScenesLoad(ConversionRun& run, const std::vector<std::string>& appearances, const TempDir& dir,
                      bool contact = false) {
  // WriteAppearance returns just the appearance part, so the header line and a Shape around each
  // text are added here. Pass the texts in the order they were written, since a USE must come
  // after its DEF. The X3D file needs no such wrapping, as it comes from the run's own document.
  std::string wrl = "#VRML V2.0 utf8\r\n";
  for (const auto& a : appearances) wrl += "Shape {\r\n" + a + "  geometry Box { }\r\n}\r\n";
  WriteFile(dir / "scene.wrl", wrl);
  WriteFile(dir / "scene.x3d", SerializeDocument(run.Writer.Xml.Document));
  testing::SceneCheckOptions check;
  check.Contact = contact;
  for (const char* name : {"scene.wrl", "scene.x3d"}) {
    std::vector<std::string> w;
    for (const auto& line : testing::UnexpectedSceneWarnings(dir / name, check)) {
      // Caused by the prescribed XML form, like the accepted url warning: the MultiTexture mode
      // is written without inner quotes, and Contact's own "texture" element (reported with
      // quotes around its name) has no field to go into.
      if (line.find("Possibly missing double quotes") != std::string::npos &&
          line.find("MFString field \"mode\"") != std::string::npos)
        continue;
      // These two are accepted for Contact scenes only; with the flag off the same lines would
      // fail the check.
      if (contact && (line.find("Unknown X3D node type \"texture\"") != std::string::npos ||
                      line.find("by node \"texture\" inside node \"Appearance\"") != std::string::npos))
        continue;
      // The remaining warnings are collected first and compared once, so that a failure shows them
      // together with the file name.
      w.push_back(line);
    }
    EXPECT_TRUE(w.empty()) << name << "\n" << testing::JoinLines(w);
  }
}

TEST(WriteAppearance, FirstShapeDefinesSecondReuses) {
  Rig r;
  WriteJpg(r.dir / "lib/Rock.jpg", 4, 4);
  const int i = r.Add("Rock", 0);
  ASSERT_EQ(r.Add("Rock", 0), i);
  XmlElement first = NewShape(*r.run);
  XmlElement second = NewShape(*r.run);
  // The first call defines the nodes and marks the entry as written; the second then needs a
  // single USE line. Swapping the calls would swap the expected texts.
  const std::string a = WriteAppearance(*r.run, i, first);
  const std::string b = WriteAppearance(*r.run, i, second);
  EXPECT_EQ(a, kRockDef);
  EXPECT_EQ(b, "      appearance USE T_Rock0\r\n");
  EXPECT_EQ(Xml(first), kRockDefXml);
  EXPECT_EQ(Xml(second), "<Shape>\r\n <Appearance USE='T_Rock0'/>\r\n</Shape>\r\n");
  EXPECT_TRUE(r.Entry(i).AppearanceWritten);
  // The reuse adds nothing: appearances, materials and preloaded images each stay at one.
  EXPECT_EQ(r.run->Textures.AppearanceCount, 1);
  EXPECT_EQ(r.host.UniqueMaterials, 1);
  EXPECT_EQ(r.run->PreloadImageList.Items(), std::vector<std::string>{"Rock.jpg"});
  ExpectScenesLoad(*r.run, {a, b}, r.dir);
}

TEST(WriteAppearance, FlagsZeroAndFourShareTheImageTexture) {
  Rig r;
  // No image file is written in this test. An appearance needs just the entry, so a missing
  // texture still gets its link.
  const int plain = r.Add("Rock", 0);
  const int glass = r.Add("Rock", kPolyTranslucent);
  ASSERT_NE(plain, glass);
  XmlElement s1 = NewShape(*r.run);
  XmlElement s2 = NewShape(*r.run);
  const std::string a = WriteAppearance(*r.run, plain, s1);
  const std::string b = WriteAppearance(*r.run, glass, s2);
  EXPECT_EQ(a, kRockDef);
  // Flags 4 give a new appearance and a new material, Mat_4 with transparency .5. The image node
  // carries no flags in its name and is reused, as is the texture transform.
  EXPECT_EQ(b,
            "      appearance DEF T_Rock4 Appearance {\r\n"
            "        material DEF Mat_4 Material {\r\n"
            "          diffuseColor 1 1 1\r\n"
            "          ambientIntensity .2\r\n"
            "          specularColor 0 0 0\r\n"
            "          shininess 0.145\r\n"
            "          transparency .5\r\n"
            "        }\r\n"
            "        texture USE IT_Rock\r\n"
            "        textureTransform USE TEXTRANS\r\n"
            "      }\r\n");
  // The reused texture stays in the XML scene.
  EXPECT_EQ(Xml(s2),
            "<Shape>\r\n"
            " <Appearance DEF='T_Rock4'>\r\n"
            "  <Material DEF='Mat_4' diffuseColor='1 1 1' ambientIntensity='.2' specularColor='0 0 0' "
            "shininess='0.145' transparency='.5'/>\r\n"
            "  <ImageTexture USE='IT_Rock'/>\r\n"
            "  <TextureTransform USE='TEXTRANS'/>\r\n"
            " </Appearance>\r\n"
            "</Shape>\r\n");
  EXPECT_EQ(r.run->Textures.AppearanceCount, 2);
  EXPECT_EQ(r.host.UniqueMaterials, 2);
  EXPECT_EQ(r.run->PreloadImageList.Items(), std::vector<std::string>{"Rock.jpg"});
  ExpectScenesLoad(*r.run, {a, b}, r.dir);
}

TEST(WriteAppearance, ImageReusedInAnotherLetterCaseNamesTheDefinedNode) {
  Rig r;
  const int plain = r.Add("Rock", 0);
  // The different flags give ROCK an entry of its own, spelled differently. A USE built from that
  // spelling would name IT_ROCK, which is defined nowhere.
  const int glass = r.Add("ROCK", kPolyTranslucent);
  XmlElement s1 = NewShape(*r.run);
  XmlElement s2 = NewShape(*r.run);
  const std::string a = WriteAppearance(*r.run, plain, s1);
  const std::string b = WriteAppearance(*r.run, glass, s2);
  // The image URL is found without regard to case: the USE must name the node that was defined.
  EXPECT_NE(b.find("        texture USE IT_Rock\r\n"), std::string::npos) << b;
  EXPECT_NE(Xml(s2).find("<ImageTexture USE='IT_Rock'/>"), std::string::npos);
  ExpectScenesLoad(*r.run, {a, b}, r.dir);
}

TEST(WriteAppearance, MaterialIsSharedByFlagsNotByTexture) {
  // The ambient value is a text option and appears unchanged as ambientIntensity, replacing the .2
  // seen in the other tests.
  Rig r([](ConversionOptions& o, AssetOptionsSet&) { o.TextAmbientInfluence = "0.35"; });
  const int rock = r.Add("Rock", kPolySpecular);
  const int wall = r.Add("Wall", kPolySpecular);
  XmlElement s1 = NewShape(*r.run);
  XmlElement s2 = NewShape(*r.run);
  const std::string a = WriteAppearance(*r.run, rock, s1);
  const std::string b = WriteAppearance(*r.run, wall, s2);
  EXPECT_NE(a.find("        material DEF Mat_134217728 Material {\r\n"
                   "          diffuseColor 1 1 1\r\n"
                   "          ambientIntensity 0.35\r\n"
                   "          specularColor 1 1 1\r\n"
                   "          shininess 50\r\n"
                   "          transparency 0\r\n"
                   "        }\r\n"),
            std::string::npos)
      << a;
  // Wall gets its own appearance and image but reuses the material, because the material name
  // holds the flags and not the texture.
  EXPECT_NE(b.find("      appearance DEF T_Wall134217728 Appearance {\r\n"
                   "        material USE Mat_134217728\r\n"
                   "        texture DEF IT_Wall ImageTexture {\r\n"),
            std::string::npos)
      << b;
  EXPECT_NE(Xml(s2).find("<Material USE='Mat_134217728'/>"), std::string::npos) << Xml(s2);
  ExpectScenesLoad(*r.run, {a, b}, r.dir);
}

TEST(WriteAppearance, UnlitGetsEmissiveWhiteAndAMultiTexture) {
  // Contact mode changes the XML element name only; the VRML text must be the same in both rounds.
  for (bool contact : {false, true}) {
    Rig r([&](ConversionOptions& o, AssetOptionsSet&) {
      o.OptionContact = contact;
      o.OptionVRML97 = !contact;
    });
    const int i = r.Add("Lamp", kPolyUnlit);
    XmlElement shape = NewShape(*r.run);
    const std::string a = WriteAppearance(*r.run, i, shape);
    // The material name is Mat_, the flags 4194304 and the emissive colour 1_1_1 joined without a
    // separator, which reads as Mat_41943041_1_1. The VRML text has no multitexture; that appears
    // in the XML alone.
    EXPECT_EQ(a,
              "      appearance DEF T_Lamp4194304 Appearance {\r\n"
              "        material DEF Mat_41943041_1_1 Material {\r\n"
              "          diffuseColor 1 1 1\r\n"
              "          ambientIntensity .2\r\n"
              "          specularColor 0 0 0\r\n"
              "          shininess 0.145\r\n"
              "          emissiveColor 1 1 1\r\n"
              "          transparency 0\r\n"
              "        }\r\n"
              "        texture DEF IT_Lamp ImageTexture {\r\n"
              "          url \"Lamp.jpg\"\r\n"
              "        }\r\n"
              "        textureTransform DEF TEXTRANS TextureTransform {\r\n"
              "          translation 0 0\r\n"
              "          scale 1 1\r\n"
              "        }\r\n"
              "      }\r\n");
    const std::string multi = contact ? "texture" : "MultiTexture";
    EXPECT_EQ(Xml(shape),
              "<Shape>\r\n"
              " <Appearance DEF='T_Lamp4194304'>\r\n"
              "  <Material DEF='Mat_41943041_1_1' diffuseColor='1 1 1' ambientIntensity='.2' specularColor='0 0 0' "
              "shininess='0.145' emissiveColor='1 1 1' transparency='0'/>\r\n"
              "  <" + multi + " mode='MODULATE'>\r\n"
              "   <ImageTexture url='Lamp.jpg'/>\r\n"
              "  </" + multi + ">\r\n"
              "  <ImageTexture DEF='IT_Lamp' url='Lamp.jpg'/>\r\n"
              "  <TextureTransform DEF='TEXTRANS' translation='0 0' scale='1 1'/>\r\n"
              " </Appearance>\r\n"
              "</Shape>\r\n");
    ExpectScenesLoad(*r.run, {a}, r.dir, contact);
  }
}

TEST(WriteAppearance, UnlitMultiTextureOmitsAnImageAlreadyDefined) {
  Rig r;
  const int plain = r.Add("Lamp", 0);
  const int unlit = r.Add("Lamp", kPolyUnlit | kPolyTranslucent);
  // The returned text is not needed. The call is made so that IT_Lamp is already defined when the
  // unlit appearance is written.
  WriteAppearance(*r.run, plain, NewShape(*r.run));
  XmlElement shape = NewShape(*r.run);
  const std::string a = WriteAppearance(*r.run, unlit, shape);
  EXPECT_NE(a.find("          emissiveColor 1 1 1\r\n          transparency .5\r\n"), std::string::npos) << a;
  // With the image already defined, the MultiTexture stays empty and the ImageTexture beside it
  // becomes a USE. When the unlit surface comes first, the MultiTexture holds an image of its own.
  EXPECT_NE(Xml(shape).find("  <MultiTexture mode='MODULATE'/>\r\n  <ImageTexture USE='IT_Lamp'/>\r\n"),
            std::string::npos)
      << Xml(shape);
}

TEST(WriteAppearance, SceneAmbientNamesTheMaterial) {
  // A nonzero brightness adds the ambient colour to the material name: flags 0 and red give Mat_0
  // followed by 1_0_0. Brightness 0 adds nothing and leaves Mat_0.
  struct Case {
    double brightness, hue, saturation;
    std::int32_t flags;
    const char* material;
  } cases[] = {
      {0, 0, 0, 0, "Mat_0"},
      {255, 0, 255, 0, "Mat_01_1_1"},    // white
      {255, 0, 0, 0, "Mat_01_0_0"},      // red: the saturation entering LightColorText is 255 - 0
      {255, 0, 0, kPolyUnlit, "Mat_41943041_1_1"},  // unlit wins over the ambient colour
  };
  for (const auto& c : cases) {
    Rig r;
    // Must be set before WriteAppearance, which reads the ambient colour when it builds the
    // material name.
    SetSceneAmbient(r.run->Level, SceneAmbient{c.brightness, c.hue, c.saturation});
    const int i = r.Add("Rock", c.flags);
    const std::string a = WriteAppearance(*r.run, i, NewShape(*r.run));
    EXPECT_NE(a.find(std::string("        material DEF ") + c.material + " Material {\r\n"), std::string::npos) << a;
    // The ambient colour names the material only; no emissive field without the unlit bit.
    EXPECT_EQ(a.find("emissiveColor") != std::string::npos, (c.flags & kPolyUnlit) != 0) << a;
  }
}

TEST(WriteAppearance, TextureTransformNames) {
  // Panning needs both the surface bit and a nonzero zone speed, and the sign does not matter: -2
  // counts as panning. With both bits set, U is tried first and V is used when the U speed is 0.
  // Small waves apply only if no panning was chosen, and the plain transform is the last resort.
  struct Case {
    double uSpeed, vSpeed;
    std::int32_t flags;
    const char* name;
  } cases[] = {
      {0, 0, kPolyAutoUPan, "TEXTRANS"},
      {1, 0, kPolyAutoUPan, "TEXTRANSU"},
      {0, 0, kPolyAutoVPan, "TEXTRANS"},
      {0, -2, kPolyAutoVPan, "TEXTRANSV"},
      {1, 1, kPolyAutoUPan | kPolyAutoVPan, "TEXTRANSU"},
      {0, 1, kPolyAutoUPan | kPolyAutoVPan, "TEXTRANSV"},
      {0, 0, kPolySmallWavy | kPolyAutoUPan, "TEXTRANSSMALLWAVY"},
      {1, 0, kPolySmallWavy | kPolyAutoUPan, "TEXTRANSU"},
      {0, 0, 0, "TEXTRANS"},
  };
  for (const auto& c : cases) {
    Rig r;
    r.run->Level.Zone.TexUPanSpeed = c.uSpeed;
    r.run->Level.Zone.TexVPanSpeed = c.vSpeed;
    // Two textures with the same flags give two appearances that need the same transform, so the
    // first must define it and the second reuse it.
    const int first = r.Add("A", c.flags);
    const int second = r.Add("B", c.flags);
    XmlElement s1 = NewShape(*r.run);
    XmlElement s2 = NewShape(*r.run);
    const std::string a = WriteAppearance(*r.run, first, s1);
    const std::string b = WriteAppearance(*r.run, second, s2);
    const std::string name = c.name;
    EXPECT_NE(a.find("        textureTransform DEF " + name + " TextureTransform {\r\n"
                     "          translation 0 0\r\n          scale 1 1\r\n        }\r\n      }\r\n"),
              std::string::npos)
        << name << "\n" << a;
    EXPECT_NE(b.find("        textureTransform USE " + name + "\r\n      }\r\n"), std::string::npos) << b;
    EXPECT_NE(Xml(s2).find("<TextureTransform USE='" + name + "'/>"), std::string::npos) << Xml(s2);
    const TextureRegistry& t = r.run->Textures;
    // The counters rise with each use, the defining one included, hence 2 after two appearances.
    // The plain transform has a written flag instead of a counter, and it is set in the TEXTRANS
    // rows only.
    EXPECT_EQ(t.TexTransUCount, name == "TEXTRANSU" ? 2 : 0) << name;
    EXPECT_EQ(t.TexTransVCount, name == "TEXTRANSV" ? 2 : 0) << name;
    EXPECT_EQ(t.TexTransSmallWavyCount, name == "TEXTRANSSMALLWAVY" ? 2 : 0) << name;
    EXPECT_EQ(t.TexTransWritten, name == "TEXTRANS") << name;
    ExpectScenesLoad(*r.run, {a, b}, r.dir);
  }
}

TEST(WriteAppearance, ManyPannedAppearancesNeverDefineTheTransformTwice) {
  Rig r;
  r.run->Level.Zone.TexUPanSpeed = 1;
  // As after 32767 panned appearances: a 16-bit count would wrap and define TEXTRANSU again.
  r.run->Textures.TexTransUCount = 32767;
  const int a = r.Add("A", kPolyAutoUPan);
  const int b = r.Add("B", kPolyAutoUPan);
  EXPECT_NE(WriteAppearance(*r.run, a, NewShape(*r.run)).find("        textureTransform USE TEXTRANSU\r\n"),
            std::string::npos);
  EXPECT_NE(WriteAppearance(*r.run, b, NewShape(*r.run)).find("        textureTransform USE TEXTRANSU\r\n"),
            std::string::npos);
  EXPECT_GT(r.run->Textures.TexTransUCount, 0);  // the panning pass still animates it
}

TEST(WriteAppearance, TheReusedEmptyEntryIsDefinedAfreshUnderItsNewName) {
  Rig r;
  // A surface without a texture name writes the empty first entry...
  ASSERT_EQ(r.Add("", 0), 0);
  WriteAppearance(*r.run, 0, NewShape(*r.run));
  // ...and the first named texture then takes that entry over: its appearance is not yet written.
  ASSERT_EQ(r.Add("Rock", 0), 0);
  // AddTexture must clear the written mark when it overwrites the entry. Otherwise the next
  // appearance would be a USE of T_Rock0, a name that was never defined.
  EXPECT_FALSE(r.Entry(0).AppearanceWritten);
  const std::string a = WriteAppearance(*r.run, 0, NewShape(*r.run));
  // The material is a USE because the unnamed entry also had flags 0 and has already defined
  // Mat_0.
  EXPECT_NE(a.find("      appearance DEF T_Rock0 Appearance {\r\n        material USE Mat_0\r\n"), std::string::npos)
      << a;
}

TEST(WriteAppearance, PackageNamesLinkThroughTheirFolderAndDotsBecomeUnderscores) {
  Rig r;
  r.run->PackageQualifiedNames = true;
  // The quotes are stripped on registration, so the names and the link below are built from
  // Pkg.Tex.
  std::string name = "'Pkg.Tex'";
  const int i = AddTexture(*r.run, name, 0, false);
  r.run->Textures.Entries[static_cast<size_t>(i)].Ext = "JPG";  // only the type is lower-cased in the link
  XmlElement shape = NewShape(*r.run);
  const std::string a = WriteAppearance(*r.run, i, shape);
  // VRML does not allow a period in a node name, so Pkg.Tex becomes Pkg_Tex in the DEF names. In
  // the link the same dot turns into a folder separator, and the capitals of Pkg and Tex are kept.
  EXPECT_NE(a.find("      appearance DEF T_Pkg_Tex0 Appearance {\r\n"), std::string::npos) << a;
  EXPECT_NE(a.find("        texture DEF IT_Pkg_Tex ImageTexture {\r\n          url \"Pkg/Tex.jpg\"\r\n"),
            std::string::npos)
      << a;
  EXPECT_EQ(r.run->PreloadImageList.Items(), std::vector<std::string>{"Pkg/Tex.jpg"});
  ExpectScenesLoad(*r.run, {a}, r.dir);
}

TEST(WriteAppearance, AwkwardNamesStayValidInBothEncodings) {
  Rig r;
  // The apostrophe sits inside the name, so registration keeps it; quotes are stripped at the
  // ends.
  const int i = r.Add("Rock's \"Best\"", 0);
  XmlElement shape = NewShape(*r.run);
  const std::string a = WriteAppearance(*r.run, i, shape);
  // Each encoding escapes its own delimiter. VRML strings stand in double quotes, so those get a
  // backslash; the XML attribute stands in single quotes, so the apostrophe becomes an entity and
  // the double quotes stay.
  EXPECT_NE(a.find("          url \"Rock's \\\"Best\\\".jpg\"\r\n"), std::string::npos) << a;
  EXPECT_NE(Xml(shape).find("url='Rock&apos;s \"Best\".jpg'"), std::string::npos) << Xml(shape);
}

TEST(WriteAppearance, NegativeIndexWritesNothing) {
  Rig r;
  XmlElement shape = NewShape(*r.run);
  // An index of -1 is what a failed lookup returns. It must leave the shape, the counters and the
  // preload list untouched.
  EXPECT_EQ(WriteAppearance(*r.run, -1, shape), "");
  EXPECT_FALSE(shape.first_child());
  EXPECT_EQ(r.run->Textures.AppearanceCount, 0);
  EXPECT_TRUE(r.run->PreloadImageList.IsEmpty());
}

}  // namespace
}  // namespace marovin

namespace marovin {
namespace {

TEST(TextureRegistry, TheNameIndexFindsWhatTheListSearchFinds) {
  Rig r;
  // The names mix letter case, a package prefix and the empty name. The flags are all even, so
  // flags + 1 below asks for a key that was never registered.
  const std::vector<std::pair<std::string, std::int32_t>> adds{
      {"", 0}, {"", 4}, {"Rock", 0}, {"ROCK", 0}, {"rock", 4}, {"Wall", 2}, {"wall", 0}, {"Pkg.Rock", 0}, {"Rock", 2}};
  // Runs one round more than there are registrations, so the lookups are compared before the first
  // add and again after the last. Checking after each step matters because the unnamed first entry
  // gets overwritten, and the index must then forget its old key.
  for (size_t i = 0; i <= adds.size(); ++i) {
    for (const auto& [name, flags] : adds)
      for (std::int32_t f : {flags, flags + 1})
        ASSERT_EQ(FindRegisteredTexture(r.run->Textures, name, f), FindTexture(r.run->Textures.Entries, name, f))
            << name << " " << f << " after " << i << " registrations";
    if (i < adds.size()) r.Add(adds[i].first, adds[i].second);
  }
  // Nine adds leave six entries. The two empty names leave none, since the sole unnamed entry is
  // overwritten by the next new texture, and ROCK with flags 0 shares the entry of Rock.
  EXPECT_EQ(r.run->Textures.Entries.size(), 6u);
}

}  // namespace
}  // namespace marovin
