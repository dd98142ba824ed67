/*
 * Joins a location's known parts into text.
 */
#include "core/Progress.h"

namespace marovin {

std::string SourceLocation::Text() const {
  std::string s = File;
  if (Line > 0) s += (s.empty() ? "line " : ":") + std::to_string(Line);
  if (!Actor.empty()) s += (s.empty() ? "actor " : ": actor ") + Actor;
  return s;
}

}  // namespace marovin
