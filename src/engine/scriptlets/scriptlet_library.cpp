/*
 * Turns the resource text into shared read-only entries and builds the argument text for their
 * calls. The constructor wraps each parsed element once and files the same object in table_ under
 * each alias and in entries_ in resource order. Find hands out another share of that object, and
 * ApplyParams joins its code with arguments made by ToJson and ScriptletArgsJson.
 */
#include "engine/scriptlets/scriptlet_library.h"

#include <nlohmann/json.hpp>

#include "engine/scriptlets/script_json.h"
#include "foundation/files/resources.h"

namespace veq {
namespace {

constexpr std::string_view kResourceName = "scriptlets";

// The elements of the resource, or nothing when any of them is malformed.
std::vector<TScriptlet> ReadScriptlets(std::string_view text) {
  // With exceptions turned off, a syntax error yields a discarded value, which is not an array, so
  // the next test covers it as well.
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_array()) return {};
  std::vector<TScriptlet> scriptlets;
  scriptlets.reserve(json.size());
  for (const nlohmann::json& element : json) {
    if (!element.is_object()) return {};
    const auto name = element.find("name");
    const auto aliases = element.find("aliases");
    const auto code = element.find("code");
    if (name == element.end() || !name->is_string() || aliases == element.end() ||
        !aliases->is_array() || code == element.end() || !code->is_string()) {
      return {};
    }
    TScriptlet& scriptlet = scriptlets.emplace_back();
    scriptlet.name = name->get<std::string>();
    scriptlet.code = code->get<std::string>();
    for (const nlohmann::json& alias : *aliases) {
      if (!alias.is_string()) return {};
      scriptlet.aliases.push_back(alias.get<std::string>());
    }
  }
  return scriptlets;
}

void AppendArgs(std::string& out, const std::vector<std::string>& args) {
  out += '[';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ',';
    AppendScriptJsonString(out, args[i]);
  }
  out += ']';
}

}  // namespace

// The function's own name is dropped here; later lookups go by alias alone.
TScriptletWrap::TScriptletWrap(TScriptlet scriptlet)
    : aliases_(std::move(scriptlet.aliases)), code_(std::move(scriptlet.code)) {}

std::string TScriptletWrap::ApplyParams(std::string_view params) const {
  // The code "f();" has 4 characters, so the split is at 2 and the params "1,2" give "f(1,2);".
  // Code shorter than two characters would make the unsigned subtraction wrap, so the split is
  // then 0 and the params go in front.
  const std::size_t split = code_.size() < 2 ? 0 : code_.size() - 2;
  std::string script;
  script.reserve(code_.size() + params.size());
  script.append(code_, 0, split).append(params).append(code_, split);
  return script;
}

std::string TScriptletSource::ToJson() const {
  std::string out = "{\"name\":";
  AppendScriptJsonString(out, name);
  out += verbose ? ",\"verbose\":true,\"args\":" : ",\"verbose\":false,\"args\":";
  AppendArgs(out, args);
  out += ",\"engine\":";
  AppendScriptJsonString(out, engine);
  out += ",\"domainName\":";
  AppendScriptJsonString(out, domainName);
  out += ",\"version\":";
  AppendScriptJsonString(out, version);
  out += ",\"ruleText\":";
  AppendScriptJsonString(out, ruleText);
  out += '}';
  return out;
}

std::string ScriptletArgsJson(const std::vector<std::string>& args) {
  std::string out;
  AppendArgs(out, args);
  return out;
}

TScriptletLibrary::TScriptletLibrary(std::string_view resourceJson) {
  for (TScriptlet& scriptlet : ReadScriptlets(resourceJson)) {
    auto entry = std::make_shared<const TScriptletWrap>(std::move(scriptlet));
    // emplace leaves an existing key alone, so an alias listed by two elements stays with the
    // earlier one. The entry is moved into entries_ only after this loop, which still reads its
    // aliases.
    for (const std::string& alias : entry->AllAliases()) table_.emplace(alias, entry);
    entries_.push_back(std::move(entry));
  }
}

const TScriptletLibrary& TScriptletLibrary::Builtin() {
  // The language runs this initialisation once, even when several threads make the first call
  // together; the others wait for it.
  static const TScriptletLibrary library(ReadResourceText(kResourceName));
  return library;
}

IScriptletWrapPtr TScriptletLibrary::Find(std::string_view alias) const {
  // The transparent hash and comparison let the view be looked up without building a temporary
  // string.
  const auto found = table_.find(alias);
  return found == table_.end() ? nullptr : found->second;
}

}  // namespace veq
