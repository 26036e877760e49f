#pragma once
// What every fuzz target shares: the input cut into the pieces an entry point takes, and a
// property check that stops the run with the property's name.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace veq::fuzz {

// The input cut at NUL bytes into exactly `count` pieces; the last keeps any further NUL bytes
// and missing pieces are empty.
inline std::vector<std::string_view> SplitInput(const std::uint8_t* data, std::size_t size,
                                                std::size_t count) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> pieces;
  while (pieces.size() + 1 < count) {
    const std::size_t cut = rest.find('\0');
    if (cut == std::string_view::npos) break;
    pieces.push_back(rest.substr(0, cut));
    rest.remove_prefix(cut + 1);
  }
  pieces.push_back(rest);
  pieces.resize(count);
  return pieces;
}

// A property that must hold for every input.
inline void Require(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
  }
}

// A folder of this process under the temporary folder, removed when the process exits.
inline const std::string& ScratchDir() {
  // Never destroyed: the exit handler that removes the folder still reads it.
  static const std::string* const dir = [] {
    std::string path = (std::filesystem::temp_directory_path() / "veq-fuzz-XXXXXX").string();
    Require(mkdtemp(path.data()) != nullptr, "a scratch folder can be made");
    std::atexit([] { std::filesystem::remove_all(ScratchDir()); });
    return new std::string(path + "/");
  }();
  return *dir;
}

// Writes `content` to a file of the scratch folder and returns its path.
inline std::string WriteScratchFile(const char* name, std::string_view content) {
  const std::string path = ScratchDir() + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(content.data(), content.size());
  return path;
}

}  // namespace veq::fuzz
