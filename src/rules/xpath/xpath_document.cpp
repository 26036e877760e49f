/*
 * Loads, edits and saves an XML document held by pugixml. Load checks the encoding, lets pugixml
 * parse with entity decoding off, then has Finish walk the tree, decode the references in place
 * and refuse what the parser lets through. Root and Remove work with TXNode handles that point
 * into this tree, so a new Load or the end of the document invalidates them.
 */
#include "rules/xpath/xpath_document.h"

#include <algorithm>
#include <pugixml.hpp>
#include <vector>

#include "foundation/text/text_encoding.h"

namespace veq {
namespace {

// Escapes are decoded by DecodeReferences, which refuses what pugixml would pass through.
constexpr unsigned kParseOptions =
    pugi::parse_cdata | pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration |
    pugi::parse_doctype | pugi::parse_ws_pcdata | pugi::parse_wconv_attribute | pugi::parse_eol;

// Leaves out the control characters other than tab, line feed and carriage return, the surrogates,
// and U+FFFE and U+FFFF. Zero is refused too, which FinishText and FinishAttributes rely on when
// they pass c_str().
bool IsXmlChar(char32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Takes the text between "&#" and ";": "x41" gives 4 * 16 + 1 = 65, "A". A lone "x" is not read as
// hex and fails as a decimal digit.
bool ParseCharReference(std::string_view body, char32_t& cp) {
  const bool hex = body.size() > 1 && body[0] == 'x';
  const std::string_view digits = body.substr(hex ? 1 : 0);
  // Eight digits at most, leading zeros included, keep `value` from overflowing: the largest,
  // 0xFFFFFFFF, just fits in 32 bits.
  if (digits.empty() || digits.size() > 8) return false;
  std::uint32_t value = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
  }
  cp = value;
  return IsXmlChar(cp);
}

// Replaces the references in `text`; false on a reference to anything but the predefined
// entities or an XML character, and on a bare "&".
bool DecodeReferences(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    // Without a further "&", `amp` is npos and the count reaches past the end, so substr takes the
    // whole rest.
    out.append(text.substr(i, amp - i));
    if (amp == std::string_view::npos) break;
    const std::size_t semicolon = text.find(';', amp);
    if (semicolon == std::string_view::npos) return false;
    const std::string_view name = text.substr(amp + 1, semicolon - amp - 1);
    char32_t cp;
    if (name == "lt") {
      out.push_back('<');
    } else if (name == "gt") {
      out.push_back('>');
    } else if (name == "amp") {
      out.push_back('&');
    } else if (name == "apos") {
      out.push_back('\'');
    } else if (name == "quot") {
      out.push_back('"');
    } else if (name.starts_with('#') && ParseCharReference(name.substr(1), cp)) {
      AppendUtf8(out, cp);
    } else {
      return false;
    }
    // Decoded text is not scanned again, so "&amp;lt;" gives the text "&lt;" and not "<".
    i = semicolon + 1;
  }
  return true;
}

bool IsWhitespace(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Decodes the references of a text node; "]]>" may not stand in text.
bool FinishText(pugi::xml_node text, std::string& decoded) {
  const std::string_view value = text.value();
  // Tested before decoding, so the escaped form "]]&gt;" is allowed.
  if (value.find("]]>") != std::string_view::npos) return false;
  if (value.find('&') == std::string_view::npos) return true;
  return DecodeReferences(value, decoded) && text.set_value(decoded.c_str());
}

// Decodes the references of an element's attribute values, which may hold no "<", and
// refuses an attribute written twice.
bool FinishAttributes(pugi::xml_node element, std::string& decoded,
                      std::vector<std::string_view>& names) {
  names.clear();
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
    names.emplace_back(a.name());
    const std::string_view value = a.value();
    // Looks at the raw value, so "&lt;" in an attribute passes.
    if (value.find('<') != std::string_view::npos) return false;
    if (value.find('&') == std::string_view::npos) continue;
    if (!DecodeReferences(value, decoded) || !a.set_value(decoded.c_str())) return false;
  }
  if (names.size() < 2) return true;
  // Sorting brings equal names together, so comparing neighbours finds a repeat without testing
  // every pair. The views point at the names in the tree, which set_value leaves alone.
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) == names.end();
}

