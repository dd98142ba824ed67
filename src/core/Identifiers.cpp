#include "core/Identifiers.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

namespace marovin {

namespace {

// One entry per byte: a table read instead of a chain of compares for every character of a name.
constexpr std::array<bool, 256> kExcluded = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c <= 0x20; ++c) t[c] = true;
  t[0x7f] = true;
  for (unsigned char c : std::string_view("\"#',.:[\\]{}")) t[c] = true;
  return t;
}();

bool Excluded(unsigned char c) { return kExcluded[c]; }

bool BadFirst(unsigned char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-'; }

// Words of either encoding's grammar that cannot name a node.
constexpr std::array<std::string_view, 25> kWords = {
    "DEF",        "USE",         "ROUTE",       "TO",          "IS",          "PROTO",
    "EXTERNPROTO", "NULL",       "TRUE",        "FALSE",       "eventIn",     "eventOut",
    "field",      "exposedField", "inputOnly",  "outputOnly",  "inputOutput", "initializeOnly",
    "AS",         "EXPORT",      "IMPORT",      "COMPONENT",   "META",        "PROFILE",
    "UNIT"};

// For each first letter, the lengths of the words that start with it (bit n: a word of n bytes):
// most names are told apart from every word by their first byte and length alone.
constexpr std::array<std::uint16_t, 256> kWordLengths = [] {
  std::array<std::uint16_t, 256> t{};
  for (std::string_view w : kWords) t[static_cast<unsigned char>(w[0])] |= std::uint16_t(1u << w.size());
  return t;
}();

bool Keyword(std::string_view s) {
  if (s.empty() || s.size() > 15 || !(kWordLengths[static_cast<unsigned char>(s[0])] & (1u << s.size())))
    return false;
  for (std::string_view w : kWords)
    if (s == w) return true;
  return false;
}

}  // namespace

bool IsSceneIdentifier(std::string_view name) {
  if (name.empty() || BadFirst(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (Excluded(static_cast<unsigned char>(c))) return false;
  return !Keyword(name);
}

std::string SceneIdentifier(std::string_view name) {
  if (IsSceneIdentifier(name)) return std::string(name);
  std::string id;
  id.reserve(name.size() + 1);
  // "3d.wall" becomes "_3d_wall" and "TRUE" becomes "_TRUE". No keyword contains "_", so the
  // replacements below cannot produce one.
  if (name.empty() || BadFirst(static_cast<unsigned char>(name[0])) || Keyword(name)) id.push_back('_');
  for (char c : name) id.push_back(Excluded(static_cast<unsigned char>(c)) ? '_' : c);
  return id;
}

std::string SceneLink(std::string link) {
  // A scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
  size_t i = 0;
  const auto alpha = [&](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  bool scheme = !link.empty() && alpha(link[0]);
  if (scheme) {
    for (i = 1; i < link.size() && link[i] != ':'; ++i) {
      const char c = link[i];
      if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
        scheme = false;
        break;
      }
    }
    // Without a ":" the loop runs to the end, so "level1.wrl" is no scheme. "a/b:c" already failed
    // at the "/".
    scheme = scheme && i < link.size();
  }
  if (scheme || link.rfind("//", 0) == 0) link.insert(0, "./");
  return link;
}

namespace {
// Names are short: eight bytes at a time, each word mixed in by a multiply, cost less than a
// general byte hash. Only the table's placement depends on it, never an identifier.
size_t HashOf(std::string_view s) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = s.size() * kMul;
  const char* p = s.data();
  size_t n = s.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * kMul;
    h ^= h >> 29;
  }
  if (n > 0) {
    // The last eight bytes, overlapping the words before, or the few bytes of a short name.
    std::uint64_t word = 0;
    if (s.size() >= 8)
      std::memcpy(&word, s.data() + s.size() - 8, 8);
    else
      for (size_t i = 0; i < n; ++i) word |= std::uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
    h = (h ^ word) * kMul;
    h ^= h >> 29;
  }
  h *= kMul;
  return static_cast<size_t>(h ^ (h >> 32));
}
std::uint32_t Low(size_t hash) { return static_cast<std::uint32_t>(hash); }
}  // namespace

size_t SceneIdentifiers::Find(std::string_view text, size_t hash) const {
  if (table_.empty()) return kNone;
  const size_t mask = table_.size() - 1;
  for (size_t i = hash & mask; table_[i].Ref != 0; i = (i + 1) & mask)
    if (table_[i].Hash == Low(hash) && texts_[table_[i].Ref - 1] == text) return table_[i].Ref - 1;
  return kNone;
}

// A new text with no role yet, made in its place from a view of a name or from an identifier
// made for it; the table has room (see Of).
template <class Text>
size_t SceneIdentifiers::Add(Text&& text, size_t hash) {
  texts_.emplace_back(std::forward<Text>(text));
  try {
    roles_.emplace_back();
  } catch (...) {
    texts_.pop_back();
    throw;
  }
  const size_t at = texts_.size() - 1;
  const size_t mask = table_.size() - 1;
  size_t i = hash & mask;
  while (table_[i].Ref != 0) i = (i + 1) & mask;
  table_[i] = Slot{Low(hash), static_cast<std::uint32_t>(at + 1)};
  return at;
}

const std::string& SceneIdentifiers::Of(const std::string& name) {
  const size_t hash = HashOf(name);
  const size_t found = Find(name, hash);
  if (found != kNone && roles_[found].IsName) return texts_[roles_[found].Id];
  // A valid name is its own identifier: id stays empty until the identifier differs from it.
  bool idIsName = IsSceneIdentifier(name);
  std::string id;
  size_t idHash = hash;
  size_t idAt = found;
  if (!idIsName) {
    id = SceneIdentifier(name);
    idHash = HashOf(id);
    idAt = Find(id, idHash);
  }
  if (idAt != kNone && roles_[idAt].IsId) {
    const std::string base = idIsName ? name : id;
    idIsName = false;
    for (int n = 2;; ++n) {
      id = base + "_" + std::to_string(n);
      idHash = HashOf(id);
      idAt = Find(id, idHash);
      if (idAt == kNone || !roles_[idAt].IsId) break;
    }
  }
  // Room for two more texts at most three quarters full, made before anything is added.
  if ((texts_.size() + 2) * 4 > table_.size() * 3) {
    std::vector<Slot> bigger(table_.empty() ? 64 : table_.size() * 2);
    const size_t mask = bigger.size() - 1;
    // The low 32 bits of a hash place it in any table up to 2^32 slots.
    for (const Slot& slot : table_) {
      if (slot.Ref == 0) continue;
      size_t i = slot.Hash & mask;
      while (bigger[i].Ref != 0) i = (i + 1) & mask;
      bigger[i] = slot;
    }
    table_.swap(bigger);
  }
  if (roles_.size() + 2 > roles_.capacity()) roles_.reserve(roles_.size() * 2 + 64);
  const size_t nameAt = found != kNone ? found : Add(std::string_view(name), hash);
  if (idIsName) idAt = nameAt;
  if (idAt == kNone) idAt = Add(std::move(id), idHash);
  roles_[idAt].IsId = true;
  roles_[nameAt].IsName = true;
  roles_[nameAt].Id = static_cast<std::uint32_t>(idAt);
  return texts_[idAt];
}

}  // namespace marovin
