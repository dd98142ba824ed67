#pragma once
// Names from a level as scene identifiers (DEF, USE, ROUTE ends, PROTO names). A level name is
// untrusted text: written as it is, "X,Group{},DEF,Evil,Script{...}" would add nodes to the scene.
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace marovin {

// The name with every character that a VRML97 or X3D classic identifier cannot hold replaced by
// "_" (blanks and controls, " # ' , . : [ \ ] { } DEL), a leading digit, "+" or "-" and a keyword
// (DEF, ROUTE, TRUE, ...) preceded by "_", and "" as "_". A valid identifier stays as it is.
std::string SceneIdentifier(std::string_view name);
bool IsSceneIdentifier(std::string_view name);

// A link built from level names, kept relative: a name that would read as a scheme
// ("javascript:...", "http://...") or a network path ("//host/...") gets "./" in front.
std::string SceneLink(std::string link);

// The identifiers of one scene: the same name always gives the same identifier, and two distinct
// names never share one (the later gets "_2", "_3", ... appended).
class SceneIdentifiers {
 public:
  SceneIdentifiers() = default;
  // A copy views its own identifiers; a move keeps the containers' nodes and so the views.
  SceneIdentifiers(const SceneIdentifiers& other);
  SceneIdentifiers& operator=(const SceneIdentifiers& other);
  SceneIdentifiers(SceneIdentifiers&&) noexcept = default;
  SceneIdentifiers& operator=(SceneIdentifiers&&) noexcept = default;
  const std::string& Of(const std::string& name);

 private:
  bool Taken(std::string_view id) const { return same_.count(std::string(id)) != 0 || changedIds_.count(id) != 0; }

  // Most names are valid identifiers: each is kept once, as its own identifier.
  std::unordered_set<std::string> same_;
  std::unordered_map<std::string, std::string> changed_;  // the other names and their identifiers
  std::unordered_set<std::string_view> changedIds_;         // views of changed_'s identifiers
};

}  // namespace marovin
