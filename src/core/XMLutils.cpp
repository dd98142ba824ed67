#include "core/XMLutils.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace marovin {

void CreateSceneDocument(SceneDocument& doc) {
  doc.Document.reset();
  doc.ElementNames.Entries.clear();
  doc.AttributeNames.Entries.clear();
  pugi::xml_node pi = doc.Document.append_child(pugi::node_pi);
  pi.set_name("xml");
  pi.set_value("version=\"1.0\" encoding=\"UTF-8\"");
  doc.Document.append_child(pugi::node_comment).set_value("Converted with Marovin/VRML");
  doc.X3DRoot = doc.Document.append_child("X3D");
  doc.X3DRoot.append_attribute("profile").set_value("Immersive");
  doc.SceneElement = doc.X3DRoot.append_child("Scene");
}

namespace {

// Attribute names met most often, parsed into a new pool at once in this order: a search by name
// meets the busy ones first. Other names are parsed on first use and follow them.
constexpr const char* kFrequentAttributeNames[] = {
    "DEF",        "coordIndex", "texCoordIndex", "USE",  "point",     "translation",   "intensity",
    "solid",      "url",   "startTime",   "pitch",       "minFront",  "minBack",       "maxFront",
    "maxBack",    "loop",  "color",       "radius",      "on",        "location",      "attenuation",
    "rotation",   "scale", "position",    "orientation", "jump",      "fieldOfView",   "description",
    "type",       "name",  "accessType",  "value"};

bool Named(pugi::xml_node node, const char* name) { return node && std::strcmp(node.name(), name) == 0; }

// made is <name/> (an element name) or <name name=''/> (an attribute name), nothing more.
bool IsPooledName(pugi::xml_node made, const char* name, bool attribute) {
  if (!Named(made, name)) return false;
  pugi::xml_attribute a = made.first_attribute();
  if (!attribute) return !a;
  return a && !a.next_attribute() && std::strcmp(a.name(), name) == 0 && !made.first_child();
}

// Parses the frequent attribute names into a new, empty holder; when the result is not exactly
// one pooled name per listed name, none is kept and each is parsed on first use instead.
void SeedAttributeNames(pugi::xml_node holder) {
  std::string text;
  for (const char* name : kFrequentAttributeNames)
    text.append("<").append(name).append(" ").append(name).append("=''/>");
  bool exact = holder.append_buffer(text.data(), text.size(), pugi::parse_minimal, pugi::encoding_utf8);
  pugi::xml_node c = holder.first_child();
  for (const char* name : kFrequentAttributeNames) {
    exact = exact && IsPooledName(c, name, true);
    if (c) c = c.next_sibling();
  }
  if (exact && !c) return;
  while (pugi::xml_node extra = holder.first_child()) holder.remove_child(extra);
}

// Makes whichever holder the document lacks. Both go before every other node, so that a search
// from the front meets them first: the attribute names' holder, then the element names'.
void MakePools(pugi::xml_node doc) {
  if (!doc.child(kElementPoolName)) doc.prepend_child(kElementPoolName);
  if (!doc.child(kNamePoolName)) SeedAttributeNames(doc.prepend_child(kNamePoolName));
}

pugi::xml_node AttributeNames(XmlElement node) {
  pugi::xml_node doc = node.root();
  pugi::xml_node first = doc.first_child();
  if (Named(first, kNamePoolName)) return first;
  if (pugi::xml_node pool = doc.child(kNamePoolName)) return pool;
  MakePools(doc);
  return doc.child(kNamePoolName);
}

pugi::xml_node ElementNames(XmlElement node) {
  pugi::xml_node doc = node.root();
  pugi::xml_node first = doc.first_child();
  pugi::xml_node second = first ? first.next_sibling() : first;
  if (Named(second, kElementPoolName)) return second;
  if (pugi::xml_node pool = doc.child(kElementPoolName)) return pool;
  MakePools(doc);
  return doc.child(kElementPoolName);
}

// The parsed <name/> or <name name=''/>, added to holder; empty (and holder as it was) when name
// does not parse as exactly that: a name never adds anything else to the document.
pugi::xml_node ParsedName(pugi::xml_node holder, const char* name, bool attribute) {
  std::string text = attribute ? std::string("<") + name + " " + name + "=''/>" : std::string("<") + name + "/>";
  pugi::xml_node last = holder.last_child();
  // A parse that fails keeps what it read before the fault: that goes too.
  const bool parsed = holder.append_buffer(text.data(), text.size(), pugi::parse_minimal, pugi::encoding_utf8);
  pugi::xml_node made = last ? last.next_sibling() : holder.first_child();
  if (parsed && made && made == holder.last_child() && IsPooledName(made, name, attribute)) return made;
  while (pugi::xml_node extra = last ? last.next_sibling() : holder.first_child()) holder.remove_child(extra);
  return {};
}

// The pooled node of name in holder, parsed on first use; empty when name does not parse as a name.
pugi::xml_node PooledName(pugi::xml_node holder, const char* name, bool attribute) {
  pugi::xml_node found = holder.child(name);
  return found ? found : ParsedName(holder, name, attribute);
}

// The index holds at most this many addresses; past it, names are found in the pool.
constexpr size_t kMaxIndexed = 64;

template <typename Search>
pugi::xml_node IndexedName(PooledNameIndex& known, const char* name, Search search) {
  for (PooledNameIndex::Entry& e : known.Entries) {
    if (e.Key != name) continue;
    // The text at this address may have changed since.
    if (!e.Pooled || std::strcmp(e.Pooled.name(), name) != 0) e.Pooled = search();
    return e.Pooled;
  }
  pugi::xml_node pooled = search();
  if (known.Entries.size() < kMaxIndexed) known.Entries.push_back({name, pooled, {}});
  return pooled;
}

XmlElement CopyOfName(XmlElement parent, pugi::xml_node pooled, const char* name) {
  return pooled ? parent.append_copy(pooled) : parent.append_child(name);
}

pugi::xml_attribute CopyOfAttributeName(XmlElement element, pugi::xml_node pooled, const char* name) {
  pugi::xml_attribute proto = pooled ? pooled.first_attribute() : pugi::xml_attribute();
  return proto ? element.append_copy(proto) : element.append_attribute(name);
}

// The holder in staging of new elements of name: a node of that name whose first child gathers
// the attribute names set on them.
pugi::xml_node KindHolder(XmlElement staging, const char* name) {
  if (pugi::xml_node holder = staging.child(name)) return holder;
  pugi::xml_node holder = AppendNamedChild(staging, name);
  holder.append_child(kKindNamesName);
  return holder;
}

}  // namespace

