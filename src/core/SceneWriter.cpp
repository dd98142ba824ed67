/*
 * Builds a scene in two encodings side by side: text gathered in strings and X3D elements in a
 * pugixml document, both reached through one SceneWriter. ResetSceneWriter has to run first,
 * because it makes the document and the parent that later elements hang from. Elements start in a
 * staging node and are then moved, or copied from a prototype, to their parent. Routes are only
 * collected while nodes are written, and FlushRoutes puts them at the end of both outputs.
 */
#include "core/SceneWriter.h"

#include <cstring>

#include "core/TextRoutines.h"

namespace marovin {

// The document is created before CurrentParent is taken from it. Staging becomes a null handle, so
// the next XmlCreateElement adds a fresh staging node to the new document. X3DClassic keeps its
// value.
void ResetSceneWriter(SceneWriter& w) {
  w.TextScene.clear();
  CreateSceneDocument(w.Xml);
  w.CurrentParent = w.Xml.SceneElement;
  w.Staging = XmlElement();
  w.Routes = RouteList();
  w.EncloseOffset = std::string::npos;
  w.Identifiers = SceneIdentifiers();
  w.Prototypes.clear();  // they were nodes of the document just reset
}

void AppendToOutput(SceneWriter& w, std::string_view text, bool append) {
  if (!append) w.TextScene.clear();
  w.TextScene.append(text);
  w.TextScene.append(NewLine);
}

XmlElement XmlCreateElement(SceneWriter& w, const char* name) {
  // pugixml nodes always have a parent: new elements wait in a staging node that is never saved.
  if (!w.Staging) w.Staging = w.Xml.Document.append_child(kStagingName);
  return AppendStagedElement(w.Staging, name, w.Xml.ElementNames);
}

namespace {
constexpr char kPrototypeValuesName[] = "marovin-prototype-values";
}  // namespace

XmlElement PrototypeValues(SceneWriter& w) {
  if (!w.Staging) w.Staging = w.Xml.Document.append_child(kStagingName);
  XmlElement holder = w.Staging.child(kPrototypeValuesName);
  return holder ? holder : w.Staging.append_child(kPrototypeValuesName);
}

void XmlSetAttribute(XmlElement element, const char* name, std::string_view value) {
  pugi::xml_attribute a = element.attribute(name);
  if (!a) a = AppendNamedAttribute(element, name);
  a.set_value(value.data(), value.size());
}

void XmlSetAttribute(SceneWriter& w, XmlElement element, const char* name, std::string_view value) {
  pugi::xml_attribute a = element.attribute(name);
  if (!a) a = AppendNamedAttribute(element, name, w.Xml.AttributeNames);
  a.set_value(value.data(), value.size());
}

// append_move relinks the same node instead of copying it, so handles to element stay valid;
// pugixml allows this only within one document.
void XmlAppendChild(XmlElement parent, XmlElement element) { parent.append_move(element); }

// Values are matched by position, not by name. Surplus values are dropped, and attributes beyond
// the last value keep what they had.
void XmlSetValuesInOrder(XmlElement element, std::initializer_list<std::string_view> values) {
  pugi::xml_attribute a = element.first_attribute();
  for (std::string_view v : values) {
    if (!a) return;
    a.set_value(v.data(), v.size());
    a = a.next_attribute();
  }
}

void XmlScriptField(SceneWriter& w, XmlElement parent, const std::string& name, const std::string& type,
                    const std::string& accessType, const std::string& value) {
  XmlElement f = XmlCreateElement(w, "field");
  XmlSetAttribute(w, f, "name", name);
  XmlSetAttribute(w, f, "type", type);
  XmlSetAttribute(w, f, "accessType", accessType);
  // Only the marker leaves the attribute out; an empty value is still written as an empty
  // attribute.
  if (!EqualsNoCase(value, kNoValue)) XmlSetAttribute(w, f, "value", value);
  XmlAppendChild(parent, f);
}

// The text line goes to routeText but the record always goes to w.Routes. A caller passing its own
// string must output it itself, since FlushRoutes writes only w.Routes.RouteText.
void AddRoute(SceneWriter& w, const std::string& fromNode, const std::string& fromField, const std::string& toNode,
              const std::string& toField, std::string& routeText) {
  const std::string& from = w.Id(fromNode);
  const std::string& to = w.Id(toNode);
  w.Routes.RouteElements.push_back({from, fromField, to, toField});
  routeText += "ROUTE ";
  routeText += from;
  routeText += '.';
  routeText += fromField;
  routeText += " TO ";
  routeText += to;
  routeText += '.';
  routeText += toField;
  routeText += NewLine;
}

void AddRoute(SceneWriter& w, const std::string& fromNode, const std::string& fromField, const std::string& toNode,
              const std::string& toField) {
  AddRoute(w, fromNode, fromField, toNode, toField, w.Routes.RouteText);
}

namespace {
// Prototypes are found by comparing pointers, not characters, so each shape needs one array used
// by all its calls.
constexpr char kTimeSensorShape[] = "time sensor";
constexpr char kRouteShape[] = "route";
}  // namespace

void WriteTimeSensor(SceneWriter& w, const std::string& name, double cycleInterval, bool loop, bool enabled,
                     std::string& text, XmlElement parent) {
  const std::string ci = GeneralNumber(cycleInterval);
  const std::string& id = w.Id(name);
  text += "DEF ";
  text += id;
  text += " TimeSensor {";
  text += NewLine;
  text += " cycleInterval ";
  text += ci;
  text += NewLine;
  text += " loop ";
  text += TextBool(loop);
  text += NewLine;
  text += " enabled ";
  text += TextBool(enabled);
  text += NewLine;
  text += "}";
  text += NewLine;
  XmlElement e = XmlAppendPrototype(w, kTimeSensorShape, parent, [](SceneWriter& sw) {
    XmlElement made = XmlCreateElement(sw, "TimeSensor");
    // This order must match the value list passed to XmlSetValuesInOrder below.
    for (const char* a : {"DEF", "cycleInterval", "loop", "enabled"}) XmlSetAttribute(sw, made, a, "");
    return made;
  });
  XmlSetValuesInOrder(e, {id, ci, XmlBool(loop), XmlBool(enabled)});
}

bool HasValue(std::string_view s) { return !s.empty() && !EqualsNoCase(s, "None"); }

std::string QuoteText(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  // Runs without a character to escape go in whole; each of the two is searched for on its own.
  const char* p = s.data();
  const char* const end = p + s.size();
  auto next = [&](char c) {
    // Also keeps memchr from being called for an empty view, whose pointer may be null.
    if (p == end) return end;
    const void* at = std::memchr(p, c, static_cast<size_t>(end - p));
    return at ? static_cast<const char*>(at) : end;
  };
  const char* quote = next('"');
  const char* slash = next('\\');
  for (;;) {
    const char* q = quote < slash ? quote : slash;
    out.append(p, static_cast<size_t>(q - p));
    if (q == end) break;
    out.push_back('\\');
    out.push_back(*q);
    p = q + 1;
    // Only the character just escaped is searched for again; the other position still lies ahead
    // of p. For a"b\c the stops are 1, 3 and end, giving "a\"b\\c" with its outer quotes.
    if (q == quote) quote = next('"');
    else slash = next('\\');
  }
  out.push_back('"');
  return out;
}

std::string ScriptFieldKeyword(const SceneWriter& w, std::string_view kw) {
  if (!w.X3DClassic) return std::string(kw);
  if (kw == "eventIn") return "inputOnly";
  if (kw == "eventOut") return "outputOnly";
  if (kw == "field") return "initializeOnly";
  if (kw == "exposedField") return "inputOutput";
  return std::string(kw);
}

// The lists are not emptied here, so a second call before ResetSceneWriter would write every route
// twice. XML routes go under whatever CurrentParent is at this moment.
void FlushRoutes(SceneWriter& w) {
  // RouteText already ends in a line end, so the one added here leaves a blank line after the
  // routes.
  if (!w.Routes.RouteText.empty()) AppendToOutput(w, w.Routes.RouteText, true);
  for (const RouteRecord& r : w.Routes.RouteElements) {
    XmlElement e = XmlAppendPrototype(w, kRouteShape, w.CurrentParent, [](SceneWriter& sw) {
      XmlElement made = XmlCreateElement(sw, "ROUTE");
      for (const char* a : {"fromNode", "fromField", "toNode", "toField"}) XmlSetAttribute(sw, made, a, "");
      return made;
    });
    XmlSetValuesInOrder(e, {r.FromNode, r.FromField, r.ToNode, r.ToField});
  }
}

}  // namespace marovin
