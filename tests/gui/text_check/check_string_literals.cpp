// Checks the string literals of every C++ file (.cpp, .h) under the folders given: prints
// "file:line: fault" for each text that is not clean (TextFault) and exits 1 when there is one,
// 2 when a folder cannot be read or holds no source at all.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/gui/text_check/string_literals.h"
#include "tests/support/file_io.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: check_string_literals <folder>...\n");
    return 2;
  }
  std::vector<fs::path> files;
  for (int a = 1; a < argc; ++a) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(argv[a], error), end; !error && it != end;
         it.increment(error)) {
      const fs::path& path = it->path();
      if (it->is_regular_file() && (path.extension() == ".cpp" || path.extension() == ".h")) {
        files.push_back(path);
      }
    }
    if (error) {
      std::fprintf(stderr, "cannot read %s: %s\n", argv[a], error.message().c_str());
      return 2;
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "no C++ sources to check\n");
    return 2;
  }
  std::sort(files.begin(), files.end());
  int faults = 0;
  for (const fs::path& file : files) {
    for (const auto& literal : veq::test::StringLiterals(veq::test::ReadFile(file.string()))) {
      if (const auto fault = veq::test::TextFault(literal.Text)) {
        std::printf("%s:%d: %s\n", file.c_str(), literal.Line, fault->c_str());
        ++faults;
      }
    }
  }
  std::printf("%zu files checked, %d texts with faults\n", files.size(), faults);
  return faults == 0 ? 0 : 1;
}
