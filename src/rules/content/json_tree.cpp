/*
 * Turns strict JSON text into flat arrays of nodes, child ids and decoded characters, answers
 * lookups on them and writes them back as compact JSON. Load clears the arrays and runs a Reader,
 * which appends nodes in document order and gives a container its child range only when it closes.
 * Nodes hold offsets instead of pointers, because the arrays move as they grow. The views and
 * spans handed out by Name, Text and Children point into those arrays, so they last at most until
 * the next Load. Removal is only a flag, which Write honours and the lookups ignore.
 */
#include "rules/content/json_tree.h"

#include <algorithm>
#include <unordered_set>

#include "foundation/text/json_writer.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/text_encoding.h"

namespace veq {
namespace {

// The one-letter escapes of a JSON string and the characters they stand for.
constexpr std::string_view kEscapeLetters = "\"\\/bfnrt";
// Paired with kEscapeLetters by position, so both strings must keep the same order: «n» is at
// index 5 there and the line feed at index 5 here.
constexpr std::string_view kEscapedChars = "\"\\/\b\f\n\r\t";

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// A one-pass reader with an explicit stack of open containers. Children are collected on one
// pending list and moved, contiguous, into children_ when their container closes.
class TJsonTree::Reader {
 public:
  Reader(TJsonTree& tree, std::string_view text) : tree_(tree), text_(text) {}

  // Alternates between reading a value and closing what it completes: after the 2 in «[1,[2]]» the
  // inner loop closes both arrays before it ends.
  bool Run() {
    SkipSpace();
    while (true) {
      const Step step = ReadValue();
      if (step == Step::Failed) return false;
      if (step == Step::Opened) continue;
      // Close what the value completes, then find where the next value starts.
      while (true) {
        SkipSpace();
        if (open_.empty()) return pos_ == text_.size();
        if (pos_ >= text_.size()) return false;
        const Frame& top = open_.back();
        const char c = text_[pos_];
        if (c == ',') {
          ++pos_;
          SkipSpace();
          // A name must follow the comma in an object and a value in an array, so «{"a":1,}» fails
          // here and «[1,]» fails in ReadValue on the «]».
          if (top.isObject && !ReadMemberName()) return false;
          break;
        }
        if (c != (top.isObject ? '}' : ']')) return false;
        ++pos_;
        Close();
      }
    }
  }

 private:
  struct Frame {
    TJsonNodeId id;
    std::size_t mark;  // where its children begin on pending_
    bool isObject;
  };

  void SkipSpace() {
    while (pos_ < text_.size() && IsJsonSpace(text_[pos_])) ++pos_;
  }

  // Links the new node to the innermost open container, so a container must get its node before
  // its own frame is pushed. The root has no frame above it and stays off pending_. The returned
  // id stays good, but a Node reference lasts only until the next call, which may move the array.
  TJsonNodeId NewNode(TJsonKind kind) {
    const auto id = static_cast<TJsonNodeId>(tree_.nodes_.size());
    Node& node = tree_.nodes_.emplace_back();
    node.kind = kind;
    if (!open_.empty()) {
      node.parent = open_.back().id;
      if (open_.back().isObject) {
        // The name fields still hold this member's name, since names inside the value are read
        // only after its node exists.
        node.nameOffset = nameOffset_;
        node.nameLength = nameLength_;
      }
      pending_.push_back(id);
    }
    return id;
  }

  enum class Step { Failed, Opened, Done };

  // A value at pos_; a non-empty container is left open, with its first member name read.
  Step ReadValue() {
    if (pos_ >= text_.size()) return Step::Failed;
    const char c = text_[pos_];
    if (c == '{' || c == '[') {
      const bool isObject = c == '{';
      const TJsonNodeId id = NewNode(isObject ? TJsonKind::Object : TJsonKind::Array);
      // The mark is taken after NewNode put this container's own id on pending_, so it lies just
      // past that id, which belongs to the parent's children.
      open_.push_back({id, pending_.size(), isObject});
      ++pos_;
      SkipSpace();
      if (pos_ < text_.size() && text_[pos_] == (isObject ? '}' : ']')) {
        ++pos_;
        Close();
        return Step::Done;
      }
      return !isObject || ReadMemberName() ? Step::Opened : Step::Failed;
    }
    if (c == '"') {
      std::uint32_t offset = 0, length = 0;
      if (!ReadString(offset, length)) return Step::Failed;
      Node& node = tree_.nodes_[NewNode(TJsonKind::String)];
      node.offset = offset;
      node.length = length;
      return Step::Done;
    }
    if (c == '-' || IsAsciiDigit(c)) return ReadNumber() ? Step::Done : Step::Failed;
    for (const auto& [word, kind] : {std::pair{std::string_view("true"), TJsonKind::True},
                                     std::pair{std::string_view("false"), TJsonKind::False},
                                     std::pair{std::string_view("null"), TJsonKind::Null}}) {
      if (text_.substr(pos_).starts_with(word)) {
        pos_ += word.size();
        NewNode(kind);
        return Step::Done;
      }
    }
    return Step::Failed;
  }

