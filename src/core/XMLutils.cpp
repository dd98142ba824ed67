#include "core/XMLutils.h"

#include <cstring>
#include <string>

namespace marovin {

void CreateSceneDocument(SceneDocument& doc) {
  doc.Document.reset();
  pugi::xml_node pi = doc.Document.append_child(pugi::node_pi);
  pi.set_name("xml");
  pi.set_value("version=\"1.0\" encoding=\"UTF-8\"");
  doc.Document.append_child(pugi::node_comment).set_value("Converted with Marovin/VRML");
  doc.X3DRoot = doc.Document.append_child("X3D");
  doc.X3DRoot.append_attribute("profile").set_value("Immersive");
  doc.SceneElement = doc.X3DRoot.append_child("Scene");
}

namespace {

// The pool's holder of element names ("e") or of attribute names ("a").
pugi::xml_node PoolPart(XmlElement node, const char* part) {
  pugi::xml_node doc = node.root();
  // The pool is made after the first top-level nodes: it is most often the last one.
  pugi::xml_node pool = doc.last_child();
  if (!pool || std::strcmp(pool.name(), kNamePoolName) != 0) pool = doc.child(kNamePoolName);
  if (!pool) {
    pool = doc.append_child(kNamePoolName);
    pool.append_child("e");
    pool.append_child("a");
  }
  // Its holders are made in this order and never moved.
  pugi::xml_node holder = part[0] == 'e' ? pool.first_child() : pool.last_child();
  const char* held = holder ? holder.name() : "";
  return held[0] == part[0] && held[1] == '\0' ? holder : pool.child(part);
}

// The parsed element <name/> (an element name) or <name name=''/> (an attribute name) in holder,
// parsed on first use; empty when name does not parse as a name. Both kinds are found by their
// element name, in one search inside pugixml.
pugi::xml_node ParsedName(pugi::xml_node holder, const char* name, bool attribute) {
  std::string text = attribute ? std::string("<") + name + " " + name + "=''/>" : std::string("<") + name + "/>";
  pugi::xml_node last = holder.last_child();
  if (!holder.append_buffer(text.data(), text.size(), pugi::parse_minimal, pugi::encoding_utf8)) return {};
  pugi::xml_node made = last ? last.next_sibling() : holder.first_child();
  const bool exact = made && made == holder.last_child() && std::strcmp(made.name(), name) == 0 &&
                     (attribute ? made.first_attribute() && !made.first_attribute().next_attribute() &&
                                      std::strcmp(made.first_attribute().name(), name) == 0
                                : !made.first_attribute());
  if (exact) return made;
  while (pugi::xml_node extra = last ? last.next_sibling() : holder.first_child()) holder.remove_child(extra);
  return {};
}

// Names used within this many of the last ones stay where they are: moving a node costs more
// than a few more comparisons.
constexpr int kNearFront = 16;

// The pooled node of name in holder (parsed on first use); a name met past the first kNearFront
// moves to the front, so that the names in use are met first. Empty when name does not parse as
// a name.
pugi::xml_node PooledName(pugi::xml_node holder, const char* name, bool attribute) {
  pugi::xml_node c = holder.first_child();
  for (int at = 0; c && at < kNearFront; c = c.next_sibling(), ++at) {
    const char* n = c.name();
    if (n[0] == name[0] && std::strcmp(n, name) == 0) return c;
  }
  if (!c) return ParsedName(holder, name, attribute);
  c = c.previous_sibling().next_sibling(name);  // the rest is searched inside pugixml
  if (!c) return ParsedName(holder, name, attribute);
  holder.prepend_move(c);
  return c;
}

}  // namespace

XmlElement AppendNamedChild(XmlElement parent, const char* name) {
  pugi::xml_node proto = PooledName(PoolPart(parent, "e"), name, false);
  return proto ? parent.append_copy(proto) : parent.append_child(name);
}

pugi::xml_attribute AppendNamedAttribute(XmlElement element, const char* name) {
  pugi::xml_node made = PooledName(PoolPart(element, "a"), name, true);
  pugi::xml_attribute proto = made ? made.first_attribute() : pugi::xml_attribute();
  return proto ? element.append_copy(proto) : element.append_attribute(name);
}

std::string EscapeXmlAttribute(const std::string& value) {
  if (value.find_first_of("&<>'") == std::string::npos) return value;
  std::string out;
  out.reserve(value.size() + 16);
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

void SerializeNode(const pugi::xml_node& node, std::string& out, int depth, const XmlFlush* flush) {
  constexpr size_t kPiece = 1 << 20;
  if (flush && out.size() > kPiece) (*flush)(out);
  out.append(static_cast<size_t>(depth), ' ');
  out.push_back('<');
  const auto type = node.type();
  if (type == pugi::node_pi) out.push_back('?');
  if (type == pugi::node_comment) out += "!--";
  if (type == pugi::node_comment)
    out += "#comment";
  else
    out += node.name();
  const char* value = node.value();
  if ((type == pugi::node_pi || type == pugi::node_comment) && value && *value) {
    out.push_back(' ');
    out += value;
  }
  if (type == pugi::node_comment) out += " --";
  const bool hasChildren = type == pugi::node_element && node.first_child();
  if (type == pugi::node_element) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      out.push_back(' ');
      out += a.name();
      out += "='";
      const char* v = a.value();
      if (std::strpbrk(v, "&<>'"))
        out += EscapeXmlAttribute(v);
      else
        out += v;
      out.push_back('\'');
    }
    if (!hasChildren) out.push_back('/');
  }
  if (type == pugi::node_pi) out += " ?";
  out += ">\r\n";
  if (!hasChildren) return;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) SerializeNode(c, out, depth + 1, flush);
  out.append(static_cast<size_t>(depth), ' ');
  out += "</";
  out += node.name();
  out += ">\r\n";
}

namespace {
void SerializeInto(const pugi::xml_document& doc, std::string& out, const XmlFlush* flush) {
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
    // Elements created but never attached wait in the staging node; they are not part of the scene.
    if (n.type() == pugi::node_element &&
        (std::strcmp(n.name(), kStagingName) == 0 || std::strcmp(n.name(), kNamePoolName) == 0))
      continue;
    SerializeNode(n, out, 0, flush);
  }
}
}  // namespace

std::string SerializeDocument(const pugi::xml_document& doc) {
  std::string out;
  SerializeInto(doc, out, nullptr);
  return out;
}

void SerializeDocument(const pugi::xml_document& doc, const XmlFlush& flush) {
  std::string out;
  SerializeInto(doc, out, &flush);
  flush(out);
}

}  // namespace marovin
