#pragma once
// Scanners of the rule syntax, shared by the line classifier, the network-rule syntax and the
// cosmetic-rule parsers. A blank is a space or a tab; positions are byte offsets and -1 means
// "none". None of them allocates.

#include <string_view>

namespace veq {

// The text's size as an int position.
inline int Length(std::string_view text) { return static_cast<int>(text.size()); }

// The first `ch` in [start, end) whose preceding character (even one before `start`) is not
// `escape`; `end` -1 means the end of the text.
int FindNextUnescaped(std::string_view text, char ch, int start, int end = -1,
                      char escape = '\\') noexcept;
// The first `ch` at or after `start` that lies outside runs quoted with ", ' or "/" and is not
// preceded by "\". An escaped delimiter neither opens nor closes a run; a run is closed only by
// its own delimiter, and other delimiters inside it are ordinary text.
int FindNextUnquoted(std::string_view text, char ch, int start) noexcept;
// As FindNextUnquoted, scanning backwards from the end with the given escape character.
int FindLastUnquoted(std::string_view text, char ch, char escape = '\\') noexcept;
// The first non-blank at or after `pos`, or the text's length.
int SkipSpaces(std::string_view text, int pos) noexcept;
// The last non-blank at or before `pos` (from the end without it), or -1.
int SkipSpacesBack(std::string_view text, int pos) noexcept;
int SkipSpacesBack(std::string_view text) noexcept;
// Where a network rule's options begin: the last "$" that is neither followed by "/" nor
// preceded by "\" (a regular expression ending in "$/" keeps its "$"); -1 when there is none.
// Every parser of network rules splits them here.
int FindOptionsSeparator(std::string_view text) noexcept;

}  // namespace veq
