#include "core/TextRoutines.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdlib>

namespace marovin {

namespace {
bool IsSep(char c) { return c == ':' || c == '/' || c == '\\'; }
char Up(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
char Low(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
}  // namespace

std::string FileNameOf(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i)
    if (IsSep(path[i - 1])) return std::string(path.substr(i));
  return std::string(path);
}

std::string FolderOf(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i)
    if (IsSep(path[i - 1])) return std::string(path.substr(0, i));
  return std::string();
}

std::string ParentFolder(std::string_view path) {
  size_t p = path.rfind('\\');
  if (p == std::string_view::npos) p = path.rfind('/');
  if (p == std::string_view::npos) return std::string(path);
  return std::string(path.substr(0, p));
}

std::string ExtensionOf(std::string_view name) {
  size_t p = name.rfind('.');
  std::string ext(".");
  ext.append(p == std::string_view::npos ? name : name.substr(p + 1));
  return ext;
}

std::string StripExtension(std::string_view name) {
  size_t p = name.rfind('.');
  if (p == std::string_view::npos) return std::string(name);
  return std::string(name.substr(0, p));
}

std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement) {
  if (find.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  while (true) {
    size_t p = text.find(find, from);
    if (p == std::string_view::npos) {
      out.append(text.substr(from));
      return out;
    }
    out.append(text.substr(from, p - from));
    out.append(replacement);
    from = p + find.size();
  }
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Low(a[i]) != Low(b[i])) return false;
  return true;
}

std::string ToUpper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Up(c);
  return r;
}

std::string ToLower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Low(c);
  return r;
}

size_t FindNoCase(std::string_view text, std::string_view find, size_t from) {
  if (find.empty()) return from <= text.size() ? from : std::string_view::npos;
  const char lo = Low(find[0]);
  const char up = Up(find[0]);
  // Look for either case of the first character with the library's fast search.
  size_t nextLo = text.find(lo, from);
  size_t nextUp = lo == up ? nextLo : text.find(up, from);
  while (true) {
    size_t p = std::min(nextLo, nextUp);
    if (p == std::string_view::npos || p + find.size() > text.size()) return std::string_view::npos;
    if (EqualsNoCase(text.substr(p, find.size()), find)) return p;
    if (p == nextLo) nextLo = text.find(lo, p + 1);
    if (p == nextUp) nextUp = lo == up ? nextLo : text.find(up, p + 1);
  }
}

bool ContainsNoCase(std::string_view text, std::string_view find) {
  return FindNoCase(text, find) != std::string_view::npos;
}

void NameList::Reset() {
  items_.assign(1, std::string());
  first_.clear();
}

int NameList::Find(std::string_view name) const {
  if (items_.size() == 1) return EqualsNoCase(items_[0], name) ? 0 : -1;  // also the fresh ""
  auto it = first_.find(ToLower(name));
  return it == first_.end() ? -1 : static_cast<int>(it->second);
}

void NameList::Append(const std::string& name) {
  if (IsEmpty()) {
    items_[0] = name;
    first_.clear();
  } else {
    items_.push_back(name);
  }
  first_.try_emplace(ToLower(name), items_.size() - 1);
}

void NameList::Sort() {
  // Equal names are the same text, so any sort by character codes gives the one order.
  std::sort(items_.begin(), items_.end());
  Rebuild();
}

void NameList::Rebuild() {
  first_.clear();
  for (size_t i = 0; i < items_.size(); ++i) first_.try_emplace(ToLower(items_[i]), i);
}

int FindInList(const NameList& list, std::string_view name) { return list.Find(name); }

void AppendToList(NameList& list, const std::string& name) { list.Append(name); }

void AddUnique(NameList& list, const std::string& name) {
  if (list.Find(name) >= 0) return;
  list.Append(name);
}

void AddAllUnique(NameList& list, const NameList& names) {
  for (const auto& n : names) AddUnique(list, n);
}

void SortList(NameList& list) { list.Sort(); }

