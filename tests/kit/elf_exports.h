#pragma once
// The names a 64-bit ELF shared library exports: the defined global and weak symbols of its
// dynamic symbol table, read from the file.

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace veq::test {

inline std::set<std::string> ElfExports(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
  const auto at = [&bytes](std::size_t offset, std::size_t size) {
    if (offset > bytes.size() || size > bytes.size() - offset) {
      throw std::runtime_error("truncated ELF file");
    }
    return bytes.data() + offset;
  };
  Elf64_Ehdr header;
  std::memcpy(&header, at(0, sizeof(header)), sizeof(header));
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    throw std::runtime_error("not a 64-bit ELF file");
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  std::memcpy(sections.data(), at(header.e_shoff, sections.size() * sizeof(Elf64_Shdr)),
              sections.size() * sizeof(Elf64_Shdr));
  std::set<std::string> names;
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strings = sections[section.sh_link];
    const char* table = at(strings.sh_offset, strings.sh_size);
    for (std::size_t i = 1; i < section.sh_size / sizeof(Elf64_Sym); ++i) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, at(section.sh_offset + i * sizeof(Elf64_Sym), sizeof(symbol)),
                  sizeof(symbol));
      const unsigned binding = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      if (symbol.st_name >= strings.sh_size) throw std::runtime_error("bad symbol name");
      names.insert(std::string(table + symbol.st_name,
                               strnlen(table + symbol.st_name, strings.sh_size - symbol.st_name)));
    }
  }
  return names;
}

}  // namespace veq::test
