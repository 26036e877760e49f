#pragma once
// What the byte-level HTML parser reports to its descendants (the editor, the page filter): the
// kinds of tag, one scanned tag, and the element, attribute and parsing-context interfaces.
// Every position is a zero-based byte index into the body; 0 stands for "not set" in end
// positions.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/utils/encoding.h"

namespace veq {

enum class TTagType : std::uint8_t { StartTag = 0, EndTag = 1, Void = 2 };

// The tag names whose elements a parse makes and reports to its descendant: every name, or
// those added. Asked once per tag: a set has few names, and a one-word filter of their lengths
// and end bytes turns most other names away before any comparison.
class THtmlNameSet {
 public:
  static THtmlNameSet Every() {
    THtmlNameSet set;
    set.every_ = true;
    return set;
  }
  // A lower-case name.
  void Add(std::string_view name) {
    if (Contains(name)) return;
    names_.emplace_back(name);
    filter_ |= Bit(name);
  }
  void AddEvery() { every_ = true; }
  bool Contains(std::string_view name) const noexcept {
    if (every_) return true;
    if ((filter_ & Bit(name)) == 0) return false;
    for (const std::string& known : names_) {
      if (known == name) return true;
    }
    return false;
  }

 private:
  static std::uint64_t Bit(std::string_view name) noexcept {
    if (name.empty()) return 1;
    const auto first = static_cast<unsigned char>(name.front());
    const auto last = static_cast<unsigned char>(name.back());
    return std::uint64_t{1} << ((name.size() * 7 + first * 3 + last) & 63);
  }

  bool every_ = false;
  std::uint64_t filter_ = 0;
  std::vector<std::string> names_;
};

// One scanned tag. The arrays are reused from tag to tag: only the first AttrCount entries count.
// A tag of a name the parse does not report keeps no attributes (but `meta`, `base` and the XML
// declaration, which the parse reads itself).
struct TTagScan {
  std::int32_t StartIdx = 0;  // the tag's "<"
  std::int32_t EndIdx = 0;    // its ">", or the byte before a "<" that cut it short
  TTagType TagType = TTagType::StartTag;
  bool Reported = true;  // its name is one the parse reports
  std::string Name;      // lower-cased
  std::int32_t AttrCount = 0;
  std::vector<std::string> AttrNames;   // lower-cased
  std::vector<std::string> AttrValues;  // as written, decoded; empty without a value
};

class IHtmlAttribute {
 public:
  virtual ~IHtmlAttribute() = default;
  virtual const std::string& Name() const = 0;
  virtual void SetName(std::string name) = 0;
  virtual const std::string& Value() const = 0;
  virtual void SetValue(std::string value) = 0;
  // name='value' with every "'" of the value as "&#39;", or the bare name when the value is
  // empty.
  virtual std::string ToString() const = 0;
};
using IHtmlAttributePtr = std::shared_ptr<IHtmlAttribute>;

// The bytes of one parse and the encoding they are read in.
class IParsingContext {
 public:
  virtual ~IParsingContext() = default;
  // The bytes kept of those received so far: all of a whole body; a streamed body may have
  // dropped those its editor wrote out.
  virtual std::string_view GetContent() const = 0;
  // The body position of GetContent's first byte.
  virtual std::int32_t GetContentStart() const = 0;
  // UTF-8 unless the caller or the page named another.
  virtual const TEncoding& GetPageEncoding() const = 0;
};
using IParsingContextPtr = std::shared_ptr<IParsingContext>;

class IHtmlElement;
using IHtmlElementPtr = std::shared_ptr<IHtmlElement>;

// One element with the byte positions of its tags. An element only points at its parent: the
// parse holds the open ones, its reader whatever it keeps.
class IHtmlElement {
 public:
  virtual ~IHtmlElement() = default;

  // Built from the scanned names and values on first use.
  virtual const std::vector<IHtmlAttributePtr>& GetAttributes() const = 0;
  // The end tag's last byte when set, else the start tag's: the last byte of the element.
  virtual std::int32_t GetEndIdx() const = 0;
  virtual std::int32_t GetEndTagEndIdx() const = 0;
  virtual std::int32_t GetEndTagStartIdx() const = 0;
  // Opened by a start tag (a void element has none).
  virtual bool GetHasContent() const = 0;
  // Null at the top, and once the parent is gone.
  virtual IHtmlElementPtr GetParent() const = 0;
  virtual std::int32_t GetStartTagEndIdx() const = 0;
  virtual std::int32_t GetStartTagStartIdx() const = 0;
  virtual const std::string& GetName() const = 0;

  virtual void SetEndTagEndIdx(std::int32_t value) = 0;
  virtual void SetEndTagStartIdx(std::int32_t value) = 0;
  virtual void SetHasContent(bool value) = 0;
  virtual void SetParent(const IHtmlElementPtr& parent) = 0;

  // Closed by an end tag of its own.
  virtual bool HasEndTag() const = 0;
  virtual bool HasAttributes() const = 0;
  // The value of the first attribute of that (lower-case) name, or null; makes no attribute
  // objects.
  virtual const std::string* GetAttributeValue(std::string_view attributeName) const = 0;
  // The bytes between the start and the end tag in the page encoding; empty without an end
  // position, when they do not decode, or once a streamed parse has dropped them.
  virtual const std::string& Content() const = 0;
  // Content's length in UTF-16 code units (a character above U+FFFF counts two).
  virtual std::int32_t ContentLength() const = 0;
};

class IHtmlParser {
 public:
  virtual ~IHtmlParser() = default;
  // Parses a whole body read in `encoding` until a page names its own.
  virtual IParsingContextPtr Parse(std::string stream, TEncoding encoding) = 0;
};

}  // namespace veq
