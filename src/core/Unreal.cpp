#include "core/Unreal.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include "core/TextRoutines.h"

namespace marovin {

namespace {


bool IsWordBreak(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char At(const std::string& text, Pos p) { return text[static_cast<size_t>(p - 1)]; }

std::string Slice(const std::string& text, Pos from, Pos to) {  // [from, to), 1-based
  if (to <= from) return std::string();
  return text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from));
}

// Occurrence of key that passes the property-key test, or 0.
Pos ProperKey(const T3DDocument& doc, std::string_view key, Pos s, Pos e) {
  Pos p = FindWithin(doc.Text, key, s, e);
  if (p <= 0 || p > e) return 0;
  if (p == 1) return p;
  char c = At(doc.Text, p - 1);
  if (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r') return p;
  return 0;
}

double SubKeyNumber(const std::string& line, std::string_view sub, bool& found) {
  size_t i = line.find(sub);
  found = i != std::string::npos;
  if (!found) return 0;
  return LeadingNumber(std::string_view(line).substr(i + sub.size(), 10));
}

}  // namespace

namespace {
// memmem's two-way search beats a first-character scan for keys that start with a blank.
size_t Search(const char* data, size_t size, std::string_view key) {
  if (key.empty()) return 0;
  const void* hit = ::memmem(data, size, key.data(), key.size());
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - data) : std::string::npos;
}
}  // namespace

Pos FindFrom(const std::string& text, std::string_view key, Pos pos) {
  if (pos < 1) pos = 1;
  const size_t from = static_cast<size_t>(pos - 1);
  if (from > text.size()) return 0;
  size_t i = Search(text.data() + from, text.size() - from, key);
  return i == std::string::npos ? 0 : pos + static_cast<Pos>(i);
}

Pos FindWithin(const std::string& text, std::string_view key, Pos pos, Pos last) {
  if (pos < 1) pos = 1;
  if (last < pos) return 0;
  size_t from = static_cast<size_t>(pos - 1);
  if (from >= text.size()) return 0;
  size_t end = static_cast<size_t>(last - 1) + key.size();
  if (end > text.size()) end = text.size();
  size_t i = Search(text.data() + from, end - from, key);
  return i == std::string::npos ? 0 : pos + static_cast<Pos>(i);
}

std::int64_t T3DDocument::LineOf(Pos p) const {
  if (p < 1) return 0;
  const auto end = Text.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(static_cast<size_t>(p - 1), Text.size()));
  return 1 + std::count(Text.begin(), end, '\n');
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error,
                   const ConversionProgress* progress) {
  bytes.clear();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = std::strerror(errno);
    return false;
  }
  constexpr size_t kPiece = 500000;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long size = std::ftell(f);
    if (size > 0) bytes.reserve(static_cast<size_t>(size));
    std::fseek(f, 0, SEEK_SET);
  }
  std::string piece(kPiece, '\0');
  bool big = bytes.capacity() >= kPiece;
  while (true) {
    if (big && progress && progress->CancelRequested()) break;
    size_t got = std::fread(piece.data(), 1, kPiece, f);
    bytes.append(piece.data(), got);
    if (got < kPiece) {
      if (std::ferror(f)) {
        error = std::strerror(errno);
        std::fclose(f);
        return false;
      }
      break;
    }
  }
  std::fclose(f);
  return true;
}

bool FindNextActor(const T3DDocument& doc, Pos& pos, std::string_view pattern, ActorHeader& header,
                   Pos& start) {
  ActorBlock block;
  bool found = FindNextActorBlock(doc, pos, pattern, block);
  header = block.Header;
  if (found) start = block.Start;
  return found;
}

bool FindNextActorBlock(const T3DDocument& doc, Pos& pos, std::string_view pattern, ActorBlock& block) {
  if (pos < 1) pos = 1;
  block.Header = ActorHeader();
  Pos p = FindFrom(doc.Text, pattern, pos);
  if (p == 0) return false;
  Pos e = FindFrom(doc.Text, kEndActor, p);
  if (e == 0) e = static_cast<Pos>(doc.Text.size()) + 1;
  block.Start = p;
  block.End = e;
  ReadActorHeader(doc, p, e, block.Header);
  pos = e + static_cast<Pos>(kEndActor.size());
  return true;
}

void ReadActorHeader(const T3DDocument& doc, Pos s, Pos e, ActorHeader& header) {
  header.Start = s;
  ReadKey(doc, "Class=", s, e, header.Class);
  header.Tag = ReadStringValue(doc, " Tag=", s, e);
  header.Name = ReadStringValue(doc, "Name=", s, e);
  header.Event = ReadStringValue(doc, "Event=", s, e);
  header.Region = ReadStringValue(doc, "Region=", s, e);
  header.InSkyZone = header.Region.find("SkyZoneInfo") != std::string::npos;
}

