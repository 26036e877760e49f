#pragma once
// Fills the placeholders of a display text ("%d years", "Could not add filter \"%s\"."). Texts
// may come from a catalog file, so they are never handed to printf: each "%d" or "%s" takes the
// next argument in turn, "%%" gives "%", and anything else stays as written.

#include <initializer_list>
#include <string>
#include <string_view>

namespace veq {

std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace veq
