#pragma once
// Loads a scene in tovrmlx3d and returns the warnings that are not accepted.
#include <string>
#include <vector>

namespace marovin::testing {

struct SceneCheckOptions {
  bool Contact = false;          // Contact's own "texture" element is accepted
  bool MissingInlines = false;   // download errors of inline files the test does not provide
};

// Every warning or error line of tovrmlx3d that is not one of the accepted kinds; a failure to
// run the reader is reported as one line too.
std::vector<std::string> UnexpectedSceneWarnings(const std::string& path, const SceneCheckOptions& options = {});

// Whether one reader line is an accepted kind for the scene at scenePath.
bool AcceptedSceneLine(const std::string& line, const std::string& scenePath, const SceneCheckOptions& options = {});

// Joins lines for a test message.
std::string JoinLines(const std::vector<std::string>& lines);

// Folders of the test data.
std::string SourceDir();
std::string CorpusDir();

// A fresh, empty temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A level of `count` textured six-sided boxes (long to convert) under a LevelInfo with a title.
std::string BoxLevel(int count, const std::string& title = "Boxes");

// One actor block of a level: "Begin Actor Class=cls Name=name", body lines, "End Actor".
std::string Actor(const std::string& cls, const std::string& name, const std::string& body);

// A file that cannot be read fails the current test.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

}  // namespace marovin::testing
