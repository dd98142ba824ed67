#pragma once
// A conversion run over a level text, and the check that what a pass wrote loads as a scene.
#include <memory>
#include <string>

#include "conversion/ConversionRun.h"
#include "conversion/Driver.h"
#include "conversion/RunSetup.h"
#include "support/RecordingProgress.h"

namespace marovin::testing {

// A run over a copy of doc, set up as the driver sets up every run (writing to o.TextOutFileName).
std::unique_ptr<ConversionRun> MakeTestRun(ConversionProgress& progress, const ConversionOptions& o,
                                           const AssetOptionsSet& assets, const T3DDocument& doc);

// What a caller of the convert command keeps: options, asset options, history, loaded text.
struct TestApp {
  ConversionOptions Options;
  AssetOptionsSet Assets;
  std::vector<std::string> History;
  DocumentCache Cache;
};

// One file through ConvertMap with the app's options, as the window's Go does for one target.
ConversionResult ConvertMap(TestApp& app, ConversionProgress& progress, const std::string& input,
                            const std::string& output);
// The convert command as the window runs it: the input joins the history, then every target.
ConvertCommandResult RunConvertCommand(TestApp& app, ConversionProgress& progress);

struct RunFixture {
  RecordingProgress host;
  T3DDocument doc;
  std::unique_ptr<ConversionRun> run;
  RunFixture(const std::string& text, ConversionOptions o = CommandLineDefaults());
};

// One element and its descendants as the serialiser writes them.
std::string Xml(XmlElement e);

// Writes the text scene (header + nodes + routes) and the XML scene and loads both.
void ExpectScenesLoad(ConversionRun& run);

}  // namespace marovin::testing
