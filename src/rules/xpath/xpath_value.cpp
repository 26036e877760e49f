#include "rules/xpath/xpath_value.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include "foundation/text/string_utils.h"
#include "rules/xpath/xpath_error.h"
#include "rules/xpath/xpath_evaluation.h"

namespace veq {
namespace {

class TXValue final : public IXValue {
 public:
  explicit TXValue(std::string value) : kind_(TXValueKind::String), string_(std::move(value)) {}
  explicit TXValue(double value) : kind_(TXValueKind::Number), number_(value) {}
  explicit TXValue(bool value) : kind_(TXValueKind::Boolean), boolean_(value) {}
  explicit TXValue(TXNodeSet nodes) : kind_(TXValueKind::NodeSet), nodes_(std::move(nodes)) {}

  TXValueKind GetKind() const noexcept override { return kind_; }

  std::string AsString() const override {
    switch (kind_) {
      case TXValueKind::String:
        return string_;
      case TXValueKind::Number:
        return XPathNumberToString(number_);
      case TXValueKind::Boolean:
        return boolean_ ? "true" : "false";
      case TXValueKind::NodeSet:
        return nodes_->Empty() ? std::string() : nodes_->Evaluation().StringValue(nodes_->First());
    }
    return {};
  }

  double AsNumber() const override {
    switch (kind_) {
      case TXValueKind::Number:
        return number_;
      case TXValueKind::Boolean:
        return boolean_ ? 1 : 0;
      default:
        return XPathStringToNumber(AsString());
    }
  }

  bool AsBoolean() const noexcept override {
    switch (kind_) {
      case TXValueKind::String:
        return !string_.empty();
      case TXValueKind::Number:
        return number_ != 0 && !std::isnan(number_);
      case TXValueKind::Boolean:
        return boolean_;
      case TXValueKind::NodeSet:
        return !nodes_->Empty();
    }
    return false;
  }

  const TXNodeSet& AsNodeSet() const override {
    if (kind_ != TXValueKind::NodeSet) {
      throw EXPathError("Cannot convert " + std::string(XValueKindName(kind_)) + " to nodeset");
    }
    return *nodes_;
  }

 private:
  TXValueKind kind_;
  std::string string_;
  double number_ = 0;
  bool boolean_ = false;
  std::optional<TXNodeSet> nodes_;
};

}  // namespace

TXNodeSet::TXNodeSet(const TXEvaluation& evaluation, std::vector<TXNode> nodes)
    : evaluation_(&evaluation), nodes_(std::move(nodes)) {
  SortInDocumentOrder(evaluation, nodes_);
}

void TXNodeSet::SortInDocumentOrder(const TXEvaluation& evaluation, std::vector<TXNode>& nodes) {
  std::vector<std::pair<std::uint64_t, TXNode>> keyed;
  keyed.reserve(nodes.size());
  for (const TXNode& n : nodes) keyed.emplace_back(evaluation.OrderKey(n), n);
  const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(keyed.begin(), keyed.end(), byKey)) {
    // The comparisons of the sort: n log n.
    evaluation.Charge(keyed.size() * static_cast<std::uint64_t>(std::bit_width(keyed.size())));
    std::sort(keyed.begin(), keyed.end(), byKey);
  }
  // Each node has its own key, so equal keys are duplicates.
  keyed.erase(std::unique(keyed.begin(), keyed.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              keyed.end());
  nodes.clear();
  for (const auto& entry : keyed) nodes.push_back(entry.second);
}

std::string_view XValueKindName(TXValueKind kind) noexcept {
  switch (kind) {
    case TXValueKind::String:
      return "string";
    case TXValueKind::Number:
      return "number";
    case TXValueKind::Boolean:
      return "boolean";
    case TXValueKind::NodeSet:
      return "node-set";
  }
  return {};
}

IXValuePtr MakeXString(std::string value) { return std::make_shared<TXValue>(std::move(value)); }
IXValuePtr MakeXNumber(double value) { return std::make_shared<TXValue>(value); }
IXValuePtr MakeXBoolean(bool value) { return std::make_shared<TXValue>(value); }
IXValuePtr MakeXNodeSet(TXNodeSet nodes) { return std::make_shared<TXValue>(std::move(nodes)); }

bool IsXPathSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string XPathNumberToString(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return "0";

  // The shortest round-trip significand and its decimal exponent, e.g. "1.2345e+02".
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), std::fabs(value),
                                    std::chars_format::scientific);
  const std::string_view text(buffer, result.ptr - buffer);
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);

  std::string out = value < 0 ? "-" : "";
  const int pointAt = exponent + 1;  // digits before the decimal point
  if (pointAt <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-pointAt), '0');
    out += digits;
  } else if (static_cast<std::size_t>(pointAt) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(pointAt) - digits.size(), '0');
  } else {
    out += digits.substr(0, pointAt);
    out += '.';
    out += digits.substr(pointAt);
  }
  return out;
}

double XPathStringToNumber(std::string_view text) noexcept {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsXPathSpace(text[begin])) ++begin;
  while (end > begin && IsXPathSpace(text[end - 1])) --end;
  text = text.substr(begin, end - begin);

  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  std::size_t digits = 0;
  bool nonZeroInteger = false;
  while (i < text.size() && IsAsciiDigit(text[i])) nonZeroInteger |= text[i++] != '0', ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsAsciiDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0 || i != text.size()) return std::nan("");

  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    const double magnitude = nonZeroInteger ? HUGE_VAL : 0.0;
    return text[0] == '-' ? -magnitude : magnitude;
  }
  return value;
}

}  // namespace veq
