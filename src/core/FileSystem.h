#pragma once
// File-system layer. Paths use "/"; a "\" (from settings written on Windows) is read as a
// separator too. Lookups ignore letter case, as on the file system the levels were made on,
// and always act on the on-disk name. An empty folder text means the current folder.
#include <stdexcept>
#include <string>
#include <string_view>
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

// "\" -> "/".
std::string NormalizeSeparators(const std::string& path);

// folder + "/" + name, without doubling a trailing "/"; an empty folder gives name alone.
std::string JoinPath(const std::string& folder, const std::string& name);

// True when name can stand as one entry of a folder: not empty, not "." or "..", no separator
// ("/", "\", ":"), no NUL, not longer than the file system allows.
bool IsPlainName(const std::string& name);

// Case-insensitive match of a name against a pattern with "*" and "?". A pattern ending in
// ".*" also matches names without an extension, as "*.*" matches every name.
bool MatchesPattern(const std::string& name, const std::string& pattern);

// Entries of a folder except "." and "..", sorted by upper-cased name. A missing folder (or a
// file) gives an empty list; a folder that cannot be read throws FileSystemError. Entries whose
// type cannot be read (a dangling link, say) are left out.
std::vector<DirEntry> ListFolder(const std::string& folder);

// The on-disk path of path, each component matched exactly or else by the first entry equal to
// it without regard to letter case; "" when there is none.
std::string ResolveCaseInsensitive(const std::string& path);

// Where a file of that path is to be written: the on-disk path when it exists, else its folder
// resolved and its name as given.
std::string ResolveForWrite(const std::string& path);

// A regular file (or a link to one). The last component may hold "*" or "?".
bool FileExists(const std::string& path);
// Anything at that path, a file as well as a folder.
bool FolderExists(const std::string& path);

bool ReadFileBytes(const std::string& path, std::string& out, std::string& error);
// Writes a temporary file in the target's folder and renames it over the target, so the target
// is either the old file or the whole new one. A link at the target is replaced, not followed.
bool WriteFileAtomic(const std::string& path, const std::string& bytes, std::string& error);
// The same for a set of files that belong together (a scene in both encodings): every file goes to
// its temporary first, then all are renamed; when one cannot be written (a full disk), none is
// renamed and no temporary stays.
struct FileContent {
  std::string Path;
  std::string_view Bytes;
};
bool WriteFilesAtomic(const std::vector<FileContent>& files, std::string& error);
bool CopyFileReplace(const std::string& from, const std::string& to, std::string& error);
// Removes a file (never a folder); false when there was none.
bool RemoveFile(const std::string& path);

}  // namespace marovin
