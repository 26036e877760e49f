#pragma once
// The string literals of C++ source and the faults of their text, for the check that every text
// the desktop program shows is clean UTF-8 with the intended characters.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veq::test {

struct TStringLiteral {
  int Line = 0;      // 1-based line of the literal's opening quote
  std::string Text;  // its value as UTF-8, escapes decoded
};

// The string literals of a C++ source, comments and character literals left out. Adjacent
// literals, as the compiler joins them, come as one text at the first one's line, so a fault
// split over two literals is still found. Ordinary, u8, u, U, L and raw literals are read; an
// escape "\x.." of a narrow literal is one byte, of a wide one a code point.
std::vector<TStringLiteral> StringLiterals(std::string_view source);

// Why a text is not clean, or nothing when it is: bytes that are not UTF-8, the replacement
// character U+FFFD, a C1 control (U+0080-U+009F), or mojibake: UTF-8 read as Windows-1252 or
// Latin-1, seen as a character that would lead a UTF-8 sequence (U+00C2-U+00F4) followed by
// one that a continuation byte (0x80-0xBF) reads as, such as "Ã©" for "é" or "â€™" for "’".
std::optional<std::string> TextFault(std::string_view text);

}  // namespace veq::test
