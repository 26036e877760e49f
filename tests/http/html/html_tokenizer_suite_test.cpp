// The scanner against the html5lib tokenizer suite (tests/fixtures/html/html5lib_tokenizer/):
// every case runs through the scanner's own states, as the parser drives them, and the tokens it
// finds are compared with the suite's: start tags (name, attributes in order, self-closing
// flag), end tags, comments, doctypes and where character runs begin and end.
//
// The scanner reads bytes and decodes nothing but names, so the comparison maps what is only
// spelling: the input is preprocessed as the standard says (CR LF and CR to LF) before it is
// scanned, a NUL byte of text or a value stands for the U+FFFD a browser reads where the
// standard replaces it, and a later duplicate attribute is dropped (the scanner keeps it; every
// lookup takes the first, as a browser does). Character references are not decoded (the editor
// never decodes text), so a run or value holding "&" is compared only as being there. Comments and
// doctypes are compared as tokens, not by their text: what follows them shows where they end.
// A case that starts in the CDATA section state is read as the scanner enters that state: in
// foreign content, after a section's opener.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/http/html/html5lib_input.h"
#include "tests/http/html/scanned_tokens.h"
#include "tests/support/file_io.h"

namespace veq {
namespace {

using TJson = nlohmann::ordered_json;

// The cases the scanner deliberately reads otherwise, by file and description.
struct TException {
  std::string_view File;
  std::string_view Description;
  std::string_view Reason;
};
const std::vector<TException> kExceptions = {
    {"contentModelFlags.test", "End tag closing RCDATA or RAWTEXT (ending with space)",
     "an end tag the body's end cuts short stays text instead of vanishing: the body is over, so "
     "nothing follows it: the parser has no boundary left to find"},
    {"contentModelFlags.test", "End tag closing RCDATA or RAWTEXT (ending with slash)",
     "an end tag the body's end cuts short stays text instead of vanishing: the body is over, so "
     "nothing follows it: the parser has no boundary left to find"},
    {"unicodeCharsProblematic.test", "Invalid Unicode character U+DFFF",
     "a lone surrogate is no byte sequence a page can carry"},
    {"unicodeCharsProblematic.test", "Invalid Unicode character U+D800",
     "a lone surrogate is no byte sequence a page can carry"},
    {"unicodeCharsProblematic.test",
     "Invalid Unicode character U+DFFF with valid preceding character",
     "a lone surrogate is no byte sequence a page can carry"},
    {"unicodeCharsProblematic.test",
     "Invalid Unicode character U+D800 with valid following character",
     "a lone surrogate is no byte sequence a page can carry"},
};

const TException* FindException(std::string_view file, std::string_view description) {
  for (const TException& exception : kExceptions) {
    if (exception.File == file && exception.Description == description) return &exception;
  }
  return nullptr;
}

struct TToken {
  std::string Kind;  // StartTag, EndTag, Comment, DOCTYPE, Character
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Attributes;
  bool SelfClosing = false;
  std::string Text;
  bool Exact = true;  // the text (or every value) is compared byte for byte

