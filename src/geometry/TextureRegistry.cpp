/*
 * Keeps one registry entry per texture name and polygon-flag combination, and turns an entry into
 * an appearance written twice in parallel: as text-scene lines and as XML elements. Registration
 * looks for a known entry first; a new one gets its image file placed, its pixel size read and its
 * index stored by lower-cased name. Writing takes such an index: the first call defines the nodes
 * and marks the entry, later calls only name them. Materials, images and texture transforms are
 * shared between entries through the written-name lists and counters held in the run, so a DEF has
 * to come out before the USE lines that refer to it.
 */
#include "geometry/TextureRegistry.h"

#include <algorithm>
#include <string>

#include "actors/AssetLookup.h"
#include "conversion/ConversionRun.h"
#include "core/FileSystem.h"
#include "core/Picture.h"
#include "core/SceneWriter.h"
#include "environment/ColorMath.h"
#include "environment/Zones.h"
#include "geometry/ModuleDDS.h"

namespace marovin {

namespace {

const std::string kNl(NewLine);

// Key of the kept element a reused appearance is copied from.
constexpr char kAppearanceUseShape[] = "appearance use";

// Declared ahead because AppendAppearance calls it, while its body stands in the second unnamed
// namespace below.
void DefineAppearance(ConversionRun& run, TextureEntry& e, XmlElement shape, std::string& t);

// Looks the image up in the texture library, then (CheckConvertTextures) for the same name in
// another image type to convert; records a miss under the name handed in.
void PlaceTextureFile(ConversionRun& run, std::string& path) {
  // Kept as it came in, so that the conversion lookup and the list of misses use the requested
  // name whatever the first lookup does to path.
  const std::string handedIn = path;
  const AssetContext ctx{run.Options.TextOutFileName, run.Progress, &run.Listings, &run.AssetFolders};
  if (!PlaceAsset(path, run.Options.TextSearchPathTxt, run.Assets.Texture, ctx)) {
    // With the option off the result is empty, which counts as a miss just like a failed
    // conversion.
    const std::string from = On(run.Options.CheckConvertTextures)
                                 ? PlaceConvertedImage(handedIn, run.Options.TextSearchPathTxt, run.Assets.Texture, ctx)
                                 : std::string();
    if (!from.empty()) {
      const std::string line = from + " -> " + path;
      auto& converted = run.ConvertedTextures;
      // The same image can be asked for again under other flags; the search keeps a conversion
      // from being listed twice.
      if (std::find(converted.begin(), converted.end(), line) == converted.end()) converted.push_back(line);
      return;
    }
    run.TexturesMissing = true;
    AddUnique(run.MissingTextures, FileNameOf(handedIn));
  }
}

// Takes off at most one quote at either end, independently: 'Wall' becomes Wall, and so does 'Wall
// with no closing quote. The second emptiness test matters for a name that is a single quote,
// which the first line has already emptied.
void StripQuotes(std::string& name) {
  if (!name.empty() && name.front() == '\'') name.erase(0, 1);
  if (!name.empty() && name.back() == '\'') name.pop_back();
}

// Whether the next use of one of the counted transforms defines it; counts the use.
bool CountedTransformDefined(int& counter) {
  // Tested before counting: the first call sees 0, returns true and leaves 1; the second sees 1
  // and returns false.
  const bool defined = counter <= 0;
  ++counter;
  return defined;
}

}  // namespace

int FindTexture(const TextureList& list, const std::string& name, std::int32_t flags) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].Flags == flags && EqualsNoCase(list[i].Name, name)) return static_cast<int>(i);
  return -1;
}

// A name registered under several flag values gives its lowest index, whatever the flags of that
// entry are.
int FindTextureByName(const TextureList& list, const std::string& name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (EqualsNoCase(list[i].Name, name)) return static_cast<int>(i);
  return -1;
}

int AddTextureEntry(TextureList& list, const std::string& name, const std::string& ext, std::int16_t width,
                    std::int16_t height, std::int32_t flags) {
  TextureEntry entry{name, ext, width, height, flags, false, {}};
  // Only the placeholder of a fresh list matches. An entry registered with an empty name as the
  // sole one looks the same, so the next registration replaces it too.
  if (list.size() == 1 && list[0].Name.empty()) {
    // Whole entry replaced: an appearance written for the empty name is not this texture's.
    list[0] = entry;
    return 0;
  }
  list.push_back(entry);
  return static_cast<int>(list.size()) - 1;
}

