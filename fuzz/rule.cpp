// A filter-list line through the rule factory, then matched and its modifiers applied: a line
// either becomes a rule or raises the rules' typed error, and what a modifier writes is sound.
// Input: the line, NUL, a request URL, NUL, a body the modifiers rewrite.

#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "engine/cosmetic/cosmetic_rule_interface.h"
#include "engine/storage/rule_factory.h"
#include "foundation/exceptions.h"
#include "fuzz/fuzz_input.h"
#include "rules/content/hls_playlist.h"
#include "rules/content/xml_prune.h"
#include "rules/modifiers/cookie_modifier.h"
#include "rules/modifiers/json_prune_modifier.h"
#include "rules/modifiers/removeparam_modifier.h"
#include "rules/modifiers/replace_modifier.h"
#include "rules/modifiers/url_transform_modifier.h"
#include "rules/modifiers/xml_prune_modifier.h"
#include "rules/network_rule_interface.h"
#include "rules/url/request.h"

namespace veq {
namespace {

// Takes the first branch whose cast succeeds, so one call applies at most one kind of modifier; a
// rule without a modifier, or with a kind not listed, does nothing. Parameter removal and URL
// transforms get the URL, while the other branches get the body.
void ApplyModifier(const INetworkRule& rule, std::string_view url, std::string_view body) {
  const IAdvancedModifier* modifier = rule.GetAdvancedModifier().get();
  if (modifier == nullptr) return;
  std::string out;
  if (const auto* replace = dynamic_cast<const TReplaceModifier*>(modifier)) {
    out = replace->GetApplyFunction()(body);
  } else if (const auto* removeParam = dynamic_cast<const TRemoveParamModifier*>(modifier)) {
    out = removeParam->RemoveParameters(url);
  } else if (const auto* transform = dynamic_cast<const IUrlTransformModifier*>(modifier)) {
    out = transform->Transform(url);
  } else if (const auto* jsonPrune = dynamic_cast<const IJsonPruneModifier*>(modifier)) {
    // The checker refuses numbers past a double's range, which the grammar allows: it judges
    // only bodies it reads itself.
    if (jsonPrune->Prune(body, out) && nlohmann::json::accept(body)) {
      // The short-circuit matters: the output is judged only when Prune returned true and the
      // input body was itself accepted as JSON.
      fuzz::Require(nlohmann::json::accept(out), "a pruned JSON body is JSON");
    }
  } else if (const auto* xmlPrune = dynamic_cast<const TXmlPruneModifier*>(modifier)) {
    if (TXmlPrune::Prune(body, xmlPrune->GetValue(), out)) {
      pugi::xml_document document;
      // A prune can leave no root element, which pugixml reports as status_no_document_element, so
      // that status passes along with status_ok.
      const pugi::xml_parse_status status = document.load_buffer(out.data(), out.size()).status;
      fuzz::Require(status == pugi::status_ok || status == pugi::status_no_document_element,
                    "a pruned XML body is well-formed");
    }
  } else if (auto hls = std::dynamic_pointer_cast<const IHlsModifier>(rule.GetAdvancedModifier())) {
    // PruneHlsPlaylist takes a list of shared pointers, hence the pointer cast in this branch
    // where the others cast the raw pointer.
    std::vector<IHlsModifierPtr> applied;
    PruneHlsPlaylist(body, {hls}, applied, out);
    fuzz::Require(out.size() <= body.size(), "a pruned playlist is no longer than the body");
  } else if (const auto* cookie = dynamic_cast<const ICookieModifier*>(modifier)) {
    cookie->MatchesCookie(body);
  }
}

// Control characters a scriptlet's arguments carry must reach its script escaped.
bool HasRawControl(std::string_view script) {
  for (const char c : script) {
    // Plain char may be signed: without the cast a UTF-8 byte such as 0xC3 would become -61,
    // compare below 0x20 and be reported as a control character.
    const auto byte = static_cast<unsigned char>(c);
    // Newline and tab may stand raw in a script; a carriage return (0x0D) may not.
    if (byte < 0x20 && c != '\n' && c != '\t') return true;
  }
  return false;
}

}  // namespace
}  // namespace veq

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq;
  // All three fields are indexed below without a size check, so this relies on SplitInput giving
  // three entries even for short input.
  const std::vector<std::string_view> input = fuzz::SplitInput(data, size, 3);
  IRulePtr rule;
  try {
    rule = CreateRule(input[0], 1, 0, false, false, false, false);
  } catch (const VeqRulesException&) {
    // Only the rules' typed error counts as a refusal; any other exception leaves the target and
    // fails the run.
    return 0;
  }
  if (!rule) return 0;

  // An empty URL field falls back to one with a subdomain, a path and two query parameters, so a
  // seed holding just a rule line still gives the matchers and URL modifiers something to work on.
  const std::string url =
      input[1].empty() ? "https://ads.example.org/a/b.js?x=1&utm=2" : std::string(input[1]);
  // The third request swaps the roles, making the input URL the source of the request.
  const TRequest requests[] = {
      {url, "https://example.org/", TRequestType::Script, "firefox", THTTPMethod::GET},
      {url, "", TRequestType::Document, "", THTTPMethod::POST},
      {"https://example.org/", url, TRequestType::XmlHttpRequest, "chrome", THTTPMethod::GET},
  };
  if (const auto* network = dynamic_cast<const INetworkRule*>(rule.get())) {
    for (const TRequest& request : requests) {
      network->Match(request, true);
      network->MatchDomainRestrictions(request);
    }
    network->MatchHostname("ads.example.org", "ads.example.org:443", "firefox");
    // The modifier runs whether or not a request matched, as the match results above are
    // discarded.
    ApplyModifier(*network, url, input[2]);
  } else if (const auto* cosmetic = dynamic_cast<const ICosmeticRule*>(rule.get())) {
    for (const TRequest& request : requests) cosmetic->Match(request);
    if (cosmetic->IsScriptlet()) {
      fuzz::Require(!HasRawControl(cosmetic->GetScript("https://example.org/")),
                    "a scriptlet's script holds no raw control character");
    }
  }
  return 0;
}