  std::string Describe() const {
    std::string text = "[" + Kind;
    if (!Name.empty()) text += " " + Name;
    for (const auto& [name, value] : Attributes) text += " " + name + "=\"" + value + "\"";
    if (SelfClosing) text += " /";
    if (Kind == "Character") text += " \"" + Text + "\"";
    return text + "]";
  }
};

bool SameToken(const TToken& mine, const TToken& theirs) {
  if (mine.Kind != theirs.Kind || mine.Name != theirs.Name) return false;
  if (mine.Kind == "Character") return !mine.Exact || mine.Text == theirs.Text;
  if (mine.SelfClosing != theirs.SelfClosing) return false;
  if (mine.Attributes.size() != theirs.Attributes.size()) return false;
  for (std::size_t i = 0; i < mine.Attributes.size(); ++i) {
    const auto& [name, value] = mine.Attributes[i];
    if (name != theirs.Attributes[i].first) return false;
    if (value.find('&') == std::string::npos && value != theirs.Attributes[i].second) return false;
  }
  return true;
}

// The scanner's tokens as the suite writes them.
std::vector<TToken> Scan(const std::string& input, TTextState state,
                         const std::string& lastStartTag, bool foreign) {
  std::vector<TToken> tokens;
  for (const test::TScannedToken& scanned : test::ScanTokens(input, state, lastStartTag, foreign)) {
    TToken token;
    switch (scanned.Kind) {
      case test::TScannedToken::Character:
        token.Kind = "Character";
        // References are decoded in data and RCDATA only; NUL reads as U+FFFD outside data. A
        // CDATA section's text is its bytes.
        token.Exact =
            scanned.Cdata ||
            !((scanned.State == TTextState::Data || scanned.State == TTextState::RcData) &&
              scanned.Text.find('&') != std::string::npos);
        token.Text = scanned.State == TTextState::Data ? scanned.Text
                                                       : test::Html5libReplaceNul(scanned.Text);
        // A CDATA section and the text after it are one run to the suite.
        if (!tokens.empty() && tokens.back().Kind == "Character") {
          tokens.back().Text += token.Text;
          tokens.back().Exact = tokens.back().Exact && token.Exact;
          continue;
        }
        break;
      case test::TScannedToken::StartTag:
      case test::TScannedToken::EndTag:
        token.Kind = scanned.Kind == test::TScannedToken::StartTag ? "StartTag" : "EndTag";
        token.Name = scanned.Name;
        token.SelfClosing = scanned.SelfClosing;
        for (const auto& [name, value] : scanned.Attributes) {
          token.Attributes.emplace_back(name, test::Html5libReplaceNul(value));
        }
        break;
      case test::TScannedToken::Comment:
        token.Kind = "Comment";
        break;
      case test::TScannedToken::Doctype:
        token.Kind = "DOCTYPE";
        break;
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

// "\uHHHH" spelled out in a double-escaped case, as UTF-8; false for a lone surrogate, which no
// byte stream holds.
bool Unescape(std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\\u") != 0 || i + 6 > text.size()) {
      out += text[i];
      continue;
    }
    const unsigned code = static_cast<unsigned>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
    if (code >= 0xD800 && code <= 0xDFFF) return false;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
    i += 5;
  }
  text = std::move(out);
  return true;
}

// The suite's tokens, adjacent character runs joined.
bool Expected(const TJson& output, bool doubleEscaped, std::vector<TToken>& tokens) {
  for (const TJson& item : output) {
    TToken token;
    token.Kind = item[0].get<std::string>();
    if (token.Kind == "StartTag" || token.Kind == "EndTag") {
      token.Name = item[1].get<std::string>();
      if (doubleEscaped && !Unescape(token.Name)) return false;
    }
    if (token.Kind == "StartTag") {
      for (const auto& [name, value] : item[2].items()) {
        std::string attributeName = name;
        std::string attributeValue = value.get<std::string>();
        if (doubleEscaped && (!Unescape(attributeName) || !Unescape(attributeValue))) return false;
        token.Attributes.emplace_back(std::move(attributeName), std::move(attributeValue));
      }
      token.SelfClosing = item.size() > 3 && item[3].get<bool>();
    }
    if (token.Kind == "Character") {
      token.Text = item[1].get<std::string>();
      if (doubleEscaped && !Unescape(token.Text)) return false;
      if (!tokens.empty() && tokens.back().Kind == "Character") {
        tokens.back().Text += token.Text;
        continue;
      }
    }
    tokens.push_back(std::move(token));
  }
  return true;
}

std::optional<TTextState> StateNamed(std::string_view name) {
  if (name == "Data state") return TTextState::Data;
  if (name == "RCDATA state") return TTextState::RcData;
  if (name == "RAWTEXT state") return TTextState::RawText;
  if (name == "Script data state") return TTextState::ScriptData;
  if (name == "PLAINTEXT state") return TTextState::PlainText;
  // The CDATA section state is entered from a section's opener, in foreign content.
  if (name == "CDATA section state") return TTextState::Data;
  return std::nullopt;
}

std::string DescribeAll(const std::vector<TToken>& tokens) {
  std::string text;
  for (const TToken& token : tokens) text += token.Describe();
  return text;
}

TEST(HtmlTokenizerSuiteTest, TheScannerReadsTheSuiteAsABrowserDoes) {
  const std::string folder = std::string(VEQ_HTML_FIXTURES) + "html5lib_tokenizer/";
  int runs = 0;
  int passed = 0;
  std::vector<std::string> exceptionsSeen;
  for (const char* file :
       {"test1.test", "test2.test", "test4.test", "contentModelFlags.test", "domjs.test",
        "entities.test", "escapeFlag.test", "namedEntities.test", "numericEntities.test",
        "pending_changes.test", "unicodeChars.test", "unicodeCharsProblematic.test"}) {
    const std::string text = test::ReadFile(folder + file);
    ASSERT_FALSE(text.empty()) << file;
    const TJson suite = TJson::parse(text);
    for (const TJson& entry : suite.at("tests")) {
      const std::string description = entry.at("description").get<std::string>();
      const bool doubleEscaped = entry.value("doubleEscaped", false);
      std::vector<std::string> states = {"Data state"};
      if (entry.contains("initialStates")) states = entry["initialStates"];
      const std::string lastStartTag = entry.value("lastStartTag", std::string());
      const TException* exception = FindException(file, description);
      for (const std::string& stateName : states) {
        ++runs;
        std::string input = entry.at("input").get<std::string>();
        std::vector<TToken> expected;
        const std::optional<TTextState> state = StateNamed(stateName);
        bool same = false;
        std::string mine;
        if (state && (!doubleEscaped || Unescape(input)) &&
            Expected(entry.at("output"), doubleEscaped, expected)) {
          const bool cdata = stateName == "CDATA section state";
          const std::vector<TToken> tokens =
              Scan(std::string(cdata ? "<![CDATA[" : "") + test::Html5libPreprocess(input), *state,
                   lastStartTag, cdata);
          same = tokens.size() == expected.size();
          for (std::size_t i = 0; same && i < tokens.size(); ++i) {
            same = SameToken(tokens[i], expected[i]);
          }
          mine = DescribeAll(tokens);
        }
        if (same) {
          ++passed;
          EXPECT_EQ(exception, nullptr) << file << ": \"" << description << "\" (" << stateName
                                        << ") now reads as the suite does";
        } else if (exception != nullptr) {
          exceptionsSeen.push_back(std::string(file) + ": " + description);
        } else {
          ADD_FAILURE() << file << ": \"" << description << "\" (" << stateName
                        << ")\n  mine:   " << mine << "\n  theirs: " << DescribeAll(expected);
        }
      }
    }
  }
  for (const TException& exception : kExceptions) {
    const std::string key = std::string(exception.File) + ": " + std::string(exception.Description);
    EXPECT_NE(std::find(exceptionsSeen.begin(), exceptionsSeen.end(), key), exceptionsSeen.end())
        << "no such case read otherwise: " << key;
  }
  RecordProperty("passed", passed);
  RecordProperty("runs", runs);
}

// The CDATA section state's cases the suite has no file for: a section without characters
// gives no character token.
TEST(HtmlTokenizerSuiteTest, AnEmptyCdataSectionGivesNoCharacters) {
  const struct {
    const char* input;
    const char* tokens;
  } cases[] = {
      {"", ""},
      {"]]>", ""},
      {"]]><b>", "[StartTag b]"},
      {"]]>x", "[Character \"x\"]"},
      {"]", "[Character \"]\"]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(DescribeAll(Scan(std::string("<![CDATA[") + c.input, TTextState::Data, "", true)),
              c.tokens);
  }
}

}  // namespace
}  // namespace veq
