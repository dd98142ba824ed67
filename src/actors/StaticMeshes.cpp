#include "actors/StaticMeshes.h"

#include <unordered_map>
#include <unordered_set>

#include "actors/AssetLookup.h"
#include "conversion/ConversionRun.h"
#include "core/SceneWriter.h"

namespace marovin {

namespace {

// The next block's header and mesh name, the rest of the record at its defaults.
bool ReadStaticMeshName(const T3DDocument& doc, Pos& pos, std::string_view pattern, StaticMeshRecord& record,
                        ActorBlock& block) {
  if (!FindNextActorBlock(doc, pos, pattern, block)) return false;
  record = StaticMeshRecord();
  record.Header = std::move(block.Header);
  // StaticMesh'Pkg.Rock' -> Pkg.Rock, cut in place.
  std::string& mesh = record.StaticMesh;
  if (ReadKey(doc, "StaticMesh=", block.Start, block.End, mesh) && mesh.find("StaticMesh") != std::string::npos &&
      mesh.find('.') != std::string::npos) {
    if (mesh.size() > 11) {
      mesh.pop_back();
      mesh.erase(0, 11);
    } else {
      mesh.clear();
    }
  }
  return true;
}

// The place, turn and scales of the block.
void ReadStaticMeshPlace(const T3DDocument& doc, const ActorBlock& block, StaticMeshRecord& record) {
  const Pos s = block.Start, e = block.End;
  record.Location = ReadVector(s, doc, e, " Location=", 0);
  record.Rotation = ReadRotator(s, doc, e, " Rotation=");
  ReadKey(doc, "DrawScale=", s, e, record.DrawScale);
  record.DrawScale3D = ReadVector(s, doc, e, "DrawScale3D=", 1);
}

// Upper-cased names of a file list, for look-ups that ignore letter case.
using NameSet = std::unordered_set<std::string>;

// Turns the package into a folder: Pkg.Rock.wrl becomes Pkg/Rock.wrl. Only the first dot changes,
// so group names and the extension keep theirs.
std::string ReplaceFirstDot(const std::string& name) {
  std::string out = name;
  const size_t dot = out.find('.');
  if (dot != std::string::npos) out[dot] = '/';
  return out;
}

// The first spelling of a name is kept and later ones that differ only in letter case are dropped.
// The output folder is listed first, so its spelling wins over the library's.
void AddListed(NameList& list, NameSet& seen, const std::string& name) {
  if (name.empty() || !seen.insert(ToUpper(name)).second) return;
  AppendToList(list, name);
}

// Adds the pattern's files of the output folder (that folder only) and of the library with its
// immediate subfolders.
void ListKind(ConversionRun& run, const std::string& pattern, bool packageAsFolder, NameList& list) {
  NameSet seen;
  std::string outFolder = FolderOf(run.Options.TextOutFileName);
  // The test for a package keeps a plain Rock.wrl from becoming Rock/wrl.
  for (const std::string& name : ListFilesRecursive(outFolder, pattern, 0, run.Progress, &run.Listings))
    AddListed(list, seen, packageAsFolder && IsPackageQualified(name) ? ReplaceFirstDot(name) : name);
  // No library folder means no library, not the current folder.
  if (run.Options.TextSearchPathMesh.empty()) return;
  std::string library = run.Options.TextSearchPathMesh;
  for (const std::string& name : ListFilesRecursive(library, pattern, 1, run.Progress, &run.Listings)) AddListed(list, seen, name);
}

// Look-ups in the result must upper-case their key as well, as MeshesByName does.
NameSet UpperSet(const NameList& list) {
  NameSet set;
  for (const std::string& name : list)
    if (!name.empty()) set.insert(ToUpper(name));
  return set;
}

// Scans the whole document for one class, so the output is grouped by mesh and not in the order of
// the actors. The trailing space in the pattern keeps out longer class names.
void WriteAllOf(ConversionRun& run, StaticMeshState& meshes, const AvailableMesh& mesh) {
  const std::string pattern = "Class=" + mesh.Name + " ";
  Pos pos = 1;
  StaticMeshRecord record;
  while (ReadStaticMesh(run.Document, pos, pattern, record)) {
    AppendToOutput(run.Writer,
                   WriteMeshInline(run, meshes, record, run.Writer.CurrentParent, mesh.HasWrl, mesh.HasX3d), true);
    run.CheckCancel();
  }
}

// UnrealEd 2: a Class that has a mesh file of its own name (in the list's top folder) is a mesh.
void MeshesByClass(ConversionRun& run, StaticMeshState& meshes, const MeshFileLists& files) {
  std::unordered_map<std::string, std::string> classes;  // upper-cased -> first spelling
  for (const ActorIndexEntry& a : run.ActorIndex)
    if (!a.Header.Class.empty()) classes.emplace(ToUpper(a.Header.Class), a.Header.Class);

  for (const std::string& w : files.Wrl) {
    if (w.empty()) continue;
    auto c = classes.find(ToUpper(StripExtension(w)));
    if (c != classes.end()) meshes.AvailableMeshes.Append(AvailableMesh{c->second, true, false});
  }
  // Runs after the .wrl files so that it can complete their entries: Tree.wrl and Tree.x3d give
  // one entry with both flags set, and the Inline then links both.
  for (const std::string& x : files.X3d) {
    if (x.empty()) continue;
    const std::string base = StripExtension(x);
    auto c = classes.find(ToUpper(base));
    if (c == classes.end()) continue;
    const int i = meshes.AvailableMeshes.FindByName(base);
    if (i >= 0)
      meshes.AvailableMeshes[static_cast<size_t>(i)].HasX3d = true;
    else
      meshes.AvailableMeshes.Append(AvailableMesh{c->second, false, true});
  }
  if (meshes.AvailableMeshes.IsEmpty()) return;
  // Loops over a copy, so it does not depend on the table staying unchanged while the state is
  // passed on for writing.
  const std::vector<AvailableMesh> found(meshes.AvailableMeshes.begin(), meshes.AvailableMeshes.end());
  for (const AvailableMesh& mesh : found) WriteAllOf(run, meshes, mesh);
}

// Compares the file kinds as well as the name, so one mesh can have a .wrl entry and a .x3d entry
// side by side.
bool HasEntry(const StaticMeshState& meshes, const AvailableMesh& m) {
  return meshes.AvailableMeshes.FindIf([&](const AvailableMesh& e) {
           return e.HasWrl == m.HasWrl && e.HasX3d == m.HasX3d && EqualsNoCase(e.Name, m.Name);
         }) >= 0;
}

// A mesh used many times is listed once per file kind; the first entry decides the link.
void AddAvailable(StaticMeshState& meshes, const AvailableMesh& m) {
  if (!HasEntry(meshes, m)) meshes.AvailableMeshes.Append(m);
}

// UnrealEd 3: every StaticMeshActor, by its StaticMesh.
void MeshesByName(ConversionRun& run, StaticMeshState& meshes, const MeshFileLists& files) {
  const NameSet wrl = UpperSet(files.Wrl), x3d = UpperSet(files.X3d);
  const bool packageAsFolder = run.Assets.Mesh.UEd3Behavior == 1;
  // A mesh's place is read only where it is needed: for the suffix, or for the Inline.
  const bool suffixFromScale = On(run.Options.CheckMeshAppendCCW);
  Pos pos = 1;
  StaticMeshRecord record;
  ActorBlock block;
  // Actors of one mesh often follow each other: a name just listed as missing is not looked up again.
  std::string lastMissing;
  while (ReadStaticMeshName(run.Document, pos, "Class=StaticMeshActor ", record, block)) {
    // An actor without a mesh has nothing to place and nothing to report.
    if (record.StaticMesh.empty()) continue;
    if (suffixFromScale) ReadStaticMeshPlace(run.Document, block, record);
    const std::string m = packageAsFolder ? ReplaceFirstDot(record.StaticMesh) : record.StaticMesh;
    const std::string s = MeshSuffix(record, run.Options);
    const std::string name = record.StaticMesh + s;
    if (!wrl.empty() && wrl.count(ToUpper(m + s + ".wrl"))) AddAvailable(meshes, AvailableMesh{name, true, false});
    if (!x3d.empty() && x3d.count(ToUpper(m + s + ".x3d"))) AddAvailable(meshes, AvailableMesh{name, false, true});
    const int i = FindAvailableMesh(meshes, name);
    if (i < 0) {
      if (name != lastMissing) {
        AddUnique(run.MissingMeshes, name);
        lastMissing = name;
      }
      continue;
    }
    if (!suffixFromScale) ReadStaticMeshPlace(run.Document, block, record);
    const AvailableMesh e = meshes.AvailableMeshes[static_cast<size_t>(i)];
    AppendToOutput(run.Writer, WriteMeshInline(run, meshes, record, run.Writer.CurrentParent, e.HasWrl, e.HasX3d),
                   true);
    run.CheckCancel();
  }
}

}  // namespace

bool ReadStaticMesh(const T3DDocument& doc, Pos& pos, std::string_view pattern, StaticMeshRecord& record) {
  ActorBlock block;
  if (!ReadStaticMeshName(doc, pos, pattern, record, block)) return false;
  ReadStaticMeshPlace(doc, block, record);
  return true;
}

// Falls back to the class for actors without a StaticMesh, the case in which MeshesByClass found
// the file by class name.
std::string MeshName(const StaticMeshRecord& record) {
  return record.StaticMesh.empty() ? record.Header.Class : record.StaticMesh;
}

// An odd number of negative axes mirrors a mesh and reverses the winding of its faces, so a
// separate file is used. Scale -1,1,1 has the product -1 and gives "-", while -1,-1,1 has the
// product 1 and gives nothing.
std::string MeshSuffix(const StaticMeshRecord& record, const ConversionOptions& options) {
  const Vec3& d = record.DrawScale3D;
  return On(options.CheckMeshAppendCCW) && d.x * d.y * d.z < 0 ? "-" : "";
}

MeshFileLists ListMeshFiles(ConversionRun& run) {
  MeshFileLists files;
  ListKind(run, "*.wrl", run.Assets.Mesh.UEd3Behavior == 1, files.Wrl);
  ListKind(run, "*.x3d", false, files.X3d);
  return files;
}

int FindAvailableMesh(const StaticMeshState& meshes, std::string_view name) {
  return meshes.AvailableMeshes.FindIf([&](const AvailableMesh& e) { return EqualsNoCase(e.Name, name); });
}

namespace {
// Keys of the prototypes of a mesh placement: scaled or not, its mesh used or defined.
constexpr char kPlacementShapes[4] = {};
}  // namespace

std::string WriteMeshInline(ConversionRun& run, StaticMeshState& meshes, const StaticMeshRecord& record,
                            XmlElement parent, bool hasWrl, bool hasX3d) {
  if (!hasWrl && !hasX3d) return std::string();
  run.EnterActor(record.Header);
  const std::string n = MeshName(record);
  const std::string s = MeshSuffix(record, run.Options);
  const int inlined = FindInList(meshes.InlinedMeshes, n + s);
  const bool define = inlined < 0;
  // A reuse names the node as it was defined: names match without regard to letter case, node
  // names do not.
  const std::string key = define ? n + s : meshes.InlinedMeshes[static_cast<size_t>(inlined)];
  const std::string id = ReplaceAll(ReplaceAll(key, " ", "_"), ".", "_");

  // The files are placed once, with the Inline that links them.
  if (define) {
    const AssetContext ctx{run.Options.TextOutFileName, run.Progress, &run.Listings, &run.AssetFolders};
    const std::string folder = FolderOf(run.Options.TextOutFileName);
    auto place = [&](const char* ext) {
      std::string path = folder + n + s + ext;
      PlaceAsset(path, run.Options.TextSearchPathMesh, run.Assets.Mesh, ctx);
    };
    if (hasWrl) place(".wrl");
    if (hasX3d) place(".x3d");
  }

  std::string url;
  if (hasWrl) url += QuoteText(AssetLinkName(n + s + ".wrl", run.Assets.Mesh, run.PackageQualifiedNames));
  if (hasWrl && hasX3d) url += ",";
  if (hasX3d) url += QuoteText(AssetLinkName(n + s + ".x3d", run.Assets.Mesh, run.PackageQualifiedNames));

  const Vec3& l = record.Location;
  const std::string translation = PointToScene(Vec3{l.x, -l.y, l.z}, run.Settings.MapScale, run.Settings.SceneAxes);
  const Rotator& r = record.Rotation;
  const std::string rotation = RotatorToRotationText(Rotator{r.Roll, r.Yaw - 16384, -r.Pitch});
  const double f = run.Settings.MapScale * record.DrawScale * run.Settings.MeshScale;
  const Vec3 v = VecScale(record.DrawScale3D, f);
  const bool scaled = !(v == Vec3{1, 1, 1});
  const std::string scale = FormatFlt(v.x) + " " + FormatFlt(v.z) + " " + FormatFlt(v.y);

  std::string text;
  AppendLine(text, "DEF " + run.Writer.Id("MSHT_" + record.Header.Name) + " Transform {");
  AppendLine(text, " translation " + translation);
  AppendLine(text, " rotation " + rotation);
  if (scaled) AppendLine(text, " scale " + scale);
  AppendLine(text, " children [");
  if (define) {
    AppendLine(text, "  DEF " + run.Writer.Id("MSH_" + id) + " Inline {");
    AppendLine(text, "   url [" + url + "]");
    AppendLine(text, "  }");
    AppendToList(meshes.InlinedMeshes, n + s);
  } else {
    AppendLine(text, "  USE " + run.Writer.Id("MSH_" + id));
  }
  AppendLine(text, " ]");
  text += "}";

  // A copy of the prototype of the placement's shape: scaled or not, its mesh defined or used.
  const char* const shape = &kPlacementShapes[(scaled ? 2 : 0) + (define ? 1 : 0)];
  XmlElement transform = XmlAppendPrototype(run.Writer, shape, parent, [&](SceneWriter& w) {
    XmlElement made = XmlCreateElement(w, "Transform");
    XmlSetAttribute(w, made, "translation", "");
    XmlSetAttribute(w, made, "rotation", "");
    if (scaled) XmlSetAttribute(w, made, "scale", "");
    XmlElement inl = XmlCreateElement(w, "Inline");
    if (define) {
      XmlSetAttribute(w, inl, "DEF", "");
      XmlSetAttribute(w, inl, "url", "");
    } else {
      XmlSetAttribute(w, inl, "USE", "");
    }
    XmlAppendChild(made, inl);
    return made;
  });
  if (scaled) XmlSetValuesInOrder(transform, {translation, rotation, scale});
  else XmlSetValuesInOrder(transform, {translation, rotation});
  const std::string& meshId = run.Writer.Id("MSH_" + id);
  if (define) XmlSetValuesInOrder(transform.first_child(), {meshId, url});
  else XmlSetValuesInOrder(transform.first_child(), {meshId});
  return text;
}

// The files are listed before any mesh is written, so those placed in the output folder during
// this pass do not add to the lists.
void PassStaticMeshes(ConversionRun& run, StaticMeshState& meshes) {
  const MeshFileLists files = ListMeshFiles(run);
  if (run.PackageQualifiedNames)
    MeshesByName(run, meshes, files);
  else
    MeshesByClass(run, meshes, files);
}

}  // namespace marovin
