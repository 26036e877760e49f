#pragma once
// The edits a page's content editor asks of the HTML editor: byte ranges to remove and texts to
// insert, both in input positions, and the two interfaces through which the editor asks for
// them while it parses. A range includes both ends; an injection goes in front of the input
// byte at its index.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/html/html_types.h"

namespace veq {

class TContentRange {
 public:
  TContentRange(std::int32_t start, std::int32_t end) : starts_(start), ends_(end) {}
  std::int32_t Ends() const noexcept { return ends_; }
  std::int32_t Starts() const noexcept { return starts_; }
  bool IsInRange(std::int32_t index) const noexcept { return starts_ <= index && index <= ends_; }

 private:
  std::int32_t starts_;
  std::int32_t ends_;
};

class TContentInjection {
 public:
  // `scripts`: script tags, which go in only where a browser runs them (at `index`, or at the
  // first such point after it).
  TContentInjection(std::int32_t index, std::string content, bool scripts = false)
      : index_(index), content_(std::move(content)), scripts_(scripts) {}
  std::int32_t Index() const noexcept { return index_; }
  // UTF-8; the editor writes it in the page's encoding.
  const std::string& Content() const noexcept { return content_; }
  bool IsScripts() const noexcept { return scripts_; }

 private:
  std::int32_t index_;
  std::string content_;
  bool scripts_;
};

// What to change, asked as the parser reports each named element.
class IContentEditor {
 public:
  virtual ~IContentEditor() = default;
  // The tag names of the elements to ask about, fixed for a page. Elements of other names are
  // asked about only as the ancestors of such an element, and then without attributes.
  virtual THtmlNameSet ReportedNames() const { return THtmlNameSet::Every(); }
  // Of a start or void tag of a reported name, read with its attributes: whether its element is
  // asked about (else it is treated as one of another name).
  virtual bool ReportsTag(const TTagScan&) const { return true; }
  virtual std::optional<TContentInjection> GetEndInjection(const IHtmlElementPtr& element) = 0;
  virtual std::optional<TContentRange> GetRemoval(const IHtmlElementPtr& element) = 0;
  virtual std::optional<TContentInjection> GetStartInjection(const IHtmlElementPtr& element) = 0;
  // The page's content begins at `at` (see THtmlParser): with the start tag of `name`, or with
  // text when `name` is empty. Asked once, before that tag's element.
  virtual std::optional<TContentInjection> GetContentStartInjection(std::int32_t /*at*/,
                                                                    std::string_view /*name*/) {
    return std::nullopt;
  }
  virtual bool IsModified() const = 0;
};

// A content editor that streams: which still-open elements may yet change, so that their bytes
// are held back. Only elements of its reported names and their ancestors are asked about; an
// open element of another name is never held.
class IStreamContentEditor {
 public:
  virtual ~IStreamContentEditor() = default;
  virtual bool HoldElement(const IHtmlElement& element) = 0;
  // The page's insertion point is still to come: the editor writes nothing after the last point
  // where a script would run.
  virtual bool AwaitsInjection() const { return false; }
  // The insertion point did not come within what the editor may hold, or before the body's end
  // (`atEnd`): what to insert at `index`, a point where a script runs, if anything is still to be
  // inserted.
  virtual std::optional<TContentInjection> GetForcedInjection(std::int32_t /*index*/,
                                                              bool /*atEnd*/) {
    return std::nullopt;
  }
};

}  // namespace veq
