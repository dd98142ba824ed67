#include "core/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace marovin {

namespace {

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

bool HasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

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

bool Entry(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool MatchFrom(const std::string& n, size_t i, const std::string& p, size_t j) {
  while (j < p.size()) {
    if (p[j] == '*') {
      while (j < p.size() && p[j] == '*') ++j;
      if (j == p.size()) return true;
      for (size_t k = i; k <= n.size(); ++k)
        if (MatchFrom(n, k, p, j)) return true;
      return false;
    }
    if (i == n.size()) return false;
    if (p[j] != '?' && UpperAscii(p[j]) != UpperAscii(n[i])) return false;
    ++i;
    ++j;
  }
  return i == n.size();
}

std::string ErrnoText(int code) { return std::strerror(code); }

// Matching entries of a folder for a wildcard name; errors count as none.
bool AnyMatch(const std::string& path, bool filesOnly) {
  std::string folder, pattern;
  SplitLast(NormalizeSeparators(path), folder, pattern);
  try {
    for (const DirEntry& e : ListFolder(folder))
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

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/' || folder.back() == '\\') return folder + name;
  return folder + "/" + name;
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.size() <= kMaxNameLength &&
         name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

bool MatchesPattern(const std::string& name, const std::string& pattern) {
  if (MatchFrom(name, 0, pattern, 0)) return true;
  // Windows' "*.*" habit: "name.*" also takes a name without extension.
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos)
    return MatchFrom(name, 0, pattern.substr(0, pattern.size() - 2), 0);
  return false;
}

std::vector<DirEntry> ListFolder(const std::string& folder) {
  std::vector<DirEntry> entries;
  std::string dir = folder.empty() ? "." : ResolveCaseInsensitive(folder);
  if (dir.empty()) return entries;
  DIR* d = opendir(dir.c_str());
  if (!d) {
    int code = errno;
    if (code == ENOENT || code == ENOTDIR) return entries;
    throw FileSystemError(code, ErrnoText(code), "Cannot list " + dir + ": " + ErrnoText(code));
  }
  int fd = dirfd(d);
  for (;;) {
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
    struct stat st;
    if (fstatat(fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    DirEntry e;
    e.name = name;
    if (S_ISLNK(st.st_mode)) {
      e.isLink = true;
      if (fstatat(fd, de->d_name, &st, 0) != 0) continue;  // dangling
    }
    e.isFolder = S_ISDIR(st.st_mode);
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) {
    std::string ua = UpperAscii(a.name), ub = UpperAscii(b.name);
    return ua != ub ? ua < ub : a.name < b.name;
  });
  return entries;
}

std::string ResolveCaseInsensitive(const std::string& path) {
  if (path.empty() || HasNul(path)) return "";
  std::string norm = NormalizeSeparators(path);
  std::string base = norm[0] == '/' ? "/" : "";
  for (const std::string& part : SplitComponents(norm)) {
    if (part == "." || part == "..") {
      base = JoinPath(base, part);
      continue;
    }
    std::string exact = JoinPath(base, part);
    if (Entry(exact)) {
      base = exact;
      continue;
    }
    if (part.size() > kMaxNameLength) return "";
    std::string found;
    try {
      for (const DirEntry& e : ListFolder(base.empty() ? "." : base)) {
        if (EqualNoCase(e.name, part)) {
          found = e.name;
          break;
        }
      }
    } catch (const FileSystemError&) {
      return "";
    }
    if (found.empty()) return "";
    base = JoinPath(base, found);
  }
  if (base.empty()) return ".";
  return Entry(base) ? base : "";
}

std::string ResolveForWrite(const std::string& path) {
  std::string norm = NormalizeSeparators(path);
  std::string existing = ResolveCaseInsensitive(norm);
  if (!existing.empty()) return existing;
  std::string folder, name;
  SplitLast(norm, folder, name);
  if (folder.empty()) return norm;
  std::string resolvedFolder = ResolveCaseInsensitive(folder);
  return resolvedFolder.empty() ? norm : JoinPath(resolvedFolder, name);
}

bool FileExists(const std::string& path) {
  if (path.empty() || HasNul(path)) return false;
  std::string folder, name;
  SplitLast(NormalizeSeparators(path), folder, name);
  if (HasWildcard(name)) return AnyMatch(path, true);
  std::string resolved = ResolveCaseInsensitive(path);
  struct stat st;
  return !resolved.empty() && stat(resolved.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
  if (path.empty()) return true;  // the current folder
  if (HasNul(path)) return false;
  std::string folder, name;
  SplitLast(NormalizeSeparators(path), folder, name);
  if (HasWildcard(name)) return AnyMatch(path, false);
  std::string resolved = ResolveCaseInsensitive(path);
  struct stat st;
  return !resolved.empty() && stat(resolved.c_str(), &st) == 0;
}

bool ReadFileBytes(const std::string& path, std::string& out, std::string& error) {
  out.clear();
  std::string resolved = ResolveCaseInsensitive(path);
  struct stat st;
  if (resolved.empty() || stat(resolved.c_str(), &st) != 0) {
    error = "Cannot read " + path + ": no such file";
    return false;
  }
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

// Writes bytes to a fresh temporary in target's folder; target becomes the resolved final name.
bool WriteTemporary(const std::string& path, std::string_view bytes, std::string& target, std::string& temp,
                    std::string& error) {
  if (path.empty() || HasNul(path)) {
    error = "Cannot write an empty file name";
    return false;
  }
  target = ResolveForWrite(path);
  std::string folder, name;
  SplitLast(target, folder, name);
  if (!IsPlainName(name)) {
    error = "Cannot write " + path + ": not a file name";
    return false;
  }
  std::random_device rd;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = JoinPath(folder, ".marovin-" + std::to_string(rd()) + ".tmp");
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    temp.clear();
    error = "Cannot write " + path + ": " + ErrnoText(errno);
    return false;
  }
  const char* p = bytes.data();
  size_t left = bytes.size();
  int code = 0;
  while (left > 0) {
    ssize_t w = write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      code = errno;
      break;
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
  if (close(fd) != 0 && code == 0) code = errno;
  if (code != 0) {
    unlink(temp.c_str());
    temp.clear();
    error = "Cannot write " + path + ": " + ErrnoText(code);
    return false;
  }
  return true;
}

}  // namespace

bool WriteFilesAtomic(const std::vector<FileContent>& files, std::string& error) {
  std::vector<std::string> targets(files.size()), temps(files.size());
  auto removeTemps = [&] {
    for (const std::string& t : temps)
      if (!t.empty()) unlink(t.c_str());
  };
  for (size_t i = 0; i < files.size(); ++i) {
    if (!WriteTemporary(files[i].Path, files[i].Bytes, targets[i], temps[i], error)) {
      removeTemps();
      return false;
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (rename(temps[i].c_str(), targets[i].c_str()) != 0) {
      error = "Cannot write " + files[i].Path + ": " + ErrnoText(errno);
      removeTemps();
      return false;
    }
    temps[i].clear();
  }
  return true;
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes, std::string& error) {
  return WriteFilesAtomic({FileContent{path, bytes}}, error);
}

bool CopyFileReplace(const std::string& from, const std::string& to, std::string& error) {
  std::string bytes;
  return ReadFileBytes(from, bytes, error) && WriteFileAtomic(to, bytes, error);
}

bool RemoveFile(const std::string& path) {
  std::string resolved = ResolveCaseInsensitive(path);
  struct stat st;
  if (resolved.empty() || lstat(resolved.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return unlink(resolved.c_str()) == 0;
}

}  // namespace marovin
