#pragma once
// End-of-run reports: the missing-asset files next to the output and the image pre-load script.
#include <string>
#include <vector>

#include "core/TextRoutines.h"

namespace marovin {

struct ConversionRun;

// outputPath without its extension + kindFile ("MissingTextures.txt" and so on).
std::string MissingReportPath(const std::string& outputPath, const std::string& kindFile);

// Deletes the three reports of outputPath left by an earlier run, writes a report for each kind
// missing in this run (textures, then sounds, then meshes; the lists are sorted in place). Returns
// the text of the "Missing Stuff" window, which the caller shows when it is not empty:
// the message and names of the last reported kind, or "". Written report paths are appended to
// written. A report that cannot be deleted or written throws ConversionError.
std::string WriteMissingReports(ConversionRun& run, const std::string& outputPath,
                                std::vector<std::string>& written);

// Deletes the converted-textures report of outputPath left by an earlier run and, when textures
// were converted from another image type (CheckConvertTextures), writes one line per texture:
// "library file -> placed file". Throws ConversionError as WriteMissingReports does.
void WriteConvertedReport(ConversionRun& run, const std::string& outputPath, std::vector<std::string>& written);

// The script that pre-loads every image of the list, url prefixed to each name.
std::string PreloadScriptText(const NameList& images, const std::string& url);

// With CheckMakePreloadScript: the pre-load script of the run's images, which the caller shows;
// otherwise "".
std::string WritePreloadScript(ConversionRun& run);

}  // namespace marovin