  bool ReadMemberName() {
    if (pos_ >= text_.size() || text_[pos_] != '"') return false;
    if (!ReadString(nameOffset_, nameLength_)) return false;
    SkipSpace();
    if (pos_ >= text_.size() || text_[pos_] != ':') return false;
    ++pos_;
    SkipSpace();
    return true;
  }

  // Moves the ids from the mark onwards to children_, inner containers first. For «[1,[2]]» with
  // ids 0 to 3, pending_ is 1, 2, 3 when the inner array closes: children_ gets 3, pending_
  // shrinks to 1, 2, and the outer array then appends these as its range at offset 1, length 2.
  void Close() {
    const Frame frame = open_.back();
    open_.pop_back();
    Node& node = tree_.nodes_[frame.id];
    node.offset = static_cast<std::uint32_t>(tree_.children_.size());
    node.length = static_cast<std::uint32_t>(pending_.size() - frame.mark);
    tree_.children_.insert(tree_.children_.end(), pending_.begin() + frame.mark, pending_.end());
    pending_.resize(frame.mark);
    if (frame.isObject && node.length > 1) tree_.MarkShadowedMembers(tree_.Children(frame.id));
  }

  bool ReadNumber() {
    const std::size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    if (pos_ >= text_.size() || !IsAsciiDigit(text_[pos_])) return false;
    // A leading zero stands alone: in «01» the number ends after the 0 and Run rejects the 1.
    if (text_[pos_] == '0') {
      ++pos_;
    } else {
      while (pos_ < text_.size() && IsAsciiDigit(text_[pos_])) ++pos_;
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (pos_ >= text_.size() || !IsAsciiDigit(text_[pos_])) return false;
      while (pos_ < text_.size() && IsAsciiDigit(text_[pos_])) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (pos_ >= text_.size() || !IsAsciiDigit(text_[pos_])) return false;
      while (pos_ < text_.size() && IsAsciiDigit(text_[pos_])) ++pos_;
    }
    Node& node = tree_.nodes_[NewNode(TJsonKind::Number)];
    node.offset = static_cast<std::uint32_t>(tree_.pool_.size());
    node.length = static_cast<std::uint32_t>(pos_ - start);
    // The lexeme is kept unconverted, so «1.0» or «1e400» is written back with the same
    // characters.
    tree_.pool_.append(text_.substr(start, pos_ - start));
    return true;
  }

  bool ReadHexUnit(std::uint32_t& unit) {
    if (text_.size() - pos_ < 4) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = HexDigitValue(text_[pos_++]);
      if (digit < 0) return false;
      unit = unit << 4 | static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  // The string at pos_ (on its opening quote), decoded onto the pool. A lone surrogate escape
  // is kept as its three-byte form, so that writing gives the same escape back.
  bool ReadString(std::uint32_t& offset, std::uint32_t& length) {
    std::string& pool = tree_.pool_;
    const std::size_t begin = pool.size();
    ++pos_;
    while (true) {
      std::size_t run = pos_;
      while (run < text_.size()) {
        const auto b = static_cast<unsigned char>(text_[run]);
        if (b == '"' || b == '\\' || b < 0x20) break;
        if (b < 0x80) {
          ++run;
          continue;
        }
        char32_t cp = 0;
        const std::size_t n = DecodeUtf8(text_, run, cp);
        if (n == 0) return false;
        run += n;
      }
      pool.append(text_.substr(pos_, run - pos_));
      pos_ = run;
      if (pos_ >= text_.size() || static_cast<unsigned char>(text_[pos_]) < 0x20) return false;
      if (text_[pos_++] == '"') break;
      if (pos_ >= text_.size()) return false;
      const char e = text_[pos_++];
      if (const std::size_t k = kEscapeLetters.find(e); k != std::string_view::npos) {
        pool.push_back(kEscapedChars[k]);
        continue;
      }
      std::uint32_t unit = 0;
      if (e != 'u' || !ReadHexUnit(unit)) return false;
      char32_t cp = unit;
      if (unit >= 0xD800 && unit <= 0xDBFF && text_.substr(pos_).starts_with("\\u")) {
        const std::size_t save = pos_;
        pos_ += 2;
        std::uint32_t low = 0;
        if (!ReadHexUnit(low)) return false;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        } else {
          // Steps back so that the second escape is read on its own and may itself begin a pair.
          pos_ = save;
        }
      }
      AppendUtf8(pool, cp);
    }
    offset = static_cast<std::uint32_t>(begin);
    length = static_cast<std::uint32_t>(pool.size() - begin);
    return true;
  }

