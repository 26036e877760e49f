#pragma once
// THtmlAttribute: one attribute of a parsed element, made only when a caller asks an element for
// its attributes.

#include <string>

#include "http/html/html_types.h"

namespace veq {

class THtmlAttribute final : public IHtmlAttribute {
 public:
  THtmlAttribute(std::string name, std::string value)
      : name_(std::move(name)), value_(std::move(value)) {}

  const std::string& Name() const override { return name_; }
  void SetName(std::string name) override { name_ = std::move(name); }
  const std::string& Value() const override { return value_; }
  void SetValue(std::string value) override { value_ = std::move(value); }
  std::string ToString() const override;

 private:
  std::string name_;
  std::string value_;
};

}  // namespace veq
