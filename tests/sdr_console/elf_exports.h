// The symbols a shared object exports, read from its ELF dynamic symbol table.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace kestrune {

// Names of the defined global and weak symbols in .dynsym of a 64-bit little-endian ELF file.
// Throws std::runtime_error when the file is not one.
std::set<std::string> exportedSymbols(const std::filesystem::path& file);

}  // namespace kestrune
