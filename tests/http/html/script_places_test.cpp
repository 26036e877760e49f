// The page scripts land where a browser runs them, whatever container a page opens around its
// insertion point: each page streams through the editor with the container opened in its head
// and padded past what the editor holds (or not padded), and an HTML5 tree builder (gumbo's, which
// passes html5lib's tree-construction tests; html5lib's own does not keep templates apart), reading
// the output as a browser builds it, places the page's script: never in a template's content, never
// an SVG or MathML element.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cosmetic/cosmetic_rule.h"
#include "foundation/system/spawn.h"
#include "http/html/html_editor.h"
#include "http/html/html_filter.h"
#include "http/html/stream_html_editor.h"
#include "http/transactions/filter_context.h"
#include "tests/http/html/fake_html_filter_host.h"
#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

constexpr std::size_t kPlacesPiece = 16 * 1024;
constexpr char kPlacesPad = '~';  // a byte no tag of the page scripts holds

class ScriptPlaces : public ::testing::Test {
 protected:
  // The page streamed through a page filter in pieces.
  std::string Edit(const std::string& page) {
    host_.manager = false;
    TCosmeticRuleList rules{std::make_shared<const TCosmeticRule>("$$.banner", -1, -1)};
    auto filter = std::make_shared<THtmlFilter>(
        host_, "", rules, std::make_shared<TFilterContext>(),
        THtmlPageInfo{"page.example", "page.example", "https://page.example/", "page.example",
                      "browser", NF_NO_USER, true, true},
        "N0nceN0nceN0nce0");
    TStreamHtmlEditor editor(filter, nullptr, {});
    std::string output;
    for (std::size_t at = 0; at < page.size(); at += kPlacesPiece) {
      bool bypass = false;
      std::string edited;
      editor.ProcessChunk(std::string_view(page).substr(at, kPlacesPiece), bypass, edited);
      EXPECT_FALSE(bypass);
      output += edited;
    }
    std::string last;
    editor.Finish({}, last);
    return output + last;
  }

  // Where the tree builder puts the scripts whose source holds `marker`: a line each, its ancestors
  // and itself ("html head script").
  std::string Places(std::string page, std::string_view marker) {
    // Runs of padding read as one byte, so that the tree builder has little to read.
    std::string shortened;
    for (const char c : page) {
      if (c != kPlacesPad || shortened.empty() || shortened.back() != kPlacesPad) shortened += c;
    }
    const std::string input = dir_.Path() + "page.html";
    const std::string output = dir_.Path() + "places";
    test::WriteFile(input, shortened);
    const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid =
        SpawnProcess({"/usr/bin/python3", std::string(VEQ_HTML_FIXTURES) + "script_places.py",
                      std::string(marker)},
                     dir_.Path(), out, std::nullopt, in);
    ::close(in);
    ::close(out);
    EXPECT_GT(pid, 0);
    if (pid <= 0) return {};
    EXPECT_EQ(WaitForExit(pid, 60000), 0)
        << test::ReadFile(output) << "\npython3-html5-parser is missing? run scripts/setup";
    return test::ReadFile(output);
  }

  test::FakeHtmlFilterHost host_;
  test::TempDir dir_;
};

