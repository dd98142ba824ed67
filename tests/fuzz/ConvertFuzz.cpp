// libFuzzer target: one input is one level, converted whole, twice (the combined layout into a
// VRML97 scene, the polygon layout into an X3D classic scene), into a scratch folder of its own.
// A conversion may fail with a message; it must never crash, and a scene it writes must hold no
// non-number and no name that is not an identifier where an identifier stands.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "conversion/Driver.h"
#include "core/ConversionOptions.h"
#include "core/Identifiers.h"

namespace {

using namespace marovin;

// The process's scratch folder: made once, removed at exit.
class Scratch {
 public:
  Scratch() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "marovin-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
    std::filesystem::create_directories(path_ + "/lib");
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

const Scratch& ScratchFolder() {
  static const Scratch scratch;
  return scratch;
}

ConversionOptions Options(bool polygonLayout, const std::string& library) {
  ConversionOptions o = CommandLineDefaults();
  o.TextSearchPathTxt = library;
  o.TextSearchPathSnd = library;
  o.TextSearchPathMesh = library;
  o.CheckShowTriggers = 1;
  o.CheckCreaseAngle = 1;
  o.CheckXMLtoo = 0;
  o.CheckReportMissingMeshes = 1;
  if (polygonLayout) {
    o.OptionIFSs = 1;
    o.OptionMeshes = 0;
    o.OptionTerrainIFS = 1;
    o.OptionTerrainEG = 0;
    o.CheckEnclose = 1;
    o.CheckBreakUpBB = 1;
    o.CheckInlineX3D = 1;
    o.OptionVRML97 = false;
    o.OptionFlux = true;
  }
  return o;
}

// What the text scene must never hold, outside strings and comments: a token that reads as no
// number (inf, nan), or a DEF, USE or ROUTE end that is no identifier.
std::string SceneFault(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string token, previous;
  std::string fault;
  auto end = [&] {
    if (token.empty()) return;
    std::string t;
    for (char c : token) t.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.erase(0, 1);
    if (t == "inf" || t == "nan" || t == "infinity") fault = "non-number " + token;
    if ((previous == "DEF" || previous == "USE") && !IsSceneIdentifier(token)) fault = previous + " " + token;
    if (previous == "ROUTE" || previous == "TO") {
      const std::string node = token.substr(0, token.find('.'));
      if (!IsSceneIdentifier(node)) fault = previous + " " + token;
    }
    previous = token;
    token.clear();
  };
  for (size_t i = 0; i < text.size() && fault.empty(); ++i) {
    const char c = text[i];
    if (c == '"') {
      end();
      previous.clear();
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
    } else if (c == '#') {
      end();
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == '[' || c == ']' || c == '{' ||
               c == '}') {
      end();
    } else {
      token.push_back(c);
    }
  }
  end();
  return fault;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = ScratchFolder().Path();
  const std::string input = dir + "/level.t3d";
  {
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  for (bool polygonLayout : {false, true}) {
    const std::string output = dir + (polygonLayout ? "/scene.x3dv" : "/scene.wrl");
    ConvertRequest request;
    request.InputName = input;
    request.OutputName = output;
    request.Options = Options(polygonLayout, dir + "/lib");
    DocumentCache cache;
    ConversionProgress quiet;
    const ConversionResult r = ConvertMap(request, ConversionTarget{input, output}, cache, quiet);
    if (!r.Ok) continue;
    const std::string fault = SceneFault(output);
    if (!fault.empty()) {
      std::fprintf(stderr, "%s holds %s\n", output.c_str(), fault.c_str());
      std::abort();
    }
  }
  return 0;
}
