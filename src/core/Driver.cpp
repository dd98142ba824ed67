/*
 * Turns one level file, or a batch of them, into a text scene plus an XML scene. The convert
 * command works out input and output names and calls ConvertMap per file, which loads the
 * document, builds the header and then walks a fixed table of passes. The passes share a single
 * ConversionRun: each adds to its writer and may rely on what earlier rows left there, so row
 * order matters. Scene files are written only after the passes and the closing step succeed.
 * Failures travel as exceptions up to ConvertMap, which turns them into a result with a message.
 */
#include "core/Driver.h"

#include <unistd.h>

#include <array>
#include <filesystem>

#include "actors/AssetLookup.h"
#include "actors/FlyThrough.h"
#include "actors/StaticMeshes.h"
#include "actors/Teleporters.h"
#include "actors/Triggers.h"
#include "actors/Viewpoints.h"
#include "core/ConversionRun.h"
#include "core/FileSystem.h"
#include "core/Reports.h"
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

// Stands in for "no condition": the pass loop calls Runs without a null test, so each row needs a
// real function.
bool Always(const ConversionRun&) { return true; }
bool WhenEnclose(const ConversionRun& r) { return On(r.Options.CheckEnclose); }
bool WhenMeshes(const ConversionRun& r) { return On(r.Options.CheckDoMeshes); }
bool WhenGeometry(const ConversionRun& r) { return On(r.Options.CheckDoGeometry); }
// HasActors comes from the "Begin Actor" search made at load time; a file with bare brushes has no
// movers to look for.
bool WhenMovers(const ConversionRun& r) { return On(r.Options.CheckMovers) && r.Document.HasActors; }
// Reads a flag that ConvertMap sets after loading and before the pass loop; evaluated earlier it
// would still be false from ResetRun.
bool WhenTerrain(const ConversionRun& r) { return On(r.Options.CheckDoTerrain) && r.PackageQualifiedNames; }
bool WhenFlyThru(const ConversionRun& r) { return On(r.Options.CheckOutputFlyThru); }
bool WhenStarts(const ConversionRun& r) {
  return On(r.Options.CheckOutputPlayerStarts) && !On(r.Options.CheckSkyZone);
}
bool WhenSounds(const ConversionRun& r) { return On(r.Options.CheckDoSounds); }
bool WhenSkyZone(const ConversionRun& r) { return On(r.Options.CheckSkyZone); }

// Triggered lights, then triggered sounds, each under its own option.
void PassTriggeredActors(ConversionRun& run) {
  // The table row for this pass is unconditional, so the two options are tested here; either half
  // can run without the other.
  if (On(run.Options.CheckDoLights)) PassTriggerLights(run);
  if (On(run.Options.CheckDoSounds)) PassTriggeredSounds(run);
}

void PassEncloseOpen(ConversionRun& run) {
  // The offset is taken before the append, so it marks where the Transform's opening text begins,
  // not where its children begin. PendingEnclose was filled by ConvertMap under the same option
  // that enables this pass.
  run.Writer.EncloseOffset = run.Writer.TextScene.size();
  AppendToOutput(run.Writer, run.PendingEnclose, true);
}

