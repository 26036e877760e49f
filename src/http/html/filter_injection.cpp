/*
 * Builds the script that applies a page's cosmetic rules in the browser. One constructor makes a
 * match from the page's details and delegates to the other, which takes the cosmetic result from
 * the match; without a result Build does not run. Build sorts the rules into style lists, extended
 * CSS and script code, escapes the styles for the string literals of the template, and puts the
 * script code behind the template. The finished text ends in script_.
 */
#include "http/html/filter_injection.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/cosmetic/cosmetic_rule_interface.h"
#include "engine/scriptlets/scriptlet_library.h"
#include "engine/veq_engine.h"
#include "http/filtering/core_services.h"
#include "rules/url/request_type.h"

namespace veq {
namespace {

constexpr std::size_t kHidingBatch = 50;
constexpr std::string_view kHidingSuffix = " { display: none !important; }";
constexpr std::string_view kLineBreak = "\r\n";

// Text for a double-quoted string literal. A CR LF pair becomes "\n" where `joinedLines` (the
// style lists are joined with CR LF); a CR or LF left on its own, which list lines can carry,
// would end the literal and break the whole script, so it is escaped too.
void AppendEscaped(std::string& out, std::string_view text, bool joinedLines) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '/':
        // A slash is escaped because "</script>" in a rule would end an inline script element; in
        // a string literal "\/" still reads as "/".
        out += "\\/";
        break;
      case '\r':
        // With joinedLines a CR LF pair gives one "\n" and the extra step skips the LF; without it
        // the pair gives two escapes, "\r" and "\n". The bound check keeps a final CR from reading
        // past the text.
        if (joinedLines && i + 1 < text.size() && text[i + 1] == '\n') {
          out += "\\n";
          ++i;
        } else {
          out += "\\r";
        }
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
}

std::string Escaped(std::string_view text, bool joinedLines) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  AppendEscaped(out, text, joinedLines);
  return out;
}

// The contents of the rules that are neither exceptions nor scriptlet calls; the scriptlet calls
// of an element-hiding list go to `scriptlets`.
std::vector<std::string_view> Contents(const TCosmeticRuleView& rules,
                                       TCosmeticRuleList* scriptlets = nullptr) {
  // These are views, not copies, so the text they point to must outlive the returned vector. A
  // scriptlet call is dropped when the caller passes no list for it, as Build does for the CSS
  // lists.
  std::vector<std::string_view> contents;
  for (const ICosmeticRulePtr& rule : rules) {
    if (rule->IsAllowlist()) continue;
    if (rule->IsScriptlet()) {
      if (scriptlets != nullptr) scriptlets->push_back(rule);
      continue;
    }
    contents.push_back(rule->GetContent());
  }
  return contents;
}

// One hiding rule per 50 selectors.
void AppendHidingBatches(std::vector<std::string>& out,
                         const std::vector<std::string_view>& selectors) {
  // 120 selectors give batches of 50, 50 and 20, and an empty list gives none. A browser drops a
  // whole CSS rule when it cannot parse one of its selectors, so the batch size limits what one
  // bad selector takes with it.
  for (std::size_t first = 0; first < selectors.size(); first += kHidingBatch) {
    std::string batch;
    const std::size_t end = std::min(selectors.size(), first + kHidingBatch);
    for (std::size_t i = first; i < end; ++i) {
      if (i != first) batch += ", ";
      batch += selectors[i];
    }
    batch += kHidingSuffix;
    out.push_back(std::move(batch));
  }
}

std::string Joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += separator;
    out += items[i];
  }
  return out;
}

// The template with each placeholder it holds replaced, in one pass over the template's own text,
// so that a value holding a placeholder's name stays as it is.
std::string Substituted(std::string_view text,
                        const std::vector<std::pair<std::string_view, std::string>>& values) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = std::string_view::npos;
    const std::pair<std::string_view, std::string>* found = nullptr;
    for (const auto& value : values) {
      const std::size_t position = text.find(value.first, at);
      // npos is the largest value, so a placeholder that is not found never wins, and the earliest
      // one found does.
      if (position < next) {
        next = position;
        found = &value;
      }
    }
    if (found == nullptr) break;
    out.append(text, at, next - at);
    out += found->second;
    at = next + found->first.size();
  }
  if (at < text.size()) out.append(text, at);
  return out;
}

std::string Wrapped(std::string_view code, std::string_view errorPrefix) {
  std::string out = "try{";
  out += code;
  // The line break keeps a "//" comment at the end of the code from swallowing the closing brace.
  // errorPrefix goes into the literal unescaped, so it must hold no quote, backslash or line
  // break.
  out += kLineBreak;
  out += "}catch(e){console.error(\"";
  out += errorPrefix;
  out += "\",e)}";
  return out;
}

// A script request without the page's URL has its domain.
std::string PageUrl(std::string_view domain, std::string_view url) {
  return url.empty() ? "http://" + std::string(domain) : std::string(url);
}

