/*
 * Loads a whole file into memory and lists the names it exports, taking the ELF or the PE walk by
 * the leading magic number. Both walks read through one Bytes view whose bad mark, once set,
 * stays: a failed read yields 0, the loops stop on the mark, and readExports turns it into an
 * error. Names gathered before a failure remain in the table, so a caller has to look at ok before
 * relying on them.
 */
#include "exports.h"

#include <fstream>
#include <iterator>

namespace skarnel::validate {

namespace {

// A little-endian view of the file's bytes; reads out of range answer 0 and
// mark the view bad, so a truncated or hostile file cannot overrun it.
class Bytes {
 public:
  explicit Bytes(std::vector<unsigned char> data) : data_(std::move(data)) {}
  uint64_t get(uint64_t offset, int width) {
    // Compares by subtraction because offset + width could wrap for a huge offset taken from the
    // file; the first test keeps the subtraction itself from wrapping.
    if (offset > data_.size() || static_cast<uint64_t>(width) > data_.size() - offset) {
      bad_ = true;
      return 0;
    }
    uint64_t value = 0;
    // Starts at the highest byte, so the bytes 4d 5a read with width 2 give 0x5a4d on a host of
    // either byte order.
    for (int i = width - 1; i >= 0; --i)
      value = (value << 8) | data_[offset + static_cast<uint64_t>(i)];
    return value;
  }
  uint64_t u8(uint64_t offset) { return get(offset, 1); }
  uint64_t u16(uint64_t offset) { return get(offset, 2); }
  uint64_t u32(uint64_t offset) { return get(offset, 4); }
  uint64_t u64(uint64_t offset) { return get(offset, 8); }
  std::string text(uint64_t offset) {
    std::string result;
    // A name ends at its zero byte or after 4096 characters, whichever comes first; a longer one
    // is cut there.
    for (; offset < data_.size() && data_[offset] != 0 && result.size() < 4096; ++offset) {
      result.push_back(static_cast<char>(data_[offset]));
    }
    // Reaching the end of the data means the name had no terminator, or began outside the file.
    if (offset >= data_.size()) bad_ = true;
    return result;
  }
  size_t size() const { return data_.size(); }
  bool bad() const { return bad_; }

