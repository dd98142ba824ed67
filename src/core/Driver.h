#pragma once
// The convert command and ConvertMap: one file (or a batch) through the ordered passes.
#include <span>
#include <string>
#include <vector>

#include "actors/AssetOptions.h"
#include "core/ConversionHost.h"
#include "core/ConversionOptions.h"
#include "core/Unreal.h"

namespace marovin {

struct ConversionRun;

// What the window owns and keeps between conversions.
struct AppState {
  ConversionOptions Options;
  AssetOptionsSet Assets;
  std::vector<std::string> History;
  T3DDocument Document;
  std::string LoadedInputPath;
};

struct ConversionResult {
  std::string Input;
  std::string Output;
  bool Ok = true;
  std::string Message;               // the failure, naming the file and the reason
  std::vector<std::string> Written;  // scene and report files, in the order written
  std::string MissingText;           // the "Missing Stuff" text
  std::string PreloadScript;         // the image pre-load script
};

struct ConvertCommandResult {
  std::vector<ConversionResult> Conversions;
  bool AllOk() const {
    for (const auto& c : Conversions)
      if (!c.Ok) return false;
    return true;
  }
};

ConvertCommandResult RunConvertCommand(AppState& app, ConversionHost& host);
ConversionResult ConvertMap(AppState& app, ConversionHost& host, const std::string& inputPath,
                            const std::string& outputPath);

enum class CaptionLabel { None, Pos, Progress };

struct PassSpec {
  int Number;
  const char* Caption;
  CaptionLabel Label;
  bool (*Runs)(const ConversionRun&);
  void (*Run)(ConversionRun&);
};

// The seventeen passes in their order.
std::span<const PassSpec> PassTable();

// The pre-scan: one ActorIndex entry per actor, in text order.
void PassPreScan(ConversionRun& run);

// UnrealEd 3 levels name their assets Package.Name.
bool DetectPackageQualifiedNames(const T3DDocument& doc);

// Closes the scene: the enclosing Transform (when asked for), then the deferred routes.
void FinishScene(ConversionRun& run);

// The fourth header line's address.
inline constexpr const char* kMakerAddress = "https://marovin.orvanteq.org/";

}  // namespace marovin