bool KeyPresent(const T3DDocument& doc, std::string_view key, Pos s, Pos e) {
  return ProperKey(doc, key, s, e) != 0;
}

std::string ReadValue(const T3DDocument& doc, std::string_view key, Pos s, Pos e) {
  Pos p = ProperKey(doc, key, s, e);
  if (p == 0) return std::string();
  Pos q = p + static_cast<Pos>(key.size());
  std::string w = ReadWord(doc, q);
  while (!w.empty() && (w.back() == '\r' || w.back() == '\n' || w.back() == ' ')) w.pop_back();
  size_t b = w.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : w.substr(b);
}

bool ReadKey(const T3DDocument& doc, std::string_view key, Pos s, Pos e, bool& target) {
  if (!KeyPresent(doc, key, s, e)) return false;
  target = ReadValue(doc, key, s, e) != "False";
  return true;
}

bool ReadKey(const T3DDocument& doc, std::string_view key, Pos s, Pos e, double& target) {
  if (!KeyPresent(doc, key, s, e)) return false;
  target = ParseNumber(ReadValue(doc, key, s, e));
  return true;
}

bool ReadKey(const T3DDocument& doc, std::string_view key, Pos s, Pos e, int32_t& target) {
  if (!KeyPresent(doc, key, s, e)) return false;
  double v = std::nearbyint(ParseNumber(ReadValue(doc, key, s, e)));
  if (v > 2147483647.0) v = 2147483647.0;
  if (v < -2147483648.0) v = -2147483648.0;
  target = static_cast<int32_t>(v);
  return true;
}

bool ReadKey(const T3DDocument& doc, std::string_view key, Pos s, Pos e, std::string& target) {
  if (!KeyPresent(doc, key, s, e)) return false;
  target = ReadValue(doc, key, s, e);
  return true;
}

std::string ReadNumberValue(const T3DDocument& doc, std::string_view key, Pos s, Pos e) {
  std::string v = ReadValue(doc, key, s, e);
  return v.empty() ? std::string("0") : v;
}

std::string ReadStringValue(const T3DDocument& doc, std::string_view key, Pos s, Pos e) {
  Pos p = FindWithin(doc.Text, key, s, e - 1);
  if (p < 1 || p >= e) return std::string();
  Pos after = p + static_cast<Pos>(key.size());
  if (after <= static_cast<Pos>(doc.Text.size()) && At(doc.Text, after) == '"') return ReadQuoted(doc, key, s, e);
  return ReadValue(doc, key, s, e);
}

std::string ReadQuoted(const T3DDocument& doc, std::string_view key, Pos s, Pos e) {
  Pos p = FindWithin(doc.Text, key, s, e - 1);
  if (p < 1 || p >= e) return std::string();
  const Pos limit = std::min<Pos>(e, static_cast<Pos>(doc.Text.size()) + 1);
  Pos i = p + static_cast<Pos>(key.size());
  while (i < limit && At(doc.Text, i) != '"') ++i;
  if (i >= limit) return std::string();
  Pos from = ++i;
  while (i < limit && At(doc.Text, i) != '"') ++i;
  return Slice(doc.Text, from, i);
}

Vec3 ReadVector(Pos pos, const T3DDocument& doc, Pos e, std::string_view key, double dflt) {
  Vec3 v{dflt, dflt, dflt};
  Pos p = FindWithin(doc.Text, key, pos, e - 1);
  if (p <= 0 || p >= e) return v;
  std::string line = ReadLine(doc, p);
  bool found;
  double x = SubKeyNumber(line, "X=", found);
  if (found) v.x = x;
  double y = SubKeyNumber(line, "Y=", found);
  if (found) v.y = y;
  double z = SubKeyNumber(line, "Z=", found);
  if (found) v.z = z;
  return v;
}

Rotator ReadRotator(Pos pos, const T3DDocument& doc, Pos e, std::string_view key) {
  Rotator r{0, 0, 0};
  Pos p = FindWithin(doc.Text, key, pos, e - 1);
  if (p <= 0 || p >= e) return r;
  std::string line = ReadLine(doc, p);
  bool found;
  double a = SubKeyNumber(line, "Pitch=", found);
  if (found) r.Pitch = a;
  a = SubKeyNumber(line, "Yaw=", found);
  if (found) r.Yaw = a;
  a = SubKeyNumber(line, "Roll=", found);
  if (found) r.Roll = a;
  return r;
}

