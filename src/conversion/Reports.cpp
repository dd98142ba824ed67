/*
 * Turns the lists a run has gathered into report files beside the output and into text handed back
 * to the caller. Files go through run.Outputs, which either writes a report or is told to remove
 * the stale one. The lists must therefore be complete before these functions are called. A failed
 * write throws ConversionError, while the pre-load script is only returned as a string.
 */
#include "conversion/Reports.h"

#include "conversion/ConversionRun.h"
#include "core/FileSystem.h"
#include "core/SceneWriter.h"

namespace marovin {

namespace {

const std::string kNl(NewLine);

struct ReportKind {
  const char* File;
  const char* Message;
  NameList* List;
  // Textures take this from a flag on the run; sounds and meshes need their setting on and a
  // non-empty list.
  bool Reported;
};

}  // namespace

std::string MissingReportPath(const std::string& outputPath, const std::string& kindFile) {
  return StripExtension(outputPath) + kindFile;
}

std::string WriteMissingReports(ConversionRun& run, const std::string& outputPath,
                                std::vector<std::string>& written) {
  ReportKind kinds[] = {
      {"MissingTextures.txt", "There were missing textures. Please see ", &run.MissingTextures,
       run.TexturesMissing},
      {"MissingSounds.txt", "There were missing sounds. Please see ", &run.MissingSounds,
       run.Settings.Sounds && !run.MissingSounds.IsEmpty()},
      {"MissingMeshes.txt", "There were missing meshes. Please see ", &run.MissingMeshes,
       run.Settings.StaticMeshes && !run.MissingMeshes.IsEmpty()},
  };
  std::string report;
  for (ReportKind& kind : kinds) {
    const std::string path = MissingReportPath(outputPath, kind.File);
    // An old report would tell of assets this run may have found.
    if (!kind.Reported) {
      run.Outputs.RemoveOnCommit(path);
      continue;
    }
    SortList(*kind.List);
    std::string listText;
    for (const std::string& name : *kind.List) {
      listText += name;
      listText += kNl;
    }
    // Assigned, not appended: with textures and meshes both missing, two files are written but the
    // returned text names only the meshes.
    report = kind.Message + path + kNl + listText;
    std::string error;
    // The file ends with one more line break than the returned text.
    if (!run.Outputs.Write(path, listText + kNl, error))
      throw ConversionError(path, "the file cannot be written: " + error);
    // Reached only after a successful write, so a throw leaves the earlier reports' paths in the
    // list.
    written.push_back(path);
  }
  return report;
}

void WriteConvertedReport(ConversionRun& run, const std::string& outputPath, std::vector<std::string>& written) {
  const std::string path = MissingReportPath(outputPath, "ConvertedTextures.txt");
  if (run.ConvertedTextures.empty()) {
    run.Outputs.RemoveOnCommit(path);  // an old report would tell of another run
    return;
  }
  std::string text;
  for (const std::string& line : run.ConvertedTextures) text += line + kNl;
  std::string error;
  if (!run.Outputs.Write(path, text, error)) throw ConversionError(path, "the file cannot be written: " + error);
  written.push_back(path);
}

// The url is joined to the name as it stands, so it must bring its own separator: "pics/" and a
// second image "a.jpg" give image1.src = "pics/a.jpg". An empty list still yields the script frame
// with an empty block.
std::string PreloadScriptText(const NameList& images, const std::string& url) {
  std::string s = "<SCRIPT language=\"JavaScript\">" + kNl + "<!--" + kNl + "if (document.images)" + kNl + "{" + kNl;
  for (size_t i = 0; i < images.size(); ++i) {
    const std::string image = "  image" + std::to_string(i);
    s += image + " = new Image();" + kNl;
    s += image + ".src = \"" + url + images[i] + "\";" + kNl;
  }
  s += "}" + kNl + "// -->" + kNl + "</SCRIPT>" + kNl;
  return s;
}

std::string WritePreloadScript(ConversionRun& run) {
  if (!run.Settings.PreloadScript) return std::string();
  std::string script = PreloadScriptText(run.PreloadImageList, run.Options.TextJavascriptURL);
  return script;
}

}  // namespace marovin
