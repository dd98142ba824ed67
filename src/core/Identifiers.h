#pragma once
// Names from a level as scene identifiers (DEF, USE, ROUTE ends, PROTO names). A level name is
// untrusted text: written as it is, "X,Group{},DEF,Evil,Script{...}" would add nodes to the scene.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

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
  // The identifier stays where it is for the object's life (a copy has its own).
  const std::string& Of(const std::string& name);

 private:
  // Every text once (a name, an identifier, or both), found through an open-addressed table of
  // their indexes (+1; 0 is empty) with the low bits of their hash.
  struct Slot {
    std::uint32_t Hash = 0;
    std::uint32_t Ref = 0;
  };
  struct Role {
    std::uint32_t Id = 0;  // a name's identifier in texts_
    bool IsName = false;
    bool IsId = false;
  };
  static constexpr size_t kNone = ~size_t{0};
  size_t Find(std::string_view text, size_t hash) const;
  template <class Text>
  size_t Add(Text&& text, size_t hash);

  std::deque<std::string> texts_;
  std::vector<Role> roles_;
  std::vector<Slot> table_;
};

}  // namespace marovin
