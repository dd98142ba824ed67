/*
 * Turns TerrainInfo actors into scene text and, in step with it, the matching XML elements.
 * PassTerrain has ParseTerrainInfo fill a record from the next actor, then WriteTerrain registers
 * and places the height map, loads it into a Grid and writes the transform, appearance and
 * geometry. Depending on the settings, the geometry comes from WriteElevationGrid or WriteFaceSet,
 * which both walk the samples row by row through PreviewRow and HeightTexts. The long number lists
 * are built once, in the text, and the XML attributes are cut out of it by offset. The text is
 * returned to the caller, while the XML is attached to the writer's tree along the way.
 */
#include "environment/Terrain.h"

#include <charconv>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "actors/AssetLookup.h"
#include "conversion/ConversionRun.h"
#include "core/Numbers.h"
#include "core/Picture.h"
#include "core/SceneWriter.h"
#include "core/TextRoutines.h"
#include "environment/ModuleBMP.h"
#include "geometry/TextureRegistry.h"

namespace marovin {

namespace {

// A std::string rather than a view, so that literals can be joined to it with +.
const std::string kNl(NewLine);

// The text after open and before the next close, searched from `from`; "" when either is missing.
std::string Between(const std::string& line, std::string_view open, std::string_view close, size_t from = 0) {
  const size_t a = line.find(open, from);
  if (a == std::string::npos) return std::string();
  const size_t start = a + open.size();
  const size_t b = line.find(close, start);
  if (b == std::string::npos) return std::string();
  return line.substr(start, b - start);
}

// A plane or component that is absent leaves its target as it was, so the caller decides the
// default.
void ReadPlane(const std::string& line, std::string_view key, TerrainPlane& plane) {
  const size_t at = line.find(key);
  if (at == std::string::npos) return;
  // The search for the parenthesis starts at the key, which passes over earlier ones on the line
  // such as that of "Layers(0)". Commas become blanks, so "(X=1.5,Y=2)" is read from "X=1.5 Y=2".
  const std::string inner = ReplaceAll(Between(line, "(", ")", at), ",", " ");
  auto component = [&](std::string_view sub, double& target) {
    const size_t p = inner.find(sub);
    if (p != std::string::npos) target = LeadingNumber(std::string_view(inner).substr(p + sub.size()));
  };
  component("X=", plane.X);
  component("Y=", plane.Y);
  component("Z=", plane.Z);
  component("W=", plane.W);
}

// Where the height map lives: PlaceAsset names the destination of the file it placed; with the
// file in place (and overwriting off) that is all it does.
std::string PlacedHeightMapPath(ConversionRun& run, const std::string& name) {
  std::string path = TerrainTexturePathFile(run, run.Options.TextOutFileName, name);
  AssetPlacementOptions lookup = run.Assets.Texture;
  // Changed on a copy, so the run's own texture options keep their overwrite setting.
  lookup.DestOverwrite = 0;
  const AssetContext ctx{run.Options.TextOutFileName, run.Progress, &run.Listings, &run.AssetFolders};
  PlaceAsset(path, run.Options.TextSearchPathTxt, lookup, ctx);
  return path;
}

void AppendNumber(std::string& out, long long v) {
  // The longest 64-bit value takes 20 characters with its sign, so to_chars cannot run out of room
  // here.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// Height texts by raw level: a map has few distinct levels and each is formatted once. The
// height is multiplied by the step height, then by the map scale: the product of the two scales
// taken first rounds differently ((100 x 0.1) x 0.1 prints 1, 100 x (0.1 x 0.1) prints 1.0).
class HeightTexts {
 public:
  // Only a reference to info is kept, so the header must outlive this object. The table has one
  // slot for each 16-bit level and is never resized, which keeps the references Get returns valid.
  HeightTexts(const BmpInfoHeader& info, double stepHeight, double mapScale)
      : info_(info), stepHeight_(stepHeight), mapScale_(mapScale), texts_(65536) {}
  const std::string& Get(std::uint32_t level) {
    // The mask keeps the index inside the 65536 slots. An empty slot means that the level has not
    // been formatted yet.
    std::string& t = texts_[level & 0xFFFFu];
    if (t.empty()) t = FormatFlt(LevelToHeight(level, info_) * stepHeight_ * mapScale_);
    return t;
  }

 private:
  const BmpInfoHeader& info_;
  double stepHeight_;
  double mapScale_;
  std::vector<std::string> texts_;
};

// The loaded height map of one terrain. W and H are copies of the header's size, Image is loaded
// for every bit depth, and Samples is filled only for a 16-bit map.
struct Grid {
  int W = 0;
  int H = 0;
  BmpInfoHeader Info;
  HeightSamples16 Samples;
  Picture Image;
};

// A 16-bit map is painted into the preview in grey as it is read, a row at a time.
struct PreviewRow {
  ConversionRun& Run;
  const Grid& G;
  std::vector<std::uint32_t> Pixels;

  // Read and End both ask this, so for other bit depths no pixels are collected and no rows are
  // sent.
  bool Painted() const { return G.Info.biBitCount == 16; }
  // The raw level at (r, c).
  std::uint32_t Read(int r, int c) {
    const std::uint32_t level = HeightLevel(r, c, G.Info, G.Samples, G.Image);
    // Keeps the high byte of the level as the grey: 65535 gives 255, 32768 gives 128, and 255
    // gives 0.
    if (Painted()) Pixels.push_back(GrayToRGB(static_cast<int>(level / 256)));
    return level;
  }
  // Must follow the last Read of each row: it sends the collected pixels and empties the buffer,
  // which would otherwise run on into the next row.
  void End(int r) {
    if (!Painted()) return;
    Run.Progress.PictureRows(r, G.W, Pixels);
    Pixels.clear();
  }
};

// Appends the geometry node to out and hangs its XML twin under shape. Only heights are listed;
// the x and z positions follow from the spacings, so the samples must come in row order, W to a
// row.
void WriteElevationGrid(ConversionRun& run, const TerrainRecord& rec, const Grid& g, double k,
                        const std::string* crease, XmlElement shape, std::string& out) {
  const double ms = run.Settings.MapScale;
  // The distance between samples in scene units: a TerrainScale.x of 128 with a map scale of 0.5
  // and k of 2 gives 128.
  const std::string xSpacing = GeneralNumber(rec.TerrainScale.x * ms * k);
  const std::string zSpacing = GeneralNumber(rec.TerrainScale.y * ms * k);
  HeightTexts heights(g.Info, rec.TerrainScale.z, ms);

  out += "geometry ElevationGrid {" + kNl;
  if (crease) out += "    creaseAngle " + *crease + kNl;
  out += "     height [" + kNl;
  // An offset and not a pointer, because out may move as it grows.
  const size_t heightsStart = out.size();
  // Ten characters per height is an estimate that spares repeated growth; longer texts still fit,
  // as the string grows on demand.
  out.reserve(out.size() + static_cast<size_t>(g.W) * static_cast<size_t>(g.H) * 10 + 512);
  std::string row;
  PreviewRow preview{run, g, {}};
  for (int r = 0; r < g.H; ++r) {
    row.clear();
    for (int c = 0; c < g.W; ++c) {
      row += heights.Get(preview.Read(r, c));
      row += ' ';
      // Breaks long rows after columns 128, 256 and so on. As column 0 is left out, the first
      // piece holds 129 heights and later ones up to 128.
      if (c > 0 && c % 128 == 0) row += kNl;
    }
    row += kNl;
    out += row;
    preview.End(r);
    run.CheckCancel();
  }
  // Taken before the closing bracket is added, so the XML attribute gets the numbers and line ends
  // alone.
  const size_t heightsEnd = out.size();
  out += "     ]" + kNl;
  out += "    solid TRUE" + kNl;
  out += "    xDimension " + std::to_string(g.W) + kNl;
  out += "    zDimension " + std::to_string(g.H) + kNl;
  out += "    xSpacing " + xSpacing + kNl;
  out += "    zSpacing " + zSpacing + kNl;
  out += "  }#eg" + kNl;

  XmlElement grid = XmlCreateElement(run.Writer, "ElevationGrid");
  if (crease) XmlSetAttribute(run.Writer, grid, "creaseAngle", *crease);
  // The view points into out, so it is taken only after the last append of this function.
  XmlSetAttribute(run.Writer, grid, "height", std::string_view(out).substr(heightsStart, heightsEnd - heightsStart));
  XmlSetAttribute(run.Writer, grid, "solid", "true");
  XmlSetAttribute(run.Writer, grid, "xDimension", std::to_string(g.W));
  XmlSetAttribute(run.Writer, grid, "zDimension", std::to_string(g.H));
  XmlSetAttribute(run.Writer, grid, "xSpacing", xSpacing);
  XmlSetAttribute(run.Writer, grid, "zSpacing", zSpacing);
  XmlAppendChild(shape, grid);
}

// Writes the same samples as explicit points joined by four-cornered faces. Points are stored row
// by row, so sample (r, c) has index r * W + c, and the face loop relies on that order.
void WriteFaceSet(ConversionRun& run, const TerrainRecord& rec, const Grid& g, double k, const std::string* crease,
                  XmlElement shape, std::string& out) {
  const double ms = run.Settings.MapScale;
  const bool ccw = run.Settings.CounterClockwise;
  HeightTexts heights(g.Info, rec.TerrainScale.z, ms);
  // The x of a point depends on its column alone and its z on its row alone, so x is formatted
  // once per column and z once per row.
  std::vector<std::string> xTexts(static_cast<size_t>(g.W));
  for (int c = 0; c < g.W; ++c)
    xTexts[static_cast<size_t>(c)] = FormatFlt(static_cast<double>(c) * ms * rec.TerrainScale.x * k);

  out += "geometry IndexedFaceSet {" + kNl;
  if (crease) out += "    creaseAngle " + *crease + kNl;
  // The setting changes this flag only; the corner order of the faces below is the same for both
  // values.
  out += std::string(ccw ? "        ccw TRUE" : "        ccw FALSE") + kNl;
  out += "     coord DEF C_TerrainCoords Coordinate { point [" + kNl;
  const size_t cells = static_cast<size_t>(g.W) * static_cast<size_t>(g.H);
  // Room for the point and index texts together, estimated at 72 characters per sample.
  out.reserve(out.size() + cells * 72 + 512);
  const size_t pointsStart = out.size();
  std::string row;
  PreviewRow preview{run, g, {}};
  for (int r = 0; r < g.H; ++r) {
    const std::string z = FormatFlt(static_cast<double>(r) * ms * rec.TerrainScale.y * k);
    row.clear();
    for (int c = 0; c < g.W; ++c) {
      row += xTexts[static_cast<size_t>(c)];
      row += ' ';
      row += heights.Get(preview.Read(r, c));
      row += ' ';
      row += z;
      row += ' ';
      if (c > 0 && c % 32 == 0) row += kNl;
    }
    row += kNl;
    out += row;
    preview.End(r);
    run.CheckCancel();
  }
  out += kNl;
  const size_t pointsEnd = out.size();
  out += "     ]#point" + kNl;
  out += "    }#coord" + kNl;
  out += "coordIndex [" + kNl;

  const size_t indexStart = out.size();
  // 64-bit, so that the products in the indices below do not overflow int on a large map.
  const long long w = g.W;
  // Both loops stop one short, since a face needs the next row and column: W x H samples give (W -
  // 1) x (H - 1) faces, and a map of a single row or column gives none.
  for (long long r = 0; r + 1 < g.H; ++r) {
    for (long long c = 0; c + 1 < w; ++c) {
      // The corners run from the sample to the one in the next row, then its right neighbour, then
      // back up: with w = 3 the first face is 0, 3, 4, 1, closed by -1.
      AppendNumber(out, r * w + c);
      out += ", ";
      AppendNumber(out, (r + 1) * w + c);
      out += ", ";
      AppendNumber(out, (r + 1) * w + c + 1);
      out += ", ";
      AppendNumber(out, r * w + c + 1);
      out += ", -1";
      // False only for the last face, where r is H - 2 and c is w - 2, so the list does not end in
      // a comma.
      if (r + 2 < g.H || c + 2 < w) {
        out += ',';
        out += kNl;
      }
    }
  }
  const size_t indexEnd = out.size();
  out += " ]" + kNl;
  out += "  }#ifs" + kNl;

  XmlElement faces = XmlCreateElement(run.Writer, "IndexedFaceSet");
  if (crease) XmlSetAttribute(run.Writer, faces, "creaseAngle", *crease);
  XmlSetAttribute(run.Writer, faces, "ccw", XmlBool(ccw));
  XmlElement coord = XmlCreateElement(run.Writer, "Coordinate");
  XmlSetAttribute(run.Writer, coord, "point", std::string_view(out).substr(pointsStart, pointsEnd - pointsStart));
  XmlAppendChild(faces, coord);
  XmlSetAttribute(run.Writer, faces, "coordIndex", std::string_view(out).substr(indexStart, indexEnd - indexStart));
  XmlAppendChild(shape, faces);
}

}  // namespace

void ReadTerrainLayer(const std::string& line, TerrainLayer& layer) {
  const std::string texture = Between(line, "Texture=Texture", ",");
  // Drops the quotes around the name: "Texture=Texture'Pkg.Grass'," leaves 'Pkg.Grass' with its
  // quotes, which becomes Pkg.Grass. Anything shorter than two characters gives an empty name.
  layer.Texture = texture.size() >= 2 ? texture.substr(1, texture.size() - 2) : std::string();
  layer.AlphaMap = Between(line, "AlphaMap=", ",");
  const std::string u = Between(line, "UScale=", ",");
  if (!u.empty()) layer.UScale = LeadingNumber(u);
  std::string v = Between(line, "VScale=", ",");
  // As the last entry of the line, VScale is ended by the parenthesis instead of a comma.
  if (v.empty()) v = Between(line, "VScale=", ")");
  if (!v.empty()) layer.VScale = LeadingNumber(v);
  ReadPlane(line, "XPlane=", layer.TerrainMatrix.XPlane);
  ReadPlane(line, "YPlane=", layer.TerrainMatrix.YPlane);
  ReadPlane(line, "ZPlane=", layer.TerrainMatrix.ZPlane);
  ReadPlane(line, "WPlane=", layer.TerrainMatrix.WPlane);
}

bool ParseTerrainInfo(const T3DDocument& doc, Pos& pos, std::string_view classKey, TerrainRecord& record) {
  // Reset before the search, so these are cleared even when the call returns false.
  record.TerrainMap.clear();
  record.DrawScale = 1.0;
  record.Layers[0].Texture.clear();
  record.Layers[0].UScale = 1.0;
  record.Layers[0].VScale = 1.0;

  ActorBlock block;
  if (!FindNextActorBlock(doc, pos, classKey, block)) return false;
  const Pos s = block.Start;
  const Pos e = block.End;
  record.Header = block.Header;
  // The leading blank keeps longer keys that end in "Location=" from matching.
  record.Location = ReadVector(s, doc, e, " Location=", 0);
  ReadKey(doc, "DecoLayerOffset=", s, e, record.DecoLayerOffset);
  record.TerrainScale = ReadVector(s, doc, e, "TerrainScale=", 1);

  std::string map;
  ReadKey(doc, "TerrainMap=", s, e, map);
  // Texture'Pkg.HeightMap' is kept as 'Pkg.HeightMap: registration drops the leading quote.
  if (!map.empty() && map.find("Texture'") != std::string::npos)
    record.TerrainMap = map.size() > 8 ? map.substr(7, map.size() - 8) : std::string();
  else
    record.TerrainMap = map;
  // Read at 32 bits and then clamped to the field's 16: 40000 is stored as 32767 instead of
  // wrapping to a negative number.
  std::int32_t volume = record.SoundVolume;
  if (ReadKey(doc, "SoundVolume=", s, e, volume))
    record.SoundVolume = static_cast<std::int16_t>(volume < -32768 ? -32768 : volume > 32767 ? 32767 : volume);
  ReadKey(doc, "DrawScale=", s, e, record.DrawScale);
  ReadKey(doc, "CollisionRadius=", s, e, record.CollisionRadius);
  ReadKey(doc, "CollisionHeight=", s, e, record.CollisionHeight);

  Pos p = FindWithin(doc.Text, "Layer", s, e - 1);
  if (p > 0 && p < e) {
    for (int i = 0; i < kTerrainLayerCount; ++i) {
      const std::string line = ReadLine(doc, p);
      // Layers are taken only while their lines follow one another in index order from 0; the
      // first line that does not fit ends the loop. The closing parenthesis keeps Layers(1) from
      // matching Layers(10).
      if (line.find("Layers(" + std::to_string(i) + ")") == std::string::npos) break;
      TerrainLayer& layer = record.Layers[static_cast<size_t>(i)];
      // Back to defaults first, so that keys missing from this line do not show an earlier
      // terrain's values.
      layer = TerrainLayer();
      ReadTerrainLayer(line, layer);
    }
  }
  return true;
}

std::string WriteTerrain(ConversionRun& run, TerrainRecord& record) {
  run.EnterActor(record.Header);
  std::string status = "starting terrain";
  std::string out;
  // Declared outside the try so that the handler can reach it; it stays null until the element is
  // created.
  XmlElement transform;
  try {
    const double k = run.Settings.TerrainScale;

    status = "processing terrain map";
    // An unregistered map returns here, before anything has been added to the text or the XML.
    if (AddTexture(run, record.TerrainMap, 0, true) < 0) return std::string();
    const std::string path = PlacedHeightMapPath(run, record.TerrainMap);

    status = "loading bmp header";
    Grid g;
    g.Info = ReadHeightMapHeader(path);
    g.W = g.Info.biWidth;
    g.H = g.Info.biHeight;
    // Also guards the later casts of W and H to size_t, which need positive values. A negative
    // height, which the bitmap format uses for top-down rows, ends here too.
    if (g.W <= 0 || g.H <= 0) return std::string();

    // The picture is kept from here to the grid; nothing else uses it in between.
    status = "loading picture";
    LoadHeightPicture(path, g.Image);
    if (g.Info.biBitCount == 16) {
      status = "16 bit";
      g.Samples = ReadBmp16(path);
    }

    status = "figuring terrain offset";
    // Half the terrain's extent, so that the grid, which starts at a corner, is centred on the
    // actor. With W = H = 256, scales of 128 and k = 1 this is (16384, -16384, 0), and an actor at
    // the origin puts the corner at (-16384, 16384, 0). The map scale is left out because
    // PointToScene is given it below.
    const Vec3 offset{static_cast<double>(g.W) * record.TerrainScale.x / 2 * k,
                      static_cast<double>(-g.H) * record.TerrainScale.y / 2 * k, 0};
    status = "figuring terrain z offset";
    const Vec3 t = VecSub(record.Location, offset);

    status = "constructing preamble";
    SceneWriter& w = run.Writer;
    const std::string translation = PointToScene(t, run.Settings.MapScale, run.Settings.SceneAxes);
    out += "DEF Terrain Transform {" + kNl;
    out += " translation " + translation + kNl;
    out += " children [" + kNl;
    out += "Shape {" + kNl;
    out += "appearance Appearance {" + kNl;
    out += "material Material {" + kNl;
    out += "diffuseColor 0.5 0.5 0.5" + kNl;
    out += "}#mat" + kNl;
    transform = XmlCreateElement(w, "Transform");
    XmlSetAttribute(w, transform, "DEF", "Terrain");
    XmlSetAttribute(w, transform, "translation", translation);
    // Attached before its content is complete, which is why the general handler below has to
    // remove it after a failure.
    XmlAppendChild(w.CurrentParent, transform);
    XmlElement shape = XmlCreateElement(w, "Shape");
    XmlAppendChild(transform, shape);
    XmlElement appearance = XmlCreateElement(w, "Appearance");
    XmlAppendChild(shape, appearance);
    XmlAppendChild(appearance, XmlCreateElement(w, "Material"));

    // A layer without a texture registers nothing and writes no texture lines.
    TerrainLayer& layer = record.Layers[0];
    if (!layer.Texture.empty() && AddTexture(run, layer.Texture, 0, false) >= 0) {
      const std::string url = AssetLinkName(layer.Texture + "." + run.Options.ListBMtypeOut, run.Assets.Texture,
                                            run.PackageQualifiedNames);
      // A zero scale would be a divisor below. The 1 is stored in the record itself, not just used
      // here.
      if (layer.UScale == 0) layer.UScale = 1;
      if (layer.VScale == 0) layer.VScale = 1;
      // The number of times the texture repeats across the terrain: 256 samples with a UScale of 4
      // and k of 1 give 64. V has the opposite sign, so the same figures give -64 there.
      double sU = static_cast<double>(g.W) / layer.UScale * k;
      double sV = static_cast<double>(-g.H) / layer.VScale * k;
      // A terrain scale setting of 0 makes both quotients 0; 1 is written in that case.
      if (sU == 0) sU = 1;
      if (sV == 0) sV = 1;
      const std::string scale = FormatFlt(sU) + " " + FormatFlt(sV);
      out += "texture ImageTexture { url [" + QuoteText(url) + "] }" + kNl;
      out += "textureTransform DEF TerrainTrans TextureTransform {" + kNl;
      out += "scale " + scale + kNl;
      out += "}" + kNl;
      XmlElement image = XmlCreateElement(w, "ImageTexture");
      XmlSetAttribute(w, image, "url", url);
      XmlAppendChild(appearance, image);
      XmlElement textureTransform = XmlCreateElement(w, "TextureTransform");
      XmlSetAttribute(w, textureTransform, "DEF", "TerrainTrans");
      XmlSetAttribute(w, textureTransform, "scale", scale);
      XmlAppendChild(appearance, textureTransform);
    }
    out += "}#app" + kNl;

    std::string crease;
    if (run.Settings.WriteCreaseAngle)
      crease = FormatFlt(run.Settings.CreaseAngleRadians);
    // A null pointer tells the geometry writers to leave creaseAngle out of both the text and the
    // XML.
    const std::string* creasePtr = run.Settings.WriteCreaseAngle ? &crease : nullptr;
    if (run.Settings.Terrains == TerrainForm::ElevationGrid)
      WriteElevationGrid(run, record, g, k, creasePtr, shape, out);
    else
      WriteFaceSet(run, record, g, k, creasePtr, shape, out);

    // Closes the Shape, the children list and the Transform, in that order; the geometry writers
    // have already closed their own node.
    out += "}" + kNl;
    out += "  ]" + kNl;
    out += "}" + kNl;
    return out;
  } catch (const ConversionCancelled&) {
    // Passed on before the general handler can turn it into a warning, so a cancel stops the whole
    // pass. The transform is not removed on this path.
    throw;
  } catch (const std::bad_alloc&) {
    throw;  // out of memory ends the conversion as a failure
  } catch (const std::exception& e) {
    // A half-written terrain would leave the scene unbalanced: drop what was begun.
    if (transform && transform.parent()) transform.parent().remove_child(transform);
    // The status was set ahead of each step, so the message ends with the one that failed, such as
    // "loading picture".
    run.Warn(std::string(e.what()) + " " + status);
    return std::string();
  }
}

void PassTerrain(ConversionRun& run) {
  run.CheckCancel();
  TerrainRecord record;
  Pos pos = 0;
  // Each successful parse moves pos past the actor it read, which is what brings the loop to its
  // end. A terrain that yields no text does not stop the ones after it.
  while (ParseTerrainInfo(run.Document, pos, "Class=TerrainInfo", record)) {
    AppendToOutput(run.Writer, WriteTerrain(run, record), true);
    run.CheckCancel();
  }
}

}  // namespace marovin
