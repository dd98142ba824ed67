#pragma once
// The X3D XML document of a run and the serialiser that writes it in the scene's own format.
#include <functional>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace marovin {

using XmlElement = pugi::xml_node;

inline constexpr const char* kStagingName = "marovin-staging";
// Hold one parsed element per attribute name (<DEF DEF=''/>) and one per element name in use: a
// copy of a parsed name points at the parsed text, so thousands of nodes do not each hold
// "Transform" or "DEF". Both are the document's first children, before everything written.
inline constexpr const char* kNamePoolName = "marovin-names";
inline constexpr const char* kElementPoolName = "marovin-element-names";
// First child of a staging holder of new elements of one name: the attribute names set on them so
// far, where a new element finds its own among a few.
inline constexpr const char* kKindNamesName = "marovin-kind-names";

// Pooled names a caller asked for before, by the address of its name text: the program's own
// names are literals, met again at the same address. Each use compares the text again, so a buffer
// reused for another name never gets the old one. Only valid for the document whose pool holds them.
struct PooledNameIndex {
  struct Entry {
    const char* Key;
    pugi::xml_node Pooled;
    pugi::xml_node Holder;  // of new elements of this name, in staging
  };
  std::vector<Entry> Entries;
};

struct SceneDocument {
  pugi::xml_document Document;
  XmlElement X3DRoot;
  XmlElement SceneElement;
  // Pooled names of Document, emptied whenever CreateSceneDocument starts it again.
  PooledNameIndex ElementNames, AttributeNames;
};

// A new last child of parent named name, or a new last attribute of element; the name is shared
// with the document's earlier ones of that name. With known, the pooled attribute name is looked
// up there by the address of name first, and added to it.
XmlElement AppendNamedChild(XmlElement parent, const char* name);
pugi::xml_attribute AppendNamedAttribute(XmlElement element, const char* name);
pugi::xml_attribute AppendNamedAttribute(XmlElement element, const char* name, PooledNameIndex& known);
// A new element named name inside staging (a node never written), in the holder of the new
// elements of its name; known finds that holder by the name's address.
XmlElement AppendStagedElement(XmlElement staging, const char* name, PooledNameIndex& known);

// Gives the attributes of prototype and its descendants that hold a value a parsed copy of it kept
// in holder (a node never written), in the same place: copies of the prototype then share that
// text instead of each copying it. A value that does not parse back as itself stays as it is.
void ShareValues(XmlElement holder, XmlElement prototype);

// Processing instruction, comment, and the X3D root (profile Immersive) holding Scene. The root
// is created detached from the document order only in the sense that it follows the comment.
void CreateSceneDocument(SceneDocument& doc);

// Receives the serialised text so far and empties it: a large scene goes to its file in pieces.
using XmlFlush = std::function<void(std::string&)>;

// Writes one node and its descendants, depth blanks of indent, CR LF line ends; with flush, out is
// handed over whenever it holds more than about a megabyte.
void SerializeNode(const pugi::xml_node& node, std::string& out, int depth, const XmlFlush* flush = nullptr);
std::string SerializeDocument(const pugi::xml_document& doc);
// The same text, handed to flush in pieces (the last one included).
void SerializeDocument(const pugi::xml_document& doc, const XmlFlush& flush);

// Attribute values are single-quoted; these are escaped so that the file stays well-formed.
std::string EscapeXmlAttribute(const std::string& value);

}  // namespace marovin
