#include "gui/controls/html_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veq {
namespace {

// Ten pixels per character, spaces five, lines ten high.
THtmlMetrics Fixed() {
  THtmlMetrics metrics;
  metrics.TextWidth = [](const QString& s) { return 10 * static_cast<int>(s.size()); };
  metrics.LineHeight = 10;
  metrics.SpaceWidth = 5;
  return metrics;
}

std::vector<std::string> Words(const THtmlText& text) {
  std::vector<std::string> words;
  for (const THtmlAtom& atom : text.Atoms)
    words.push_back(atom.NewLine ? "<br>" : atom.Text.toStdString() + (atom.SpaceAfter ? "_" : ""));
  return words;
}

std::vector<std::string> Lines(const QString& caption, int width, bool wordWrap = true) {
  const THtmlText text = ParseHtmlText(caption);
  const THtmlPlacement placement = PlaceHtmlText(text, Fixed(), QSize(width, 100), wordWrap,
                                                 THtmlAlignment::Left, THtmlLayout::Top);
  std::vector<std::string> lines;
  for (const THtmlLine& line : placement.Lines) {
    std::string words;
    for (int i = line.First; i < line.End; ++i) words += text.Atoms[i].Text.toStdString() + " ";
    lines.push_back(words);
  }
  return lines;
}

TEST(HtmlTextTest, WordsLinksAndSpaces) {
  const THtmlText text = ParseHtmlText("Click <a href='x'>here</a> now");
  ASSERT_EQ(Words(text), (std::vector<std::string>{"Click_", "here_", "now"}));
  EXPECT_EQ(text.Atoms[0].LinkIndex, -1);
  EXPECT_EQ(text.Atoms[1].LinkIndex, 0);
  EXPECT_EQ(text.Atoms[2].LinkIndex, -1);
  ASSERT_EQ(text.Links.size(), 1u);
  EXPECT_EQ(text.Links[0], "x");
}

TEST(HtmlTextTest, ParsingTable) {
  struct Row {
    const char* caption;
    std::vector<std::string> words;
    std::vector<std::string> links;
  };
  const Row rows[] = {
      {"one<br/>two", {"one", "<br>", "two"}, {}},
      {"one<BR>two", {"one", "<br>", "two"}, {}},
      {"one<br />two", {"one", "<br>", "two"}, {}},
      {"one\r\ntwo", {"one", "<br>", "two"}, {}},
      {"one\rtwo\nthree", {"one", "<br>", "two", "<br>", "three"}, {}},
      {"one\ttwo", {"onetwo"}, {}},
      {"one <two three", {"one_"}, {}},
      {"<b>bold</b> text", {"bold_", "text"}, {}},
      {"  spaced   out  ", {"spaced_", "out_"}, {}},
      {"<A HREF=\"https://a.test/\">A</A>", {"A"}, {"https://a.test/"}},
      {"<a>bare</a>", {"bare"}, {""}},
      {"<a href=\"open>never</a>", {"never"}, {""}},
      {"<a href=plain value>x</a>", {"x"}, {"plain value"}},
      {"<abbr>x</abbr>", {"x"}, {}},
      {"&amp;", {"&amp;"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.caption);
    const THtmlText text = ParseHtmlText(row.caption);
    EXPECT_EQ(Words(text), row.words);
    std::vector<std::string> links;
    for (const QString& link : text.Links) links.push_back(link.toStdString());
    EXPECT_EQ(links, row.links);
  }
}

TEST(HtmlTextTest, FontColours) {
  struct Row {
    const char* caption;
    QColor color;  // of the last word
  };
  const Row rows[] = {
      {"<font color=#ff0000>w</font>", QColor(0xFF, 0, 0)},
      {"<font color=\"red\">w", QColor(0xFF, 0, 0)},
      {"<FONT COLOR=' #00FF00 '>w", QColor(0, 0xFF, 0)},
      {"<font color=gray>w", QColor(0x80, 0x80, 0x80)},
      {"<font color=#ff00f>w", QColor()},
      {"<font color=#ff00fg>w", QColor()},
      {"<font color=blue>w", QColor()},
      {"<font color=red>a<font size=2>w", QColor(0xFF, 0, 0)},
      {"<font color=red>a</font>w", QColor()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.caption);
    const THtmlText text = ParseHtmlText(row.caption);
    ASSERT_FALSE(text.Atoms.empty());
    EXPECT_EQ(text.Atoms.back().Color, row.color);
  }
}

TEST(HtmlTextTest, LineBreaking) {
  struct Row {
    const char* caption;
    int width;
    bool wordWrap;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"", 100, true, {""}},
      {"one<br/>two", 100, true, {"one ", "two "}},
      {"one\r\ntwo", 100, true, {"one ", "two "}},
      {"one<br>", 100, true, {"one ", ""}},
      {"aaa bbb ccc", 70, true, {"aaa bbb ", "ccc "}},
      {"aaa bbb ccc", 70, false, {"aaa bbb ccc "}},
      {"aaaaaaaaaa", 50, true, {"aaaaaaaaaa "}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.caption);
    EXPECT_EQ(Lines(row.caption, row.width, row.wordWrap), row.lines);
  }
}

TEST(HtmlTextTest, AlignmentAndLayoutPlaceTheLines) {
  struct Row {
    const char* name;
    THtmlAlignment alignment;
    THtmlLayout layout;
    QPoint first;
  };
  // "ab cd" is 45 wide, one line of 10, in 100 x 50.
  const Row rows[] = {
      {"left top", THtmlAlignment::Left, THtmlLayout::Top, {0, 0}},
      {"right bottom", THtmlAlignment::Right, THtmlLayout::Bottom, {55, 40}},
      {"centre centre", THtmlAlignment::Center, THtmlLayout::Center, {27, 20}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const THtmlPlacement placement = PlaceHtmlText(ParseHtmlText("ab cd"), Fixed(), QSize(100, 50),
                                                   true, row.alignment, row.layout);
    ASSERT_EQ(placement.Words.size(), 2u);
    EXPECT_EQ(QPoint(placement.Words[0].X, placement.Words[0].Y), row.first);
    EXPECT_EQ(placement.Words[1].X, row.first.x() + 25);
  }
  const THtmlPlacement wide = PlaceHtmlText(ParseHtmlText("abcdefghijkl"), Fixed(), QSize(100, 50),
                                            true, THtmlAlignment::Right, THtmlLayout::Top);
  EXPECT_EQ(wide.Words[0].X, 0);
}

TEST(HtmlTextTest, WordsOfOneLinkShareOneHitArea) {
  const THtmlText text = ParseHtmlText("<a href=x>two words</a> after <a href=y>one</a> more");
  const THtmlPlacement placement =
      PlaceHtmlText(text, Fixed(), QSize(400, 20), true, THtmlAlignment::Left, THtmlLayout::Top);
  // two(0..30) space words(35..85) space after(90..140) space one(145..175) space more
  ASSERT_EQ(placement.LinkRects.size(), 3u);
  EXPECT_EQ(placement.LinkRects[0].first, QRect(0, 0, 35, 10));
  EXPECT_EQ(placement.LinkRects[1].first, QRect(35, 0, 50, 10));
  EXPECT_EQ(placement.LinkRects[2].first, QRect(145, 0, 30, 10));
  EXPECT_EQ(placement.Words[0].Text, "two ");
  EXPECT_EQ(placement.Words[1].Text, "words");
  EXPECT_EQ(placement.Words[3].Text, "one");
  struct Row {
    QPoint at;
    int link;
  };
  const Row rows[] = {{{0, 0}, 0},    {{32, 5}, 0},   {{84, 9}, 0},  {{85, 5}, -1},
                      {{50, 10}, -1}, {{176, 5}, -1}, {{174, 5}, 1}, {{-1, 5}, -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.at.x() << "," << row.at.y());
    EXPECT_EQ(HtmlLinkAt(placement, row.at), row.link);
  }
}

}  // namespace
}  // namespace veq