// Checks what pugixml leaves to its caller: one root element and no text beside it, the
// nesting bound, the references in text and attribute values, and repeated attributes.
bool Finish(pugi::xml_document& document) {
  int elements = 0;
  for (pugi::xml_node top = document.first_child(); top; top = top.next_sibling()) {
    if (top.type() == pugi::node_element) ++elements;
    if ((top.type() == pugi::node_pcdata && !IsWhitespace(top.value())) ||
        top.type() == pugi::node_cdata) {
      return false;
    }
  }
  if (elements != 1) return false;

  std::string decoded;
  std::vector<std::string_view> names;
  int depth = 1;
  // Walks the tree by its links rather than by recursion, so the nesting of the input costs no
  // call stack. Top-level nodes have depth 1, and text counts as a level like an element.
  pugi::xml_node n = document.first_child();
  while (n) {
    if (n.type() == pugi::node_pcdata && !FinishText(n, decoded)) return false;
    if (n.type() == pugi::node_element && !FinishAttributes(n, decoded, names)) return false;
    if (n.first_child()) {
      if (++depth > TXDocument::kMaxDepth) return false;
      n = n.first_child();
      continue;
    }
    // Climbs until some ancestor has a next sibling, giving back one level per step; arriving at
    // the document means that every node has been visited.
    while (!n.next_sibling()) {
      n = n.parent();
      --depth;
      if (n == document) return true;
    }
    n = n.next_sibling();
  }
  return true;
}

}  // namespace

TXDocument::TXDocument() : document_(std::make_unique<pugi::xml_document>()) {}

// Defined here because the header only declares pugi::xml_document, and unique_ptr needs the
// complete type to delete it.
TXDocument::~TXDocument() = default;

bool TXDocument::Load(std::string_view text) {
  // Resetting first means that a refused text leaves an empty document, not the previous one.
  document_->reset();
  if (!IsValidUtf8(text)) return false;
  const pugi::xml_parse_result result =
      document_->load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  if (!result || !Finish(*document_)) {
    // Finish may have stopped halfway, with some references decoded and others not, so the tree is
    // thrown away.
    document_->reset();
    return false;
  }
  return true;
}

TXNode TXDocument::Root() const { return TXNode{document_->internal_object(), nullptr, nullptr}; }

bool TXDocument::Remove(const TXNode& n) {
  switch (TXDom::Kind(n)) {
    case TXNodeKind::Element:
    case TXNodeKind::Text:
    case TXNodeKind::CData:
    case TXNodeKind::ProcessingInstruction:
    case TXNodeKind::Comment: {
      const pugi::xml_node node(n.node);
      return node.parent().remove_child(node);
    }
    case TXNodeKind::Attribute:
      // For an attribute, n.node is the element that owns it.
      return pugi::xml_node(n.node).remove_attribute(pugi::xml_attribute(n.attribute));
    default:
      return false;
  }
}

// Text decoded by Load is escaped again by pugixml on writing. A declaration in the input is an
// ordinary node of the tree and is written as such; the flag only stops pugixml from adding one.
std::string TXDocument::Save() const {
  struct StringWriter : pugi::xml_writer {
    std::string text;
    // pugixml hands over its output in chunks, so each call appends.
    void write(const void* data, std::size_t size) override {
      text.append(static_cast<const char*>(data), size);
    }
  } writer;
  document_->save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  // A member of a local object is not moved implicitly on return; without std::move the whole text
  // would be copied.
  return std::move(writer.text);
}

}  // namespace veq
