// The parser against the html5lib tree-construction suite (every .dat file of
// tests/fixtures/html/html5lib_tree/): for each case, the elements the parser reads as text
// (script, style, title, textarea, xmp, iframe, noembed, noframes, noscript, plaintext) are exactly
// those the suite's tree holds as HTML elements of those names, with the same text, and every
// element of the tree was seen as a tag. That is what the editor relies on: a text element where a
// browser has none hides the page's own tags from it, and one it misses lets text pass for tags.
//
// The parser builds no tree, so only what is spelling is mapped: the input is preprocessed as the
// standard says and NUL in text reads as U+FFFD; references in title and textarea text are not
// decoded (such a text is compared as being there); a leading line feed of textarea text is
// dropped, as a browser drops it; elements a browser makes without a tag of their own (html, head,
// body, tbody, tr, colgroup; p and br for their end tags; img for image) need no tag. A
// fragment case is read inside its context element, opened by start tags before its data
// (`<svg><desc>` for "svg desc"); what those tags open is not the case's.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/text/text_case.h"
#include "http/html/html_parser.h"
#include "http/html/parsing_context.h"
#include "tests/http/html/html5lib_input.h"
#include "tests/support/file_io.h"

namespace veq {
namespace {

// The cases the parser deliberately reads otherwise, by file, data and scripting.
struct TTreeException {
  std::string_view File;
  std::string_view Data;
  bool ScriptOff;
  std::string_view Reason;
};
const std::vector<TTreeException> kTreeExceptions = {
    {"webkit02.dat", "<p id=\"status\"><noscript><strong>A</strong></noscript><span>B</span></p>",
     true,
     "read as a browser with scripting on reads it (noscript's text is RAWTEXT), as the browsers "
     "the editor serves have it; with scripting off its content is markup"},
};

const TTreeException* FindTreeException(std::string_view file, std::string_view data,
                                        bool scriptOff) {
  for (const TTreeException& exception : kTreeExceptions) {
    if (exception.File == file && exception.Data == data && exception.ScriptOff == scriptOff) {
      return &exception;
    }
  }
  return nullptr;
}

bool IsTextElement(std::string_view name) {
  for (const std::string_view text : {"script", "style", "title", "textarea", "xmp", "iframe",
                                      "noembed", "noframes", "noscript", "plaintext"}) {
    if (name == text) return true;
  }
  return false;
}

struct TTreeCase {
  std::string Data;
  std::string Context;  // of a fragment case, as the suite writes it ("svg desc")
  bool ScriptOff = false;
  std::vector<std::string> Document;  // the tree's lines
};

// The cases of one .dat file: "#data" after an empty line (or first) starts the next.
std::vector<TTreeCase> ReadCases(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::vector<TTreeCase> cases;
  enum { kNone, kData, kOther, kContext, kDocument } section = kNone;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line == "#data" && (i == 0 || lines[i - 1].empty())) {
      cases.emplace_back();
      section = kData;
      continue;
    }
    if (cases.empty()) continue;
    TTreeCase& c = cases.back();
    if (section == kData) {
      if (line == "#errors") {
        section = kOther;
      } else {
        if (lines[i - 1] != "#data") c.Data += '\n';
        c.Data += line;
      }
    } else if (section == kContext) {
      c.Context = line;
      section = kOther;
    } else if (section == kDocument) {
      c.Document.push_back(line);
    } else if (line == "#document-fragment") {
      section = kContext;
    } else if (line == "#script-off") {
      c.ScriptOff = true;
    } else if (line == "#document") {
      section = kDocument;
    }
  }
  // The empty line between cases, and the file's last line feed.
  for (TTreeCase& c : cases) {
    while (!c.Document.empty() && c.Document.back().empty()) c.Document.pop_back();
  }
  return cases;
}

// What the suite's tree holds: its text elements as "name text", the names of all its elements,
// and those names with their namespace ("html div", "svg desc").
struct TTree {
  std::vector<std::string> TextElements;
  std::set<std::string> Names;
  std::set<std::string> Qualified;
};

