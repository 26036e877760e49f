#pragma once
// The parsed call of one scriptlet rule: the scriptlet's name and its arguments, both unquoted.
// Rules without a call hold an empty one. Immutable, so rules on many threads may share it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veq {

class IScriptletParams {
 public:
  virtual ~IScriptletParams() = default;
  // The call in the stored syntax, «//scriptlet('name', 'arg', ...)», every value in
  // apostrophes.
  virtual std::string ToString() const = 0;
  virtual const std::optional<std::string>& GetName() const noexcept = 0;
  virtual const std::vector<std::string>& GetArgs() const noexcept = 0;
};
using IScriptletParamsPtr = std::shared_ptr<const IScriptletParams>;

class TScriptletParams final : public IScriptletParams {
 public:
  // No name and no arguments.
  TScriptletParams() = default;
  // The name is present even when empty.
  TScriptletParams(std::string name, std::vector<std::string> args);

  std::string ToString() const override;
  const std::optional<std::string>& GetName() const noexcept override { return name_; }
  const std::vector<std::string>& GetArgs() const noexcept override { return args_; }

 private:
  std::optional<std::string> name_;
  std::vector<std::string> args_;
};

}  // namespace veq
