#pragma once
// THtmlElement: one element the parser scanned, with the byte positions of its tags, its
// attribute names and values, and its content read back from the parse's bytes on demand.
//
// The parent link only observes (a weak pointer, so a child kept past its parent answers no
// parent rather than a dangling one), and the context is observed too: an element never keeps
// its parse alive.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/html/html_types.h"

namespace veq {

class THtmlElement final : public IHtmlElement {
 public:
  // Copies name, positions and attributes of a start or void tag; raises CustomVeqException
  // "Wrong tag type" for an end tag.
  THtmlElement(std::weak_ptr<const IParsingContext> context, const TTagScan& scan);
  // An element a start tag opened, made after the tag was read and without its attributes.
  THtmlElement(std::weak_ptr<const IParsingContext> context, std::string name,
               std::int32_t startTagStartIdx, std::int32_t startTagEndIdx);
  THtmlElement(const THtmlElement&) = delete;
  THtmlElement& operator=(const THtmlElement&) = delete;

  const std::vector<IHtmlAttributePtr>& GetAttributes() const override;
  std::int32_t GetEndIdx() const override {
    return endTagEndIdx_ != 0 ? endTagEndIdx_ : startTagEndIdx_;
  }
  std::int32_t GetEndTagEndIdx() const override { return endTagEndIdx_; }
  std::int32_t GetEndTagStartIdx() const override { return endTagStartIdx_; }
  bool GetHasContent() const override { return hasContent_; }
  IHtmlElementPtr GetParent() const override { return parent_.lock(); }
  std::int32_t GetStartTagEndIdx() const override { return startTagEndIdx_; }
  std::int32_t GetStartTagStartIdx() const override { return startTagStartIdx_; }
  const std::string& GetName() const override { return name_; }

  void SetEndTagEndIdx(std::int32_t value) override;
  void SetEndTagStartIdx(std::int32_t value) override;
  void SetHasContent(bool value) override;
  void SetParent(const IHtmlElementPtr& parent) override { parent_ = parent; }

  bool HasEndTag() const override {
    return endTagStartIdx_ >= 1 && endTagEndIdx_ >= 1 && endTagStartIdx_ < endTagEndIdx_;
  }
  bool HasAttributes() const override { return !attrs_.empty(); }
  const std::string* GetAttributeValue(std::string_view attributeName) const override;
  const std::string& Content() const override;
  std::int32_t ContentLength() const override;

 private:
  void BuildContent() const;
  void ForgetContent() { contentBuilt_ = false; }

  std::string name_;
  std::weak_ptr<const IParsingContext> context_;
  std::weak_ptr<IHtmlElement> parent_;
  bool hasContent_ = false;
  std::int32_t startTagStartIdx_ = 0;
  std::int32_t startTagEndIdx_ = 0;
  std::int32_t endTagStartIdx_ = 0;
  std::int32_t endTagEndIdx_ = 0;
  std::vector<std::pair<std::string, std::string>> attrs_;  // name and value, one allocation
  // Content is kept until a position it stands on changes.
  mutable bool contentBuilt_ = false;
  mutable std::string content_;
  mutable std::int32_t contentLength_ = 0;
  mutable bool attrsBuilt_ = false;
  mutable std::vector<IHtmlAttributePtr> attributes_;
};

}  // namespace veq
