#pragma once
// The scriptlet call of a "#%#" rule, «//scriptlet('name', 'arg', ...)»: every parameter in
// apostrophes or in quotation marks (the same for the whole call), separated by commas, kept
// with its quotes and escapes exactly as written.

#include <string>
#include <string_view>
#include <vector>

namespace veq {

struct TAdgScriptletParameterList {
  std::vector<std::string> Parameters;
};

// At most one list; none for an empty call «//scriptlet()».
struct TAdgScriptletBody {
  std::vector<TAdgScriptletParameterList> ParameterLists;
};

// The text must begin, after blanks, with "//scriptlet(" and end, before blanks, with an
// unescaped ")". Raises VeqRulesException "Invalid ADG scriptlet call, ..." on any fault.
TAdgScriptletBody ParseAdgScriptletBody(std::string_view text);

// «//scriptlet(» + the parameters joined with ", " + «)». Raises VeqRulesException for more
// than one list.
std::string PrintAdgScriptletBody(const std::vector<TAdgScriptletParameterList>& parameterLists);

// The parameters of the call without their outer quotes and the escapes of those quotes, in
// order; none for an empty call.
std::vector<std::string> UnquotedScriptletParameters(const TAdgScriptletBody& body);

}  // namespace veq
