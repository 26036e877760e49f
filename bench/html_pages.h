#pragma once
// The pages of the HTML benchmarks: the HTML of Debian's python3.11-doc (VEQ_BENCH_HTML_DIR), one
// synthetic ad-heavy page and one large page of short paragraphs.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bench_data.h"

namespace veq::bench {

inline std::vector<std::string>& DocPages() {
  static std::vector<std::string> pages = [] {
    std::vector<std::string> found;
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VEQ_BENCH_HTML_DIR)) {
      if (entry.is_regular_file() && entry.path().extension() == ".html") {
        paths.push_back(entry.path());
      }
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) found.push_back(ReadFile(path.string()));
    if (found.empty()) {
      std::cerr << "no pages under " << VEQ_BENCH_HTML_DIR << " (scripts/setup --bench)\n";
      std::exit(1);
    }
    return found;
  }();
  return pages;
}

// A news page as ad networks shape it: nested layout divs, ad slots with long class and data
// attributes, tracking pixels, script tags with inline code full of "<", iframes and comments.
inline const std::string& AdHeavyPage() {
  static const std::string page = [] {
    std::string html =
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>News</title>"
        "<link rel=\"stylesheet\" href=\"/css/site.css\">";
    for (int i = 0; i < 40; ++i) {
      html += "<script async src=\"https://ads.example-cdn.test/tag/" + std::to_string(i) +
              ".js?pub=ca-pub-1234&amp;slot=" + std::to_string(i * 7) + "\"></script>";
    }
    html +=
        "<script>window.dataLayer=window.dataLayer||[];for(var i=0;i<10;i++){if(i<5&&x>2)"
        "{dataLayer.push({e:'</div>'})}}</script></head><body class=\"article  layout-wide\">";
    for (int i = 0; i < 600; ++i) {
      const std::string n = std::to_string(i);
      html += "<div class=\"row\"><div class=\"col-8 story\"><p>Paragraph " + n +
              " of the story with <a href=\"/world/" + n +
              "\" title='Read more'>a link</a> and <b>bold <i>text</i></b>.</p></div>"
              "<div class=\"col-4 ad-slot adsbygoogle banner\" id=\"div-gpt-ad-" +
              n +
              "\" data-ad-client=\"ca-pub-1234\" data-ad-slot=\"998877\" "
              "style=\"min-height:250px\"><!-- ad " +
              n + " --><iframe src=\"https://ads.example-cdn.test/frame?i=" + n +
              "\" width=300 height=250 frameborder=0 scrolling=no></iframe>"
              "<img src=\"https://pixel.example-track.test/p.gif?u=" +
              n + "&amp;r=" + n +
              "\" width=1 height=1 alt=\"\"><noscript><img src=\"/p.gif\"></noscript>"
              "</div></div>\n";
      if (i % 50 == 0) {
        html += "<script>(adsbygoogle=window.adsbygoogle||[]).push({});if(a<b){c()}</script>";
      }
    }
    html += "</body></html>";
    return html;
  }();
  return page;
}

// 31 MiB of one-line paragraphs under one body, shaped like the page the core's large-page
// benchmark streams through the proxy.
inline const std::string& LargePage() {
  static const std::string page = [] {
    constexpr std::size_t kSize = 31 * 1024 * 1024;
    std::string html = "<!DOCTYPE html>\n<html><head><title>large</title></head><body>\n";
    html.reserve(kSize + 64);
    for (std::size_t line = 0; html.size() < kSize; ++line) {
      html += "<p>Line " + std::to_string(line) + " of a large page.</p>\n";
    }
    return html + "</body></html>\n";
  }();
  return page;
}

}  // namespace veq::bench