// Rows run top to bottom, and each condition is evaluated just before its own pass, so it can
// depend on state left by earlier rows. The pre-scan comes first because it fills ActorIndex. Row
// 3 opens the enclosing Transform, so text appended by later rows lands inside its children list.
// A row with a null caption leaves the window labels as they were.
const std::array<PassSpec, 17> kPasses = {{
    {1, "Pre-scan", CaptionLabel::Pos, Always, PassPreScan},
    {2, "Scanning ambience", CaptionLabel::Pos, Always, PassScanAmbience},
    {3, nullptr, CaptionLabel::None, WhenEnclose, PassEncloseOpen},
    {4, "getting triggers", CaptionLabel::Pos, Always, PassGatherTriggers},
    {5, "Processing meshes", CaptionLabel::Pos, WhenMeshes, PassStaticMeshes},
    {6, "Processing Brushes", CaptionLabel::Pos, WhenGeometry, PassBrushes},
    {7, "Processing Movers", CaptionLabel::Pos, WhenMovers, PassMovers},
    {8, "Processing terrain", CaptionLabel::Progress, WhenTerrain, PassTerrain},
    {9, "Processing non-geo", CaptionLabel::Progress, Always, PassLights},
    {10, "Getting Interpolation Points", CaptionLabel::Pos, WhenFlyThru, PassFlyThrough},
    {11, "Writing Starts", CaptionLabel::Pos, WhenStarts, PassPlayerStarts},
    {12, "Writing Ambient Sounds", CaptionLabel::Pos, WhenSounds, PassAmbientSounds},
    {13, "Writing SkyZone", CaptionLabel::Pos, WhenSkyZone, PassSkyZone},
    {14, nullptr, CaptionLabel::None, HasTexturePanning, PassTexturePanning},
    {15, nullptr, CaptionLabel::None, Always, PassTeleporters},
    {16, nullptr, CaptionLabel::None, Always, PassTriggeredActors},
    {17, nullptr, CaptionLabel::None, Always, PassTriggerSensors},
}};

// The format signature has to be the very first line of the scene, and the X3D classic encoding
// also needs a PROFILE statement before any node. NavigationType must already be set when this is
// called.
std::string HeaderText(const ConversionRun& run) {
  std::string h;
  auto line = [&](std::string_view s) {
    h.append(s);
    h.append(NewLine);
  };
  if (run.Options.OptionFlux) {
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
  line(std::string("headlight ") + TextBool(On(run.Options.CheckHeadlight)));
  line(" type " + QuoteText(run.NavigationType));
  line(" speed 1.5");
  line("}");
  return h;
}

// Run before the input is read, so a bad target fails quickly instead of after a long conversion.
// A bare file name such as "map.wrl" has an empty folder and is checked against the current
// directory.
void CheckOutputFolder(const std::string& outputPath) {
  std::string folder = FolderOf(outputPath);
  if (folder.empty()) folder = ".";
  std::string resolved = ResolveCaseInsensitive(folder);
  std::error_code ec;
  // The error_code overload reports a failed lookup as false instead of throwing, so the user gets
  // the message below.
  if (resolved.empty() || !std::filesystem::is_directory(resolved, ec))
    throw ConversionError(outputPath, "the output folder " + folder + " does not exist");
  if (::access(resolved.c_str(), W_OK) != 0)
    throw ConversionError(outputPath, "the output folder " + folder + " cannot be written");
}

// Replaces the document kept in AppState. Everything is checked and decoded in a local first, so a
// missing, empty or binary file leaves the previously loaded document and its path untouched.
void LoadDocument(AppState& app, ConversionRun& run, const std::string& inputPath) {
  ConversionHost& host = run.Host;
  host.SetLabelProgress("Reading file");
  host.SetLabelPos("");
  host.ProcessEvents();
  std::string path = ResolveCaseInsensitive(inputPath);
  if (path.empty()) throw ConversionError(inputPath, "the file does not exist");
  if (!FileExists(path) && FolderExists(path))
    throw ConversionError(inputPath, "this is a folder, not a T3D file");
  std::string bytes, error;
  if (!ReadWholeFile(path, bytes, error, &host)) throw ConversionError(inputPath, "the file cannot be read: " + error);
  // Reading can let the window process events through the host, so a close request made meanwhile
  // is picked up here, before decoding.
  if (host.QuitRequested()) throw ConversionAbandoned();
  if (bytes.empty()) throw ConversionError(inputPath, "the file is empty");
  if (LooksBinary(bytes)) throw ConversionError(inputPath, "the file holds binary data, not T3D text");
  T3DDocument doc;
  doc.Text = DecodeLevelText(bytes);
  doc.HasActors = FindNoCase(doc.Text, "Begin Actor") != std::string::npos;
  // ConversionRun holds a reference to this same object, so the run sees the new text without
  // being told. Indexing follows the move so that it works on the document in its final place.
  app.Document = std::move(doc);
  IndexDocument(app.Document);
  app.LoadedInputPath = inputPath;
}

// Must come before ConvertMap sets PackageQualifiedNames and PendingEnclose, since both are wiped
// here.
void ResetRun(ConversionRun& run) {
  run.ActorIndex.clear();
  run.MissingTextures.Reset();
  run.MissingSounds.Reset();
  run.MissingMeshes.Reset();
  run.PreloadImageList.Reset();
  run.TexturesMissing = false;
  run.PackageQualifiedNames = false;
  run.BadNumbers = BadNumberNotice{false, &run.Host, {}};
  ResetSceneWriter(run.Writer);
  run.PendingEnclose.clear();
}

// The path is recorded only after a successful write. If the text scene succeeds and the XML then
// fails, the result is not Ok but Written still lists the text scene.
void WriteOrFail(const std::string& path, const std::string& bytes, ConversionResult& result) {
  std::string error;
  if (!WriteFileAtomic(path, bytes, error)) throw ConversionError(path, "the file cannot be written: " + error);
  result.Written.push_back(path);
}

}  // namespace

