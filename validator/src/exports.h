// The names a plug-in binary exports, read from the file itself: the defined
// global symbols of an ELF shared object's dynamic symbol table (what
// `nm -D --defined-only` lists) or the export directory of a PE DLL. Needs
// no tool and works on either kind of file on any platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace skarnel::validate {

struct ExportedSymbol {
  std::string name;
  uint64_t address;  // ELF symbol value or PE function RVA: equal for aliases
};

struct ExportTable {
  bool ok = false;
  std::string format;  // "ELF64", "ELF32", "PE32+", "PE32"
  std::string error;
  std::vector<ExportedSymbol> symbols;
  // ELF version nodes (absolute, zero-sized markers) and PE exports that have
  // an ordinal only; listed apart from the symbols.
  std::vector<std::string> markers;
};

ExportTable readExports(const std::string& path);

}  // namespace skarnel::validate
