/*
 * Keeps the expression with its escaped dollar signs restored, ready for GetValue to hand out.
 */
#include "rules/modifiers/xml_prune_modifier.h"

#include "foundation/text/string_utils.h"

namespace veq {

TXmlPruneModifier::TXmlPruneModifier(std::string_view value)
    : expression_(TStringUtils::replaceAll(value, "\\$", "$")) {}

}  // namespace veq