std::span<const PassSpec> PassTable() { return kPasses; }

// A "PhysicsVolume=" key settles it at once; otherwise only the first "Texture=" is examined.
// "Texture=Pkg.Wall" gives true because of the dot, "Texture=Wall" gives false.
bool DetectPackageQualifiedNames(const T3DDocument& doc) {
  const std::string& text = doc.Text;
  if (FindNoCase(text, "PhysicsVolume=") != std::string::npos) return true;
  const size_t at = FindNoCase(text, "Texture=");
  if (at == std::string::npos) return false;
  // Pos counts from 1 while find counts from 0: a match at index 99 becomes position 100, and the
  // key is read within 100 to 300.
  const Pos p = static_cast<Pos>(at) + 1;
  // The key reader is case-sensitive: read the key as it is spelled where it was found.
  std::string value;
  return ReadKey(doc, text.substr(at, 8), p, p + 200, value) && value.find('.') != std::string::npos;
}

void FinishScene(ConversionRun& run) {
  // A children list cannot hold ROUTE statements: the enclosing Transform closes first.
  if (On(run.Options.CheckEnclose)) {
    // Closes the "children [" and then the "{" that PendingEnclose opened, so the order is fixed.
    AppendToOutput(run.Writer, "]", true);
    AppendToOutput(run.Writer, "}", true);
  }
  FlushRoutes(run.Writer);
}

void PassPreScan(ConversionRun& run) {
  // Cleared here as well, so running the pass again cannot list actors twice.
  run.ActorIndex.clear();
  Pos pos = 1;
  ActorBlock block;
  while (FindNextActorBlock(run.Document, pos, "Class=", block)) {
    run.ActorIndex.push_back(ActorIndexEntry{block.Header, block.Start});
    run.Host.SetLabelProgress(block.Header.Name);
    run.ProcessEvents();
  }
}

