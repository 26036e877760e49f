#pragma once
// Resolves the CSS escapes of an identifier so that names are compared as a browser reads them:
// «\68 over» is "hover"; a backslash before any other character takes that character as it is
// («\.» is ".", «\\» is "\"). A hex escape of 0, of a surrogate or above U+10FFFF gives U+FFFD;
// a backslash at the end is dropped. Other bytes are copied as they are.

#include <string>
#include <string_view>

namespace veq {

std::string DecodeIdent(std::string_view text);

}  // namespace veq