  TJsonTree& tree_;
  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<Frame> open_;
  // Ids of values whose container has not closed yet, those of outer containers first; each
  // frame's mark cuts off its own part.
  std::vector<TJsonNodeId> pending_;
  std::uint32_t nameOffset_ = 0;
  std::uint32_t nameLength_ = 0;
};

bool TJsonTree::Load(std::string_view text) {
  nodes_.clear();
  children_.clear();
  pool_.clear();
  // Offsets are 32 bits wide; response bodies are far smaller.
  if (text.size() >= kNone / 2) return false;
  pool_.reserve(text.size() / 2);
  if (Reader(*this, text).Run()) return true;
  nodes_.clear();
  children_.clear();
  pool_.clear();
  return false;
}

std::span<const TJsonNodeId> TJsonTree::Children(TJsonNodeId id) const {
  const Node& node = nodes_[id];
  // A scalar's offset and length refer to pool_, so they must not be used as a range of children_.
  if (node.kind != TJsonKind::Object && node.kind != TJsonKind::Array) return {};
  return std::span<const TJsonNodeId>(children_).subspan(node.offset, node.length);
}

std::string_view TJsonTree::Name(TJsonNodeId id) const {
  return std::string_view(pool_).substr(nodes_[id].nameOffset, nodes_[id].nameLength);
}

std::string_view TJsonTree::Text(TJsonNodeId id) const {
  const Node& node = nodes_[id];
  if (node.kind != TJsonKind::String && node.kind != TJsonKind::Number) return {};
  return std::string_view(pool_).substr(node.offset, node.length);
}

TJsonNodeId TJsonTree::Member(TJsonNodeId id, std::string_view name) const {
  if (nodes_[id].kind != TJsonKind::Object) return kNone;
  for (const TJsonNodeId child : Children(id)) {
    if (Name(child) == name) return child;
  }
  return kNone;
}

// Counts along the siblings until it meets the node, removed ones included. The node must have a
// parent: the root's is kNone, which is no valid index.
std::size_t TJsonTree::IndexInParent(TJsonNodeId id) const {
  const std::span<const TJsonNodeId> siblings = Children(nodes_[id].parent);
  std::size_t index = 0;
  while (siblings[index] != id) ++index;
  return index;
}

// Flags later holders of a name and leaves the first unflagged: in «{"a":1,"b":2,"a":3}» only the
// third member is marked. Up to 16 members are compared in pairs, at most 120 comparisons, without
// allocating a set.
void TJsonTree::MarkShadowedMembers(std::span<const TJsonNodeId> members) {
  if (members.size() <= 16) {
    for (std::size_t i = 1; i < members.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (Name(members[i]) == Name(members[j])) {
          nodes_[members[i]].shadowed = true;
          break;
        }
      }
    }
    return;
  }
  std::unordered_set<std::string_view> seen;
  seen.reserve(members.size());
  for (const TJsonNodeId member : members) {
    if (!seen.insert(Name(member)).second) nodes_[member].shadowed = true;
  }
}

void TJsonTree::AppendString(std::string& out, std::string_view text) {
  // Every character from U+0080 as \u with upper-case digits; "/" stays as it is.
  static constexpr TJsonStringStyle kPruneStyle{.EscapeNonAscii = true, .UpperCaseHex = true};
  out.push_back('"');
  AppendJsonString(out, text, kPruneStyle);
  out.push_back('"');
}

// The removed flag is tested on children only, so the node asked for is written even when it is
// flagged itself. With «a» removed, «{"a":1,"b":2}» gives «{"b":2}» and a count of 2, the object
// and one member.
std::string TJsonTree::Write(TJsonNodeId id, std::uint64_t* written) const {
  struct Frame {
    TJsonNodeId id;
    std::size_t next;  // the next child to write
    bool any;          // a child was written, so the next one needs a comma
  };
  std::string out;
  std::vector<Frame> open;
  std::uint64_t count = 0;
  // Writes a scalar whole, or opens a container.
  auto begin = [&](TJsonNodeId node) {
    ++count;
    switch (nodes_[node].kind) {
      case TJsonKind::Object:
        out.push_back('{');
        open.push_back({node, 0, false});
        break;
      case TJsonKind::Array:
        out.push_back('[');
        open.push_back({node, 0, false});
        break;
      case TJsonKind::String:
        AppendString(out, Text(node));
        break;
      case TJsonKind::Number:
        out.append(Text(node));
        break;
      case TJsonKind::True:
        out += "true";
        break;
      case TJsonKind::False:
        out += "false";
        break;
      case TJsonKind::Null:
        out += "null";
        break;
    }
  };
  begin(id);
  while (!open.empty()) {
    Frame& top = open.back();
    const std::span<const TJsonNodeId> children = Children(top.id);
    if (top.next == children.size()) {
      out.push_back(nodes_[top.id].kind == TJsonKind::Object ? '}' : ']');
      open.pop_back();
      continue;
    }
    const TJsonNodeId child = children[top.next++];
    if (nodes_[child].removed) continue;
    // Depends on what was written and not on the child's position, so that a removed first child
    // leaves no leading comma.
    if (top.any) out.push_back(',');
    top.any = true;
    if (nodes_[top.id].kind == TJsonKind::Object) {
      AppendString(out, Name(child));
      out.push_back(':');
    }
    begin(child);  // may grow `open`: `top` is not used after this
  }
  if (written != nullptr) *written = count;
  return out;
}

}  // namespace veq
