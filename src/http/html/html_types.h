#pragma once
// What the byte-level HTML parser reports to its descendants (the editor, the page filter): the
// kinds of tag, one scanned tag, and the element, attribute and parsing-context interfaces.
// Every position is a zero-based byte index into the body; 0 stands for "not set" in end
// positions.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/utils/encoding.h"

namespace veq {

enum class TTagType : std::uint8_t { StartTag = 0, EndTag = 1, Void = 2 };

// The name a doctype's element goes by: no tag can have it, as a tag's name begins with a
// letter, so a start tag written "<doctype>" is never taken for the document's start.
inline constexpr std::string_view kDoctypeName = "!doctype";

// The tag names the parser and the editor act on themselves, told apart without comparing
// strings; every other name is Other.
enum class THtmlTag : std::uint8_t {
  Other,
  AnnotationXml,
  Base,
  Body,
  Br,
  Col,
  Doctype,  // "<!DOCTYPE", never a tag written "<doctype>" (see kDoctypeName)
  Embed,
  Font,
  Frame,
  Head,
  Hr,
  Html,
  Iframe,
  Img,
  Input,
  Link,
  Math,
  Meta,
  Noembed,
  Noframes,
  Noscript,
  Param,
  Plaintext,
  Script,
  Style,
  Svg,
  Template,
  Textarea,
  Title,
  Xml,  // "<?xml", the XML declaration
  Xmp,
};

// Two tag or attribute names compared in place: names are short, and asked about once per tag.
inline bool SameHtmlName(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The tag names whose elements a parse makes and reports to its descendant: every name, or
// those added. Asked once per tag: the names sit in buckets by length and end bytes, so most
// names meet an empty bucket and the rest one or two names.
class THtmlNameSet {
 public:
  THtmlNameSet() = default;
  // Lower-case names.
  THtmlNameSet(std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) Add(name);
  }
  static THtmlNameSet Every() {
    THtmlNameSet set;
    set.every_ = true;
    return set;
  }
  // A lower-case name.
  void Add(std::string_view name) {
    if (Contains(name)) return;
    const std::size_t bucket = Bucket(name);
    names_.emplace(names_.begin() + bucketEnds_[bucket], name);
    for (std::size_t i = bucket; i < kBuckets; ++i) ++bucketEnds_[i];
  }
  void AddEvery() { every_ = true; }
  bool Contains(std::string_view name) const noexcept {
    if (every_) return true;
    const std::size_t bucket = Bucket(name);
    for (std::uint32_t i = bucket == 0 ? 0 : bucketEnds_[bucket - 1]; i < bucketEnds_[bucket];
         ++i) {
      if (SameHtmlName(names_[i], name)) return true;
    }
    return false;
  }

 private:
  static constexpr std::size_t kBuckets = 64;

  static std::size_t Bucket(std::string_view name) noexcept {
    if (name.empty()) return 0;
    const auto first = static_cast<unsigned char>(name.front());
    const auto last = static_cast<unsigned char>(name.back());
    return (name.size() * 7 + first * 3 + last) % kBuckets;
  }

  bool every_ = false;
  std::vector<std::string> names_;                    // by bucket
  std::array<std::uint32_t, kBuckets> bucketEnds_{};  // each bucket's end in names_
};

// One scanned tag. The arrays are reused from tag to tag: only the first AttrCount entries count.
// A tag of a name the parse does not report keeps no attributes (but `meta`, `base`, the XML
// declaration, and the start tags of `font` and `annotation-xml`, which the parse reads itself).
struct TTagScan {
  std::int32_t StartIdx = 0;  // the tag's "<"
  std::int32_t EndIdx = 0;    // its ">" (a doctype the body's end cut: the last byte)
  TTagType TagType = TTagType::StartTag;
  bool Reported = true;  // a start tag of a name the parse reports (an end tag: false)
  THtmlTag Tag = THtmlTag::Other;
  std::string Name;  // as a browser names it: ASCII letters lower-cased
  std::int32_t AttrCount = 0;
  std::vector<std::string> AttrNames;   // as Name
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
