#pragma once
// The scriptlet library: the named JavaScript functions that "#%#//scriptlet(...)" rules call
// in pages, read once from the "SCRIPTLETS" resource (a JSON array of {"name", "aliases",
// "code"}) and looked up by any of their aliases, case-sensitively. Every "code" is a function
// expression of (source, args) called at once, «(function NAME(source,args){...})();», so a
// call with arguments is the code with them put inside its last parentheses.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veq {

// One element of the resource.
struct TScriptlet {
  std::string name;                  // the function's own name, e.g. "abortCurrentInlineScript"
  std::vector<std::string> aliases;  // the canonical name first, then the dialects' names
  std::string code;
};

class IScriptletWrap {
 public:
  virtual ~IScriptletWrap() = default;
  virtual const std::string& code() const noexcept = 0;
  virtual const std::vector<std::string>& AllAliases() const noexcept = 0;
  // The code with `params` (JavaScript argument text) inserted before its last two characters:
  // «(function NAME(source,args){...})(» + params + «);».
  virtual std::string ApplyParams(std::string_view params) const = 0;
};
using IScriptletWrapPtr = std::shared_ptr<const IScriptletWrap>;

class TScriptletWrap final : public IScriptletWrap {
 public:
  explicit TScriptletWrap(TScriptlet scriptlet);

  const std::string& code() const noexcept override { return code_; }
  const std::vector<std::string>& AllAliases() const noexcept override { return aliases_; }
  std::string ApplyParams(std::string_view params) const override;

 private:
  std::vector<std::string> aliases_;
  std::string code_;
};

// What a scriptlet receives as `source`. It carries no "uniqueId", so the scriptlets'
// run-once guard never applies.
struct TScriptletSource {
  std::string name;  // the alias the rule called
  bool verbose = false;
  std::vector<std::string> args;
  std::string engine = "corelibs";
  std::string domainName;  // the frame's URL
  std::string version;
  std::string ruleText;

  // A compact JSON object with the members in field order, its strings escaped for a page
  // script (AppendScriptJsonString).
  std::string ToJson() const;
};

// The arguments as a JSON array for a page script, «[]» when there are none.
std::string ScriptletArgsJson(const std::vector<std::string>& args);

class TScriptletLibrary {
 public:
  // Parses the resource's text; a JSON error or an element of another shape leaves the library
  // empty, so that no name is found.
  explicit TScriptletLibrary(std::string_view resourceJson);
  TScriptletLibrary(const TScriptletLibrary&) = delete;
  TScriptletLibrary& operator=(const TScriptletLibrary&) = delete;

  // The library of the built-in "SCRIPTLETS" resource, read on first use; only read afterwards,
  // so any thread may use it without a lock.
  static const TScriptletLibrary& Builtin();

  // The entry with this alias; nullptr when none has it.
  IScriptletWrapPtr Find(std::string_view alias) const;
  // The entries in resource order.
  const std::vector<IScriptletWrapPtr>& Entries() const noexcept { return entries_; }
  std::size_t AliasCount() const noexcept { return table_.size(); }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };

  std::vector<IScriptletWrapPtr> entries_;
  std::unordered_map<std::string, IScriptletWrapPtr, TextHash, std::equal_to<>> table_;
};

}  // namespace veq