TMatchQuery PageQuery(std::string_view domain, std::string_view url, std::string_view app,
                      std::string_view referer) {
  TMatchQuery query;
  query.Url = PageUrl(domain, url);
  query.Referrer = referer;
  query.RequestType = TRequestType::Document;
  query.Method = THTTPMethod::GET;
  query.App = app;
  return query;
}

}  // namespace

TFilterInjection::TFilterInjection(ICoreServices& core, std::string_view domain,
                                   std::string_view url, std::string_view app,
                                   std::string_view referer)
    : TFilterInjection(
          core, std::make_shared<TFilterMatch>(core.Engine(), PageQuery(domain, url, app, referer)),
          domain, PageUrl(domain, url)) {}

TFilterInjection::TFilterInjection(ICoreServices& core, IFilterMatchPtr match,
                                   std::string_view domain, std::string url)
    : match_(std::move(match)), url_(std::move(url)) {
  // The parameter has been moved from, so the match is read through the member. Build dereferences
  // the result throughout and must not run when it is null.
  cosmeticResult_ = match_->GetCosmeticResult();
  if (!cosmeticResult_) return;
  domain_ = domain;
  Build(core);
}

void TFilterInjection::Build(ICoreServices& core) {
  const ICosmeticStylesResult& hiding = cosmeticResult_->GetElementHiding();
  const ICosmeticStylesResult& css = cosmeticResult_->GetCss();
  TCosmeticRuleList hidingScriptlets;

  std::vector<std::string> globalList;
  AppendHidingBatches(globalList, Contents(hiding.GetGeneric(), &hidingScriptlets));
  std::vector<std::string> domainList;
  AppendHidingBatches(domainList, Contents(hiding.GetSpecific(), &hidingScriptlets));
  // Plain CSS contents go in one by one, without batches or the hiding suffix, and the generic
  // ones join the domain list too.
  for (const TCosmeticRuleView& rules : {css.GetGeneric(), css.GetSpecific()}) {
    for (std::string_view content : Contents(rules)) domainList.emplace_back(content);
  }

  std::vector<std::string> extendedCss;
  for (const TCosmeticRuleView& rules : {hiding.GetGenericExtCss(), hiding.GetSpecificExtCss()}) {
    for (std::string_view content : Contents(rules, &hidingScriptlets)) {
      extendedCss.push_back(Escaped(content, false) + std::string(kHidingSuffix));
    }
  }
  for (const TCosmeticRuleView& rules : {css.GetGenericExtCss(), css.GetSpecificExtCss()}) {
    for (std::string_view content : Contents(rules)) {
      extendedCss.push_back(Escaped(content, false));
    }
  }
  // The placeholder is replaced together with its quotes, so the template receives an array
  // literal: two items a and b become ["a", "b"], and without extended rules it is an empty array.
  std::string extendedCssArray = "[]";
  if (!extendedCss.empty()) {
    extendedCssArray = "[\"" + Joined(extendedCss, "\", \"") + "\"]";
    core.CountBlockedRequest(0, 1);
  }

  std::vector<std::string> jsList;
  std::vector<std::string> scriptletList;
  TCosmeticRuleList scripts = cosmeticResult_->GetScriptRules();
  // Scriptlet calls found in the hiding lists come after the script rules and go through the same
  // loop.
  scripts.insert(scripts.end(), hidingScriptlets.begin(), hidingScriptlets.end());
  for (const ICosmeticRulePtr& rule : scripts) {
    if (rule->IsAllowlist()) continue;
    if (rule->IsScriptlet()) {
      const std::optional<TScriptletData> data = rule->GetScriptletData(url_);
      if (!data || !data->Scriptlet) continue;
      scriptletList.push_back(
          Wrapped(data->Scriptlet->ApplyParams(data->Params), "VEQ scriptlet error:"));
    } else {
      jsList.push_back(Wrapped(rule->GetContent(), "VEQ js rule error:"));
    }
  }

  const bool userScripts = domain_.find(kUserScriptsDomain) != std::string::npos;
  // No "%NONCE%" value: the nonce belongs to the document, and the template reads it there.
  script_ = Substituted(core.InjectScriptTemplate(),
                        {{"%NONCE%", ""},
                         {"%GLOBALCSS%", Escaped(Joined(globalList, kLineBreak), true)},
                         {"%DOMAINRULES%", Escaped(Joined(domainList, kLineBreak), true)},
                         {"\"%ABPRULES%\"", std::move(extendedCssArray)},
                         {"%JSRULES%", ""},
                         {"%SCRIPTLETRULE%", ""},
                         {"\"%USERSCRIPTS%\"", userScripts ? "\"true\"" : "\"false\""}});
  script_ += kLineBreak;
  // The function keeps var and function declarations of the rules out of the page's global scope.
  // Plain script rules are written before the scriptlets whatever their order in the list, and
  // with both lists empty an empty function is still written.
  script_ += "(function(){\r\n";
  script_ += Joined(jsList, kLineBreak);
  script_ += kLineBreak;
  script_ += Joined(scriptletList, kLineBreak);
  script_ += kLineBreak;
  script_ += "})();";
}

}  // namespace veq
