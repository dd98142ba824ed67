#pragma once
// Emission of scene nodes in both encodings: the text scene (kept in memory and written when the
// conversion completes) and the X3D XML document, plus the deferred routes.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/Identifiers.h"
#include "core/Numbers.h"
#include "core/XMLutils.h"

namespace marovin {

inline constexpr std::string_view NewLine = "\r\n";
// Marker for Script fields that carry no value.
inline constexpr std::string_view kNoValue = "gobbleDgook";

struct RouteRecord {
  std::string FromNode, FromField, ToNode, ToField;
};

struct RouteList {
  std::string RouteText;
  std::vector<RouteRecord> RouteElements;
};

struct SceneWriter {
  std::string TextScene;  // the text scene's bytes so far
  SceneDocument Xml;
  XmlElement CurrentParent;
  XmlElement Staging;  // holds created elements until they are appended
  RouteList Routes;
  bool X3DClassic = false;  // the text scene is ".x3dv"
  // Where the enclosing Transform's first line starts in TextScene (npos when not written).
  size_t EncloseOffset = std::string::npos;
  // Every DEF, USE and ROUTE end goes through Id: names from the level become valid identifiers.
  SceneIdentifiers Identifiers;
  // Elements of a fixed shape, kept in staging and copied whole (see XmlAppendPrototype), each
  // found by the address of its caller's key literal.
  struct Prototype {
    const char* Key;
    XmlElement Node;
  };
  std::vector<Prototype> Prototypes;
  const std::string& Id(const std::string& name) { return Identifiers.Of(name); }
};

void ResetSceneWriter(SceneWriter& w);

// Adds s and one line end to a text being built.
inline void AppendLine(std::string& text, std::string_view s) {
  text.append(s);
  text.append(NewLine);
}

// Writes text followed by one line end; append = false replaces what was written before.
void AppendToOutput(SceneWriter& w, std::string_view text, bool append = true);

XmlElement XmlCreateElement(SceneWriter& w, const char* name);
void XmlSetAttribute(XmlElement element, const char* name, std::string_view value);
// The same for an element of w's document, its attribute names found through w's index.
void XmlSetAttribute(SceneWriter& w, XmlElement element, const char* name, std::string_view value);
void XmlAppendChild(XmlElement parent, XmlElement element);
// A copy, new last child of parent, of the prototype kept under key: build(w) makes it on first
// use (an element of w's staging, its attributes in their order with empty values). One copy
// costs less than each of its attributes looked up and added, and needs no move.
// The node in w's staging that keeps the values the prototypes share with their copies.
XmlElement PrototypeValues(SceneWriter& w);
template <typename Build>
XmlElement XmlAppendPrototype(SceneWriter& w, const char* key, XmlElement parent, Build build) {
  for (const SceneWriter::Prototype& p : w.Prototypes)
    if (p.Key == key) return parent.append_copy(p.Node);
  XmlElement made = build(w);
  ShareValues(PrototypeValues(w), made);
  w.Prototypes.push_back({key, made});
  return parent.append_copy(made);
}
// Sets the values of element's attributes from its first one on, in order.
void XmlSetValuesInOrder(XmlElement element, std::initializer_list<std::string_view> values);
void XmlScriptField(SceneWriter& w, XmlElement parent, const std::string& name, const std::string& type,
                    const std::string& accessType, const std::string& value);
void AddRoute(SceneWriter& w, const std::string& fromNode, const std::string& fromField, const std::string& toNode,
              const std::string& toField, std::string& routeText);
// Same, into the run's route text.
void AddRoute(SceneWriter& w, const std::string& fromNode, const std::string& fromField, const std::string& toNode,
              const std::string& toField);
void WriteTimeSensor(SceneWriter& w, const std::string& name, double cycleInterval, bool loop, bool enabled,
                     std::string& text, XmlElement parent);
bool HasValue(std::string_view s);

// TRUE/FALSE of the text encoding and true/false of the XML encoding.
inline const char* TextBool(bool b) { return b ? "TRUE" : "FALSE"; }
inline const char* XmlBool(bool b) { return b ? "true" : "false"; }

// A text between double quotes in the text encoding, with " and \ escaped.
std::string QuoteText(std::string_view s);
// The access keyword of a Script field line in the text scene: VRML97's keyword, or X3D's
// access type in the classic encoding.
std::string ScriptFieldKeyword(const SceneWriter& w, std::string_view vrmlKeyword);

// The Collision node's switch: VRML97 calls it collide, X3D (classic and XML) enabled.
inline const char* CollisionFieldText(const SceneWriter& w) { return w.X3DClassic ? "enabled" : "collide"; }
inline constexpr const char* kCollisionFieldXml = "enabled";

// Moves the deferred routes to the end of both encodings.
void FlushRoutes(SceneWriter& w);

}  // namespace marovin