namespace {

// Collects sign, digits, point and exponent, skipping blanks between them: "1 2" reads as 12.
double CollectedNumber(std::string_view text) {
  std::string num;
  size_t i = 0;
  const size_t n = text.size();
  auto skipBlanks = [&]() {
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  };
  skipBlanks();
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    num.push_back(text[i]);
    ++i;
  }
  bool digits = false;
  bool point = false;
  while (true) {
    skipBlanks();
    if (i >= n) break;
    char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      num.push_back(c);
      digits = true;
      ++i;
    } else if (c == '.' && !point) {
      num.push_back(c);
      point = true;
      ++i;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  skipBlanks();
  if (i < n && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    size_t j = i + 1;
    std::string ex = "e";
    while (j < n && (text[j] == ' ' || text[j] == '\t' || text[j] == '\n')) ++j;
    if (j < n && (text[j] == '+' || text[j] == '-')) ex.push_back(text[j++]);
    bool expDigits = false;
    while (j < n) {
      if (text[j] == ' ' || text[j] == '\t' || text[j] == '\n') {
        ++j;
        continue;
      }
      if (!std::isdigit(static_cast<unsigned char>(text[j]))) break;
      ex.push_back(text[j++]);
      expDigits = true;
    }
    if (expDigits) num += ex;
  }
  double v = 0;
  const char* b = num.c_str();
  if (*b == '+') ++b;
  std::from_chars(b, num.c_str() + num.size(), v);
  if (!std::isfinite(v)) return 0;
  return v;
}

bool IsNumberBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

double LeadingNumber(std::string_view text) {
  // The common form (sign, digits, one point, then anything but a blank or an exponent) is read
  // where it stands; the rest collects its characters first.
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && IsNumberBlank(text[i])) ++i;
  size_t from = i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '+') from = i + 1;
    negative = text[i] == '-';
    ++i;
  }
  // The digits, whole part then decimals, as one integer: exact for up to 19 digits.
  constexpr std::uint64_t kExact = std::uint64_t{1} << 53;
  const char* at = text.data() + i;
  const char* const end = text.data() + n;
  std::uint64_t whole = 0;
  const char* const first = at;
  for (; at < end && static_cast<unsigned char>(*at - '0') < 10; ++at) whole = whole * 10 + static_cast<unsigned>(*at - '0');
  size_t count = static_cast<size_t>(at - first);
  size_t decimals = 0;
  if (at < end && *at == '.') {
    const char* const after = ++at;
    for (; at < end && static_cast<unsigned char>(*at - '0') < 10; ++at) whole = whole * 10 + static_cast<unsigned>(*at - '0');
    decimals = static_cast<size_t>(at - after);
    count += decimals;
  }
  const bool digits = count > 0;
  const bool exact = count <= 19;
  i = static_cast<size_t>(at - text.data());
  if (i < n) {
    const char c = text[i];
    if (IsNumberBlank(c) || c == 'E' || c == 'e' || c == 'D' || c == 'd') return CollectedNumber(text);
  }
  if (!digits) return 0;
  // Digits below 2^53 over at most 22 decimals: one correctly rounded division of two exact
  // doubles, the value from_chars gives.
  static constexpr double kTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (exact && whole <= kExact && decimals <= 22) {
    const double v = static_cast<double>(whole) / kTen[decimals];
    return negative ? -v : v;
  }
  double v = 0;
  std::from_chars(text.data() + from, text.data() + i, v);
  return std::isfinite(v) ? v : 0;
}

double AbsFloat(double x) { return std::fabs(x); }

double LimitFloat(double x, int32_t limit) {
  if (std::fabs(x) <= limit) return x;
  return x < 0 ? -static_cast<double>(limit) : static_cast<double>(limit);
}

int32_t LimitLong(int32_t v, int32_t limit) {
  if (std::abs(v) <= limit) return v;
  return v < 0 ? -limit : limit;
}

uint32_t GrayToRGB(int g) { return static_cast<uint32_t>(g) * 65793u; }

int32_t SignedIntToLong(int16_t v) { return v < 0 ? v + 65536 : v; }

}  // namespace marovin