// Here -1 means the pair is already listed, not that something failed; a caller that needs the
// index of the existing entry must look it up with FindTexture.
int AddTextureIfMissing(TextureList& list, const std::string& name, const std::string& ext, std::int16_t width,
                        std::int16_t height, std::int32_t flags) {
  if (FindTexture(list, name, flags) >= 0) return -1;
  return AddTextureEntry(list, name, ext, width, height, flags);
}

int FindRegisteredTexture(const TextureRegistry& reg, const std::string& name, std::int32_t flags) {
  // Without a name index the list is scanned directly, so an empty name with flags 0 finds the
  // placeholder at 0. Once the index is filled, only entries recorded in ByName are found, so
  // registry entries have to be added through AddTexture.
  if (reg.ByName.empty()) return FindTexture(reg.Entries, name, flags);  // the fresh entry
  auto it = reg.ByName.find(ToLower(name));
  if (it == reg.ByName.end()) return -1;
  // Indexes are stored in ascending order, so the first match is the same entry a scan of the
  // whole list would give.
  for (int i : it->second)
    if (reg.Entries[static_cast<size_t>(i)].Flags == flags) return i;
  return -1;
}

std::string TexturePathFile(const ConversionRun& run, const std::string& folderSource, const std::string& name) {
  // No separator is put between folder and name; the path relies on FolderOf leaving one at the
  // end.
  return FolderOf(folderSource) + name + "." + run.Options.ListBMtypeOut;
}

std::string MaskedTexturePathFile(const ConversionRun& run, const std::string& folderSource,
                                  const std::string& name) {
  return FolderOf(folderSource) + name + "." + run.Options.ListMaskedBMtypeOut;
}

std::string TerrainTexturePathFile(const ConversionRun& run, const std::string& folderSource,
                                   const std::string& name) {
  return FolderOf(folderSource) + name + "." + run.Options.ListTerrainBMtypeOut;
}

int AddTexture(ConversionRun& run, std::string& name, std::int32_t flags, bool terrain) {
  const ConversionOptions& o = run.Options;
  // Must come before the lookup, or the quoted and bare spellings of a name would get separate
  // entries. The caller's string is changed as well.
  StripQuotes(name);
  TextureList& list = run.Textures.Entries;
  const int found = FindRegisteredTexture(run.Textures, name, flags);
  if (found >= 0) return found;
  // Terrain decides before the masked flag, so a masked terrain texture takes the terrain type.
  const std::string ext = terrain ? o.ListTerrainBMtypeOut
                          : (flags & kPolyMasked) ? o.ListMaskedBMtypeOut
                                                  : o.ListBMtypeOut;

  run.Progress.Item(0, 0, "adding texture");
  // Checked before any file is placed or entry added, so stopping here leaves no half-registered
  // texture.
  run.CheckCancel();

  if (flags & kPolyMasked) {
    std::string maskedPath = MaskedTexturePathFile(run, o.TextOutFileName, name);
    PlaceTextureFile(run, maskedPath);
  }
  std::string path = terrain ? TerrainTexturePathFile(run, o.TextOutFileName, name)
                             : TexturePathFile(run, o.TextOutFileName, name);
  PlaceTextureFile(run, path);

  // The size stays 0 by 0 when the file is absent or its size can't be read; the texture is
  // registered all the same, so later uses find the entry and don't repeat the search.
  std::int16_t width = 0, height = 0;
  if (!path.empty() && FileExists(path, &run.Listings)) {
    if (!ContainsNoCase(ext, "dds")) {
      int w = 0, h = 0;
      if (PictureSize(ResolveCaseInsensitive(path, &run.Listings), w, h)) {
        width = static_cast<std::int16_t>(w);
        height = static_cast<std::int16_t>(h);
      }
    } else {
      std::int16_t w = 0, h = 0;
      // This reader takes height before width, the reverse of PictureSize above.
      if (ReadDdsSize(ResolveCaseInsensitive(path, &run.Listings), h, w)) {
        width = w;
        height = h;
      }
    }
  }
  const int index = AddTextureEntry(list, name, ext, width, height, flags);
  auto& byName = run.Textures.ByName;
  // The list is never empty, so index 0 can only mean that the placeholder was replaced. Any index
  // kept for the empty name would now point at this texture. Example: Wall with flags 0 gets index
  // 0, then WALL with flags 2 gets 1, and "wall" maps to 0, 1.
  if (index == 0) byName.clear();  // the fresh entry was replaced
  byName[ToLower(name)].push_back(index);
  return index;
}

std::string WriteAppearance(ConversionRun& run, int index, XmlElement shape) {
  std::string t;
  AppendAppearance(run, index, shape, t);
  return t;
}

