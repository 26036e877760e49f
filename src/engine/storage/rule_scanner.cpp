/*
 * Pulls lines from a reader, splits each trimmed line into parts and stops at the first one the
 * filters let through. Scan stores that line's parts and offset, and the getters work from this
 * stored state until a later Scan replaces it. A Scan that finds nothing more leaves the last
 * accepted line in place.
 */
#include "engine/storage/rule_scanner.h"

#include <utility>

#include "engine/scriptlets/scriptlets_utils.h"
#include "engine/storage/rule_factory.h"
#include "foundation/text/string_utils.h"
#include "rules/rule_parts.h"

namespace veq {

namespace {

std::string_view Content(const TRuleParts& parts) {
  return parts.Text.substr(static_cast<std::size_t>(parts.ContentStart),
                           static_cast<std::size_t>(parts.ContentEnd - parts.ContentStart));
}

}  // namespace

TRuleScanner::TRuleScanner(ILineReaderPtr reader, int listId, const TRuleScannerOptions& options)
    : listId_(listId),
      ignoreCosmetic_(options.IgnoreCosmetic || (options.ScannerType & stCosmeticRules) == 0),
      ignoreJS_(options.IgnoreJS),
      ignoreNetwork_((options.ScannerType & stNetworkRules) == 0),
      ignoreHost_((options.ScannerType & stHostRules) == 0),
      reader_(std::move(reader)) {}

bool TRuleScanner::Scan() {
  // The offset is taken before ReadLine moves the reader on, and again after each rejected line.
  // It marks the start of the raw line, before trimming, which is where retrieval by rule index
  // begins reading.
  int position = reader_->GetCurrentPos();
  for (std::optional<std::string_view> line = reader_->ReadLine(); line;
       line = reader_->ReadLine()) {
    TRuleParts parts;
    if (ParseRuleParts(TStringUtils::Trim(*line), parts, ignoreCosmetic_, ignoreHost_) &&
        !IsIgnored(parts)) {
      currentParts_ = parts;
      hasCurrent_ = true;
      currentRuleIndex_ = position;
      return true;
    }
    position = reader_->GetCurrentPos();
  }
  return false;
}

bool TRuleScanner::IsIgnored(const TRuleParts& parts) const {
  switch (parts.Kind) {
    case TRuleKind::rkNetwork:
      return ignoreNetwork_;
    case TRuleKind::rkHost:
      return ignoreHost_;
    case TRuleKind::rkCosmetic:
      if (ignoreCosmetic_) return true;
      // A scriptlet written after a plain "##" is script all the same.
      return ignoreJS_ &&
             (parts.MarkerType == kScriptMarkerType || Content(parts).starts_with(kScriptletMask));
  }
  return false;
}

IIndexedRulePartsPtr TRuleScanner::GetRuleParts() const {
  if (!hasCurrent_) return nullptr;
  return std::make_shared<const TIndexedRuleParts>(currentParts_, currentRuleIndex_, listId_);
}

IIndexedRulePtr TRuleScanner::GetRule() const {
  if (!hasCurrent_) return nullptr;
  // Errors are ignored here, so a line that was split into parts but fails to parse gives null
  // instead of raising.
  IRulePtr rule = CreateRule(currentParts_.Text, listId_, currentRuleIndex_, ignoreNetwork_,
                             ignoreCosmetic_, ignoreHost_, true);
  if (!rule) return nullptr;
  return std::make_shared<const TIndexedRule>(std::move(rule), currentRuleIndex_);
}

}  // namespace veq