TTree ReadTree(const std::vector<std::string>& document) {
  TTree tree;
  std::size_t textElement = 0;  // 1 + the index of the text element whose children come
  std::size_t textDepth = 0;
  bool inText = false;  // a text node's lines go on
  for (const std::string& line : document) {
    if (!line.starts_with("| ")) {
      if (inText && textElement > 0) tree.TextElements[textElement - 1] += "\n" + line;
      continue;
    }
    std::size_t spaces = 0;
    while (2 + spaces < line.size() && line[2 + spaces] == ' ') ++spaces;
    const std::size_t depth = spaces / 2;
    const std::string node = line.substr(2 + spaces);
    inText = false;
    if (textElement > 0 && depth <= textDepth) textElement = 0;
    if (node.starts_with("\"")) {
      inText = textElement > 0 && depth == textDepth + 1;
      if (inText) tree.TextElements[textElement - 1] += node.substr(1);
      continue;
    }
    // Attributes, comments, doctypes and template contents are no elements.
    if (!node.starts_with("<") || !node.ends_with(">") || node.starts_with("<!")) continue;
    std::string name = node.substr(1, node.size() - 2);
    const bool foreign = name.starts_with("svg ") || name.starts_with("math ");
    const std::string ns = foreign ? name.substr(0, name.find(' ')) : "html";
    if (foreign) name = name.substr(name.find(' ') + 1);
    name = AsciiLowerCase(name);
    tree.Names.insert(name);
    tree.Qualified.insert(ns + " " + name);
    if (!foreign && IsTextElement(name)) {
      tree.TextElements.push_back(name + " ");
      textElement = tree.TextElements.size();
      textDepth = depth;
    }
  }
  // Text nodes end in the closing quote.
  for (std::string& element : tree.TextElements) {
    if (element.ends_with("\"")) element.pop_back();
  }
  return tree;
}

// The parser's reading: the names of the tags it read, the elements it opened with their
// namespace, and the text elements it read.
class TTreeReader : public THtmlParser {
 public:
  std::int32_t From = 0;  // tags before it open the fragment's context
  std::set<std::string> Started;
  std::set<std::string> Opened;  // as TTree::Qualified
  std::vector<IHtmlElementPtr> TextElements;

 protected:
  void DoElementStart(const IHtmlElementPtr& element, TParsingContext& context) override {
    if (element->GetStartTagStartIdx() < From) return;
    const std::string& name = element->GetName();
    Started.insert(name);
    if (context.StackCount() == 0 || context.PeekElement().Element != element) return;
    const TNamespace ns = context.PeekElement().Namespace;
    Opened.insert((ns == TNamespace::Svg      ? "svg "
                   : ns == TNamespace::MathMl ? "math "
                                              : "html ") +
                  name);
    if (ns == TNamespace::Html && IsTextElement(name)) TextElements.push_back(element);
  }
};

std::string ContextTags(std::string_view context) {
  if (context.empty()) return {};
  const std::size_t space = context.find(' ');
  if (space == std::string_view::npos) return "<" + std::string(context) + ">";
  const std::string root(context.substr(0, space));
  const std::string name(context.substr(space + 1));
  return "<" + root + ">" + (name == root ? "" : "<" + name + ">");
}

std::vector<std::string> SortedText(const TTreeReader& reader, const std::string& body) {
  std::vector<std::string> elements;
  for (const IHtmlElementPtr& element : reader.TextElements) {
    const auto from = static_cast<std::size_t>(element->GetStartTagEndIdx() + 1);
    const std::size_t to =
        element->HasEndTag() ? static_cast<std::size_t>(element->GetEndTagStartIdx()) : body.size();
    std::string text = test::Html5libReplaceNul(body.substr(from, to - from));
    const std::string& name = element->GetName();
    if (name == "textarea" && text.starts_with("\n")) text.erase(0, 1);
    const bool references = name == "title" || name == "textarea";
    if (references && text.find('&') != std::string::npos) text.clear();
    elements.push_back(name + " " + text);
  }
  std::sort(elements.begin(), elements.end());
  return elements;
}

