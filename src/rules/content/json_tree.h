#pragma once
// The JSON document behind $jsonprune: read strictly from a response body, with number lexemes,
// member order and duplicate members exactly as written, so that writing it back changes
// nothing but what was removed and the layout. Nodes live in one array and are addressed by
// index; reading, walking and writing never recurse, so no nesting depth exhausts the stack.
//
// The writer has its own string escapes (not those of foundation/text/json_writer.h): «\b \t \n \f
// \r», every other control character and every character from U+0080 as «\u» with four
// upper-case hex digits per UTF-16 unit, "/" as it is.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veq {

enum class TJsonKind : std::uint8_t { Object, Array, String, Number, True, False, Null };

using TJsonNodeId = std::uint32_t;

class TJsonTree {
 public:
  static constexpr TJsonNodeId kNone = 0xFFFFFFFF;

  // Reads one standard JSON text (RFC 8259: no comments, no trailing commas, no byte-order
  // mark, valid UTF-8); false, with an empty tree, for anything else.
  bool Load(std::string_view text);

  TJsonNodeId Root() const { return nodes_.empty() ? kNone : 0; }
  TJsonKind Kind(TJsonNodeId id) const { return nodes_[id].kind; }
  TJsonNodeId Parent(TJsonNodeId id) const { return nodes_[id].parent; }
  // Members (objects) or elements (arrays) in document order; empty for a scalar.
  std::span<const TJsonNodeId> Children(TJsonNodeId id) const;
  // The member name of a node inside an object.
  std::string_view Name(TJsonNodeId id) const;
  // A string's characters or a number's lexeme; empty for other kinds.
  std::string_view Text(TJsonNodeId id) const;
  // A member whose name an earlier member of the same object has: name lookups and walks see
  // the first member of a name only.
  bool Shadowed(TJsonNodeId id) const { return nodes_[id].shadowed; }
  // The first member of `name`; kNone when the object has none (or `id` is no object).
  TJsonNodeId Member(TJsonNodeId id, std::string_view name) const;
  // The position of a node among its parent's children.
  std::size_t IndexInParent(TJsonNodeId id) const;

  // Marks a node, and with it everything below, as gone from the written text.
  void Remove(TJsonNodeId id) { nodes_[id].removed = true; }

  // The node and what is below it, compactly, without the removed nodes. `written`, when given,
  // receives the number of nodes written.
  std::string Write(TJsonNodeId id, std::uint64_t* written = nullptr) const;
  // `text` (UTF-8) as a quoted JSON string with the escapes above.
  static void AppendString(std::string& out, std::string_view text);

 private:
  struct Node {
    TJsonKind kind;
    bool shadowed = false;
    bool removed = false;
    TJsonNodeId parent = kNone;
    std::uint32_t nameOffset = 0;  // into pool_
    std::uint32_t nameLength = 0;
    std::uint32_t offset = 0;  // text in pool_ (scalars) or children in children_ (containers)
    std::uint32_t length = 0;
  };
  class Reader;

  void MarkShadowedMembers(std::span<const TJsonNodeId> members);

  std::vector<Node> nodes_;
  std::vector<TJsonNodeId> children_;
  std::string pool_;  // decoded names and strings, number lexemes
};

}  // namespace veq
