#pragma once
// The value of $app: application names separated by "|", "~" in front to exclude one, matched
// against the request's lower-cased application name.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veq {

class IAppModifier {
 public:
  virtual ~IAppModifier() = default;
  virtual const std::vector<std::string>& GetPermittedApps() const = 0;
  virtual const std::vector<std::string>& GetRestrictedApps() const = 0;
};
using IAppModifierPtr = std::shared_ptr<const IAppModifier>;

class TAppModifier final : public IAppModifier {
 public:
  // Names are trimmed and lower-cased. Raises VeqRulesException for an empty value and for an
  // empty name («chrome.exe|», «~»).
  explicit TAppModifier(std::string_view value);

  const std::vector<std::string>& GetPermittedApps() const override { return permitted_; }
  const std::vector<std::string>& GetRestrictedApps() const override { return restricted_; }

 private:
  std::vector<std::string> permitted_;
  std::vector<std::string> restricted_;
};

}  // namespace veq