// The tree's text elements, sorted, with the text of those the parser's reading cannot compare
// cut off as the parser's are.
std::vector<std::string> SortedText(TTree& tree) {
  for (std::string& element : tree.TextElements) {
    const std::string name = element.substr(0, element.find(' '));
    if ((name == "title" || name == "textarea") && element.find('&') != std::string::npos) {
      element = name + " ";
    }
  }
  std::sort(tree.TextElements.begin(), tree.TextElements.end());
  return tree.TextElements;
}

// The tree's elements the parser saw no tag of, where the tree has one for it.
std::vector<std::string> Unseen(const TTree& tree, const TTreeReader& reader,
                                const std::string& data) {
  const std::string lower = AsciiLowerCase(data);
  std::vector<std::string> unseen;
  for (const std::string& name : tree.Names) {
    if (reader.Started.contains(name)) continue;
    if (name == "html" || name == "head" || name == "body" || name == "tbody" || name == "tr" ||
        name == "colgroup") {
      continue;
    }
    if ((name == "p" || name == "br") && lower.find("</" + name) != std::string::npos) continue;
    if (name == "img" && reader.Started.contains("image")) continue;
    unseen.push_back(name);
  }
  return unseen;
}

// The elements the parser opened in a namespace where the tree has none of that name.
std::vector<std::string> Misplaced(const TTree& tree, const TTreeReader& reader) {
  std::vector<std::string> misplaced;
  for (const std::string& qualified : reader.Opened) {
    const std::string name = qualified.substr(qualified.find(' ') + 1);
    if (tree.Names.contains(name) && !tree.Qualified.contains(qualified)) {
      misplaced.push_back(qualified);
    }
  }
  return misplaced;
}

std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += "[" + item + "]";
  return text;
}

TEST(HtmlTreeSuiteTest, TextElementsAreThoseABrowsersTreeHolds) {
  const std::string folder = std::string(VEQ_HTML_FIXTURES) + "html5lib_tree/";
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".dat") files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  int total = 0;
  int passed = 0;
  std::vector<std::string> exceptionsSeen;
  for (const std::string& file : files) {
    const std::vector<TTreeCase> cases = ReadCases(test::ReadFile(folder + file));
    EXPECT_FALSE(cases.empty()) << file;
    for (const TTreeCase& c : cases) {
      ++total;
      TTree tree = ReadTree(c.Document);
      const std::string prefix = ContextTags(c.Context);
      const std::string body = prefix + test::Html5libPreprocess(c.Data);
      TTreeReader reader;
      reader.From = static_cast<std::int32_t>(prefix.size());
      reader.Parse(body, TEncoding::Utf8());
      const std::vector<std::string> mine = SortedText(reader, body);
      const std::vector<std::string> theirs = SortedText(tree);
      const std::vector<std::string> unseen = Unseen(tree, reader, c.Data);
      // A fragment's context element, unlike the start tags that open it here, is never closed:
      // after a breakout the fragment's tags are still read in its namespace.
      const std::vector<std::string> misplaced =
          c.Context.empty() ? Misplaced(tree, reader) : std::vector<std::string>();
      const bool same = mine == theirs && unseen.empty() && misplaced.empty();
      const TTreeException* exception = FindTreeException(file, c.Data, c.ScriptOff);
      if (same) {
        ++passed;
        EXPECT_EQ(exception, nullptr) << file << ": \"" << c.Data << "\" now reads as the tree";
      } else if (exception != nullptr) {
        exceptionsSeen.push_back(file + ": " + c.Data);
      } else {
        ADD_FAILURE() << file << ": \"" << c.Data << "\""
                      << (c.Context.empty() ? "" : " in " + c.Context)
                      << "\n  mine:   " << Listed(mine) << "\n  theirs: " << Listed(theirs)
                      << "\n  unseen: " << Listed(unseen) << "\n  misplaced: " << Listed(misplaced);
      }
    }
  }
  for (const TTreeException& exception : kTreeExceptions) {
    const std::string key = std::string(exception.File) + ": " + std::string(exception.Data);
    EXPECT_NE(std::find(exceptionsSeen.begin(), exceptionsSeen.end(), key), exceptionsSeen.end())
        << "no such case read otherwise: " << key;
  }
  RecordProperty("passed", passed);
  RecordProperty("total", total);
}

}  // namespace
}  // namespace veq
