/*
 * Prints the call back as text, putting the name and each argument through the same apostrophe
 * quoting; a default-constructed object prints as "//scriptlet()".
 */
#include "engine/scriptlets/scriptlet_params.h"

#include "foundation/text/string_utils.h"

namespace veq {

TScriptletParams::TScriptletParams(std::string name, std::vector<std::string> args)
    : name_(std::move(name)), args_(std::move(args)) {}

std::string TScriptletParams::ToString() const {
  std::string out = "//scriptlet(";
  // An absent name and one that is present but empty print alike, though GetName tells them apart.
  if (name_ && !name_->empty()) out += TStringUtils::SetStringQuoteType(*name_, TQuoteType::Single);
  // The separator follows even an absent or empty name.
  for (const std::string& arg : args_) {
    out += ", ";
    out += TStringUtils::SetStringQuoteType(arg, TQuoteType::Single);
  }
  out += ')';
  return out;
}

}  // namespace veq