XmlElement AppendNamedChild(XmlElement parent, const char* name) {
  return CopyOfName(parent, PooledName(ElementNames(parent), name, false), name);
}

pugi::xml_attribute AppendNamedAttribute(XmlElement element, const char* name) {
  // A new element still in staging finds the names of its kind first.
  pugi::xml_node kindNames = element.parent().first_child();
  if (Named(kindNames, kKindNamesName)) {
    pugi::xml_node pooled = kindNames.child(name);
    if (!pooled) {
      pugi::xml_node shared = PooledName(AttributeNames(element), name, true);
      if (shared) pooled = kindNames.append_copy(shared);  // the copy shares the pooled text
    }
    return CopyOfAttributeName(element, pooled, name);
  }
  return CopyOfAttributeName(element, PooledName(AttributeNames(element), name, true), name);
}

pugi::xml_attribute AppendNamedAttribute(XmlElement element, const char* name, PooledNameIndex& known) {
  return CopyOfAttributeName(
      element, IndexedName(known, name, [&] { return PooledName(AttributeNames(element), name, true); }), name);
}

XmlElement AppendStagedElement(XmlElement staging, const char* name, PooledNameIndex& known) {
  for (PooledNameIndex::Entry& e : known.Entries) {
    if (e.Key != name) continue;
    // The text at this address may have changed since.
    if (std::strcmp(e.Holder.name(), name) != 0) {
      e.Holder = KindHolder(staging, name);
      e.Pooled = PooledName(ElementNames(staging), name, false);
    }
    return CopyOfName(e.Holder, e.Pooled, name);
  }
  pugi::xml_node holder = KindHolder(staging, name);
  pugi::xml_node pooled = PooledName(ElementNames(staging), name, false);
  if (known.Entries.size() < kMaxIndexed) known.Entries.push_back({name, pooled, holder});
  return CopyOfName(holder, pooled, name);
}