void AppendAppearance(ConversionRun& run, int index, XmlElement shape, std::string& out) {
  TextureRegistry& reg = run.Textures;
  if (index < 0 || static_cast<size_t>(index) >= reg.Entries.size()) return;
  // A reference into the vector: nothing called while it is in use may register a texture, because
  // growing the list would leave it dangling.
  TextureEntry& e = reg.Entries[static_cast<size_t>(index)];
  SceneWriter& w = run.Writer;
  if (e.AppearanceWritten) {
    // A written appearance is only named again, by the identifier it was defined under.
    XmlElement use = XmlAppendPrototype(w, kAppearanceUseShape, shape, [](SceneWriter& sw) {
      XmlElement made = XmlCreateElement(sw, "Appearance");
      XmlSetAttribute(sw, made, "USE", "");
      return made;
    });
    // Fills the USE value that the prototype left blank. Values go by position, so an attribute
    // added to the prototype needs its value here in the same place.
    XmlSetValuesInOrder(use, {e.AppearanceId});
    out += "      appearance USE ";
    out += e.AppearanceId;
    out += kNl;
    return;
  }
  DefineAppearance(run, e, shape, out);
}

namespace {

// One text line: pieces, then a line end.
void Line(std::string& out, std::initializer_list<std::string_view> pieces) {
  // The pieces are views, so temporaries such as QuoteText(url) are fine: they live until the call
  // ends.
  for (std::string_view p : pieces) out += p;
  out += kNl;
}

// The first use of entry e: its nodes defined, or named when another entry defined them.
void DefineAppearance(ConversionRun& run, TextureEntry& e, XmlElement shape, std::string& t) {
  TextureRegistry& reg = run.Textures;
  SceneWriter& w = run.Writer;
  const std::int32_t f = e.Flags;
  const std::string flagText = std::to_string(f);
  // The flags keep entries of one name apart: Base.Wall with flags 2 becomes T_Base_Wall2.
  const std::string appearanceName = ReplaceAll("T_" + e.Name + flagText, ".", "_");

  XmlElement appearance = XmlCreateElement(w, "Appearance");
  XmlAppendChild(shape, appearance);

  std::string emissive;
  const SceneAmbient ambient = GetSceneAmbient(run.Level);
  if (f & kPolyUnlit)
    emissive = "1 1 1";
  else if (ambient.Brightness > 0)
    emissive = LightColorText(ambient.Brightness, ambient.Hue, ambient.Saturation);

  // Built from flags and emissive text without the texture name, so textures with equal flags
  // share a material. Unlit alone is 4194304, which gives Mat_41943041_1_1.
  const std::string materialName = ReplaceAll(ReplaceAll("Mat_" + flagText + emissive, " ", "_"), ".", "_");
  // Leaves the flags out, so one image serves all flag combinations of a texture.
  const std::string textureName = ReplaceAll("IT_" + e.Name, ".", "_");
  const std::string url =
      AssetLinkName(e.Name + "." + ToLower(e.Ext), run.Assets.Texture, run.PackageQualifiedNames);

  ++reg.AppearanceCount;
  run.Progress.TextureShown("", reg.AppearanceCount);
  // Identifiers stay where they are; each is asked for once, in the order the scene names them.
  const std::string& appearanceId = w.Id(appearanceName);
  XmlSetAttribute(w, appearance, "DEF", appearanceId);
  XmlElement material = XmlCreateElement(w, "Material");
  XmlAppendChild(appearance, material);
  Line(t, {"      appearance DEF ", appearanceId, " Appearance {"});

  if (FindInList(reg.WrittenMaterials, materialName) < 0) {
    AddUnique(reg.WrittenMaterials, materialName);
    const bool specular = (f & kPolySpecular) != 0;
    const char* specularColor = specular ? "1 1 1" : "0 0 0";
    const char* shininess = specular ? "50" : "0.145";
    // Flags 0x8000004, specular and translucent, give specularColor 1 1 1, shininess 50 and
    // transparency .5.
    const char* transparency = (f & kPolyTranslucent) ? ".5" : "0";
    const std::string& materialId = w.Id(materialName);
    Line(t, {"        material DEF ", materialId, " Material {"});
    Line(t, {"          diffuseColor 1 1 1"});
    const std::string ambientIntensity = NumberFieldText(run.Options.TextAmbientInfluence);
    Line(t, {"          ambientIntensity ", ambientIntensity});
    Line(t, {"          specularColor ", specularColor});
    Line(t, {"          shininess ", shininess});
    XmlSetAttribute(w, material, "DEF", materialId);
    XmlSetAttribute(w, material, "diffuseColor", "1 1 1");
    XmlSetAttribute(w, material, "ambientIntensity", ambientIntensity);
    XmlSetAttribute(w, material, "specularColor", specularColor);
    XmlSetAttribute(w, material, "shininess", shininess);
    if (f & kPolyUnlit) {
      Line(t, {"          emissiveColor ", emissive});
      XmlSetAttribute(w, material, "emissiveColor", emissive);
      XmlElement multi = XmlCreateElement(w, run.Settings.Conventions == BrowserConventions::Contact ? "texture" : "MultiTexture");
      XmlSetAttribute(w, multi, "mode", "MODULATE");
      // This element goes into the XML scene only. The URL is tested but not added to the list
      // here; if it were, the image step below would take it as known and write USE for a node
      // that was never defined.
      if (FindInList(run.PreloadImageList, url) < 0) {
        XmlElement inner = XmlCreateElement(w, "ImageTexture");
        XmlSetAttribute(w, inner, "url", url);
        XmlAppendChild(multi, inner);
      }
      XmlAppendChild(appearance, multi);
    }
    Line(t, {"          transparency ", transparency});
    Line(t, {"        }"});
    XmlSetAttribute(w, material, "transparency", transparency);
  } else {
    const std::string& materialId = w.Id(materialName);
    Line(t, {"        material USE ", materialId});
    XmlSetAttribute(w, material, "USE", materialId);
  }

  XmlElement image = XmlCreateElement(w, "ImageTexture");
  if (FindInList(run.PreloadImageList, url) >= 0) {
    auto defined = run.Textures.ImageTextureNames.find(ToLower(url));
    // Falls back to the entry's own name when the URL is listed but no node name was recorded for
    // it.
    const std::string& used = defined != run.Textures.ImageTextureNames.end() ? defined->second : textureName;
    const std::string& usedId = w.Id(used);
    Line(t, {"        texture USE ", usedId});
    XmlSetAttribute(w, image, "USE", usedId);
  } else {
    const std::string& textureId = w.Id(textureName);
    Line(t, {"        texture DEF ", textureId, " ImageTexture {"});
    Line(t, {"          url ", QuoteText(url)});
    Line(t, {"        }"});
    XmlSetAttribute(w, image, "DEF", textureId);
    XmlSetAttribute(w, image, "url", url);
    AddUnique(run.PreloadImageList, url);
    run.Textures.ImageTextureNames.emplace(ToLower(url), textureName);
  }
  // A reused texture must stay in the XML scene too.
  XmlAppendChild(appearance, image);

  XmlElement transform = XmlCreateElement(w, "TextureTransform");
  XmlAppendChild(appearance, transform);
  const ZoneProps& zone = run.Level.Zone;
  bool defined = false;
  const char* transformName = "TEXTRANS";
  // The first match wins, and panning needs both a non-zero zone speed and the flag. Flags 0x600
  // with both speeds set give TEXTRANSU; with a U speed of 0 they give TEXTRANSV; with both 0,
  // plain TEXTRANS.
  if (zone.TexUPanSpeed != 0 && (f & kPolyAutoUPan)) {
    transformName = "TEXTRANSU";
    defined = CountedTransformDefined(reg.TexTransUCount);
  } else if (zone.TexVPanSpeed != 0 && (f & kPolyAutoVPan)) {
    transformName = "TEXTRANSV";
    defined = CountedTransformDefined(reg.TexTransVCount);
  } else if (f & kPolySmallWavy) {
    transformName = "TEXTRANSSMALLWAVY";
    defined = CountedTransformDefined(reg.TexTransSmallWavyCount);
  } else {
    defined = !reg.TexTransWritten;
    reg.TexTransWritten = true;
  }
  const std::string& transformId = w.Id(transformName);
  if (defined)
    Line(t, {"        textureTransform DEF ", transformId, " TextureTransform {"});
  else
    Line(t, {"        textureTransform USE ", transformId});
  XmlSetAttribute(w, transform, defined ? "DEF" : "USE", transformId);
  // Only the defining use carries values; a USE takes them from the node already written.
  if (defined) {
    Line(t, {"          translation 0 0"});
    Line(t, {"          scale 1 1"});
    Line(t, {"        }"});
    XmlSetAttribute(w, transform, "translation", "0 0");
    XmlSetAttribute(w, transform, "scale", "1 1");
  }
  Line(t, {"      }"});
  // From here on AppendAppearance only names this appearance, so the identifier must be the one
  // written with DEF above.
  e.AppearanceWritten = true;
  e.AppearanceId = appearanceId;
}

}  // namespace

}  // namespace marovin
