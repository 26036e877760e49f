/*
 * Copies a line's text and points its parts at that copy.
 */
#include "rules/indexed_rule_parts.h"

namespace veq {

TOwnedRuleParts::TOwnedRuleParts(const TRuleParts& parts) : text_(parts.Text), parts_(parts) {
  parts_.Text = text_;
}

}  // namespace veq
