#pragma once
// The one place a conversion run is set up: the driver and the tests both start from here.
#include <memory>
#include <string>

#include "conversion/ConversionRun.h"

namespace marovin {

// A fresh run over document writing to outputPath (the name the XML files and reports take).
std::unique_ptr<ConversionRun> MakeRun(ConversionProgress& progress, const ConversionOptions& options,
                                       const AssetOptionsSet& assets, std::shared_ptr<const T3DDocument> document,
                                       const std::string& inputPath, const std::string& outputPath);

}  // namespace marovin
