#include "conversion/Driver.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>

#include "actors/AssetLookup.h"
#include "actors/FlyThrough.h"
#include "actors/StaticMeshes.h"
#include "actors/Teleporters.h"
#include "actors/Triggers.h"
#include "actors/Viewpoints.h"
#include "conversion/ConversionRun.h"
#include "conversion/RunSetup.h"
#include "core/FileSystem.h"
#include "conversion/Reports.h"
#include "core/TextDecode.h"
#include "core/TextRoutines.h"
#include "environment/Lights.h"
#include "environment/SkyZone.h"
#include "environment/Sounds.h"
#include "environment/Terrain.h"
#include "environment/Zones.h"
#include "geometry/Brushes.h"
#include "geometry/Movers.h"
#include "geometry/TexturePanning.h"

namespace marovin {

namespace {

bool Always(const ConversionRun&) { return true; }
bool WhenEnclose(const ConversionRun& r) { return r.Settings.EncloseInTransform; }
bool WhenMeshes(const ConversionRun& r) { return r.Settings.StaticMeshes; }
bool WhenGeometry(const ConversionRun& r) { return r.Settings.Geometry; }
// A document accepted for its Begin Map or Begin Poly text alone has no actors, and so no movers
// to look for.
bool WhenMovers(const ConversionRun& r) { return r.Settings.Movers && r.Document.HasActors; }
// PackageQualifiedNames is set by MakeRun before the first pass, so this answer does not depend on
// what earlier passes found.
bool WhenTerrain(const ConversionRun& r) { return r.Settings.Terrain && r.PackageQualifiedNames; }
bool WhenFlyThru(const ConversionRun& r) { return r.Settings.FlyThrough; }
bool WhenStarts(const ConversionRun& r) {
  // A sky zone scene gets no player starts, even with their option on.
  return r.Settings.PlayerStarts && !r.Settings.SkyZoneScene;
}
bool WhenSounds(const ConversionRun& r) { return r.Settings.Sounds; }
bool WhenSkyZone(const ConversionRun& r) { return r.Settings.SkyZoneScene; }

// Triggered lights, then triggered sounds, each under its own option.
void PassTriggeredActors(ConversionRun& run) {
  if (run.Settings.Lights) PassTriggerLights(run);
  if (run.Settings.Sounds) PassTriggeredSounds(run);
}

void PassEncloseOpen(ConversionRun& run) {
  // Taken before the append, so it marks the spot just ahead of the Transform, where text that
  // must stay outside can still be inserted. FinishScene writes the matching brackets.
  run.Writer.EncloseOffset = run.Writer.TextScene.size();
  AppendToOutput(run.Writer, run.PendingEnclose, true);
}

// The passes that read run.ActorIndex: the meshes and, when there is a mover, the movers.
constexpr int kMeshesPass = 5;
constexpr int kMoversPass = 7;

// ConvertMap runs the entries in this order but compares Number with kLastIndexPass and shows it
// as progress, so a moved or added pass needs its number, and perhaps that constant, adjusted too.
// Numbers of passes that do not run are skipped: without meshes the display goes from [4/17] to
// [6/17]. A null caption shows the number alone.
const std::array<PassSpec, 17> kPasses = {{
    {1, "Pre-scan", Always, PassPreScan},
    {2, "Scanning ambience", Always, PassScanAmbience},
    {3, nullptr, WhenEnclose, PassEncloseOpen},
    {4, "getting triggers", Always, PassGatherTriggers},
    {5, "Processing meshes", WhenMeshes, PassStaticMeshes},
    {6, "Processing Brushes", WhenGeometry, PassBrushes},
    {7, "Processing Movers", WhenMovers, PassMovers},
    {8, "Processing terrain", WhenTerrain, PassTerrain},
    {9, "Processing non-geo", Always, PassLights},
    {10, "Getting Interpolation Points", WhenFlyThru, PassFlyThrough},
    {11, "Writing Starts", WhenStarts, PassPlayerStarts},
    {12, "Writing Ambient Sounds", WhenSounds, PassAmbientSounds},
    {13, "Writing SkyZone", WhenSkyZone, PassSkyZone},
    {14, nullptr, HasTexturePanning, PassTexturePanning},
    {15, nullptr, Always, PassTeleporters},
    {16, nullptr, Always, PassTriggeredActors},
    {17, nullptr, Always, PassTriggerSensors},
}};


std::string HeaderText(const ConversionRun& run) {
  std::string h;
  auto line = [&](std::string_view s) {
    h.append(s);
    h.append(NewLine);
  };
  // Both formats need their signature as the very first line of the file, so nothing may be
  // appended to the text scene before this header.
  if (run.Settings.Encoding == TextEncoding::X3DClassic) {
    line("#X3D V3.0 utf8");
    line("");
    line("PROFILE Immersive");
  } else {
    line("#VRML V2.0 utf8");
  }
  line("# Converted by Marovin VRML converter");
  line("# Marovin v1.0");
  line(std::string("# ") + kMakerAddress);
  line("");
  line("NavigationInfo {");
  line(" avatarSize [.5, 1.6, 0.75]");
  line(std::string("headlight ") + TextBool(run.Settings.Headlight));
  line(" type " + QuoteText(run.Settings.NavigationType));
  line(" speed 1.5");
  line("}");
  return h;
}

void CheckOutputFolder(const std::string& outputPath) {
  std::string folder = FolderOf(outputPath);
  // A bare file name such as "a.wrl" has no folder part and means the current folder.
  if (folder.empty()) folder = ".";
  // The folder may be spelled in another case than on disk. An empty answer means that no such
  // folder was found.
  std::string resolved = ResolveCaseInsensitive(folder);
  std::error_code ec;
  if (resolved.empty() || !std::filesystem::is_directory(resolved, ec))
    throw ConversionError(outputPath, "the output folder " + folder + " does not exist");
  if (::access(resolved.c_str(), W_OK) != 0)
    throw ConversionError(outputPath, "the output folder " + folder + " cannot be written");
}

void WriteOrFail(ConversionRun& run, const std::string& path, std::string_view bytes, ConversionResult& result) {
  std::string error;
  if (!run.Outputs.Write(path, bytes, error)) throw ConversionError(path, "the file cannot be written: " + error);
  // Reached only after a successful write, so a file that failed is not listed.
  result.Written.push_back(path);
}

// The XML scene goes to its files as it is serialised; the tree is freed after.
void WriteXmlScenes(ConversionRun& run, const std::vector<std::string>& paths, ConversionResult& result) {
  std::vector<size_t> files;
  std::string error;
  for (const std::string& path : paths) {
    size_t file = 0;
    if (!run.Outputs.Open(path, file, error)) throw ConversionError(path, "the file cannot be written: " + error);
    files.push_back(file);
  }
  SerializeDocument(run.Writer.Xml.Document, [&](std::string& piece) {
    for (size_t i = 0; i < files.size(); ++i)
      if (!run.Outputs.Append(files[i], piece, error))
        throw ConversionError(paths[i], "the file cannot be written: " + error);
    piece.clear();
  });
  run.Writer.Xml.Document.reset();
  // The name indexes point into the tree just freed.
  run.Writer.Xml.ElementNames.Entries.clear();
  run.Writer.Xml.AttributeNames.Entries.clear();
  run.Writer.Prototypes.clear();
  for (const std::string& path : paths) result.Written.push_back(path);
}

// The text scene's file, started once the scene's text is first handed over.
struct TextSceneFile {
  // At most one of Open and Kept becomes true, and it then stays so for the conversion. File has a
  // meaning only while Open is true.
  bool Open = false;
  bool Kept = false;  // the text stays in memory to the end
  size_t File = 0;
};

// Hands the text scene written so far to its file and gives its buffer back, so that the level
// text, the XML tree and the whole text scene are not held at once. An enclosed scene keeps its
// text: a PROTO may still be inserted before its Transform. So does a scene whose file cannot wait
// without a name: a conversion stopped halfway would leave a named temporary.
// keepRoom: the buffer is kept for more text of the same pass.
void SpillTextScene(ConversionRun& run, TextSceneFile& file, bool keepRoom = false) {
  if (run.Settings.EncloseInTransform || file.Kept || run.Writer.TextScene.empty()) return;
  std::string error;
  if (!file.Open && !run.Outputs.OpenUnnamed(run.TextOutputPath, file.File, error)) {
    if (!error.empty()) throw ConversionError(run.TextOutputPath, "the file cannot be written: " + error);
    file.Kept = true;
    return;
  }
  file.Open = true;
  if (!run.Outputs.Append(file.File, run.Writer.TextScene, error))
    throw ConversionError(run.TextOutputPath, "the file cannot be written: " + error);
  if (keepRoom) {
    run.Writer.TextScene.clear();
    return;
  }
  const size_t room = run.Writer.TextScene.capacity();
  std::string().swap(run.Writer.TextScene);
  run.Writer.TextScene.reserve(room);
}

// Each kind whose report was written, with the names it lists.
void CollectMissing(const ConversionRun& run, const std::string& outputPath, ConversionResult& result) {
  const struct {
    const char* Kind;
    const char* File;
    const NameList* List;
  } kinds[] = {{"textures", "MissingTextures.txt", &run.MissingTextures},
               {"sounds", "MissingSounds.txt", &run.MissingSounds},
               {"meshes", "MissingMeshes.txt", &run.MissingMeshes}};
  for (const auto& kind : kinds) {
    const std::string report = MissingReportPath(outputPath, kind.File);
    // WriteMissingReports has entered the reports it wrote in result.Written, so it must run
    // first. A kind without a report is left out even if its list has names.
    if (std::find(result.Written.begin(), result.Written.end(), report) == result.Written.end()) continue;
    MissingAssets m{kind.Kind, {}, report};
    for (const std::string& name : *kind.List)
      if (!name.empty()) m.Names.push_back(name);
    result.Missing.push_back(std::move(m));
  }
}

// Options never shown to the user keep their design values in every run.
std::string TextScenePath(const ConversionOptions& o, const std::string& outputPath) {
  // For "out/a.wrl" this gives "out/a.wrl", or "out/a-.wrl" with CheckAppendDash on and CheckCCW
  // off. OptionFlux changes only the ending, to "out/a-.x3dv" in the second case.
  std::string base = StripExtension(outputPath);
  if (On(o.CheckAppendDash) && !On(o.CheckCCW)) base += "-";
  return base + (o.OptionFlux ? ".x3dv" : ".wrl");
}

void WriteSkeleton(ConversionRun& run) {
  AppendToOutput(run.Writer, HeaderText(run), false);
  const std::string sceneName = StripExtension(FileNameOf(run.InputPath));
  if (run.Settings.EncloseInTransform) {
    XmlElement t = XmlCreateElement(run.Writer, "Transform");
    XmlSetAttribute(run.Writer, t, "DEF", run.Writer.Id(sceneName));
    XmlAppendChild(run.Writer.Xml.SceneElement, t);
    run.Writer.CurrentParent = t;
    run.PendingEnclose =
        "DEF " + run.Writer.Id(sceneName) + " Transform {" + std::string(NewLine) + " children [" + std::string(NewLine);
  }
  XmlElement nav = XmlCreateElement(run.Writer, "NavigationInfo");
  XmlSetAttribute(run.Writer, nav, "type", run.Settings.NavigationType);
  XmlSetAttribute(run.Writer, nav, "headlight", XmlBool(run.Settings.Headlight));
  XmlSetAttribute(run.Writer, nav, "avatarSize", ".5 1.6 0.75");
  XmlSetAttribute(run.Writer, nav, "speed", "5.3");
  XmlAppendChild(run.Writer.CurrentParent, nav);
}

}  // namespace

// The span points into a table with static lifetime, so callers may keep it.
std::span<const PassSpec> PassTable() { return kPasses; }

std::unique_ptr<ConversionRun> MakeRun(ConversionProgress& progress, const ConversionOptions& options,
                                       const AssetOptionsSet& assets, std::shared_ptr<const T3DDocument> document,
                                       const std::string& inputPath, const std::string& outputPath) {
  // Passes name their files after the output field: it holds this run's target.
  ConversionOptions snapshot = options;
  snapshot.TextOutFileName = outputPath;
  // The run holds a reference to progress, which must outlive it, and its constructor dereferences
  // document, which must not be null.
  auto run = std::make_unique<ConversionRun>(progress, std::move(snapshot), assets, std::move(document));
  run->InputPath = inputPath;
  run->OutputPath = outputPath;
  run->TextOutputPath = TextScenePath(run->Options, outputPath);
  // Comes before the lines that reserve the text buffer and set X3DClassic, since it resets the
  // same writer.
  ResetSceneWriter(run->Writer);
  // Room for a text scene as large as the level: growing by doubling would hold the old and the
  // new copy at once, and pages reserved but never written cost no memory.
  run->Writer.TextScene.reserve(std::min<size_t>(run->Document.Text.size(), size_t{1} << 31) + 4096);
  run->Writer.X3DClassic = run->Settings.Encoding == TextEncoding::X3DClassic;
  run->BadNumbers = BadNumberNotice{false, &progress, inputPath, {}};
  run->Where.File = inputPath;
  run->PackageQualifiedNames = DetectPackageQualifiedNames(run->Document);
  return run;
}

bool DetectPackageQualifiedNames(const T3DDocument& doc) {
  const std::string& text = doc.Text;
  if (FindKeyNoCase(doc, "PhysicsVolume=") != std::string::npos) return true;
  const size_t at = FindKeyNoCase(doc, "Texture=");
  if (at == std::string::npos) return false;
  const Pos p = static_cast<Pos>(at) + 1;
  // The key reader is case-sensitive: read the key as it is spelled where it was found.
  std::string value;
  return ReadKey(doc, text.substr(at, 8), p, p + 200, value) && value.find('.') != std::string::npos;
}

void FinishScene(ConversionRun& run) {
  // A children list cannot hold ROUTE statements: the enclosing Transform closes first.
  if (run.Settings.EncloseInTransform) {
    AppendToOutput(run.Writer, "]", true);
    AppendToOutput(run.Writer, "}", true);
  }
  FlushRoutes(run.Writer);
}

void PassPreScan(ConversionRun& run) {
  run.ActorIndex.clear();
  // Blocks do not overlap, each starts at a "Class=" and all but the last end at an "End Actor":
  // room for them all at once, not grown by doubling.
  const T3DDocument& doc = run.Document;
  const DocumentIndex& index = doc.Index;
  run.ActorIndex.reserve(std::min(index.ClassAt.size(), index.EndActorAt.size() + 1));
  ActorBlock block;
  Pos pos = 1;
  while (FindNextActorBlock(doc, pos, "Class=", block, HeaderTexts::WithoutEventAndRegion)) {
    if (block.Header.NameCut) {
      run.EnterActor(block.Start, block.Header.Name);
      run.Warn("a name longer than " + std::to_string(kMaxActorNameLength) + " characters is cut to its first " +
               std::to_string(kMaxActorNameLength));
      run.LeaveActor();
    }
    run.ActorIndex.emplace_back(std::move(block.Header), block.Start);
    run.Progress.Item(static_cast<std::int64_t>(run.ActorIndex.size()), 0, run.ActorIndex.back().Header.Name);
    run.CheckCancel();
  }
}

std::shared_ptr<const T3DDocument> LoadDocument(const std::string& inputPath, const ConversionProgress& progress) {
  // The path found on disk is used for access, while errors keep inputPath, the name as the user
  // gave it.
  std::string path = ResolveCaseInsensitive(inputPath);
  if (path.empty()) throw ConversionError(inputPath, "the file does not exist");
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw ConversionError(inputPath, "this is a folder, not a T3D file");
  // Turns away pipes and devices, where a read could block or never end.
  if (!std::filesystem::is_regular_file(path, ec)) throw ConversionError(inputPath, "not a regular file");
  std::string bytes, error;
  if (!ReadWholeFile(path, bytes, error, &progress)) throw ConversionError(inputPath, "the file cannot be read: " + error);
  // Stops before the decoding and indexing, which would be wasted work after a cancel.
  if (progress.CancelRequested()) throw ConversionCancelled();
  return DecodeDocument(inputPath, std::move(bytes));
}

std::shared_ptr<const T3DDocument> DecodeDocument(const std::string& name, std::string bytes) {
  if (bytes.empty()) throw ConversionError(name, "the file is empty");
  if (LooksBinary(bytes)) throw ConversionError(name, "the file holds binary data, not T3D text");
  auto doc = std::make_shared<T3DDocument>();
  doc->Text = std::move(bytes);
  // Most levels are already plain text: it is told in the index's own pass over the text.
  const bool indexed = IndexPlainDocument(*doc);
  if (!indexed) DecodeLevelTextInPlace(doc->Text);
  doc->HasActors = FindNoCase(doc->Text, "Begin Actor") != std::string::npos;
  // Converting any other text would write an empty scene and call it a success.
  // "Begin Poly" also finds the polygons of a brush's list.
  if (!doc->HasActors && FindNoCase(doc->Text, "Begin Map") == std::string::npos &&
      FindNoCase(doc->Text, "Begin Poly") == std::string::npos)
    throw ConversionError(name, "not a T3D level export (no Begin Map, Begin Actor or Begin PolyList)");
  if (!indexed) IndexDocument(*doc);
  return doc;
}

ConversionResult ConvertMap(const ConvertRequest& request, const ConversionTarget& target, DocumentCache& cache,
                            ConversionProgress& progress) {
  ConversionResult result;
  result.Input = target.Input;
  result.Output = target.Output;
  if (target.Input.empty()) return result;
  // The run outlives the try block: a failure's message reads where the run stood.
  std::unique_ptr<ConversionRun> made;
  try {
    CheckOutputFolder(target.Output);
    if (On(request.Options.CheckRescanFile) || !cache.Document) {
      progress.Status("", "Reading file");
      cache.Document = LoadDocument(target.Input, progress);
      cache.Path = target.Input;
    }
    made = MakeRun(progress, request.Options, request.Assets, cache.Document, target.Input, target.Output);
    ConversionRun& run = *made;
    run.CheckCancel();
    WriteSkeleton(run);

    TextSceneFile textFile;
    // Between actors the biggest passes hand their text over too; the hook goes with the file.
    struct HandOverScope {
      ConversionRun& Run;
      ~HandOverScope() { Run.TextHandOver = nullptr; }
    } handOverScope{run};
    run.TextHandOver = [&run, &textFile] { SpillTextScene(run, textFile, true); };
    const int passCount = static_cast<int>(kPasses.size());
    // Only the meshes and the movers look actors up in the pre-scan's index: it goes before the
    // brushes when no mover will ask.
    const int lastIndexPass = WhenMovers(run) && HasMoverBlocks(run.Document) ? kMoversPass : kMeshesPass;
    for (const PassSpec& pass : kPasses) {
      if (pass.Number > lastIndexPass) std::vector<ActorIndexEntry>().swap(run.ActorIndex);
      if (!pass.Runs(run)) continue;
      progress.PassStarted(pass.Number, passCount, pass.Caption ? pass.Caption : "");
      pass.Run(run);
      run.LeaveActor();
      run.CheckCancel();
      SpillTextScene(run, textFile);
    }

    FinishScene(run);
    result.Counts = CountScene(run);
    if (SceneIsEmpty(run)) {
      result.NothingConverted = true;
      progress.Warn(SourceLocation{}, "no actor of " + target.Input + " was converted");
    }

    // Nothing is put in place before every file of the conversion is written.
    if (textFile.Open) {
      SpillTextScene(run, textFile);
      result.Written.push_back(run.TextOutputPath);
    } else {
      WriteOrFail(run, run.TextOutputPath, run.Writer.TextScene, result);
    }
    std::string().swap(run.Writer.TextScene);
    const std::string xmlBase = StripExtension(target.Output);
    std::vector<std::string> xmlPaths;
    if (run.Settings.XmlCopy) xmlPaths.push_back(xmlBase + ".xml");
    xmlPaths.push_back(xmlBase + ".x3d");
    WriteXmlScenes(run, xmlPaths, result);

    result.MissingText = WriteMissingReports(run, target.Output, result.Written);
    CollectMissing(run, target.Output, result);
    WriteConvertedReport(run, target.Output, result.Written);
    result.ConvertedTextures = run.ConvertedTextures;
    result.PreloadScript = WritePreloadScript(run);
    std::string error;
    if (!run.Outputs.Commit(error)) throw ConversionError(target.Output, "the scene cannot be put in place: " + error);

    progress.Status("Done", "Box: " + PointToScene(run.SceneBounds.Lo, run.Settings.MapScale, run.Settings.SceneAxes) +
                                " to " + PointToScene(run.SceneBounds.Hi, run.Settings.MapScale, run.Settings.SceneAxes));
  } catch (const ConversionError& e) {
    result.Ok = false;
    result.Message = e.Message();
  } catch (const ConversionCancelled&) {
    result.Ok = false;
    result.Cancelled = true;
    result.Message = target.Input + ": the conversion was cancelled";
  } catch (const std::exception& e) {
    result.Ok = false;
    const SourceLocation where = made ? made->Location() : SourceLocation{target.Input, 0, {}};
    result.Message = ConversionError(where, e.what()).Message();
  }
  return result;
}

std::vector<ConversionTarget> ExpandInputs(const std::string& name, const std::string& outName) {
  std::vector<ConversionTarget> targets;
  if (name.find_first_of("?*") != std::string::npos) {
    const std::string inFolder = FolderOf(name);
    const std::string outFolder = FolderOf(outName);
    std::string listFolder = inFolder.empty() ? std::string(".") : inFolder;
    // A plain progress object of its own, so the listing sends nothing to the caller's display.
    ConversionProgress quiet;
    for (const std::string& f : ListFilesRecursive(listFolder, FileNameOf(name), 1, quiet)) {
      if (f.empty()) continue;
      targets.push_back({inFolder + f, outFolder + StripExtension(f) + ".wrl"});
    }
  } else if (name.find(',') != std::string::npos) {
    // "maps,a.t3d,b.t3d" means the folder "maps" and two files in it. Their scenes go beside them,
    // and outName is not used.
    std::vector<std::string> pieces;
    size_t from = 0;
    while (true) {
      const size_t c = name.find(',', from);
      pieces.push_back(name.substr(from, c == std::string::npos ? std::string::npos : c - from));
      if (c == std::string::npos) break;
      from = c + 1;
    }
    const std::string folder = pieces[0] + "/";
    for (size_t i = 1; i < pieces.size(); ++i) {
      // Doubled or trailing commas leave empty pieces, which are skipped, so "maps," gives no
      // target at all.
      if (pieces[i].empty()) continue;
      targets.push_back({folder + pieces[i], folder + StripExtension(pieces[i]) + ".wrl"});
    }
  } else {
    targets.push_back({name, outName});
  }
  return targets;
}

ConvertCommandResult RunConvertCommand(const ConvertRequest& request, DocumentCache& cache,
                                       ConversionProgress& progress) {
  ConvertCommandResult out;
  for (const ConversionTarget& target : ExpandInputs(request.InputName, request.OutputName)) {
    progress.TargetStarted(target.Input, target.Output);
    // The cache is shared by all targets of the command, so with CheckRescanFile on each one
    // replaces the document of the one before.
    out.Conversions.push_back(ConvertMap(request, target, cache, progress));
    // Only a cancel ends the batch, and its result is already in the list. After any other failure
    // the next target is tried.
    if (out.Conversions.back().Cancelled) break;
  }
  return out;
}

void RememberInput(std::vector<std::string>& history, const std::string& name) {
  // A name already in the list, in whatever case, keeps its place and spelling; only a new one
  // goes to the front.
  for (const auto& h : history)
    if (EqualsNoCase(h, name)) return;
  history.insert(history.begin(), name);
}

}  // namespace marovin
