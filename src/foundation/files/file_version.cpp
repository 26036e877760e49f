// The program's version and the version block of a program file. A Linux program has no version
// resource, so ours carry one in an ELF section of their own: "Name=Value" entries, each ended
// by a NUL byte.

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "foundation/files/file_utils.h"
#include "foundation/files/unique_fd.h"
#include "foundation/version.h"

namespace veq {
namespace {

constexpr std::string_view kVersionSection = ".veq_version";
// Bounds the memory that a section size taken from a foreign file can make ReadElfSection ask for.
constexpr std::size_t kMaxBlockSize = 64 * 1024;

// Nothing refers to this array by name, so gnu::used keeps the compiler from dropping it. The
// section name repeats kVersionSection and must change with it. The literal's own NUL follows the
// last written one and reads back as an empty entry, which the parser skips.
[[gnu::used, gnu::section(".veq_version")]] const char kVersionBlock[] =
    "CompanyName=" VEQ_COMPANY_NAME
    "\0"
    "FileVersion=" VEQ_VERSION_TEXT
    "\0"
    "ProductName=" VEQ_PRODUCT_NAME
    "\0"
    "ProductVersion=" VEQ_VERSION_TEXT "\0";

// T must be trivially copyable, as its bytes are copied straight in. On a failed or short read
// `record` stays untouched.
template <typename T>
bool ReadRecord(const TUniqueFd& file, std::uint64_t offset, T& record) {
  std::string bytes;
  if (file.ReadAt(offset, sizeof(T), bytes) != 0 || bytes.size() != sizeof(T)) return false;
  std::memcpy(&record, bytes.data(), sizeof(T));
  return true;
}

// The bytes of the named section of a 64-bit ELF file in the host's byte order; empty when the
// file is anything else or the section is missing.
std::string ReadElfSection(const std::string& filename, std::string_view name) {
  TUniqueFd file(filename, O_RDONLY);
  Elf64_Ehdr header{};
  if (!file.Valid() || !ReadRecord(file, 0, header)) return {};
  const bool hostIsLittle = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
  // The fields are used as they lie in the file, hence the demand for the host's byte order and
  // for section headers of exactly the struct's size. A file with e_shnum 0 fails the last test,
  // whatever its e_shstrndx.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != (hostIsLittle ? ELFDATA2LSB : ELFDATA2MSB) ||
      header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum) {
    return {};
  }
  auto sectionHeader = [&](std::uint64_t index, Elf64_Shdr& section) {
    return ReadRecord(file, header.e_shoff + index * sizeof(Elf64_Shdr), section);
  };
  Elf64_Shdr names{};
  if (!sectionHeader(header.e_shstrndx, names)) return {};
  for (std::uint64_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section{};
    std::string sectionName;
    if (!sectionHeader(i, section) || section.sh_name >= names.sh_size) return {};
    // Reads one byte more than the name, 13 for ".veq_version", and wants a NUL there, so that a
    // longer name with the same beginning doesn't match. Fewer bytes near the end of the file
    // count as a mismatch.
    if (file.ReadAt(names.sh_offset + section.sh_name, name.size() + 1, sectionName) != 0) {
      return {};
    }
    if (sectionName.size() != name.size() + 1 || sectionName.back() != '\0' ||
        std::string_view(sectionName).substr(0, name.size()) != name) {
      continue;
    }
    std::string bytes;
    // A NOBITS section occupies no bytes in the file, so there is nothing to read. The first
    // section with the right name decides; no later one is tried.
    if (section.sh_type == SHT_NOBITS || section.sh_size > kMaxBlockSize ||
        file.ReadAt(section.sh_offset, section.sh_size, bytes) != 0) {
      return {};
    }
    return bytes;
  }
  return {};
}

// The match is exact, including case. The pointer leads into `data` and is valid only while that
// record lives; an unknown name gives nullptr.
std::string* Field(TEXEVersionData& data, std::string_view name) {
  struct Entry {
    std::string_view name;
    std::string TEXEVersionData::*field;
  };
  static constexpr Entry kFields[] = {
      {"CompanyName", &TEXEVersionData::CompanyName},
      {"FileDescription", &TEXEVersionData::FileDescription},
      {"FileVersion", &TEXEVersionData::FileVersion},
      {"InternalName", &TEXEVersionData::InternalName},
      {"LegalCopyright", &TEXEVersionData::LegalCopyright},
      {"LegalTrademarks", &TEXEVersionData::LegalTrademarks},
      {"OriginalFileName", &TEXEVersionData::OriginalFileName},
      {"ProductName", &TEXEVersionData::ProductName},
      {"ProductVersion", &TEXEVersionData::ProductVersion},
      {"Comments", &TEXEVersionData::Comments},
      {"PrivateBuild", &TEXEVersionData::PrivateBuild},
      {"SpecialBuild", &TEXEVersionData::SpecialBuild},
  };
  for (const Entry& entry : kFields) {
    if (entry.name == name) return &(data.*entry.field);
  }
  return nullptr;
}

}  // namespace

std::string TFileUtils::GetBuildInfoAsString() { return std::string(kVersionText); }

TEXEVersionData TFileUtils::GetEXEVersionData(const std::string& filename) {
  TEXEVersionData data;
  try {
    const std::string block = ReadElfSection(filename, kVersionSection);
    std::string_view rest = block;
    while (!rest.empty()) {
      const std::string_view entry = rest.substr(0, rest.find('\0'));
      // Drops the entry and its NUL. A last entry without a NUL takes all of `rest`, and min keeps
      // the removal from running past the end.
      rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
      // Splits at the first '=', so "Comments=a=b" gives the value "a=b". If a name comes twice,
      // the later value stays.
      const std::size_t equals = entry.find('=');
      if (equals == std::string_view::npos) continue;
      if (std::string* field = Field(data, entry.substr(0, equals))) {
        *field = entry.substr(equals + 1);
      }
    }
  } catch (...) {
    // Returns a fresh record, so fields filled before the exception are dropped too.
    return {};
  }
  return data;
}

}  // namespace veq
