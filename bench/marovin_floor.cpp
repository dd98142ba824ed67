// The I/O floor of a conversion: one process that reads the whole input and writes files of
// the given sizes, each through a temporary file renamed into place, as the converter does.
//
//   marovin_floor INPUT [OUTPUT SIZE]...
//
// The bytes written are the input's, repeated; nothing is parsed or formatted.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool ReadAll(const char* path, std::vector<char>& bytes) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return true;
}

bool WriteSized(const std::string& path, const std::vector<char>& source, unsigned long long size) {
  const std::string temp = path + ".floor.tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  static const char kZeros[65536] = {};
  unsigned long long left = size;
  size_t at = 0;
  while (left > 0) {
    const char* from = source.empty() ? kZeros : source.data() + at;
    size_t piece = source.empty() ? sizeof kZeros : source.size() - at;
    if (piece > left) piece = static_cast<size_t>(left);
    const ssize_t n = ::write(fd, from, piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    left -= static_cast<unsigned long long>(n);
    if (!source.empty()) at = (at + static_cast<size_t>(n)) % source.size();
  }
  return ::close(fd) == 0 && ::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: marovin_floor INPUT [OUTPUT SIZE]...\n");
    return 2;
  }
  std::vector<char> bytes;
  if (!ReadAll(argv[1], bytes)) {
    std::fprintf(stderr, "marovin_floor: cannot read %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  for (int i = 2; i + 1 < argc; i += 2) {
    if (!WriteSized(argv[i], bytes, std::strtoull(argv[i + 1], nullptr, 10))) {
      std::fprintf(stderr, "marovin_floor: cannot write %s: %s\n", argv[i], std::strerror(errno));
      return 1;
    }
  }
  return 0;
}
