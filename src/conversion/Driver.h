#pragma once
// The convert command and ConvertMap: one file (or a batch) through the ordered passes. A
// command owns copies of its inputs and reports only through ConversionProgress, so it can run
// on a worker thread; the caller keeps the history, the settings and the result windows.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "conversion/SceneCounts.h"
#include "core/AssetOptions.h"
#include "core/ConversionOptions.h"
#include "core/Progress.h"
#include "core/Unreal.h"

namespace marovin {

struct ConversionRun;

// One file of a command and the scene it is written to.
struct ConversionTarget {
  std::string Input;
  std::string Output;
};

// A wildcard pattern (the folder and its immediate subfolders), a comma list
// (folder,a.t3d,b.t3d) or a single file, with the output of each: a batch item's scene goes into
// outputName's folder (pattern) or the list's folder, named after its input; a single file's is
// outputName.
std::vector<ConversionTarget> ExpandInputs(const std::string& inputName, const std::string& outputName);

// The loaded level text, kept by the caller between conversions (reused unless CheckRescanFile).
struct DocumentCache {
  std::shared_ptr<const T3DDocument> Document;
  std::string Path;
};

struct ConvertRequest {
  std::string InputName;   // as typed: a file, a pattern or a comma list
  std::string OutputName;  // the output field
  ConversionOptions Options;
  AssetOptionsSet Assets;
};

// One kind of asset the conversion did not find, and its report file.
struct MissingAssets {
  std::string Kind;  // "textures", "sounds", "meshes"
  std::vector<std::string> Names;
  std::string Report;
};

struct ConversionResult {
  std::string Input;
  std::string Output;
  bool Ok = true;
  bool Cancelled = false;
  bool NothingConverted = false;     // the scene was written but holds no actor (a warning said so)
  std::string Message;               // the failure: "FILE:LINE: actor NAME: reason"
  std::vector<std::string> Written;  // scene and report files, in the order written
  std::string MissingText;           // the "Missing Stuff" text
  std::string PreloadScript;         // the image pre-load script
  std::vector<MissingAssets> Missing;            // every kind reported, textures, sounds, meshes
  std::vector<std::string> ConvertedTextures;    // "library file -> placed file"
  SceneCounts Counts;
};

struct ConvertCommandResult {
  std::vector<ConversionResult> Conversions;
  bool AllOk() const {
    for (const auto& c : Conversions)
      if (!c.Ok) return false;
    return true;
  }
  bool Cancelled() const {
    for (const auto& c : Conversions)
      if (c.Cancelled) return true;
    return false;
  }
};

// Every target of the request in turn; stops after a cancelled one.
ConvertCommandResult RunConvertCommand(const ConvertRequest& request, DocumentCache& cache,
                                       ConversionProgress& progress);
ConversionResult ConvertMap(const ConvertRequest& request, const ConversionTarget& target, DocumentCache& cache,
                            ConversionProgress& progress);

// Reads and decodes a level file; throws ConversionError naming the file.
std::shared_ptr<const T3DDocument> LoadDocument(const std::string& inputPath, const ConversionProgress& progress);
// Decodes a level's bytes (read from name): an empty file, binary data and a text that is no T3D
// export (no Begin Map, Begin Actor or Begin PolyList) throw ConversionError naming it.
std::shared_ptr<const T3DDocument> DecodeDocument(const std::string& name, std::string bytes);

// The input history keeps a name once, newest first.
void RememberInput(std::vector<std::string>& history, const std::string& name);

struct PassSpec {
  int Number;
  const char* Caption;  // nullptr: the pass shows no caption of its own
  bool (*Runs)(const ConversionRun&);
  void (*Run)(ConversionRun&);
};

// The seventeen passes in their order.
std::span<const PassSpec> PassTable();

// The pre-scan: one ActorIndex entry per actor, in text order: its header without Event and Region.
void PassPreScan(ConversionRun& run);

// UnrealEd 3 levels name their assets Package.Name.
bool DetectPackageQualifiedNames(const T3DDocument& doc);

// Closes the scene: the enclosing Transform (when asked for), then the deferred routes.
void FinishScene(ConversionRun& run);

// The fourth header line's address.
inline constexpr const char* kMakerAddress = "https://marovin.orvanteq.org/";

}  // namespace marovin