TEST_F(ScriptPlaces, ThePageScriptsGoWhereABrowserRunsThem) {
  const std::string padding(THtmlEditor::kHoldBound + THtmlEditor::kHoldBound / 8, kPlacesPad);
  const std::string head = "<!DOCTYPE html><html><head><meta charset=\"utf-8\">";
  const std::string tail =
      "</head><body><div class=\"banner\">ad</div><script src=\"/late.js\"></script></body>"
      "</html>";
  // Whatever container the head opens, the page scripts go in the head before it: the head's
  // own (template) or one that ends the head (the others).
  const struct {
    const char* open;
    const char* close;
    bool padded;
  } cases[] = {
      {"<template>", "</template>", true},
      {"<template><div><p>", "</p></div></template>", true},
      {"<template><script src=\"/t.js\"></script>", "</template>", true},
      {"<template><script src=\"/t.js\"></script>", "</template>", false},
      {"<template><svg>", "</svg></template>", true},
      {"<table><template>", "</template></table>", true},
      {"<template>", "", true},
      {"<template>", "", false},
      // A template's end tags close nothing outside it: the head's end inside is not the head's.
      {"<template>", "</head><body><p>in</p></template>", false},
      {"<noscript>", "</noscript>", true},
      {"<style>", "</style>", true},
      {"<select>", "</select>", true},
      {"<table>", "</table>", true},
      {"<table><tr><td>", "</td></tr></table>", true},
      {"<svg>", "</svg>", true},
      {"<svg>", "", true},
      {"<svg><script src=\"/s.js\"></script>", "</svg>", false},
      {"<svg>", "</head>", false},
      {"<svg><foreignObject>", "</foreignObject></svg>", true},
      {"<math>", "</math>", true},
      {"<math><mi>", "</mi></math>", true},
      {"<frameset>", "</frameset>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.open) + (c.padded ? " padded " : " ") + c.close);
    const std::string page = head + c.open + (c.padded ? padding : "") + c.close + tail;
    const std::string edited = Edit(page);
    EXPECT_EQ(Places(edited, "/veq.js?"), "html head script\n");
    const std::size_t inserted = edited.find("/veq.js?");
    EXPECT_LT(inserted, edited.find("/late.js")) << "before the page's";
    EXPECT_EQ(edited.find("/veq.js?", inserted + 1), std::string::npos) << "inserted once";
  }
}

TEST_F(ScriptPlaces, APageThatNeverClosesItsHeadGetsThePageScriptsWhereItsOwnWouldRun) {
  const std::string padding(THtmlEditor::kHoldBound + THtmlEditor::kHoldBound / 8, kPlacesPad);
  const std::string head = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title>";
  const std::string late = "<script src=\"/late.js\"></script>";
  const struct {
    const char* name;
    std::string rest;  // after the head's opening; the page ends with it
  } cases[] = {
      {"a div ends the head", "<div class=\"banner\">AD</div><p>story</p>" + late},
      {"text ends the head", "story" + late},
      {"an img ends the head", "<img src=\"/i.png\">" + padding + late},
      {"an svg script first", "<svg><script href=\"/late.js\"></script></svg>" + late},
      {"a MathML script first", "<math><script src=\"/late.js\"></script></math>" + late},
      {"a lone < ends the head", "< " + std::string(padding.size(), ' ') + late},
      {"a second head opens nothing", "<head>x" + std::string(padding.size(), ' ') + late},
      {"an open template", "<template><div>in</div>" + late},
      {"an open template, padded", "<template>" + padding + "<div>in</div>" + late},
      {"a template with a style before it",
       "<style onload=\"import('/late.js')\"></style><template>" + late},
      // The page's end inside each container: nothing after it runs or shows.
      {"ends in svg", "<svg>" + padding},
      {"ends in an svg script", "<svg><script>x()</script>"},
      {"ends in math", "<math><mi>" + padding},
      {"ends in a template", "<template>" + padding},
      {"ends in a textarea", "<textarea>" + padding},
      {"ends in xmp", "<xmp>" + padding},
      {"ends in noembed", "<noembed>" + padding},
      {"ends in an iframe", "<iframe>" + padding},
      {"ends in a style", "<style>" + padding},
      {"ends in a title", "<title>" + padding},
      {"ends in a short title", "<title>x"},
      {"ends in a comment", "<!--" + padding},
      {"ends in an attribute", "<meta content=\"" + padding},
      {"ends in a tag", "<meta " + padding},
      {"ends in a short tag", "<link rel=x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string edited = Edit(head + c.rest);
    EXPECT_EQ(Places(edited, "/veq.js?"), "html head script\n");
    const std::size_t inserted = edited.find("/veq.js?");
    EXPECT_EQ(edited.find("/veq.js?", inserted + 1), std::string::npos) << "inserted once";
    EXPECT_GT(inserted, head.size()) << "after the charset and the title";
    const std::size_t own = edited.find("/late.js");
    if (own != std::string::npos) {
      EXPECT_LT(inserted, own) << "before the page's";
    }
  }
}

}  // namespace
}  // namespace veq
