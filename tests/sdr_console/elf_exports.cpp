/*
 * Reads a shared object's file into memory and collects the names of the defined global and weak
 * symbols in its dynamic symbol tables. Every record is copied out through a bounds-checked
 * helper, so offsets taken from the file cannot read past its end. Each dynamic symbol section
 * finds its string table through its link field.
 */
#include "elf_exports.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace kestrune {
namespace {

template <typename Record>
Record recordAt(const std::vector<char>& bytes, std::uint64_t offset) {
  // Compares the offset with the size before subtracting, so a huge offset cannot wrap the
  // subtraction around.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(Record))
    throw std::runtime_error("ELF record outside the file");
  Record record;
  // Copies the bytes instead of casting a pointer, so records at unaligned offsets are read
  // correctly.
  std::memcpy(&record, bytes.data() + offset, sizeof record);
  return record;
}

}  // namespace

std::set<std::string> exportedSymbols(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(stream),
                                std::istreambuf_iterator<char>()};
  const auto header = recordAt<Elf64_Ehdr>(bytes, 0);
  // The header is checked before any of its offsets or counts are used.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB)
    throw std::runtime_error("not a 64-bit little-endian ELF file");

  std::set<std::string> names;
  for (unsigned s = 0; s < header.e_shnum; ++s) {
    const auto section =
        recordAt<Elf64_Shdr>(bytes, header.e_shoff + std::uint64_t{s} * header.e_shentsize);
    if (section.sh_type != SHT_DYNSYM) continue;
    // The sh_link of a dynamic symbol section holds the index of the section that stores its name
    // strings.
    const auto strings = recordAt<Elf64_Shdr>(
        bytes, header.e_shoff + std::uint64_t{section.sh_link} * header.e_shentsize);
    // Only whole symbol records are read; a partial record at the end of the section is ignored.
    for (std::uint64_t offset = 0; offset + sizeof(Elf64_Sym) <= section.sh_size;
         offset += sizeof(Elf64_Sym)) {
      const auto symbol = recordAt<Elf64_Sym>(bytes, section.sh_offset + offset);
      const unsigned binding = ELF64_ST_BIND(symbol.st_info);
      // Undefined symbols are imports, not exports, and local bindings are not visible outside the
      // object.
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      const std::uint64_t name = strings.sh_offset + symbol.st_name;
      if (name >= bytes.size()) throw std::runtime_error("ELF symbol name outside the file");
      // strnlen is bounded by the end of the file, so a name with no terminator ends at the last
      // byte instead of reading past it.
      names.insert(
          std::string(bytes.data() + name, strnlen(bytes.data() + name, bytes.size() - name)));
    }
  }
  return names;
}

}  // namespace kestrune
