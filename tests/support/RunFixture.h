#pragma once
// A conversion run over a level text, and the check that what a pass wrote loads as a scene.
#include <memory>
#include <string>

#include "core/ConversionRun.h"
#include "support/RecordingHost.h"

namespace marovin::testing {

struct RunFixture {
  RecordingHost host;
  T3DDocument doc;
  std::unique_ptr<ConversionRun> run;
  RunFixture(const std::string& text, ConversionOptions o = CommandLineDefaults());
};

// One element and its descendants as the serialiser writes them.
std::string Xml(XmlElement e);

// Writes the text scene (header + nodes + routes) and the XML scene and loads both.
void ExpectScenesLoad(ConversionRun& run);

}  // namespace marovin::testing