 private:
  std::vector<unsigned char> data_;
  bool bad_ = false;
};

constexpr uint64_t kShtDynsym = 11;
constexpr uint64_t kShnUndef = 0;
constexpr uint64_t kShnAbs = 0xfff1;
constexpr uint64_t kStbGlobal = 1;
constexpr uint64_t kStbWeak = 2;
constexpr uint64_t kStbGnuUnique = 10;

void readElf(Bytes& file, ExportTable& table) {
  // Byte 4 of the identification is the class, 2 for 64-bit. It decides the offsets and field
  // widths used from here on.
  const bool wide = file.u8(4) == 2;
  table.format = wide ? "ELF64" : "ELF32";
  if (file.u8(5) != 1) {
    table.error = "big-endian ELF files are not read";
    return;
  }
  const uint64_t sectionOffset = wide ? file.u64(40) : file.u32(32);
  // The stride between section headers comes from the file, not from a fixed structure size.
  const uint64_t sectionSize = file.u16(wide ? 58 : 46);
  const uint64_t sectionCount = file.u16(wide ? 60 : 48);
  bool found = false;
  for (uint64_t s = 0; s < sectionCount && !file.bad(); ++s) {
    const uint64_t header = sectionOffset + s * sectionSize;
    if (file.u32(header + 4) != kShtDynsym) continue;
    found = true;
    const uint64_t offset = wide ? file.u64(header + 24) : file.u32(header + 16);
    const uint64_t size = wide ? file.u64(header + 32) : file.u32(header + 20);
    // The link field is the index of the section that holds this table's names.
    const uint64_t link = file.u32(header + (wide ? 40 : 24));
    uint64_t entry = wide ? file.u64(header + 56) : file.u32(header + 36);
    // A zero entry size would divide by zero in the loop below, so the standard symbol sizes stand
    // in.
    if (entry == 0) entry = wide ? 24 : 16;
    const uint64_t strings = wide ? file.u64(sectionOffset + link * sectionSize + 24)
                                  : file.u32(sectionOffset + link * sectionSize + 16);
    // Entry 0 is the reserved null symbol. With a size of 240 and entries of 24 bytes, the loop
    // visits 1 to 9.
    for (uint64_t i = 1; i < size / entry && !file.bad(); ++i) {
      const uint64_t symbol = offset + i * entry;
      const uint64_t name = file.u32(symbol);
      const uint64_t info = file.u8(symbol + (wide ? 4 : 12));
      const uint64_t section = file.u16(symbol + (wide ? 6 : 14));
      const uint64_t value = wide ? file.u64(symbol + 8) : file.u32(symbol + 4);
      const uint64_t symbolSize = wide ? file.u64(symbol + 16) : file.u32(symbol + 8);
      // The upper four bits hold the binding, the lower four the type: 0x12 is a global (1)
      // function (2).
      const uint64_t binding = info >> 4;
      // Undefined entries are what the binary imports, not what it exports.
      if (section == kShnUndef) continue;
      if (binding != kStbGlobal && binding != kStbWeak && binding != kStbGnuUnique) continue;
      std::string text = file.text(strings + name);
      if (section == kShnAbs && symbolSize == 0 && value == 0) {
        table.markers.push_back(std::move(text));
      } else {
        table.symbols.push_back({std::move(text), value});
      }
    }
  }
  if (!found) table.error = "no dynamic symbol table";
}

void readPe(Bytes& file, ExportTable& table) {
  const uint64_t pe = file.u32(0x3c);
  if (file.u32(pe) != 0x00004550) {  // "PE\0\0"
    table.error = "MZ file without a PE header";
    return;
  }
  const uint64_t coff = pe + 4;
  const uint64_t sectionCount = file.u16(coff + 2);
  const uint64_t optionalSize = file.u16(coff + 16);
  const uint64_t optional = coff + 20;
  const bool wide = file.u16(optional) == 0x20b;
  table.format = wide ? "PE32+" : "PE32";
  // The data directories start 16 bytes later in PE32+, and their count is the field right before
  // them.
  const uint64_t directories = optional + (wide ? 112 : 96);
  const uint64_t directoryCount = file.u32(optional + (wide ? 108 : 92));
  // Returning without an error makes readExports report ok with an empty list.
  if (directoryCount < 1) return;  // no export directory: exports nothing
  const uint64_t exportRva = file.u32(directories);
  if (exportRva == 0) return;
  const uint64_t sections = optional + optionalSize;
  // Where a relative virtual address lies in the file.
  auto fileOffset = [&](uint64_t rva) -> uint64_t {
    for (uint64_t s = 0; s < sectionCount; ++s) {
      const uint64_t header = sections + s * 40;
      const uint64_t virtualSize = file.u32(header + 8);
      const uint64_t virtualAddress = file.u32(header + 12);
      const uint64_t rawSize = file.u32(header + 16);
      const uint64_t rawOffset = file.u32(header + 20);
      // Either size may be the larger one, as raw data is padded to the file alignment and virtual
      // space may go beyond the raw data.
      const uint64_t extent = virtualSize > rawSize ? virtualSize : rawSize;
      if (rva >= virtualAddress && rva < virtualAddress + extent) {
        // For a section at address 0x3000 with raw data at 0x1c00, address 0x3010 lies at 0x1c10
        // in the file.
        return rva - virtualAddress + rawOffset;
      }
    }
    return UINT64_MAX;
  };
  const uint64_t directory = fileOffset(exportRva);
  const uint64_t base = file.u32(directory + 16);
  const uint64_t functionCount = file.u32(directory + 20);
  const uint64_t nameCount = file.u32(directory + 24);
  const uint64_t functions = fileOffset(file.u32(directory + 28));
  const uint64_t names = fileOffset(file.u32(directory + 32));
  const uint64_t ordinals = fileOffset(file.u32(directory + 36));
  // Indices in the ordinal table are 16 bits wide, so 65536 flags cover each of them and a damaged
  // count cannot ask for more.
  std::vector<bool> named(static_cast<size_t>(functionCount < 65536 ? functionCount : 65536));
  for (uint64_t i = 0; i < nameCount && !file.bad(); ++i) {
    // Names and ordinals run in parallel: entry i of the ordinal table is the index of name i's
    // function in the address table.
    const uint64_t index = file.u16(ordinals + 2 * i);
    const uint64_t rva = file.u32(functions + 4 * index);
    table.symbols.push_back({file.text(fileOffset(file.u32(names + 4 * i))), rva});
    if (index < named.size()) named[static_cast<size_t>(index)] = true;
  }
  for (uint64_t i = 0; i < named.size() && !file.bad(); ++i) {
    // A zero address is a gap in the ordinal numbering, not an export.
    if (!named[static_cast<size_t>(i)] && file.u32(functions + 4 * i) != 0) {
      // Table indices start at 0 and ordinals at base: with base 1, index 4 is ordinal 5.
      table.markers.push_back("ordinal " + std::to_string(base + i));
    }
  }
}

}  // namespace

ExportTable readExports(const std::string& path) {
  ExportTable table;
  std::ifstream stream(path, std::ios::binary);
  if (!stream) {
    table.error = "cannot read " + path;
    return table;
  }
  Bytes file(std::vector<unsigned char>(std::istreambuf_iterator<char>(stream), {}));
  if (file.u32(0) == 0x464c457f) {  // "\x7f" "ELF"
    readElf(file, table);
  } else if (file.u16(0) == 0x5a4d) {  // "MZ"
    readPe(file, table);
  } else {
    table.error = "neither an ELF nor a PE file";
  }
  // An error set by a reader is more specific and is kept.
  if (file.bad() && table.error.empty()) table.error = "truncated or damaged file";
  table.ok = table.error.empty();
  return table;
}

}  // namespace skarnel::validate
