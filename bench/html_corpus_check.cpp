// The page filter over every page of the corpus (python3.11-doc's HTML, the ad-heavy page and
// the 31 MiB page): each edited whole and streamed in chunks of 1 byte, 7 bytes, 16 KiB and
// sizes that vary from chunk to chunk. Any streamed output that differs from the whole one is
// reported and the program exits 1. Each page's line carries a digest of its output, so that the
// outputs of two builds compare with diff:
//   build/release/bench/html_corpus_check > a.txt   (one build, then the other)
//   diff a.txt b.txt

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "html_filter_setup.h"
#include "html_pages.h"
#include "http/html/html_editor.h"

namespace {

using namespace veq;

std::uint64_t Digest(std::string_view bytes) {
  std::uint64_t hash = 1469598103934665603ull;
  for (const unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string EditWhole(const std::string& page, bench::TBenchFilterHost& host) {
  const std::unique_ptr<THtmlFilter> filter = bench::MakeFilter(host);
  std::string output;
  THtmlEditor editor(page, output, TEncoding::Utf8(), *filter);
  editor.StartEdit();
  return output;
}

// `size` 0: sizes from 1 to 4,096 that change from chunk to chunk.
std::string EditStreamed(const std::string& page, std::size_t size, bench::TBenchFilterHost& host) {
  const std::unique_ptr<THtmlFilter> filter = bench::MakeFilter(host);
  const std::unique_ptr<THtmlEditor> editor =
      THtmlEditor::CreateStreaming(TEncoding::Utf8(), *filter);
  std::string output;
  std::uint64_t state = page.size();
  for (std::size_t at = 0; at < page.size();) {
    std::size_t length = size;
    if (length == 0) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      length = 1 + (state >> 33) % 4096;
    }
    output += editor->Feed(std::string_view(page).substr(at, length));
    at += length;
  }
  output += editor->Finish("");
  return output;
}

}  // namespace

int main() {
  std::vector<std::pair<std::string, const std::string*>> pages;
  const std::vector<std::string>& docs = bench::DocPages();
  for (std::size_t i = 0; i < docs.size(); ++i) {
    pages.emplace_back("doc-" + std::to_string(i), &docs[i]);
  }
  pages.emplace_back("ad-heavy", &bench::AdHeavyPage());
  pages.emplace_back("large", &bench::LargePage());

  bench::TBenchFilterHost host;
  int mismatches = 0;
  std::uint64_t bytes = 0;
  for (const auto& [name, page] : pages) {
    const std::string whole = EditWhole(*page, host);
    bytes += page->size();
    std::string differs;
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{7}, std::size_t{16384}, std::size_t{0}}) {
      // The large page byte by byte would take minutes; its 7-byte run covers cut tags.
      if (size == 1 && page->size() > (1u << 20)) continue;
      if (EditStreamed(*page, size, host) != whole) differs += " " + std::to_string(size);
    }
    std::printf("%s %zu %016llx%s\n", name.c_str(), whole.size(),
                static_cast<unsigned long long>(Digest(whole)),
                differs.empty() ? "" : (" streamed differs at chunk sizes" + differs).c_str());
    if (!differs.empty()) ++mismatches;
  }
  std::fprintf(stderr, "%zu pages, %llu bytes, %d streamed outputs differ from the whole\n",
               pages.size(), static_cast<unsigned long long>(bytes), mismatches);
  return mismatches == 0 ? 0 : 1;
}