namespace {

// The attribute name='value' parsed into holder, or empty (holder as it was) when it does not
// parse as exactly that.
pugi::xml_attribute ParsedValue(pugi::xml_node holder, const char* name, const char* value) {
  const bool single = std::strchr(value, '\'') == nullptr;
  if (!single && std::strchr(value, '"')) return {};
  const char quote = single ? '\'' : '"';
  std::string text = std::string("<v ") + name + "=" + quote + value + quote + "/>";
  pugi::xml_node last = holder.last_child();
  const bool parsed = holder.append_buffer(text.data(), text.size(), pugi::parse_minimal, pugi::encoding_utf8);
  pugi::xml_node made = last ? last.next_sibling() : holder.first_child();
  pugi::xml_attribute a = made ? made.first_attribute() : pugi::xml_attribute();
  if (parsed && made == holder.last_child() && a && !a.next_attribute() && std::strcmp(a.name(), name) == 0 &&
      std::strcmp(a.value(), value) == 0)
    return a;
  while (pugi::xml_node extra = last ? last.next_sibling() : holder.first_child()) holder.remove_child(extra);
  return {};
}

void ShareValuesOf(pugi::xml_node holder, pugi::xml_node node) {
  for (pugi::xml_attribute a = node.first_attribute(); a;) {
    const pugi::xml_attribute next = a.next_attribute();
    if (*a.value()) {
      const pugi::xml_attribute parsed = ParsedValue(holder, a.name(), a.value());
      if (parsed && node.insert_copy_after(parsed, a)) node.remove_attribute(a);
    }
    a = next;
  }
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) ShareValuesOf(holder, c);
}

}  // namespace

void ShareValues(XmlElement holder, XmlElement prototype) { ShareValuesOf(holder, prototype); }

std::string EscapeXmlAttribute(const std::string& value) {
  if (value.find_first_of("&<>'") == std::string::npos) return value;
  std::string out;
  out.reserve(value.size() + 16);
  // One pass over the source characters, so an ampersand added by an escape is not escaped again;
  // a value that already holds an entity does get its ampersand escaped.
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

namespace {

// Above this size the text so far goes to the flush callback, at the start of a node.
constexpr size_t kPiece = 1 << 20;

// Gathers the small pieces of the text (names, quotes, line ends) and appends them to out in
// blocks; a long value goes to out directly.
class TextWriter {
 public:
  explicit TextWriter(std::string& out) : out_(out) {}
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  void Put(char c) {
    if (used_ == sizeof(buf_)) Spill();
    buf_[used_++] = c;
  }
  void Put(const char* s, size_t n) {
    if (n > sizeof(buf_) - used_) return PutLong(s, n);
    if (n <= 16)
      CopyShort(buf_ + used_, s, n);
    else
      std::memcpy(buf_ + used_, s, n);
    used_ += n;
  }
  void Put(const char* s) { Put(s, std::strlen(s)); }
  template <size_t N>
  void Literal(const char (&s)[N]) {
    Put(s, N - 1);
  }
  void Blanks(size_t n) {
    // A usual indent: a fixed run, the blanks past n overwritten by what follows.
    if (n <= kRun && sizeof(buf_) - used_ >= kRun) {
      std::memset(buf_ + used_, ' ', kRun);
      used_ += n;
      return;
    }
    if (n > sizeof(buf_) - used_) {
      Spill();
      if (n > sizeof(buf_)) {
        out_.append(n, ' ');
        return;
      }
    }
    std::memset(buf_ + used_, ' ', n);
    used_ += n;
  }
  // An element's name opening or closing it. Names are the document's pooled ones, met again at
  // the same address: each is counted and laid out once, then goes in as a fixed run.
  void ElementStart(const char* name) { PutCopy(CopyOf(elementStarts_, name, "<", ""), "<", name); }
  void ElementEnd(const char* name) { PutCopy(CopyOf(elementEnds_, name, "</", ">\r\n"), "</", name, ">\r\n"); }
  // An attribute's name with the blank before it and the opening of its value: " name='".
  void AttributeStart(const char* name) {
    PutCopy(CopyOf(attributeStarts_, name, " ", "='"), " ", name, "='");
  }
  // A value between single quotes, with the characters that would end it or open markup escaped.
  void AttributeValue(const char* v) {
    for (;;) {
      const size_t plain = std::strcspn(v, "&<>'");
      Put(v, plain);
      v += plain;
      switch (*v) {
        case '\0': return;
        case '&': Literal("&amp;"); break;
        case '<': Literal("&lt;"); break;
        case '>': Literal("&gt;"); break;
        default: Literal("&apos;"); break;
      }
      ++v;
    }
  }
  // The text written so far, all of it in out.
  std::string& Text() {
    Spill();
    return out_;
  }
  size_t Size() const { return out_.size() + used_; }
  void Spill() {
    out_.append(buf_, used_);
    used_ = 0;
  }

 private:
  // Most values are a few characters: two moves of a fixed size that overlap, without a call.
  static void CopyShort(char* to, const char* from, size_t n) {
    if (n >= 8) {
      uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + n - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
      uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + n - 4, &tail, 4);
    } else {
      for (size_t i = 0; i < n; ++i) to[i] = from[i];
    }
  }
  [[gnu::noinline]] void PutLong(const char* s, size_t n) {
    Spill();
    if (n > sizeof(buf_) / 2) {
      out_.append(s, n);
      return;
    }
    std::memcpy(buf_, s, n);
    used_ = n;
  }

  static constexpr size_t kRun = 32;
  struct NameCopy {
    const char* Key = nullptr;  // empty: the name is too long to keep
    size_t Length = 0;
    char Text[kRun] = {};
  };
  static constexpr size_t kNameSlots = 64;

  // The kept copy of the name at s in table, between prefix and suffix; a slot holds the last
  // name hashed to it.
  static const NameCopy& CopyOf(NameCopy (&table)[kNameSlots], const char* s, std::string_view prefix,
                                std::string_view suffix) {
    const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(s)) * 0x9E3779B97F4A7C15ull;
    NameCopy& c = table[h >> 58];
    if (c.Key == s) return c;
    const size_t n = std::strlen(s);
    if (prefix.size() + n + suffix.size() > sizeof(c.Text)) {
      c.Key = nullptr;
      return c;
    }
    c.Key = s;
    c.Length = prefix.size() + n + suffix.size();
    std::memcpy(c.Text, prefix.data(), prefix.size());
    std::memcpy(c.Text + prefix.size(), s, n);
    std::memcpy(c.Text + prefix.size() + n, suffix.data(), suffix.size());
    return c;
  }
  // The copy as a fixed run; without a copy, the name between prefix and suffix.
  void PutCopy(const NameCopy& c, std::string_view prefix, const char* s, std::string_view suffix = "") {
    if (!c.Key) {
      Put(prefix.data(), prefix.size());
      Put(s);
      Put(suffix.data(), suffix.size());
      return;
    }
    if (sizeof(buf_) - used_ < sizeof(c.Text)) Spill();
    std::memcpy(buf_ + used_, c.Text, sizeof(c.Text));
    used_ += c.Length;
  }

  std::string& out_;
  size_t used_ = 0;
  char buf_[4096];
  // "<name", "</name>" with its line end, " name='".
  NameCopy elementStarts_[kNameSlots];
  NameCopy elementEnds_[kNameSlots];
  NameCopy attributeStarts_[kNameSlots];
};

