#pragma once
// Finding asset files in a library folder and placing them next to the scene.
// Names that come from a level are used only as single folder entries: a name that could
// leave the library or the destination folder counts as not found.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/AssetOptions.h"
#include "core/FileSystem.h"
#include "core/Progress.h"

namespace marovin {

// On-disk spellings of the destination folders of one conversion; a folder once found stays.
struct ResolvedFolders {
  std::unordered_map<std::string, std::string> OnDisk;
  // Folders found not there, as asked for: none of their files is there until the conversion
  // makes a folder (which forgets them all).
  std::unordered_set<std::string> Missing;
  // The output folder of the scene name last asked for (every lookup of a run asks for one).
  bool OutputKnown = false;
  std::string OutputFileName;
  std::string OutputFolder;
};

// What a lookup needs from the conversion: the output scene's file name and where to report.
struct AssetContext {
  std::string TextOutFileName;
  ConversionProgress& Progress;
  FolderListings* Listings = nullptr;  // the conversion's kept folder listings
  ResolvedFolders* Folders = nullptr;  // with Listings: names its folder's listing lacks cost no look
};

// FileExists for a destination file; with ctx.Listings and ctx.Folders, a name missing from the
// kept listing of its folder is absent without asking the file system.
bool AssetInPlace(const std::string& path, const AssetContext& ctx);

// Two or more "." (Pkg.Rock.png: package, name, extension).
bool IsPackageQualified(const std::string& fileName);
// Text before the first "." of a package-qualified name; "" for any other name.
std::string PackageOf(const std::string& fileName);
// Text after the first "." of a package-qualified name; any other name unchanged.
std::string ShortNameOf(const std::string& fileName);

// Finds the file named by path's last component in the library and copies it to its
// destination folder; path becomes the destination. True when found or already in place, and
// always when DestDoCopy is not 1 (then path is left as it is). A copy that fails throws
// std::runtime_error naming the files and the reason. knownAbsent: a destination the caller has
// just found not in place (AssetInPlace), not looked at again.
bool PlaceAsset(std::string& path, const std::string& libraryFolder,
                const AssetPlacementOptions& options, const AssetContext& ctx,
                const std::string* knownAbsent = nullptr);

// For a file PlaceAsset did not find: the same name in another image type (ConvertibleImageTypes),
// found in the library as PlaceAsset looks, converted to path's type at path's destination.
// Returns the library file that was converted (its on-disk name), or "" when none was (no such file, no writer for
// the type, no library, DestDoCopy not 1); a file that cannot be converted is reported through
// Warn and the next type is tried.
std::string PlaceConvertedImage(const std::string& path, const std::string& libraryFolder,
                                const AssetPlacementOptions& options, const AssetContext& ctx);

// The link the scene writes for a file: Pkg.Rock.png -> Pkg/Rock.png with the Folder
// destination on a level with package-qualified names; otherwise the name unchanged.
std::string AssetLinkName(const std::string& fileName, const AssetPlacementOptions& options,
                          bool packageQualifiedNames);

// Depth-first search for name (letter case ignored): a folder's own file wins over its
// subfolders, subfolders in listing order. folder gets a trailing "/". Returns folder + name in
// the letter case of the request, or "". Linked folders are not entered.
std::string FindFileRecursive(std::string& folder, const std::string& name, ConversionProgress& progress,
                              FolderListings* listings = nullptr);

// Files matching pattern in folder and, down to depth levels (negative: no limit), its
// subfolders as "sub/name". The first entry is "" when folder itself holds no match; a
// subfolder without a direct match contributes nothing. folder gets a trailing "/".
std::vector<std::string> ListFilesRecursive(std::string& folder, const std::string& pattern,
                                            int depth, ConversionProgress& progress,
                                            FolderListings* listings = nullptr);

// Creates folder and any missing parents; errors are ignored.
void MakeFolderPath(const std::string& folder, FolderListings* listings = nullptr);

}  // namespace marovin