void ReadColor(Pos pos, const T3DDocument& doc, Pos e, std::string_view key, Colour& colour) {
  Pos p = FindWithin(doc.Text, key, pos, e - 1);
  if (p <= 0 || p >= e) return;
  std::string line = ReadLine(doc, p);
  auto toByte = [](double v) -> uint8_t {
    v = std::nearbyint(v);
    if (v < 0) v = 0;  // negative inputs clamp to black
    if (v > 255) v = 255;
    return static_cast<uint8_t>(v);
  };
  bool found;
  double c = SubKeyNumber(line, "R=", found);
  if (found) colour.R = toByte(c);
  c = SubKeyNumber(line, "G=", found);
  if (found) colour.G = toByte(c);
  c = SubKeyNumber(line, "B=", found);
  if (found) colour.B = toByte(c);
}

Vec3 ReadCommaVector(const T3DDocument& doc, Pos& pos, std::string_view key, BadNumberNotice& notice) {
  if (pos < 1) pos = 1;
  Pos p = FindFrom(doc.Text, key, pos);
  if (p == 0) return Vec3{0, 0, 0};
  pos = p + static_cast<Pos>(key.size());
  Vec3 v;
  v.x = LeadingNumber(NextToken(doc, ",", pos));
  v.y = LeadingNumber(NextToken(doc, ",", pos));
  v.z = LeadingNumber(NextToken(doc, "\r", pos));
  constexpr double kLimit = 1000000.0;
  if (std::fabs(v.x) > kLimit || std::fabs(v.y) > kLimit || std::fabs(v.z) > kLimit) {
    if (!notice.Shown) {
      notice.Shown = true;
      if (notice.Progress)
        notice.Progress->Warn(SourceLocation{notice.File, doc.LineOf(p), {}}, "Input file contains badly formatted numbers");
    }
    for (double* c : {&v.x, &v.y, &v.z}) {
      if (*c > kLimit) *c = 1;
      if (*c < -kLimit) *c = -1;
    }
  }
  return v;
}

std::string NextToken(const T3DDocument& doc, std::string_view delimiter, Pos& pos) {
  if (pos < 1) pos = 1;
  Pos q = FindFrom(doc.Text, delimiter, pos);
  if (q == 0) {
    pos = 0;
    return std::string();
  }
  std::string r = Slice(doc.Text, pos, q);
  pos = q + 1;
  return r;
}

std::string ReadLine(const T3DDocument& doc, Pos& pos) {
  if (pos < 1) pos = 1;
  const Pos n = static_cast<Pos>(doc.Text.size());
  Pos i = pos;
  while (i <= n && At(doc.Text, i) != '\r' && At(doc.Text, i) != '\n') ++i;
  std::string r = Slice(doc.Text, pos, i);
  while (i <= n && (At(doc.Text, i) == '\r' || At(doc.Text, i) == '\n')) ++i;
  pos = i;
  return r;
}

std::string ReadWord(const T3DDocument& doc, Pos& pos) {
  const Pos n = static_cast<Pos>(doc.Text.size());
  if (pos < 1) pos = 1;
  if (pos >= n) return std::string();
  Pos i = pos;
  while (i <= n && IsWordBreak(At(doc.Text, i))) ++i;
  Pos from = i;
  while (i < n && !IsWordBreak(At(doc.Text, i))) ++i;
  pos = i;
  return Slice(doc.Text, from, i);
}

std::string ExtractBetween(const T3DDocument& doc, Pos s, std::string_view open, std::string_view close) {
  Pos a = FindFrom(doc.Text, open, s);
  if (a == 0) return std::string();
  Pos b = FindFrom(doc.Text, close, a);
  if (b <= a) return std::string();
  return Slice(doc.Text, a + static_cast<Pos>(open.size()), b);
}

std::string ExtractNthBetween(const T3DDocument& doc, std::string_view open, std::string_view close, int n) {
  Pos a = 0;
  for (int i = 0; i < n; ++i) {
    a = FindFrom(doc.Text, open, a + 1);
    if (a == 0) return std::string();
  }
  if (a == 0) return std::string();
  Pos b = FindFrom(doc.Text, close, a);
  if (b <= a) return std::string();
  return Slice(doc.Text, a + static_cast<Pos>(open.size()), b);
}

bool TryExtractBetween(const T3DDocument& doc, std::string_view open, std::string_view close,
                       std::string& out) {
  Pos a = FindFrom(doc.Text, open, 1);
  if (a == 0) return false;
  Pos b = FindFrom(doc.Text, close, a);
  if (b <= a) return false;
  out = Slice(doc.Text, a + static_cast<Pos>(open.size()), b);
  return true;
}

double ParseNumber(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  double v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v)) return 0;
  return v;
}

}  // namespace marovin
