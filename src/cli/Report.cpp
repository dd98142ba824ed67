/*
 * Renders the result of one conversion as text for the terminal or as a JSON object on a line of
 * its own. ResultText is the way in and chooses the form by style; the JSON branch builds the
 * object by hand and sends its variable strings through JsonString.
 */
#include "cli/Report.h"

#include <cstdio>

namespace marovin::cli {

namespace {

// An empty text stays empty, so a result without a pre-load script adds no blank line.
std::string EndWithNewline(std::string s) {
  if (!s.empty() && s.back() != '\n') s += "\n";
  return s;
}

std::string JsonArray(const std::vector<std::string>& items) {
  std::string s = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) s += ',';
    s += JsonString(items[i]);
  }
  return s + "]";
}

// A kind without an entry counts as 0, so the JSON object keeps the same three keys under
// "missing" for every result.
size_t MissingCount(const ConversionResult& r, const std::string& kind) {
  for (const MissingAssets& m : r.Missing)
    if (m.Kind == kind) return m.Names.size();
  return 0;
}

std::string Json(const ConversionResult& r, double seconds) {
  char secondsText[32];
  std::snprintf(secondsText, sizeof secondsText, "%.3f", seconds);
  std::string s = "{\"input\":" + JsonString(r.Input) + ",\"output\":" + JsonString(r.Output) +
                  ",\"ok\":" + (r.Ok ? "true" : "false");
  if (!r.Ok) s += ",\"message\":" + JsonString(r.Message);
  s += ",\"outputs\":";
  s += JsonArray(r.Written);
  s += ",\"brushes\":" + std::to_string(r.Counts.Brushes) + ",\"polygons\":" + std::to_string(r.Counts.Polygons) +
       ",\"lights\":" + std::to_string(r.Counts.Lights) + ",\"sounds\":" + std::to_string(r.Counts.Sounds) +
       ",\"meshes\":" + std::to_string(r.Counts.Meshes);
  s += ",\"missing\":{";
  bool first = true;
  // These names must equal MissingAssets::Kind exactly, letter case included, or the count reads
  // 0.
  for (const char* kind : {"textures", "sounds", "meshes"}) {
    s += std::string(first ? "" : ",") + "\"" + kind + "\":" + std::to_string(MissingCount(r, kind));
    first = false;
  }
  s += "},\"converted_textures\":" + std::to_string(r.ConvertedTextures.size());
  s += ",\"nothing_converted\":" + std::string(r.NothingConverted ? "true" : "false");
  s += ",\"seconds\":" + std::string(secondsText) + "}\n";
  return s;
}

}  // namespace

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  // The unsigned type matters: bytes from 0x80 up would be negative as signed chars and fall into
  // the control-character branch. As it is, UTF-8 text passes through unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string FormatSecondsText(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f s", seconds);
  return buf;
}

std::string ResultText(const ConversionResult& r, double seconds, ReportStyle style) {
  if (style == ReportStyle::Json) return Json(r, seconds);
  std::string s;
  for (const std::string& w : r.Written) s += w + "\n";
  // Files written before a failure are still listed, but the summaries below are left out.
  if (style == ReportStyle::FilesOnly || !r.Ok) return s;
  for (const MissingAssets& m : r.Missing)
    s += "Missing " + m.Kind + ": " + std::to_string(m.Names.size()) + ", listed in " + m.Report + "\n";
  if (!r.ConvertedTextures.empty()) {
    s += "Converted textures: " + std::to_string(r.ConvertedTextures.size()) + " from other image types\n";
    for (const std::string& c : r.ConvertedTextures) s += "  " + c + "\n";
  }
  s += EndWithNewline(r.PreloadScript);
  return s;
}

}  // namespace marovin::cli
