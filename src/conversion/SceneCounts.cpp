/*
 * Summarises a finished scene by walking its XML tree, and tells whether that tree holds anything
 * worth showing. Both functions only read the run, so they belong after the passes have filled the
 * scene. The brush figure is the exception to the walk: it comes from the run's own counter.
 */
#include "conversion/SceneCounts.h"

#include <cstring>
#include <string_view>

#include "conversion/ConversionRun.h"

namespace marovin {

namespace {

// Each face ends in -1, so "0 1 2 -1 2 3 0 -1" gives 2. This relies on -1 being the only negative
// index; empty text, as from an absent attribute, gives 0.
std::int64_t FaceCount(std::string_view coordIndex) {
  std::int64_t n = 0;
  for (size_t at = coordIndex.find("-1"); at != std::string_view::npos; at = coordIndex.find("-1", at + 2)) ++n;
  return n;
}

}  // namespace

SceneCounts CountScene(const ConversionRun& run) {
  SceneCounts c;
  c.Brushes = run.Brushes.ConvertedBrushes;
  struct Walker : pugi::xml_tree_walker {
    SceneCounts* Counts;
    bool for_each(pugi::xml_node& n) override {
      // Most nodes are told apart by their first letter, without measuring their name.
      const char* name = n.name();
      switch (name[0]) {
        case 'I':
          if (std::strcmp(name, "IndexedFaceSet") == 0)
            Counts->Polygons += FaceCount(n.attribute("coordIndex").value());
          else if (std::strcmp(name, "Inline") == 0)
            ++Counts->Meshes;
          break;
        case 'P':
          if (std::strcmp(name, "PointLight") == 0) ++Counts->Lights;
          break;
        case 'S':
          if (std::strcmp(name, "SpotLight") == 0)
            ++Counts->Lights;
          else if (std::strcmp(name, "Sound") == 0)
            ++Counts->Sounds;
          break;
        case 'D':
          if (std::strcmp(name, "DirectionalLight") == 0) ++Counts->Lights;
          break;
        default: break;
      }
      // Returning false would end the whole traversal.
      return true;
    }
  } walker;
  walker.Counts = &c;
  // A node is a light handle; the copy is needed because traverse is not const and run is.
  pugi::xml_node scene = run.Writer.Xml.SceneElement;
  scene.traverse(walker);
  return c;
}

// Stops at the first node that counts as content. Only a Transform that is the first child, with
// the option on, is looked into; a later one makes the scene non-empty.
bool SceneIsEmpty(const ConversionRun& run) {
  for (pugi::xml_node n = run.Writer.Xml.SceneElement.first_child(); n; n = n.next_sibling()) {
    const std::string_view name = n.name();
    if (name == "NavigationInfo") continue;
    // The enclosing Transform holds the scene.
    if (name == "Transform" && On(run.Options.CheckEnclose) && n == run.Writer.Xml.SceneElement.first_child()) {
      for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (std::string_view(c.name()) != "NavigationInfo") return false;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace marovin
