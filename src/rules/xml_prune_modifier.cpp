/*
 * Stores the modifier's value with each "\$" in it written as "$".
 */
#include "rules/xml_prune_modifier.h"

#include "foundation/string_utils.h"

namespace veq {

TXmlPruneModifier::TXmlPruneModifier(std::string_view value)
    : expression_(TStringUtils::replaceAll(value, "\\$", "$")) {}

}  // namespace veq
