/*
 * Finds, lists, reads and replaces files, so that paths written with either separator and in any
 * letter case work on a case-sensitive POSIX file system. A path is normalised and matched
 * component by component, an exact name winning over one that differs in case. An optional
 * FolderListings carries sorted folder entries and resolved paths from call to call, so changes
 * made on disk have to be reported to it through Added and Removed. Output goes through
 * OutputFiles: open, append, then Commit or Discard, with the bytes kept in a temporary beside the
 * target and renamed onto it only in Commit.
 */
#include "core/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>

namespace marovin {

namespace {

// Independent of the locale; bytes outside a to z, such as those of UTF-8 sequences, stay as they
// are, so accented letters still compare by exact bytes.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperAscii(const std::string& s) {
  std::string r(s);
  for (char& c : r) c = UpperAscii(c);
  return r;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

// c_str() would end at the NUL, so the system would act on a shorter path than the one that was
// checked.
bool HasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Empty components vanish: "a//b/" gives "a", "b". A leading separator vanishes too, so callers
// that need an absolute path put the "/" back themselves.
std::vector<std::string> SplitComponents(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// Splits a normalised path at its last "/": ("out", "level.wrl"), ("", "level.wrl"), ("/", "x").
void SplitLast(const std::string& path, std::string& folder, std::string& name) {
  size_t p = path.find_last_of('/');
  if (p == std::string::npos) {
    folder.clear();
    name = path;
  } else {
    folder = p == 0 ? "/" : path.substr(0, p);
    name = path.substr(p + 1);
  }
}

// lstat does not follow links, so a dangling link still counts as an entry.
bool Entry(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Greedy matching that returns only to the last star: each star's extent grows one character
// at a time, so no combination of stars is ever tried twice.
bool MatchFrom(std::string_view n, std::string_view p) {
  // Example: "aab" against "*ab". The star first takes nothing, "a" matches, then "a" fails
  // against "b"; the match resumes with the star covering one character, and "ab" fits the rest.
  size_t i = 0, j = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (i < n.size()) {
    if (j < p.size() && p[j] == '*') {
      star = j++;
      resume = i;
    } else if (j < p.size() && (p[j] == '?' || UpperAscii(p[j]) == UpperAscii(n[i]))) {
      ++i;
      ++j;
    } else if (star != std::string_view::npos) {
      j = star + 1;
      i = ++resume;
    } else {
      return false;
    }
  }
  while (j < p.size() && p[j] == '*') ++j;
  return j == p.size();
}

// Names that differ only in case end up side by side, and the exact name breaks the tie. The
// binary searches below depend on this order, so a change here must be made in them too.
bool EntryBefore(const DirEntry& a, const DirEntry& b) {
  std::string ua = UpperAscii(a.name), ub = UpperAscii(b.name);
  return ua != ub ? ua < ub : a.name < b.name;
}

// One spelling per folder: "." components dropped, "" is the current folder.
std::string FolderKey(const std::string& folder) {
  // "./a//b/" becomes "a/b", and "" becomes ".". A ".." is kept, because dropping it together with
  // the part before it would be wrong where that part is a link.
  std::string key = folder.empty() || folder[0] != '/' ? "" : "/";
  for (const std::string& part : SplitComponents(folder)) {
    if (part == ".") continue;
    if (!key.empty() && key.back() != '/') key += '/';
    key += part;
  }
  return key.empty() ? "." : key;
}

std::vector<DirEntry> ReadFolder(const std::string& dir);

// The entries of an on-disk folder, kept in listings when given (scratch holds them otherwise).
const std::vector<DirEntry>& EntriesOf(const std::string& dir, FolderListings* listings,
                                       std::vector<DirEntry>& scratch) {
  // The result refers either into listings or to scratch, so scratch must outlive its use.
  if (listings) return listings->Entries(dir);
  scratch = ReadFolder(dir);
  return scratch;
}

// The first entry equal to name without regard to letter case (entries are sorted by upper-cased name).
const DirEntry* FindNoCase(const std::vector<DirEntry>& entries, const std::string& name) {
  // When several entries differ only in case, the first in byte order wins: asking for "Readme"
  // among "README" and "readme" gives "README".
  const std::string upper = UpperAscii(name);
  auto it = std::lower_bound(entries.begin(), entries.end(), upper,
                             [](const DirEntry& e, const std::string& u) { return UpperAscii(e.name) < u; });
  return it != entries.end() && EqualNoCase(it->name, name) ? &*it : nullptr;
}

std::string ErrnoText(int code) { return std::strerror(code); }

// Matching entries of a folder for a wildcard name; errors count as none.
bool AnyMatch(const std::string& path, bool filesOnly, FolderListings* listings) {
  // Wildcards count only in the last component; the folder part is resolved as an ordinary path.
  std::string folder, pattern;
  SplitLast(NormalizeSeparators(path), folder, pattern);
  try {
    for (const DirEntry& e : ListFolder(folder, listings))
      if ((!filesOnly || !e.isFolder) && MatchesPattern(e.name, pattern)) return true;
  } catch (const FileSystemError&) {
  }
  return false;
}

}  // namespace

std::string NormalizeSeparators(const std::string& path) {
  std::string r(path);
  std::replace(r.begin(), r.end(), '\\', '/');
  return r;
}

// An empty folder means the current one and gives the bare name, so "" must not be turned into "/"
// here.
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/' || folder.back() == '\\') return folder + name;
  return folder + "/" + name;
}

bool IsPlainName(const std::string& name) {
  // The explicit length 4 keeps the NUL in the set of refused characters; without it the literal
  // would end before the NUL.
  return !name.empty() && name != "." && name != ".." && name.size() <= kMaxNameLength &&
         name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

bool MatchesPattern(const std::string& name, const std::string& pattern) {
  // Example: "README" fails against "*.*" for want of a dot, then matches the shortened pattern
  // "*".
  if (MatchFrom(name, pattern)) return true;
  // Windows' "*.*" habit: "name.*" also takes a name without extension.
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos)
    return MatchFrom(name, std::string_view(pattern).substr(0, pattern.size() - 2));
  return false;
}

const std::vector<DirEntry>& FolderListings::Entries(const std::string& onDiskFolder) {
  // A key is its own key: a folder asked for as its key is found without making one.
  auto it = kept_.find(onDiskFolder);
  if (it != kept_.end()) return it->second;
  // Other spellings of a folder share one listing through the key. ReadFolder runs before anything
  // is stored, so when it throws nothing is kept and the next call tries again.
  const std::string key = FolderKey(onDiskFolder);
  it = kept_.find(key);
  if (it == kept_.end()) it = kept_.emplace(key, ReadFolder(key)).first;
  return it->second;
}

// Never reads the disk: null means that the folder has not been listed yet, not that it is
// missing.
const std::vector<DirEntry>* FolderListings::Listed(const std::string& onDiskFolder) const {
  auto it = kept_.find(onDiskFolder);
  if (it == kept_.end()) it = kept_.find(FolderKey(onDiskFolder));
  return it != kept_.end() ? &it->second : nullptr;
}

// Looks up the exact spelling asked for. ResolvePath stores successes only, so null says nothing
// about whether the path exists.
const std::string* FolderListings::Resolved(const std::string& asked) const {
  auto it = resolved_.find(asked);
  return it != resolved_.end() ? &it->second : nullptr;
}

void FolderListings::Added(const std::string& onDiskFolder, const std::string& name, bool isFolder) {
  // A new entry can change which name a lookup without regard to case should pick, so all resolved
  // paths are dropped. This comes before the early return because paths may be resolved in folders
  // that have no listing.
  resolved_.clear();
  auto it = kept_.find(FolderKey(onDiskFolder));
  if (it == kept_.end()) return;
  std::vector<DirEntry>& entries = it->second;
  DirEntry entry{name, isFolder, false};
  auto at = std::lower_bound(entries.begin(), entries.end(), entry, EntryBefore);
  // A file written again replaces its entry instead of appearing twice; a name that differs in
  // case is a separate entry.
  if (at != entries.end() && at->name == name)
    *at = entry;
  else
    entries.insert(at, entry);
}

void FolderListings::Removed(const std::string& onDiskFolder, const std::string& name) {
  // Resolved paths may lead to the removed entry or through it, so they go even when the folder
  // has no listing.
  resolved_.clear();
  auto it = kept_.find(FolderKey(onDiskFolder));
  if (it == kept_.end()) return;
  std::vector<DirEntry>& entries = it->second;
  // EntryBefore compares names only, so the flags of this probe do not matter.
  auto at = std::lower_bound(entries.begin(), entries.end(), DirEntry{name, false, false}, EntryBefore);
  if (at != entries.end() && at->name == name) entries.erase(at);
}

// A folder that cannot be resolved gives an empty list; one that exists but cannot be read makes
// ReadFolder throw.
std::vector<DirEntry> ListFolder(const std::string& folder, FolderListings* listings) {
  std::string dir = folder.empty() ? "." : ResolveCaseInsensitive(folder, listings);
  if (dir.empty()) return {};
  if (listings) return listings->Entries(dir);
  return ReadFolder(dir);
}

namespace {

std::vector<DirEntry> ReadFolder(const std::string& dir) {
  std::vector<DirEntry> entries;
  DIR* d = opendir(dir.c_str());
  if (!d) {
    // Saved at once, since building the message may change errno.
    int code = errno;
    if (code == ENOENT || code == ENOTDIR) return entries;
    throw FileSystemError(code, ErrnoText(code), "Cannot list " + dir + ": " + ErrnoText(code));
  }
  // This descriptor belongs to d and ends with closedir, so it must not be closed separately.
  int fd = dirfd(d);
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    dirent* de = readdir(d);
    if (!de) {
      int code = errno;
      closedir(d);
      if (code != 0)
        throw FileSystemError(code, ErrnoText(code), "Cannot list " + dir + ": " + ErrnoText(code));
      break;
    }
    std::string name = de->d_name;
    if (name == "." || name == "..") continue;
    DirEntry e;
    // The listing tells most entries' type itself; links and file systems that keep no type
    // are looked at.
    if (de->d_type == DT_REG || de->d_type == DT_DIR) {
      e.name = std::move(name);
      e.isFolder = de->d_type == DT_DIR;
      entries.push_back(std::move(e));
      continue;
    }
    struct stat st;
    // Looks at the entry itself first, to learn whether it is a link. An entry that vanished since
    // it was listed is skipped.
    if (fstatat(fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    e.name = name;
    if (S_ISLNK(st.st_mode)) {
      // The second look follows the link, so isFolder describes what the link leads to while
      // isLink remembers the link.
      e.isLink = true;
      if (fstatat(fd, de->d_name, &st, 0) != 0) continue;  // dangling
    }
    e.isFolder = S_ISDIR(st.st_mode);
    entries.push_back(std::move(e));
  }
  // readdir gives no useful order, and every binary search on a listing needs this one.
  std::sort(entries.begin(), entries.end(), EntryBefore);
  return entries;
}

// AnyCase results come from a listing that may be out of date, which is why ResolvePath checks
// them on disk again.
enum class Match { None, Exact, AnyCase };

// The entry of that exact name in a listing.
bool ListedExactly(const std::vector<DirEntry>& entries, const std::string& name) {
  // Lands on the first entry with the same letters, then walks the run of entries that differ only
  // in case.
  const std::string upper = UpperAscii(name);
  auto it = std::lower_bound(entries.begin(), entries.end(), upper,
                             [](const DirEntry& e, const std::string& u) { return UpperAscii(e.name) < u; });
  for (; it != entries.end() && EqualNoCase(it->name, name); ++it)
    if (it->name == name) return true;
  return false;
}

// base's entry named part: exactly, else the first equal to it without regard to letter case.
// A folder on the way to the path is looked up in its parent's listing when that is at hand (a
// listing leaves out dangling links, which lead nowhere on the way either).
Match ResolveComponent(std::string& base, const std::string& part, FolderListings* listings, bool onTheWay) {
  // base grows by the matched name on success and stays unchanged on None. An empty base stands
  // for the current folder, which is listed as ".".
  const std::vector<DirEntry>* listed = onTheWay && listings ? listings->Listed(base.empty() ? "." : base) : nullptr;
  if (listed) {
    if (ListedExactly(*listed, part)) {
      base = JoinPath(base, part);
      return Match::Exact;
    }
    const DirEntry* e = part.size() <= kMaxNameLength ? FindNoCase(*listed, part) : nullptr;
    if (!e) return Match::None;
    base = JoinPath(base, e->name);
    return Match::AnyCase;
  }
  std::string exact = JoinPath(base, part);
  // The exact name costs one lstat and no listing, so the folder is read only when the spelling
  // differs.
  if (Entry(exact)) {
    base = std::move(exact);
    return Match::Exact;
  }
  if (part.size() > kMaxNameLength) return Match::None;
  // Copied out of the entry because scratch, which may hold it, ends with the try block.
  std::string found;
  try {
    std::vector<DirEntry> scratch;
    if (const DirEntry* e = FindNoCase(EntriesOf(base.empty() ? "." : base, listings, scratch), part))
      found = e->name;
  } catch (const FileSystemError&) {
    return Match::None;
  }
  if (found.empty()) return Match::None;
  base = JoinPath(base, found);
  return Match::AnyCase;
}

std::string ResolvePath(const std::string& norm, FolderListings* listings, bool onTheWay);

}  // namespace

// An empty result means that nothing matched, so callers test for it before using the path.
std::string ResolveCaseInsensitive(const std::string& path, FolderListings* listings) {
  if (path.empty() || HasNul(path)) return "";
  return ResolvePath(NormalizeSeparators(path), listings, false);
}

namespace {

// onTheWay: the path is a folder on the way to a longer one.
std::string ResolvePath(const std::string& norm, FolderListings* listings, bool onTheWay) {
  // With listings, a path's folder is resolved once: the assets of a level share a few folders,
  // and each component costs a file-system call.
  if (listings) {
    // Example: "maps/tex/a.bmp" first resolves "maps/tex", which in turn resolves "maps", and each
    // step is kept. A following "maps/tex/b.bmp" finds its folder here and looks up only its last
    // component.
    if (const std::string* kept = listings->Resolved(norm)) return *kept;
    std::string folder, name;
    SplitLast(norm, folder, name);
    if (!folder.empty() && folder != "/" && !name.empty() && name != "." && name != "..") {
      std::string base = ResolvePath(folder, listings, true);
      if (base.empty()) return "";
      // An exact match needs no second look; one found without regard to case is looked at again.
      const Match match = ResolveComponent(base, name, listings, onTheWay);
      // The listing may name an entry that has since gone from the disk.
      if (match == Match::None || (match == Match::AnyCase && !Entry(base))) return "";
      listings->KeepResolved(norm, base);
      return base;
    }
  }
  // Reached without listings, and with them for paths the recursion cannot split further: a single
  // component, a name directly under "/", or one ending in a separator, "." or "..".
  std::string base = norm[0] == '/' ? "/" : "";
  for (const std::string& part : SplitComponents(norm)) {
    if (part == "." || part == "..") {
      // Left for the system to interpret, since only it knows where ".." leads after a link.
      base = JoinPath(base, part);
      continue;
    }
    if (ResolveComponent(base, part, listings, false) == Match::None) return "";
  }
  if (base.empty()) return ".";
  // "." and ".." were joined unchecked, so the whole path is confirmed once more.
  if (!Entry(base)) return "";
  if (listings) listings->KeepResolved(norm, base);
  return base;
}

}  // namespace

std::string ResolveForWrite(const std::string& path, FolderListings* listings) {
  std::string norm = NormalizeSeparators(path);
  // An existing file keeps its spelling on disk: writing "LEVEL.WRL" over "level.wrl" replaces
  // that file instead of adding a second one.
  std::string existing = ResolveCaseInsensitive(norm, listings);
  if (!existing.empty()) return existing;
  std::string folder, name;
  SplitLast(norm, folder, name);
  if (folder.empty()) return norm;
  // For a new file only the folder is matched; if that fails too, the path is returned as asked
  // and the later open reports the error.
  std::string resolvedFolder = ResolveCaseInsensitive(folder, listings);
  return resolvedFolder.empty() ? norm : JoinPath(resolvedFolder, name);
}

bool FileExists(const std::string& path, FolderListings* listings) {
  if (path.empty() || HasNul(path)) return false;
  std::string folder, name;
  SplitLast(NormalizeSeparators(path), folder, name);
  // With a wildcard the question becomes whether at least one entry that is not a folder matches.
  if (HasWildcard(name)) return AnyMatch(path, true, listings);
  std::string resolved = ResolveCaseInsensitive(path, listings);
  struct stat st;
  // stat follows links, so a link to a regular file counts as a file.
  return !resolved.empty() && stat(resolved.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path, FolderListings* listings) {
  if (path.empty()) return true;  // the current folder
  if (HasNul(path)) return false;
  std::string folder, name;
  SplitLast(NormalizeSeparators(path), folder, name);
  if (HasWildcard(name)) return AnyMatch(path, false, listings);
  std::string resolved = ResolveCaseInsensitive(path, listings);
  struct stat st;
  return !resolved.empty() && stat(resolved.c_str(), &st) == 0;
}

bool ReadFileBytes(const std::string& path, std::string& out, std::string& error) {
  // out is empty after a failure, even one in the middle of reading. No listings are used here, so
  // the path is resolved on disk each time.
  out.clear();
  std::string resolved = ResolveCaseInsensitive(path);
  struct stat st;
  if (resolved.empty() || stat(resolved.c_str(), &st) != 0) {
    error = "Cannot read " + path + ": no such file";
    return false;
  }
  // Checked before opening, because opening a pipe could block and a folder has no bytes to read.
  if (!S_ISREG(st.st_mode)) {
    error = "Cannot read " + path + ": not a file";
    return false;
  }
  FILE* f = std::fopen(resolved.c_str(), "rb");
  if (!f) {
    error = "Cannot read " + path + ": " + ErrnoText(errno);
    return false;
  }
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may set errno itself.
  int code = errno;
  std::fclose(f);
  if (failed) {
    error = "Cannot read " + path + ": " + ErrnoText(code);
    out.clear();
    return false;
  }
  return true;
}

namespace {

constexpr std::string_view kTempPrefix = ".marovin-";
constexpr std::string_view kTempSuffix = ".tmp";

// A new temporary file in folder; its name carries this process's id, so that a later conversion
// can tell a temporary left by a killed run from one still being written.
int CreateTemporary(const std::string& folder, std::string& temp) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = JoinPath(folder, std::string(kTempPrefix) + std::to_string(getpid()) + "-" + std::to_string(rd()) +
                                std::string(kTempSuffix));
    // O_EXCL makes the open fail on an existing name instead of sharing that file; only that
    // failure is worth another random name.
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// A file with no name yet in folder, or -1 where the system or the folder's file system cannot
// make one (or cannot name it later through /proc): a conversion killed before it ends leaves
// nothing behind.
int CreateUnnamed(const std::string& folder) {
  // NameUnnamed reaches the file through this folder, so without it an unnamed file could never be
  // given a name.
  if (access("/proc/self/fd", X_OK) != 0) return -1;
  return open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// Gives the unnamed file fd a temporary name in folder; false with errno set when it cannot.
bool NameUnnamed(int fd, const std::string& folder, std::string& temp) {
  std::random_device rd;
  // linkat with AT_SYMLINK_FOLLOW goes through this entry to the open file itself. It never
  // replaces an existing name, hence the retry on EEXIST.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = JoinPath(folder, std::string(kTempPrefix) + std::to_string(getpid()) + "-" + std::to_string(rd()) +
                                std::string(kTempSuffix));
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) break;
  }
  // Discard unlinks any name left in Temp, and this one was not created here.
  temp.clear();
  return false;
}

// 0, or the errno value of the failed write.
int WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // write may take fewer bytes than offered, so the loop goes on from where it stopped; an
    // interrupted call is simply repeated.
    const ssize_t w = write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
  return 0;
}

bool IsStaleTemporary(const std::string& name) {
  const std::string_view n(name);
  // Something must stand between prefix and suffix. The suffix also stops the digit loop below
  // before the end of the name, which keeps n[i] in range.
  if (n.size() <= kTempPrefix.size() + kTempSuffix.size() || n.substr(0, kTempPrefix.size()) != kTempPrefix ||
      n.substr(n.size() - kTempSuffix.size()) != kTempSuffix)
    return false;
  size_t i = kTempPrefix.size();
  long long pid = 0;
  while (i < n.size() && n[i] >= '0' && n[i] <= '9' && pid < 1000000000) pid = pid * 10 + (n[i++] - '0');
  if (i == kTempPrefix.size() || n[i] != '-') return true;  // no process id: an earlier naming
  // This process may still be writing the file.
  if (pid == getpid()) return false;
  // Signal 0 only asks whether the process exists. ".marovin-4711-99.tmp" is stale when no process
  // 4711 is found; a refusal for lack of permission means it is running, so the file stays.
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void CleanOnFirstWrite(const std::string& folder, FolderListings* listings) {
  // Sweeps a folder once per FolderListings, just before the first output there; without listings
  // there is no sweep.
  if (listings && listings->FirstWrite(folder.empty() ? "." : folder)) RemoveStaleTemporaries(folder, listings);
}

}  // namespace

// Brings the listings up to date for a file that is already on disk; otherwise a kept listing
// would go on missing it in wildcard and any-case lookups.
void NoteFileWritten(const std::string& path, FolderListings* listings) {
  if (!listings) return;
  std::string folder, name;
  SplitLast(ResolveForWrite(path, listings), folder, name);
  listings->Added(folder.empty() ? "." : folder, name, false);
}

bool FolderListings::FirstWrite(const std::string& onDiskFolder) {
  // insert reports true only for a key not seen before, so "out" and "./out" count as one folder.
  return written_.insert(FolderKey(onDiskFolder)).second;
}

int RemoveStaleTemporaries(const std::string& folder, FolderListings* listings) {
  const std::string dir = folder.empty() ? "." : folder;
  // Names are gathered first because Removed erases from the very listing being walked.
  std::vector<std::string> stale;
  try {
    std::vector<DirEntry> scratch;
    for (const DirEntry& e : EntriesOf(dir, listings, scratch))
      if (!e.isFolder && IsStaleTemporary(e.name)) stale.push_back(e.name);
  } catch (const FileSystemError&) {
    return 0;
  }
  int removed = 0;
  for (const std::string& name : stale) {
    // A file that cannot be deleted is passed over and not counted.
    if (unlink(JoinPath(dir, name).c_str()) != 0) continue;
    ++removed;
    if (listings) listings->Removed(dir, name);
  }
  return removed;
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes, std::string& error,
                     FolderListings* listings) {
  // A batch of one: the old file at path stays whole until the rename in Commit.
  OutputFiles files(listings);
  return files.Write(path, bytes, error) && files.Commit(error);
}

bool OutputFiles::Open(const std::string& path, size_t& file, std::string& error) {
  return OpenFile(path, file, error, true);
}

bool OutputFiles::OpenUnnamed(const std::string& path, size_t& file, std::string& error) {
  // False with an empty error means only that no unnamed file can be made there, so the caller can
  // tell this from a real failure and choose another way.
  error.clear();
  return OpenFile(path, file, error, false);
}

bool OutputFiles::OpenFile(const std::string& path, size_t& file, std::string& error, bool mayName) {
  if (path.empty() || HasNul(path)) {
    error = "Cannot write an empty file name";
    return false;
  }
  Pending p;
  p.Path = path;
  // Resolved once here, so that the temporary and the final rename use the same folder.
  p.Target = ResolveForWrite(path, listings_);
  std::string folder, name;
  SplitLast(p.Target, folder, name);
  if (!IsPlainName(name)) {
    error = "Cannot write " + path + ": not a file name";
    return false;
  }
  struct stat st;  // a link is replaced, not followed
  if (lstat(p.Target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error = "Cannot write " + path + ": it is a folder";
    return false;
  }
  // Must come before this batch creates its own temporary in the folder.
  CleanOnFirstWrite(folder, listings_);
  // An unnamed file is preferred since it vanishes with the process; a named temporary is the
  // fallback.
  p.Fd = CreateUnnamed(folder);
  if (p.Fd < 0 && !mayName) return false;
  if (p.Fd < 0) p.Fd = CreateTemporary(folder, p.Temp);
  if (p.Fd < 0) {
    error = "Cannot write " + path + ": " + ErrnoText(errno);
    return false;
  }
  files_.push_back(std::move(p));
  // The index stays valid until Commit or Discard empties the list.
  file = files_.size() - 1;
  return true;
}

bool OutputFiles::Append(size_t file, std::string_view bytes, std::string& error) {
  // at throws on an index that was never handed out. A failed append leaves the file in the batch
  // with what was written so far, so Commit must not follow.
  Pending& p = files_.at(file);
  const int code = p.Fd < 0 ? EBADF : WriteAll(p.Fd, bytes);
  if (code == 0) return true;
  error = "Cannot write " + p.Path + ": " + ErrnoText(code);
  return false;
}

bool OutputFiles::Write(const std::string& path, std::string_view bytes, std::string& error) {
  size_t file = 0;
  return Open(path, file, error) && Append(file, bytes, error);
}

// Only noted here: the file is deleted after all the new files are in place, and Discard forgets
// the request.
void OutputFiles::RemoveOnCommit(const std::string& path) { removals_.push_back(path); }

bool OutputFiles::Commit(std::string& error) {
  for (Pending& p : files_) {
    // An unnamed file needs a name first, because rename works on names.
    if (p.Temp.empty()) {
      std::string folder, name;
      SplitLast(p.Target, folder, name);
      if (!NameUnnamed(p.Fd, folder, p.Temp)) {
        error = "Cannot write " + p.Path + ": " + ErrnoText(errno);
        Discard();
        return false;
      }
    }
    const int fd = p.Fd;
    // Cleared before close, so that Discard cannot close the same number a second time.
    p.Fd = -1;
    // Some file systems report a failed write only on close, and at this point no target has been
    // touched yet.
    if (close(fd) != 0) {
      error = "Cannot write " + p.Path + ": " + ErrnoText(errno);
      Discard();
      return false;
    }
  }
  // Every target must take its file before any is replaced.
  for (const Pending& p : files_) {
    struct stat st;
    if (lstat(p.Target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      error = "Cannot write " + p.Path + ": it is a folder";
      Discard();
      return false;
    }
  }
  for (size_t i = 0; i < files_.size(); ++i) {
    const Pending& p = files_[i];
    // Source and target share a folder, so the rename replaces the target in one step and a reader
    // sees either the old file or the new one.
    if (rename(p.Temp.c_str(), p.Target.c_str()) != 0) {
      error = "Cannot write " + p.Path + ": " + ErrnoText(errno);
      // Files before i already stand at their targets and stay there. If the third of four fails,
      // i is 2: the first two leave the list, and Discard deletes the temporaries of the last two.
      files_.erase(files_.begin(), files_.begin() + static_cast<std::ptrdiff_t>(i));
      Discard();
      return false;
    }
    std::string folder, name;
    SplitLast(p.Target, folder, name);
    // Reported after each rename, so the listings are right even when a later one fails.
    if (listings_) listings_->Added(folder.empty() ? "." : folder, name, false);
  }
  files_.clear();
  std::vector<std::string> removals;
  // Emptied before deleting, so a failure below does not leave requests behind for the next
  // Commit.
  removals.swap(removals_);
  for (const std::string& path : removals) {
    // A file that is already gone is no failure. When a deletion does fail, the new files remain
    // in place although the result is false.
    if (FileExists(path, listings_) && !RemoveFile(path, listings_)) {
      error = "Cannot delete " + path;
      return false;
    }
  }
  return true;
}

void OutputFiles::Discard() {
  // A pending file may have an open descriptor, a temporary name or both; the targets themselves
  // are not touched.
  for (Pending& p : files_) {
    if (p.Fd >= 0) close(p.Fd);
    if (!p.Temp.empty()) unlink(p.Temp.c_str());
  }
  files_.clear();
  removals_.clear();
}

bool CopyFileReplace(const std::string& from, const std::string& to, std::string& error, FolderListings* listings) {
  std::string bytes;
  // The source is read completely into memory before the target is opened.
  return ReadFileBytes(from, bytes, error) && WriteFileAtomic(to, bytes, error, listings);
}

bool RemoveFile(const std::string& path, FolderListings* listings) {
  std::string resolved = ResolveCaseInsensitive(path, listings);
  struct stat st;
  // lstat looks at the link itself, so a link to a folder is removed as a link while a real folder
  // is refused.
  if (resolved.empty() || lstat(resolved.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (unlink(resolved.c_str()) != 0) return false;
  std::string folder, name;
  SplitLast(resolved, folder, name);
  if (listings) listings->Removed(folder.empty() ? "." : folder, name);
  return true;
}

bool CreateFolder(const std::string& folder, FolderListings* listings) {
  std::string target = ResolveForWrite(folder, listings);
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  // Creates the last component only. A folder that already exists, even in another letter case,
  // makes this fail, since ResolveForWrite returns its name on disk.
  if (mkdir(target.c_str(), 0777) != 0) return false;
  std::string parent, name;
  SplitLast(target, parent, name);
  if (listings) listings->Added(parent.empty() ? "." : parent, name, true);
  return true;
}

}  // namespace marovin
