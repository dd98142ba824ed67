#include "geometry/FaceSets.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "conversion/ConversionRun.h"
#include "core/SceneWriter.h"
#include "geometry/BrushRecords.h"
#include "geometry/TextureRegistry.h"

namespace marovin {

namespace {

const std::string kNl(NewLine);

// A literal appended without measuring it.
template <size_t N>
void Put(std::string& out, const char (&text)[N]) {
  out.append(text, N - 1);
}

// Masked and two-sided surfaces must stay visible from behind, so their shapes are written with
// solid FALSE, which turns off back-face culling.
bool NotSolid(std::int32_t flags) { return (flags & (kPolyMasked | kPolyTwoSided)) != 0; }

// "00" to "99".
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> d{};
  for (int i = 0; i < 100; ++i) {
    d[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    d[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return d;
}();

// v in decimal at out, which has room for 11 characters; the end. The digits go in pairs from the
// last one back.
inline char* WriteIndex(char* out, std::int32_t v) {
  if (v < 0) return std::to_chars(out, out + 11, v).ptr;
  auto u = static_cast<std::uint32_t>(v);
  if (u < 10) {
    *out = static_cast<char>('0' + u);
    return out + 1;
  }
  // The digit count from the bit length (1233 / 4096 is just above log10(2)), one less below the power.
  static constexpr std::array<std::uint32_t, 10> kPowers = {1,      10,      100,      1000,      10000,
                                                            100000, 1000000, 10000000, 100000000, 1000000000};
  const auto t = static_cast<std::size_t>((std::bit_width(u) * 1233) >> 12);
  const std::size_t n = t + 1 - (u < kPowers[t] ? 1 : 0);
  char* p = out + n;
  while (u >= 100) {
    p -= 2;
    const std::uint32_t two = u % 100;
    p[0] = kDigitPairs[2 * two];
    p[1] = kDigitPairs[2 * two + 1];
    u /= 100;
  }
  if (u >= 10) {
    p[-2] = kDigitPairs[2 * u];
    p[-1] = kDigitPairs[2 * u + 1];
  } else {
    p[-1] = static_cast<char>('0' + u);
  }
  return out + n;
}

}  // namespace

char* NumberTexts::WriteNew(char* out, double x, std::uint64_t bits) {
  if (entries_.empty()) entries_.resize(std::size_t{1} << kBits);
  char* const end = WriteFlt(out, x);
  const auto n = static_cast<std::size_t>(end - out);
  if (n <= sizeof(Entry::Text)) {
    Entry& e = entries_[SlotOf(bits)];
    e.Bits = bits;
    e.Length = static_cast<std::uint8_t>(n);
    std::memcpy(e.Text, out, n);
  }
  return end;
}

const IndexTexts::Entry* IndexTexts::Upto(std::size_t n) {
  n = std::min(n, kMax);
  std::size_t i = entries_.size();
  if (n <= i) return entries_.data();
  entries_.resize(n);
  // The next index's digits, counted up from the last one kept.
  char digits[sizeof(Entry::Text)] = {};
  std::size_t length = static_cast<std::size_t>(WriteIndex(digits, static_cast<std::int32_t>(i)) - digits);
  for (; i < n; ++i) {
    Entry& e = entries_[i];
    std::memcpy(e.Text, digits, sizeof digits);  // the whole field: a fixed copy
    e.Length = static_cast<std::uint8_t>(length);
    std::size_t k = length;
    while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
    if (k > 0) {
      ++digits[k - 1];
    } else {  // 9...9 + 1; past kMax - 1 nothing reads it
      if (length < sizeof digits) digits[length++] = '0';
      digits[0] = '1';
    }
  }
  return entries_.data();
}

void NumberTexts::Append(std::string& out, double x) {
  char buf[kRoom];
  out.append(buf, Write(buf, x));
}

std::string CreaseAngleText(const ConversionRun& run) {
  return FormatFlt(run.Settings.CreaseAngleRadians);
}

namespace {

// Keys of the element shapes a mesh or polygon shape is copied from.
constexpr char kShapeShape[] = "shape";
constexpr char kMeshFaceSetShape[] = "mesh face set";
constexpr char kCreasedMeshFaceSetShape[] = "mesh face set with crease angle";
constexpr char kPolygonFaceSetShape[] = "polygon face set";
constexpr char kCreasedPolygonFaceSetShape[] = "polygon face set with crease angle";
constexpr char kPolygonCollisionShape[] = "polygon collision";

XmlElement MakeShapeShape(SceneWriter& w) {
  XmlElement made = XmlCreateElement(w, "Shape");
  XmlSetAttribute(w, made, "DEF", "");
  return made;
}

// An IndexedFaceSet with its attributes in order and its two point lists; a mesh's point lists
// have a DEF before their points.
XmlElement MakeFaceSetShape(SceneWriter& w, bool creased, bool named) {
  XmlElement made = XmlCreateElement(w, "IndexedFaceSet");
  if (creased) XmlSetAttribute(w, made, "creaseAngle", "");
  for (const char* a : {"solid", "coordIndex", "texCoordIndex"}) XmlSetAttribute(w, made, a, "");
  for (const char* kind : {"Coordinate", "TextureCoordinate"}) {
    XmlElement points = XmlCreateElement(w, kind);
    if (named) XmlSetAttribute(w, points, "DEF", "");
    XmlSetAttribute(w, points, "point", "");
    XmlAppendChild(made, points);
  }
  return made;
}

// The point list's text appended to out; def and point get their values from the text written.
void AppendPointList(ConversionRun& run, const PolyMesh& mesh, const std::string& name, pugi::xml_attribute def,
                     pugi::xml_attribute point, bool texture, std::string& out) {
  std::string key = texture ? "TC_" : "C_";
  key += name;
  const std::string& id = run.Writer.Id(key);
  def.set_value(id.data(), id.size());
  out += texture ? "texCoord DEF " : "coord DEF ";
  out += id;
  out += texture ? " TextureCoordinate { point [" : " Coordinate { point [";
  out += kNl;
  const size_t start = out.size();
  const size_t count = mesh.Points.size();
  NumberTexts& texts = run.Brushes.Texts;
  // The lines gather in a buffer that goes to out in pieces.
  char buf[4096];
  size_t used = 0;
  const size_t line = 3 * (NumberTexts::kRoom + 1) + 2 + NewLine.size();
  for (size_t i = 0; i < count; ++i) {
    if (used + line > sizeof buf) {
      out.append(buf, used);
      used = 0;
      run.CheckCancel();  // once a buffer
    }
    const Vec3& p = mesh.Points[i];
    char* at = texts.Write(buf + used, p.x);
    *at++ = ' ';
    at = texts.Write(at, p.y);
    if (!texture) {
      *at++ = ' ';
      at = texts.Write(at, p.z);
    }
    if (i + 1 < count) {
      *at++ = ',';
      *at++ = ' ';
    }
    std::memcpy(at, NewLine.data(), NewLine.size());
    at += NewLine.size();
    used = static_cast<size_t>(at - buf);
  }
  out.append(buf, used);
  point.set_value(out.data() + start, out.size() - start);
  out += " ]";
  out += kNl;
  out += "}";
  out += kNl;
}

// The index list's text appended to out; list gets its value from the text written.
void AppendIndexList(const PolyMesh& mesh, pugi::xml_attribute list, bool texture, IndexTexts& kept,
                     std::string& out) {
  out += texture ? "texCoordIndex [" : "coordIndex [";
  out += kNl;
  const size_t start = out.size();
  const size_t count = mesh.Faces.size();
  size_t corners = 0;
  for (const MeshFace& face : mesh.Faces) corners += face.Count;
  if (corners > mesh.Corners.size()) throw std::out_of_range("a mesh face has more corners than its mesh");
  // Indexes of the mesh's points have their texts kept; any other is converted.
  const size_t held = std::min(mesh.Points.size(), IndexTexts::kMax);
  const IndexTexts::Entry* texts = kept.Upto(held);
  const std::int32_t* corner = mesh.Corners.data();
  // The numbers gather in a buffer that goes to out in pieces; past this fill it goes before the
  // next corner, which with its separator, or a face's end, takes at most 16 characters.
  char buf[4096];
  constexpr size_t kFull = sizeof buf - 16;
  size_t used = 0;
  for (size_t f = 0; f < count; ++f) {
    for (const std::int32_t* end = corner + mesh.Faces[f].Count; corner != end; ++corner) {
      if (used > kFull) {
        out.append(buf, used);
        used = 0;
      }
      const std::int32_t v = *corner;
      if (static_cast<std::uint32_t>(v) < held) {  // a negative index is not
        const IndexTexts::Entry& e = texts[v];
        std::memcpy(buf + used, &e, sizeof e);  // the whole field: a fixed copy
        used += e.Length;
      } else {
        used = static_cast<size_t>(WriteIndex(buf + used, v) - buf);
      }
      buf[used++] = ',';
      buf[used++] = ' ';
    }
    if (used > kFull) {
      out.append(buf, used);
      used = 0;
    }
    buf[used++] = '-';
    buf[used++] = '1';
    if (f + 1 < count) {
      buf[used++] = ',';
      std::memcpy(buf + used, NewLine.data(), NewLine.size());
      used += NewLine.size();
    }
  }
  out.append(buf, used);
  list.set_value(out.data() + start, out.size() - start);
  out += " ]";
  out += kNl;
}

// The attribute name of element, added with an empty value when missing.
pugi::xml_attribute AttributeOf(SceneWriter& w, XmlElement element, const char* name) {
  XmlSetAttribute(w, element, name, "");
  return element.attribute(name);
}

}  // namespace

std::string WritePointList(ConversionRun& run, const PolyMesh& mesh, const std::string& name, XmlElement element,
                           bool texture) {
  std::string t;
  pugi::xml_attribute def = AttributeOf(run.Writer, element, "DEF");
  AppendPointList(run, mesh, name, def, AttributeOf(run.Writer, element, "point"), texture, t);
  return t;
}

std::string WriteIndexList(const PolyMesh& mesh, XmlElement element, bool texture, IndexTexts* kept) {
  std::string t;
  const char* field = texture ? "texCoordIndex" : "coordIndex";
  XmlSetAttribute(element, field, "");
  IndexTexts made;
  AppendIndexList(mesh, element.attribute(field), texture, kept ? *kept : made, t);
  return t;
}

void WriteMeshShape(ConversionRun& run, const std::string& shapeName, const PolyMesh& coord, const PolyMesh& texCoord,
                    XmlElement parent) {
  if (coord.Tag < 0) return;
  SceneWriter& w = run.Writer;
  // Every mesh shape has the same elements and attributes: copies of one kept shape.
  XmlElement shape = XmlAppendPrototype(w, kShapeShape, parent, MakeShapeShape);

  // The shape's text goes straight to the scene text: its lists are copied once there.
  std::string& t = w.TextScene;
  t += "    Shape {";
  t += NewLine;
  if (coord.Tag != kNoTextureTag) AppendAppearance(run, coord.Tag, shape, t);
  t += NewLine;

  std::int32_t flags = 0;
  const TextureList& entries = run.Textures.Entries;
  if (coord.Tag != kNoTextureTag && static_cast<size_t>(coord.Tag) < entries.size())
    flags = entries[static_cast<size_t>(coord.Tag)].Flags;
  const bool solid = !NotSolid(flags);

  std::string key = "F_";
  key += shapeName;
  const std::string& faceSetId = w.Id(key);
  XmlSetValuesInOrder(shape, {faceSetId});
  const bool creased = run.Settings.WriteCreaseAngle;
  XmlElement ifs = XmlAppendPrototype(w, creased ? kCreasedMeshFaceSetShape : kMeshFaceSetShape, shape,
                                      [creased](SceneWriter& sw) { return MakeFaceSetShape(sw, creased, true); });
  pugi::xml_attribute a = ifs.first_attribute();
  t += "      geometry DEF ";
  t += faceSetId;
  t += " IndexedFaceSet {";
  t += kNl;
  if (creased) {
    const std::string crease = CreaseAngleText(run);
    t += " creaseAngle ";
    t += crease;
    t += kNl;
    a.set_value(crease.data(), crease.size());
    a = a.next_attribute();
  }
  t += "        ccw ";
  t += TextBool(run.Settings.CounterClockwise);
  t += kNl;
  t += "        solid ";
  t += TextBool(solid);
  t += kNl;
  a.set_value(XmlBool(solid));
  const pugi::xml_attribute coordIndex = a.next_attribute();
  const pugi::xml_attribute texCoordIndex = coordIndex.next_attribute();

  const XmlElement coordinate = ifs.first_child();
  const XmlElement textureCoordinate = coordinate.next_sibling();
  const pugi::xml_attribute coordDef = coordinate.first_attribute();
  const pugi::xml_attribute texDef = textureCoordinate.first_attribute();
  AppendPointList(run, coord, shapeName, coordDef, coordDef.next_attribute(), false, t);
  AppendIndexList(coord, coordIndex, false, run.Brushes.Texts.Indexes, t);
  AppendPointList(run, texCoord, shapeName, texDef, texDef.next_attribute(), true, t);
  AppendIndexList(texCoord, texCoordIndex, true, run.Brushes.Texts.Indexes, t);
  t += "     }#geo";
  t += kNl;
  t += "    }#shape";
  t += kNl;
  t += NewLine;
}

void WriteMeshShapes(ConversionRun& run, const std::string& prefix, std::vector<PolyMesh>& coords,
                     std::vector<PolyMesh>& texCoords, XmlElement parent) {
  for (size_t i = 0; i < coords.size(); ++i) {
    run.Progress.Item(0, 0, "mesh " + std::to_string(i));
    run.CheckCancel();
    PolyMesh& coord = coords[i];
    if (coord.Tag < 0) continue;
    PolyMesh& tex = texCoords.at(i);
    const std::string base = prefix + std::to_string(i);
    if (run.Settings.SplitBuilderBrush) {
      const std::uint32_t groups = MeshGroupFaces(coord);
      PolyMesh groupCoord, groupTex;
      for (std::uint32_t k = 0; k < groups; ++k) {
        MeshExtractGroup(coord, groupCoord, tex, groupTex, k);
        WriteMeshShape(run, base + "_" + std::to_string(k), groupCoord, groupTex, parent);
      }
    } else {
      WriteMeshShape(run, base, coord, tex, parent);
    }
    // Written: its text and attributes hold it now. A small mesh's storage may serve another.
    if (MeshWorthKeeping(coord) && MeshWorthKeeping(tex)) continue;
    coord.Index = PointIndex{};
    tex.Index = PointIndex{};
    std::vector<Vec3>().swap(coord.Points);
    std::vector<MeshFace>().swap(coord.Faces);
    std::vector<std::int32_t>().swap(coord.Corners);
    std::vector<Vec3>().swap(tex.Points);
    std::vector<MeshFace>().swap(tex.Faces);
    std::vector<std::int32_t>().swap(tex.Corners);
  }
}

namespace {

// lines joined by "," and a line end, and a line end after the last: the XML value of a
// polygon's point list. Returns where it starts in out.
size_t AppendCornerLines(std::string& out, const std::vector<std::string>& lines) {
  const size_t start = out.size();
  size_t size = NewLine.size();
  for (const std::string& line : lines) size += line.size() + 1 + NewLine.size();
  if (!lines.empty()) size -= 1 + NewLine.size();
  out.resize(start + size);
  char* at = out.data() + start;
  for (size_t i = 0; i < lines.size(); ++i) {
    at = std::copy(lines[i].begin(), lines[i].end(), at);
    if (i + 1 < lines.size()) *at++ = ',';
    std::memcpy(at, NewLine.data(), NewLine.size());
    at += NewLine.size();
  }
  if (lines.empty()) std::memcpy(at, NewLine.data(), NewLine.size());
  return start;
}

// The XML value of the corner lines at the end of out, from start on; in the text they close
// with "]" instead of the last line end.
void ClosePolygonPoints(std::string& out, size_t start, pugi::xml_attribute point) {
  point.set_value(out.data() + start, out.size() - start);
  out.resize(out.size() - NewLine.size());
  Put(out, "]\r\n        }\r\n\r\n");
}

// "0, 1, ..., count - 1, -1" appended to out.
void AppendPolygonIndexes(std::string& out, size_t count, IndexTexts& kept) {
  const IndexTexts::Entry* texts = kept.Upto(count);
  const size_t held = std::min(count, IndexTexts::kMax);
  char buf[512];
  constexpr size_t kFull = sizeof buf - 16;  // room for one more index and its separator
  size_t used = 0;
  for (size_t i = 0; i < count; ++i) {
    if (used > kFull) {
      out.append(buf, used);
      used = 0;
    }
    if (i < held) {
      std::memcpy(buf + used, &texts[i], sizeof texts[i]);  // the whole field: a fixed copy
      used += texts[i].Length;
    } else {
      used = static_cast<size_t>(WriteIndex(buf + used, static_cast<std::int32_t>(i)) - buf);
    }
    buf[used++] = ',';
    buf[used++] = ' ';
  }
  buf[used++] = '-';
  buf[used++] = '1';
  out.append(buf, used);
}

}  // namespace

// The text's fixed runs go in whole, their line ends ("\r\n", NewLine) written out in them.
void WritePolygonShape(ConversionRun& run, const PolygonShape& p, XmlElement parent) {
  SceneWriter& w = run.Writer;
  std::string& t = w.TextScene;
  XmlElement holder = parent;
  if (p.Wrapped) {
    Put(t, "   Collision {\r\n    ");
    t += CollisionFieldText(w);
    Put(t, " FALSE\r\n    children [\r\n");
    holder = XmlAppendPrototype(w, kPolygonCollisionShape, parent, [](SceneWriter& sw) {
      XmlElement made = XmlCreateElement(sw, "Collision");
      XmlSetAttribute(sw, made, kCollisionFieldXml, "false");
      return made;
    });
  }
  // Every polygon shape has the same elements and attributes: copies of one kept shape.
  XmlElement shape = XmlAppendPrototype(w, kShapeShape, holder, MakeShapeShape);
  Put(t, "    Shape {\r\n");
  AppendAppearance(run, p.TextureIndex, shape, t);
  t += NewLine;

  const bool solid = !NotSolid(p.Flags);
  std::string key = "F_";
  key += p.BrushName;
  char number[16];
  key.append(number, WriteIndex(number, p.Number));
  const std::string& faceSetId = w.Id(key);
  XmlSetValuesInOrder(shape, {faceSetId});
  const bool creased = run.Settings.WriteCreaseAngle;
  XmlElement ifs = XmlAppendPrototype(w, creased ? kCreasedPolygonFaceSetShape : kPolygonFaceSetShape, shape,
                                      [creased](SceneWriter& sw) { return MakeFaceSetShape(sw, creased, false); });
  pugi::xml_attribute a = ifs.first_attribute();
  Put(t, "      geometry DEF ");
  t += faceSetId;
  Put(t, " IndexedFaceSet {\r\n");
  if (creased) {
    const std::string crease = CreaseAngleText(run);
    Put(t, "        creaseAngle ");
    t += crease;
    t += NewLine;
    a.set_value(crease.data(), crease.size());
    a = a.next_attribute();
  }
  if (run.Settings.CounterClockwise)
    Put(t, "        ccw TRUE\r\n");
  else
    Put(t, "        ccw FALSE\r\n");
  if (solid)
    Put(t, "        solid TRUE\r\n");
  else
    Put(t, "        solid FALSE\r\n");
  a.set_value(XmlBool(solid));
  pugi::xml_attribute coordIndex = a.next_attribute();
  pugi::xml_attribute texCoordIndex = coordIndex.next_attribute();
  const XmlElement coordinate = ifs.first_child();
  const XmlElement textureCoordinate = coordinate.next_sibling();

  key.assign("C_").append(p.BrushName);
  Put(t, "        coord DEF ");
  t += w.Id(key);
  Put(t, " Coordinate { point [\r\n\r\n");
  ClosePolygonPoints(t, AppendCornerLines(t, p.Points), coordinate.first_attribute());
  key.assign("TC_").append(p.BrushName);
  Put(t, "        texCoord DEF ");
  t += w.Id(key);
  Put(t, " TextureCoordinate { point [\r\n");
  ClosePolygonPoints(t, AppendCornerLines(t, p.TexPoints), textureCoordinate.first_attribute());

  // Corners in order in both lists.
  Put(t, "        coordIndex [\r\n          ");
  const size_t start = t.size();
  AppendPolygonIndexes(t, p.Points.size(), run.Brushes.Texts.Indexes);
  const size_t end = t.size();
  coordIndex.set_value(t.data() + start, end - start);
  texCoordIndex.set_value(t.data() + start, end - start);
  Put(t, "\r\n        ]\r\n        texCoordIndex [\r\n          ");
  t.append(t, start, end - start);
  Put(t, "\r\n        ]\r\n      }\r\n\r\n    }\r\n");
  if (p.Wrapped) Put(t, "    ]\r\n   }\r\n");
  t += NewLine;
}

}  // namespace marovin
