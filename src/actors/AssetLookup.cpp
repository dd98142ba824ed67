#include "actors/AssetLookup.h"

#include "actors/TextureConversion.h"
#include "core/Errors.h"
#include "core/TextRoutines.h"

#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>

#include "core/FileSystem.h"
#include "core/Identifiers.h"

namespace marovin {

namespace {

// Longer paths cannot be opened; such a name counts as not found.
constexpr size_t kMaxPathLength = 4095;

// Changes only a to z, whatever the locale; bytes of non-ASCII characters compare exactly.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

// After the last ":", "/" or "\".
std::string FileNamePart(const std::string& path) {
  size_t p = path.find_last_of(":/\\");
  return p == std::string::npos ? path : path.substr(p + 1);
}

// The output scene's folder without its trailing separator.
std::string OutputFolder(const std::string& outFileName) {
  size_t p = outFileName.find_last_of(":/\\");
  // The separator is kept for this step so that "/scene" yields the root "/" rather than "", which
  // would mean no folder.
  std::string folder = p == std::string::npos ? "" : NormalizeSeparators(outFileName.substr(0, p + 1));
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// OutputFolder of the context's scene, worked out once per scene name when the context keeps
// its folders.
const std::string& OutputFolderOf(const AssetContext& ctx, std::string& scratch) {
  if (!ctx.Folders) return scratch = OutputFolder(ctx.TextOutFileName);
  ResolvedFolders& f = *ctx.Folders;
  if (!f.OutputKnown || f.OutputFileName != ctx.TextOutFileName) {
    f.OutputFolder = OutputFolder(ctx.TextOutFileName);
    f.OutputFileName = ctx.TextOutFileName;
    f.OutputKnown = true;
  }
  return f.OutputFolder;
}

// An empty folder stays empty; a slash added to it would turn it into the file-system root.
void AppendSlash(std::string& folder) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += "/";
}

void ShowUnexpectedError(ConversionProgress& progress, const std::string& folder, const FileSystemError& e) {
  progress.Warn(SourceLocation{folder, 0, {}},
                "Unexpected Error: Error: " + std::to_string(e.code) + " - " + e.description);
}

// A package folder that is a link would lead the search out of the library.
bool IsLinkedFolder(const std::string& folder, const std::string& name, FolderListings* listings) {
  std::vector<DirEntry> entries;
  try {
    entries = ListFolder(folder, listings);
  } catch (const FileSystemError&) {
    return false;  // the search reports it
  }
  // The exact spelling is tried first, because a case-sensitive disk can hold both "Rocks" and
  // "rocks" and only one of them may be a link.
  for (const DirEntry& e : entries)
    if (e.name == name) return e.isLink;
  for (const DirEntry& e : entries)
    if (EqualNoCase(e.name, name)) return e.isLink;
  return false;
}

// Compares device and inode numbers, so two spellings of one file, or a link and its target, count
// as the same. False when either file is missing.
bool SameFile(const std::string& a, const std::string& b, FolderListings* listings) {
  std::string ra = ResolveCaseInsensitive(a, listings), rb = ResolveCaseInsensitive(b, listings);
  struct stat sa, sb;
  return !ra.empty() && !rb.empty() && stat(ra.c_str(), &sa) == 0 && stat(rb.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The first listing entry equal to name without regard to letter case (entries are sorted by
// upper-cased name).
bool ListedNoCase(const std::vector<DirEntry>& entries, const std::string& name) {
  std::string upper = name;
  for (char& c : upper) c = UpperAscii(c);
  auto it = std::lower_bound(entries.begin(), entries.end(), upper, [](const DirEntry& e, const std::string& u) {
    const size_t n = std::min(e.name.size(), u.size());
    for (size_t i = 0; i < n; ++i) {
      const char a = UpperAscii(e.name[i]), b = u[i];
      if (a != b) return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
    }
    return e.name.size() < u.size();
  });
  return it != entries.end() && EqualNoCase(it->name, name);
}

}  // namespace

bool AssetInPlace(const std::string& path, const AssetContext& ctx) {
  if (!ctx.Listings || !ctx.Folders) return FileExists(path, ctx.Listings);
  // Most paths hold no backslash: they are their own normal form.
  std::string normalized;
  if (path.find('\\') != std::string::npos) normalized = NormalizeSeparators(path);
  const std::string& norm = normalized.empty() ? path : normalized;
  const size_t slash = norm.rfind('/');
  if (slash == std::string::npos || slash == 0) return FileExists(path, ctx.Listings);
  const std::string name = norm.substr(slash + 1);
  // Wildcards, odd names and names too long to exist take the full look.
  if (!IsPlainName(name) || name.find_first_of("*?") != std::string::npos) return FileExists(path, ctx.Listings);
  const std::string folder = norm.substr(0, slash);
  auto& known = ctx.Folders->OnDisk;
  auto it = known.find(folder);
  if (it == known.end()) {
    std::unordered_set<std::string>& missing = ctx.Folders->Missing;
    if (missing.count(folder) != 0) return false;
    std::string onDisk = ResolveCaseInsensitive(folder, ctx.Listings);
    // A folder not there holds no file; it may be made later, and is then looked for again.
    if (onDisk.empty()) {
      missing.insert(folder);
      return false;
    }
    if (onDisk == ".") return FileExists(path, ctx.Listings);
    it = known.emplace(folder, std::move(onDisk)).first;
  }
  try {
    if (!ListedNoCase(ctx.Listings->Entries(it->second), name)) return false;
  } catch (const FileSystemError&) {
  }
  return FileExists(path, ctx.Listings);
}

bool IsPackageQualified(const std::string& fileName) {
  size_t first = fileName.find('.');
  return first != std::string::npos && fileName.find('.', first + 1) != std::string::npos;
}

std::string PackageOf(const std::string& fileName) {
  return IsPackageQualified(fileName) ? fileName.substr(0, fileName.find('.')) : "";
}

// Only the first part is cut off: Pkg.Group.Rock.png gives Group.Rock.png.
std::string ShortNameOf(const std::string& fileName) {
  return IsPackageQualified(fileName) ? fileName.substr(fileName.find('.') + 1) : fileName;
}

namespace {

// Where PlaceAsset looks for a file and where it puts it.
struct Placement {
  std::string Library;
  std::string Package;
  bool InPackage = false;
  // Where the recursive search starts; the file may lie in a subfolder of it.
  std::string SourceFolder;
  std::string SourceFileName;
  std::string DestFolder;
  std::string Destination;
  bool Valid = false;  // only plain names and paths short enough
};

Placement PlanPlacement(const std::string& path, const std::string& libraryFolder,
                        const AssetPlacementOptions& options, const AssetContext& ctx) {
  Placement p;
  const std::string n = FileNamePart(path);
  const bool qualified = IsPackageQualified(n);
  p.Package = PackageOf(n);
  const std::string shortName = ShortNameOf(n);
  p.Library = NormalizeSeparators(libraryFolder);
  std::string scratch;
  const std::string& output = OutputFolderOf(ctx, scratch);
  // An empty package ("".Rock.png) names no folder: library and output folder themselves.
  p.InPackage = qualified && options.UEd3Behavior == 1 && !p.Package.empty();

  p.SourceFileName = qualified && options.UEd3Behavior == 1 ? shortName : n;
  p.SourceFolder = p.InPackage ? JoinPath(p.Library, p.Package) : p.Library;
  const std::string destFileName = qualified && options.DestPathBehavior == 2 ? shortName : n;
  switch (options.DestPathBehavior) {
    case 1: p.DestFolder = output; break;
    case 2: p.DestFolder = p.InPackage ? JoinPath(output, p.Package) : output; break;
    case 3:
    case 4: p.DestFolder = p.Library; break;
    case 5: p.DestFolder = NormalizeSeparators(options.DestPrependPath); break;
    default: break;
  }
  p.Destination = JoinPath(p.DestFolder, destFileName);
  // Only plain entry names may come from the level: no way up, across or out of a folder.
  p.Valid = IsPlainName(p.SourceFileName) && (destFileName == p.SourceFileName || IsPlainName(destFileName)) &&
            (!p.InPackage || IsPlainName(p.Package)) &&
            p.Destination.size() <= kMaxPathLength &&
            JoinPath(p.SourceFolder, p.SourceFileName).size() <= kMaxPathLength;
  return p;
}

// The placement's destination folder, made when it is not there; folders known to be missing are
// then looked for again.
void MakeDestinationFolder(const Placement& p, const AssetContext& ctx) {
  if (FolderExists(p.DestFolder, ctx.Listings)) return;
  MakeFolderPath(p.DestFolder, ctx.Listings);
  if (ctx.Folders) ctx.Folders->Missing.clear();
}

// The file of a placement in the library, or "".
std::string LocateInLibrary(const Placement& p, const std::string& fileName, const AssetContext& ctx) {
  // FindFileRecursive skips linked subfolders but does not test the folder it starts in, so the
  // package folder is checked here.
  if (p.InPackage && IsLinkedFolder(p.Library, p.Package, ctx.Listings)) return "";
  ctx.Progress.Item(0, 0, "finding file");
  if (ctx.Progress.CancelRequested()) throw ConversionCancelled();
  // The search appends a slash to its argument, and the plan is const, so it gets a copy.
  std::string folder = p.SourceFolder;
  return FindFileRecursive(folder, fileName, ctx.Progress, ctx.Listings);
}

}  // namespace

bool PlaceAsset(std::string& path, const std::string& libraryFolder,
                const AssetPlacementOptions& options, const AssetContext& ctx, const std::string* knownAbsent) {
  if (options.DestDoCopy != 1) return true;
  const Placement p = PlanPlacement(path, libraryFolder, options, ctx);
  path = p.Destination;
  if (!p.Valid) return false;

  const bool inPlace = !(knownAbsent && *knownAbsent == p.Destination) && AssetInPlace(p.Destination, ctx);
  if (inPlace && options.DestOverwrite == 0) return true;
  // No library: nothing to search (never the file-system root).
  if (p.Library.empty()) return inPlace;
  const std::string located = LocateInLibrary(p, p.SourceFileName, ctx);
  if (located.empty()) return false;

  ctx.Progress.Item(0, 0, "copying file");
  MakeDestinationFolder(p, ctx);
  // Relative/Absolute with overwrite can find the destination itself.
  if (SameFile(located, p.Destination, ctx.Listings)) return true;
  std::string error;
  if (!CopyFileReplace(located, p.Destination, error, ctx.Listings)) throw std::runtime_error(error);
  return true;
}

std::string PlaceConvertedImage(const std::string& path, const std::string& libraryFolder,
                                const AssetPlacementOptions& options, const AssetContext& ctx) {
  // No library: nothing to convert from, and nothing to plan.
  if (options.DestDoCopy != 1 || libraryFolder.empty()) return "";
  const Placement p = PlanPlacement(path, libraryFolder, options, ctx);
  const size_t dot = p.SourceFileName.rfind('.');
  if (!p.Valid || p.Library.empty() || dot == std::string::npos) return "";
  const std::string type = p.SourceFileName.substr(dot + 1);
  if (!CanWriteImageType(type)) return "";
  const std::string stem = p.SourceFileName.substr(0, dot + 1);
  for (const char* other : ConvertibleImageTypes()) {
    if (EqualsNoCase(other, type)) continue;
    const std::string located = LocateInLibrary(p, stem + other, ctx);
    if (located.empty()) continue;
    ctx.Progress.Item(0, 0, "converting file");
    MakeDestinationFolder(p, ctx);
    const std::string onDisk = ResolveCaseInsensitive(located, ctx.Listings);
    std::string error;
    if (ConvertImageFile(onDisk, p.Destination, type, error)) {
      NoteFileWritten(p.Destination, ctx.Listings);
      return onDisk;
    }
    // A damaged library file: the next type may serve.
    ctx.Progress.Warn(SourceLocation{onDisk, 0, {}}, "not converted to " + type + ": " + error);
  }
  return "";
}

std::string AssetLinkName(const std::string& fileName, const AssetPlacementOptions& options,
                          bool packageQualifiedNames) {
  // The link names the file where PlaceAsset puts it: under the package folder only when the
  // package is used as a folder, else the short name.
  // A level's name never makes it an absolute link (SceneLink).
  (void)packageQualifiedNames;
  if (options.DestPathBehavior != 2 || !IsPackageQualified(fileName)) return SceneLink(fileName);
  const std::string package = PackageOf(fileName);
  // Without a package folder the file lies directly in the output folder under its short name, and
  // the link must match.
  if (options.UEd3Behavior != 1 || package.empty()) return SceneLink(ShortNameOf(fileName));
  return SceneLink(package + "/" + ShortNameOf(fileName));
}

std::string FindFileRecursive(std::string& folder, const std::string& name, ConversionProgress& progress,
                              FolderListings* listings) {
  AppendSlash(folder);
  if (!IsPlainName(name)) return "";
  std::vector<DirEntry> entries;
  try {
    entries = ListFolder(folder, listings);
  } catch (const FileSystemError& e) {
    // An unreadable folder is reported and counts as a miss, so the search goes on with its
    // siblings.
    ShowUnexpectedError(progress, folder, e);
    return "";
  }
  // All files are checked before any subfolder is entered, which lets a folder's own file win.
  for (const DirEntry& e : entries)
    if (!e.isFolder && EqualNoCase(e.name, name)) return folder + name;
  for (const DirEntry& e : entries) {
    // Entering links could leave the library or loop forever through a link to a parent.
    if (!e.isFolder || e.isLink) continue;
    std::string sub = folder + e.name + "/";
    std::string found = FindFileRecursive(sub, name, progress, listings);
    if (!found.empty()) return found;
  }
  return "";
}

std::vector<std::string> ListFilesRecursive(std::string& folder, const std::string& pattern,
                                            int depth, ConversionProgress& progress, FolderListings* listings) {
  AppendSlash(folder);
  // Entry 0 is reserved for the folder's own first match and stays "" without one. Callers can
  // therefore read it without checking the size.
  std::vector<std::string> result(1);
  std::vector<DirEntry> entries;
  try {
    entries = ListFolder(folder, listings);
  } catch (const FileSystemError& e) {
    ShowUnexpectedError(progress, folder, e);
    return result;
  }
  for (const DirEntry& e : entries) {
    if (e.isFolder || !MatchesPattern(e.name, pattern)) continue;
    if (result.size() == 1 && result[0].empty())
      result[0] = e.name;
    else
      result.push_back(e.name);
  }
  if (depth == 0) return result;
  // A depth of 2 counts down to 1 and 0; a negative depth is passed on unchanged and never reaches
  // the stop above.
  const int below = depth > 0 ? depth - 1 : depth;
  for (const DirEntry& e : entries) {
    if (!e.isFolder || e.isLink) continue;
    std::string sub = folder + e.name;
    std::vector<std::string> found = ListFilesRecursive(sub, pattern, below, progress, listings);
    // This also drops matches deeper down: with a/b/x.png but no match directly in a, nothing from
    // a is listed.
    if (found[0].empty()) continue;
    // Each level prepends its own folder name, so b/x.png found in a becomes a/b/x.png, relative
    // to the top folder.
    for (const std::string& f : found) result.push_back(e.name + "/" + f);
  }
  return result;
}

// Tries the folder itself first and goes up only on failure. For /out/a/b with only /out present,
// creating b fails, the recursion creates /out/a, and the second attempt creates b.
void MakeFolderPath(const std::string& folder, FolderListings* listings) {
  std::string f = NormalizeSeparators(folder);
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  if (f.empty() || FolderExists(f, listings)) return;
  // A bare drive such as "C:" cannot be created, so the recursion ends here.
  if (f.size() == 2 && f[1] == ':') return;
  if (CreateFolder(f, listings)) return;
  size_t p = f.find_last_of('/');
  // A slash at position 0 means the parent is the root, which needs no creating.
  if (p != std::string::npos && p > 0) MakeFolderPath(f.substr(0, p), listings);
  CreateFolder(f, listings);
}

}  // namespace marovin
