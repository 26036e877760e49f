#pragma once
// The value of $stealth, an allowlist-only modifier: which of the system's own privacy
// protections a rule switches off for the requests it matches, all of them when the value is
// empty, else the options named and separated by "|".

#include <cstdint>
#include <memory>
#include <string_view>

namespace veq {

// The options that have an effect, numbered as bits of TStealthModifier's option set.
enum class TStealthOption : std::uint8_t {
  SearchQueries = 0,     // "searchqueries"
  DoNotTrack = 1,        // "donottrack"
  Referrer = 2,          // "referrer"
  XClientData = 3,       // "xclientdata"
  FirstPartyCookie = 4,  // "1p-cookie"
  ThirdPartyCookie = 5,  // "3p-cookie"
  UserAgent = 6,         // "useragent"
  Ip = 7,                // "ip"
};

class IStealthModifier {
 public:
  virtual ~IStealthModifier() = default;
  // At least one option name was written, with an effect or without.
  virtual bool HasOptions() const = 0;
  // The name is one of the options with an effect and the rule names it.
  virtual bool NamesOption(std::string_view name) const = 0;
};
using IStealthModifierPtr = std::shared_ptr<const IStealthModifier>;

class TStealthModifier final : public IStealthModifier {
 public:
  // Option names compare case-sensitively; "3p-cache", "3p-auth", "webrtc", "push", "location",
  // "flash", "java" and "dpi" are accepted and do nothing. Raises VeqRulesException, with the
  // value in %s, "Invalid separator of stealth options used: \"%s\"" (a ","), "Inverted $stealth
  // modifier values are not allowed: \"%s\"" and "Invalid $stealth option in modifier value:
  // \"%s\"".
  explicit TStealthModifier(std::string_view value);

  bool HasOptions() const override { return hasOptions_; }
  bool NamesOption(std::string_view name) const override;
  std::uint8_t Options() const { return options_; }

 private:
  std::uint8_t options_ = 0;
  bool hasOptions_ = false;
};

}  // namespace veq
