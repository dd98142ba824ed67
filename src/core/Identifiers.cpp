/*
 * Turns arbitrary names into identifiers that the scene grammars accept, and keeps links relative.
 * SceneIdentifier looks at one name alone, so two names can come out alike. SceneIdentifiers::Of
 * builds on it, remembers what it handed out and numbers a clash, so the result for a clashing
 * name depends on the order of calls.
 */
#include "core/Identifiers.h"

#include <array>

namespace marovin {

namespace {

// Bytes from 0x80 up are allowed, so UTF-8 letters survive. The parameter is unsigned because such
// bytes could be negative as plain char and would pass for controls.
bool Excluded(unsigned char c) {
  if (c <= 0x20 || c == 0x7f) return true;
  switch (c) {
    case '"': case '#': case '\'': case ',': case '.': case ':': case '[': case '\\': case ']': case '{': case '}':
      return true;
    default:
      return false;
  }
}

bool BadFirst(unsigned char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-'; }

// Words of either encoding's grammar that cannot name a node.
bool Keyword(std::string_view s) {
  static constexpr std::array<std::string_view, 24> kWords = {
      "DEF",        "USE",         "ROUTE",       "TO",          "IS",          "PROTO",
      "EXTERNPROTO", "NULL",       "TRUE",        "FALSE",       "eventIn",     "eventOut",
      "field",      "exposedField", "inputOnly",  "outputOnly",  "inputOutput", "initializeOnly",
      "AS",         "EXPORT",      "IMPORT",      "COMPONENT",   "META",        "PROFILE"};
  for (std::string_view w : kWords)
    if (s == w) return true;
  return s == "UNIT";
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

SceneIdentifiers::SceneIdentifiers(const SceneIdentifiers& other) : same_(other.same_), changed_(other.changed_) {
  // The views must lead to this object's own strings; copied ones would lead into other.
  for (const auto& entry : changed_) changedIds_.insert(entry.second);
}

SceneIdentifiers& SceneIdentifiers::operator=(const SceneIdentifiers& other) {
  // The copy is complete before it is moved in, so an exception while copying leaves this object
  // unchanged.
  if (this != &other) *this = SceneIdentifiers(other);
  return *this;
}

// "a b" gives "a_b"; a later "a_b", though valid, finds that taken and gets "a_b_2". The reference
// stays good while further names are added.
const std::string& SceneIdentifiers::Of(const std::string& name) {
  if (auto same = same_.find(name); same != same_.end()) return *same;
  if (auto changed = changed_.find(name); changed != changed_.end()) return changed->second;
  std::string id = SceneIdentifier(name);
  if (id == name && !Taken(id)) return *same_.insert(std::move(id)).first;
  if (Taken(id)) {
    const std::string base = id;
    for (int n = 2;; ++n) {
      id = base + "_" + std::to_string(n);
      if (!Taken(id)) break;
    }
  }
  auto entry = changed_.emplace(name, std::move(id)).first;
  try {
    // The set views the mapped text: map nodes never move.
    changedIds_.insert(entry->second);
  } catch (...) {
    // Without its view the identifier would not count as taken, so the entry must go as well.
    changed_.erase(entry);
    throw;
  }
  return entry->second;
}

}  // namespace marovin
