#pragma once
// File-system layer. Paths use "/"; a "\" (from settings written on Windows) is read as a
// separator too. Lookups ignore letter case, as on the file system the levels were made on,
// and always act on the on-disk name. An empty folder text means the current folder.
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace marovin {

// Longest single name the file system takes; longer names can never exist.
inline constexpr size_t kMaxNameLength = 255;

struct DirEntry {
  std::string name;
  bool isFolder = false;  // also true for a link to a folder
  bool isLink = false;    // a symbolic link; recursive walks skip linked folders
};

// A folder that exists but cannot be read. code is the errno value.
class FileSystemError : public std::runtime_error {
 public:
  FileSystemError(int errnoValue, const std::string& what, const std::string& message)
      : std::runtime_error(message), code(errnoValue), description(what) {}
  int code;
  std::string description;
};

// Folder listings kept for one conversion: each folder is listed once, and what the conversion
// itself writes, creates or removes is entered into the kept listing of its folder.
class FolderListings {
 public:
  // ListFolder's entries of an on-disk folder path (as ResolveCaseInsensitive gives it).
  const std::vector<DirEntry>& Entries(const std::string& onDiskFolder);
  // The conversion made or replaced an entry (a file, or a folder) in onDiskFolder.
  void Added(const std::string& onDiskFolder, const std::string& name, bool isFolder);
  void Removed(const std::string& onDiskFolder, const std::string& name);
  // True the first time a folder is named: its stale temporaries are then removed.
  bool FirstWrite(const std::string& onDiskFolder);
  // The entries already listed for a folder, without listing it; null when not listed yet.
  const std::vector<DirEntry>* Listed(const std::string& onDiskFolder) const;
  // A path ResolveCaseInsensitive found, by the spelling it was asked in; null when not kept.
  const std::string* Resolved(const std::string& asked) const;
  void KeepResolved(const std::string& asked, const std::string& onDisk) { resolved_[asked] = onDisk; }
  void Clear() {
    kept_.clear();
    written_.clear();
    resolved_.clear();
  }

 private:
  std::unordered_map<std::string, std::vector<DirEntry>> kept_;
  std::unordered_set<std::string> written_;
  // Any entry the conversion makes or removes may change what a spelling resolves to.
  std::unordered_map<std::string, std::string> resolved_;
};

// "\" -> "/".
std::string NormalizeSeparators(const std::string& path);

// folder + "/" + name, without doubling a trailing "/"; an empty folder gives name alone.
std::string JoinPath(const std::string& folder, const std::string& name);

// True when name can stand as one entry of a folder: not empty, not "." or "..", no separator
// ("/", "\", ":"), no NUL, not longer than the file system allows.
bool IsPlainName(const std::string& name);

// Case-insensitive match of a name against a pattern with "*" and "?". A pattern ending in
// ".*" also matches names without an extension, as "*.*" matches every name. The cost is at
// most the name's length times the pattern's, however many stars.
bool MatchesPattern(const std::string& name, const std::string& pattern);

// Entries of a folder except "." and "..", sorted by upper-cased name. A missing folder (or a
// file) gives an empty list; a folder that cannot be read throws FileSystemError. Entries whose
// type cannot be read (a dangling link, say) are left out.
std::vector<DirEntry> ListFolder(const std::string& folder, FolderListings* listings = nullptr);

// The on-disk path of path, each component matched exactly or else by the first entry equal to
// it without regard to letter case; "" when there is none. With listings, each folder is listed
// at most once (the functions below take them the same way).
std::string ResolveCaseInsensitive(const std::string& path, FolderListings* listings = nullptr);

// Where a file of that path is to be written: the on-disk path when it exists, else its folder
// resolved and its name as given.
std::string ResolveForWrite(const std::string& path, FolderListings* listings = nullptr);

// A regular file (or a link to one). The last component may hold "*" or "?".
bool FileExists(const std::string& path, FolderListings* listings = nullptr);
// Anything at that path, a file as well as a folder.
bool FolderExists(const std::string& path, FolderListings* listings = nullptr);

bool ReadFileBytes(const std::string& path, std::string& out, std::string& error);
// Writes a temporary file in the target's folder and renames it over the target, so the target
// is either the old file or the whole new one. A link at the target is replaced, not followed.
bool WriteFileAtomic(const std::string& path, const std::string& bytes, std::string& error,
                     FolderListings* listings = nullptr);
// Enters a file written by other means into the kept listing of its folder.
void NoteFileWritten(const std::string& path, FolderListings* listings);

// Removes the temporary files (".marovin-PID-N.tmp") that a killed conversion left in a folder;
// those of a running process are kept. Returns how many were removed.
int RemoveStaleTemporaries(const std::string& folder, FolderListings* listings = nullptr);

// The files of one conversion: each is written to a temporary file beside its target, and all are
// put in place together by Commit once every one is written and closed. Temporaries not put in
// place are removed when the set ends (a failed or abandoned conversion leaves the old files).
class OutputFiles {
 public:
  explicit OutputFiles(FolderListings* listings = nullptr) : listings_(listings) {}
  ~OutputFiles() { Discard(); }
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // Starts the file for path; false with error when its temporary cannot be made or path
  // names a folder.
  bool Open(const std::string& path, size_t& file, std::string& error);
  // The same, for a file that has no name until Commit (a conversion killed before leaves nothing);
  // false with error "" where the system cannot make one.
  bool OpenUnnamed(const std::string& path, size_t& file, std::string& error);
  bool Append(size_t file, std::string_view bytes, std::string& error);
  bool Write(const std::string& path, std::string_view bytes, std::string& error);
  // An old file at path is removed when the set is put in place.
  void RemoveOnCommit(const std::string& path);
  // Closes every temporary, then renames each over its target and removes the old files named.
  bool Commit(std::string& error);
  // Removes every temporary not yet put in place.
  void Discard();

 private:
  struct Pending {
    std::string Path, Target, Temp;  // Temp is "" while the file has no name
    int Fd = -1;
  };
  bool OpenFile(const std::string& path, size_t& file, std::string& error, bool mayName);

  FolderListings* listings_;
  std::vector<Pending> files_;
  std::vector<std::string> removals_;
};

bool CopyFileReplace(const std::string& from, const std::string& to, std::string& error,
                     FolderListings* listings = nullptr);
// Removes a file (never a folder); false when there was none.
bool RemoveFile(const std::string& path, FolderListings* listings = nullptr);
// Creates one folder; its parent must exist.
bool CreateFolder(const std::string& folder, FolderListings* listings = nullptr);

}  // namespace marovin
