#include "http/html/html_element.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "foundation/exceptions.h"
#include "foundation/text/text_encoding.h"
#include "http/html/html_attribute.h"

namespace veq {

THtmlElement::THtmlElement(std::weak_ptr<const IParsingContext> context, const TTagScan& scan)
    : name_(scan.Name),
      context_(std::move(context)),
      startTagStartIdx_(scan.StartIdx),
      startTagEndIdx_(scan.EndIdx) {
  if (scan.TagType == TTagType::EndTag) throw CustomVeqException("Wrong tag type");
  hasContent_ = scan.TagType == TTagType::StartTag;
  if (scan.AttrCount > 0) {
    const auto count = static_cast<std::size_t>(scan.AttrCount);
    attrs_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      attrs_.emplace_back(scan.AttrNames[i], scan.AttrValues[i]);
    }
  }
}

THtmlElement::THtmlElement(std::weak_ptr<const IParsingContext> context, std::string name,
                           std::int32_t startTagStartIdx, std::int32_t startTagEndIdx)
    : name_(std::move(name)),
      context_(std::move(context)),
      hasContent_(true),
      startTagStartIdx_(startTagStartIdx),
      startTagEndIdx_(startTagEndIdx) {}

const std::vector<IHtmlAttributePtr>& THtmlElement::GetAttributes() const {
  if (!attrsBuilt_) {
    attrsBuilt_ = true;
    attributes_.reserve(attrs_.size());
    for (const auto& [name, value] : attrs_) {
      attributes_.push_back(std::make_shared<THtmlAttribute>(name, value));
    }
  }
  return attributes_;
}

const std::string* THtmlElement::GetAttributeValue(std::string_view attributeName) const {
  for (const auto& [name, value] : attrs_) {
    if (name == attributeName) return &value;
  }
  return nullptr;
}

void THtmlElement::SetEndTagEndIdx(std::int32_t value) {
  endTagEndIdx_ = value;
  ForgetContent();
}

void THtmlElement::SetEndTagStartIdx(std::int32_t value) {
  endTagStartIdx_ = value;
  ForgetContent();
}

void THtmlElement::SetHasContent(bool value) {
  hasContent_ = value;
  ForgetContent();
}

const std::string& THtmlElement::Content() const {
  if (!contentBuilt_) BuildContent();
  return content_;
}

std::int32_t THtmlElement::ContentLength() const {
  if (!contentBuilt_) BuildContent();
  return contentLength_;
}

void THtmlElement::BuildContent() const {
  contentBuilt_ = true;
  content_.clear();
  contentLength_ = 0;
  if (!hasContent_ || endTagStartIdx_ <= 0 || endTagEndIdx_ <= 0) return;
  if (endTagEndIdx_ < startTagEndIdx_) return;
  const std::shared_ptr<const IParsingContext> context = context_.lock();
  if (!context) return;
  const std::string_view bytes = context->GetContent();
  const std::int64_t start = context->GetContentStart();
  const std::int64_t from = std::int64_t{startTagEndIdx_} + 1;
  const std::int64_t to = std::min<std::int64_t>(endTagStartIdx_, start + bytes.size());
  if (to <= from || from < start) return;
  std::optional<std::string> text = context->GetPageEncoding().Decode(
      bytes.substr(static_cast<std::size_t>(from - start), static_cast<std::size_t>(to - from)));
  if (!text) return;
  content_ = std::move(*text);
  contentLength_ = static_cast<std::int32_t>(Utf16Length(content_));
}

}  // namespace veq