// Exceptions derived from std::exception end here, so a batch can go on to its next file. An empty
// input path returns early with Ok still true and nothing written.
ConversionResult ConvertMap(AppState& app, ConversionHost& host, const std::string& inputPath,
                            const std::string& outputPath) {
  ConversionResult result;
  result.Input = inputPath;
  result.Output = outputPath;
  // The output field names this conversion's target (a batch sets it per file).
  ConversionOptions snapshot = app.Options;
  // The run keeps its own const copy of the options, so changes made in the window while events
  // are processed do not affect a conversion under way.
  snapshot.TextOutFileName = outputPath;
  ConversionRun run(host, snapshot, app.Assets, app.Document);
  try {
    // Steps 1 and 2: a fresh run with the option values it reads once.
    ResetRun(run);
    run.LightRadiusScale = LeadingNumber(run.Options.TextLightRadiusScale);
    run.TexPanScale = LeadingNumber(run.Options.TextTexPanScale);
    run.MeshScale = LeadingNumber(run.Options.TextMeshScale);
    run.SceneBounds = BoundsInit();
    if (inputPath.empty()) return result;
    host.SaveSettings();

    run.InputPath = inputPath;
    run.OutputPath = outputPath;
    // The given extension is replaced. With the dash option on and CCW off, "map.wrl" becomes
    // "map-.wrl", or "map-.x3dv" for the X3D classic form; the XML files are named from the
    // undashed path.
    std::string base = StripExtension(outputPath);
    if (On(run.Options.CheckAppendDash) && !On(run.Options.CheckCCW)) base += "-";
    run.TextOutputPath = base + (run.Options.OptionFlux ? ".x3dv" : ".wrl");
    run.Writer.X3DClassic = run.Options.OptionFlux;
    CheckOutputFolder(outputPath);

    // With rescan off, the document already held in AppState is converted again without touching
    // the disk.
    if (On(run.Options.CheckRescanFile)) LoadDocument(app, run, inputPath);
    if (host.QuitRequested()) throw ConversionAbandoned();

    run.PackageQualifiedNames = DetectPackageQualifiedNames(run.Document);
    run.MapScale = LeadingNumber(run.Options.TextScale);
    run.MoverTriggerMargin = LeadingNumber(run.Options.TextMoverTriggerMargin);
    run.NavigationType = ToUpper(run.Options.ListMovement);
    run.MirrorMatrix = MatScale(1, -1, 1);

    AppendToOutput(run.Writer, HeaderText(run), false);

    // XML skeleton and navigation node.
    const std::string sceneName = StripExtension(FileNameOf(inputPath));
    // The XML tree gets its Transform now and makes it the current parent, so later nodes hang
    // below it. The text counterpart is only prepared here and is written by the third pass.
    if (On(run.Options.CheckEnclose)) {
      XmlElement t = XmlCreateElement(run.Writer, "Transform");
      XmlSetAttribute(t, "DEF", sceneName);
      XmlAppendChild(run.Writer.Xml.SceneElement, t);
      run.Writer.CurrentParent = t;
      run.PendingEnclose = "DEF " + sceneName + " Transform {" + std::string(NewLine) + " children [" +
                           std::string(NewLine);
    }
    XmlElement nav = XmlCreateElement(run.Writer, "NavigationInfo");
    XmlSetAttribute(nav, "type", run.NavigationType);
    XmlSetAttribute(nav, "headlight", XmlBool(On(run.Options.CheckHeadlight)));
    XmlSetAttribute(nav, "avatarSize", ".5 1.6 0.75");
    XmlSetAttribute(nav, "speed", "5.3");
    XmlAppendChild(run.Writer.CurrentParent, nav);

    for (const PassSpec& pass : kPasses) {
      if (!pass.Runs(run)) continue;
      if (pass.Caption && pass.Label == CaptionLabel::Pos) host.SetLabelPos(pass.Caption);
      if (pass.Caption && pass.Label == CaptionLabel::Progress) host.SetLabelProgress(pass.Caption);
      pass.Run(run);
      // Throws when the window is closing, so a close request takes effect between passes at the
      // latest.
      run.ProcessEvents();
    }

    FinishScene(run);

    // Nothing is written before the conversion has completed.
    WriteOrFail(run.TextOutputPath, run.Writer.TextScene, result);
    // Serialized once for both names: ".xml" is optional, ".x3d" is written each time.
    const std::string xml = SerializeDocument(run.Writer.Xml.Document);
    const std::string xmlBase = StripExtension(outputPath);
    if (On(run.Options.CheckXMLtoo)) WriteOrFail(xmlBase + ".xml", xml, result);
    WriteOrFail(xmlBase + ".x3d", xml, result);

    host.ShowMissingStuff("");
    host.ShowPreloadScript("");
    result.MissingText = WriteMissingReports(run, outputPath, result.Written);
    result.PreloadScript = WritePreloadScript(run);

    host.SetLabelPos("Done");
    host.SetLabelProgress("Box: " + PointToScene(run.SceneBounds.Lo, run.MapScale, run.Options.OptionVRML) +
                          " to " + PointToScene(run.SceneBounds.Hi, run.MapScale, run.Options.OptionVRML));
  } catch (const ConversionError& e) {
    result.Ok = false;
    result.Message = e.File + ": " + e.what();
  } catch (const ConversionAbandoned&) {
    // This type also derives from std::exception, so its handler has to stand before the general
    // one.
    result.Ok = false;
    result.Message = inputPath + ": the conversion was abandoned";
  } catch (const std::exception& e) {
    result.Ok = false;
    result.Message = inputPath + ": " + e.what();
  }
  return result;
}