void WriteNode(pugi::xml_node node, TextWriter& w, size_t depth, const XmlFlush* flush) {
  if (flush && w.Size() > kPiece) (*flush)(w.Text());
  const pugi::xml_node_type type = node.type();
  w.Blanks(depth);
  if (type == pugi::node_element) {
    w.ElementStart(node.name());
  } else {
    w.Put('<');
    if (type == pugi::node_pi) w.Put('?');
    if (type == pugi::node_comment)
      w.Literal("!--#comment");
    else
      w.Put(node.name());
  }
  if (type == pugi::node_pi || type == pugi::node_comment) {
    const char* value = node.value();
    if (value && *value) {
      w.Put(' ');
      w.Put(value);
    }
  }
  if (type == pugi::node_comment) w.Literal(" --");
  const pugi::xml_node first = type == pugi::node_element ? node.first_child() : pugi::xml_node();
  if (type == pugi::node_element) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      w.AttributeStart(a.name());
      w.AttributeValue(a.value());
      w.Put('\'');
    }
    if (!first) {
      w.Literal("/>\r\n");
      return;
    }
  }
  if (type == pugi::node_pi) w.Literal(" ?");
  w.Literal(">\r\n");
  if (!first) return;
  for (pugi::xml_node c = first; c; c = c.next_sibling()) WriteNode(c, w, depth + 1, flush);
  w.Blanks(depth);
  w.ElementEnd(node.name());
}

void SerializeInto(const pugi::xml_document& doc, TextWriter& w, const XmlFlush* flush) {
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
    // Elements created but never attached wait in the staging node; they are not part of the scene.
    if (n.type() == pugi::node_element &&
        (std::strcmp(n.name(), kStagingName) == 0 || std::strcmp(n.name(), kNamePoolName) == 0 ||
         std::strcmp(n.name(), kElementPoolName) == 0))
      continue;
    WriteNode(n, w, 0, flush);
  }
}

}  // namespace

void SerializeNode(const pugi::xml_node& node, std::string& out, int depth, const XmlFlush* flush) {
  TextWriter w(out);
  WriteNode(node, w, static_cast<size_t>(depth), flush);
  w.Spill();
}

std::string SerializeDocument(const pugi::xml_document& doc) {
  std::string out;
  TextWriter w(out);
  SerializeInto(doc, w, nullptr);
  w.Spill();
  return out;
}

void SerializeDocument(const pugi::xml_document& doc, const XmlFlush& flush) {
  std::string out;
  out.reserve(kPiece + (kPiece >> 4));  // one piece and a few lines: no doubling copy
  TextWriter w(out);
  SerializeInto(doc, w, &flush);
  flush(w.Text());
}

}  // namespace marovin
