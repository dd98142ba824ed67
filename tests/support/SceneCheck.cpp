#include "support/SceneCheck.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace marovin::testing {

namespace {

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  return out + "'";
}

// The file named between the first pair of double quotes of a reader line, resolved against the
// scene's folder; "" when the line names none.
std::string QuotedFile(const std::string& line, const std::string& scenePath) {
  const size_t a = line.find('"');
  const size_t b = a == std::string::npos ? a : line.find('"', a + 1);
  if (b == std::string::npos) return "";
  std::string name = line.substr(a + 1, b - a - 1);
  if (name.rfind("file://", 0) == 0) name.erase(0, 7);
  if (name.empty()) return "";
  std::filesystem::path p(name);
  if (p.is_relative()) p = std::filesystem::path(scenePath).parent_path() / p;
  return p.string();
}

}  // namespace

bool AcceptedSceneLine(const std::string& line, const std::string& scenePath, const SceneCheckOptions& o) {
  auto has = [&](const char* s) { return line.find(s) != std::string::npos; };
  if (has("Missing X3D version number")) return true;
  if (has("Possibly missing double quotes (treating as a single string)")) {
    // MultiTexture's mode of unlit surfaces is written the same way.
    for (const char* f : {"MFString field \"url\"", "MFString field \"type\"", "MFString field \"info\"",
                          "MFString field \"mode\""})
      if (has(f)) return true;
    return false;
  }
  if (has("More than one value specified for SFNode field")) return true;
  // Contact's own "texture" element, and the child field it cannot place.
  if (o.Contact && (has("Unknown X3D node type \"texture\"") || has("Unknown X3D node type texture") ||
                    has("by node \"texture\" inside node \"Appearance\"")))
    return true;
  // An inline file the test does not provide: the download error and its continuation line.
  if (o.MissingInlines && (has("EDownloadError when loading inline file") ||
                           (has("Unable to open file") && has("No such file or directory"))))
    return true;
  // A sound file the test does not provide (with sound output on, the reader loads it); a sound file
  // that is there and still fails is a fault.
  if (has("Sound file") && has("cannot be loaded")) {
    const std::string file = QuotedFile(line, scenePath);
    return !file.empty() && !std::filesystem::exists(file);
  }
  return false;
}

std::vector<std::string> UnexpectedSceneWarnings(const std::string& path, const SceneCheckOptions& options) {
  std::vector<std::string> out;
  // The null sound driver: the machine's sound devices, or their absence, never reach the output.
  std::string cmd = "ALSOFT_DRIVERS=null tovrmlx3d ";
  cmd += ShellQuote(path);
  cmd += " 2>&1 >/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {"cannot run tovrmlx3d"};
  std::string text;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
  int status = ::pclose(p);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    if (!AcceptedSceneLine(line, path, options)) out.push_back(line);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    out.push_back("tovrmlx3d exit status " + std::to_string(WEXITSTATUS(status)) + " for " + path);
  return out;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

std::string SourceDir() { return MAROVIN_SOURCE_DIR; }
std::string CorpusDir() {
  std::string dir = MAROVIN_SOURCE_DIR;
  dir += "/../shared/corpus";
  return dir;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "marovin-test-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  char* made = ::mkdtemp(buf.data());
  path_ = made ? made : "";
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string Actor(const std::string& cls, const std::string& name, const std::string& body) {
  return "Begin Actor Class=" + cls + " Name=" + name + "\r\n" + body + "End Actor\r\n";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A fixture or a scene that is not there fails the test here, not later as an empty text.
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return "";
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

std::string BoxLevel(int count, const std::string& title) {
  std::string t = "Begin Map\r\nBegin Actor Class=LevelInfo Name=LevelInfo0\r\n    Title=\"" + title + "\"\r\nEnd Actor\r\n";
  const char* corners[6][4] = {
      {"-64,-64,-64", "-64,64,-64", "64,64,-64", "64,-64,-64"}, {"-64,-64,64", "64,-64,64", "64,64,64", "-64,64,64"},
      {"-64,-64,-64", "64,-64,-64", "64,-64,64", "-64,-64,64"}, {"-64,64,-64", "-64,64,64", "64,64,64", "64,64,-64"},
      {"-64,-64,-64", "-64,-64,64", "-64,64,64", "-64,64,-64"}, {"64,-64,-64", "64,64,-64", "64,64,64", "64,-64,64"}};
  for (int b = 0; b < count; ++b) {
    t += "Begin Actor Class=Brush Name=Brush" + std::to_string(b) + "\r\n    CsgOper=CSG_Add\r\n";
    t += "    Location=(X=" + std::to_string(b * 200) + ",Y=" + std::to_string(b % 7) + ".5)\r\n";
    t += "    Begin Brush Name=Model" + std::to_string(b) + "\r\n       Begin PolyList\r\n";
    for (const auto& face : corners) {
      t += "          Begin Polygon Texture=Rock" + std::to_string(b % 5) + " Flags=0\r\n";
      t += "             Origin   +00000.000000,+00000.000000,+00000.000000\r\n";
      t += "             Normal   +00000.000000,+00000.000000,+00001.000000\r\n";
      t += "             TextureU +00001.000000,+00000.000000,+00000.000000\r\n";
      t += "             TextureV +00000.000000,+00001.000000,+00000.000000\r\n";
      for (const char* c : face) t += std::string("             Vertex   ") + c + "\r\n";
      t += "          End Polygon\r\n";
    }
    t += "       End PolyList\r\n    End Brush\r\n    Brush=Model'Model" + std::to_string(b) + "'\r\nEnd Actor\r\n";
  }
  return t + "End Map\r\n";
}

}  // namespace marovin::testing