// Accepts three forms of input name, tested in this order: a wildcard pattern, a comma list, a
// single file. A failed file is reported and the batch continues.
ConvertCommandResult RunConvertCommand(AppState& app, ConversionHost& host) {
  ConvertCommandResult out;
  ConversionOptions& o = app.Options;
  host.SetConversionActive(true);
  bool known = false;
  // Compared without regard to case; a new name goes to the front, a known one keeps its place.
  for (const auto& h : app.History)
    if (EqualsNoCase(h, o.ComboInFileName)) known = true;
  if (!known) app.History.insert(app.History.begin(), o.ComboInFileName);

  // Copies are needed because convertOne overwrites the output field for each file, while the
  // wildcard branch still takes its folder from the original value.
  const std::string name = o.ComboInFileName;
  const std::string outName = o.TextOutFileName;
  auto convertOne = [&](const std::string& in, const std::string& target) {
    o.TextOutFileName = target;
    host.SetOutputFileName(target);
    host.ProcessEvents();
    ConversionResult r = ConvertMap(app, host, in, target);
    if (!r.Ok) host.MessageBox("Marovin", r.Message);
    out.Conversions.push_back(std::move(r));
  };

  if (name.find_first_of("?*") != std::string::npos) {
    std::string inFolder = FolderOf(name);
    std::string outFolder = FolderOf(outName);
    std::string pattern = FileNameOf(name);
    // Only the listing uses "."; the paths built below keep the empty prefix, so names stay
    // relative.
    std::string listFolder = inFolder.empty() ? std::string(".") : inFolder;
    std::vector<std::string> files = ListFilesRecursive(listFolder, pattern, 1, host);
    for (const std::string& f : files) {
      if (f.empty()) continue;
      convertOne(inFolder + f, outFolder + StripExtension(f) + ".wrl");
    }
  } else if (name.find(',') != std::string::npos) {
    // The first piece is the folder, the rest are files in it: "maps,a.t3d,b.t3d" converts
    // "maps/a.t3d" to "maps/a.wrl" and then b likewise. Outputs go beside the inputs, whatever the
    // output field says. Empty pieces, as from a doubled comma, are skipped.
    std::vector<std::string> pieces;
    size_t from = 0;
    while (true) {
      size_t c = name.find(',', from);
      pieces.push_back(name.substr(from, c == std::string::npos ? std::string::npos : c - from));
      if (c == std::string::npos) break;
      from = c + 1;
    }
    std::string folder = pieces[0] + "/";
    for (size_t i = 1; i < pieces.size(); ++i) {
      if (pieces[i].empty()) continue;
      convertOne(folder + pieces[i], folder + StripExtension(pieces[i]) + ".wrl");
    }
  } else {
    ConversionResult r = ConvertMap(app, host, name, outName);
    if (!r.Ok) host.MessageBox("Marovin", r.Message);
    out.Conversions.push_back(std::move(r));
  }
  if (On(o.CheckBeep)) host.Beep();
  host.SetConversionActive(false);
  return out;
}

}  // namespace marovin
