/*
 * Converts between 8-bit texts and fixed-size fields: copying in cuts a long text short, while
 * asciiOf refuses one.
 */
#include "strings.h"

namespace skarnel::vst3 {

namespace {
template <typename Char>
void copyInto(Char* field, size_t size, const char* text) {
  if (field == nullptr || size == 0) return;
  size_t i = 0;
  for (; text != nullptr && text[i] != '\0' && i + 1 < size; ++i) {
    // Through unsigned char, so that byte 0xE9 becomes 0x00E9 and not 0xFFE9 where char is signed.
    field[i] = static_cast<Char>(static_cast<unsigned char>(text[i]));
  }
  for (; i < size; ++i) field[i] = Char{0};
}
}  // namespace

void copyAscii(char* field, size_t size, const char* text) { copyInto(field, size, text); }
void copyAscii(char16_t* field, size_t size, const char* text) { copyInto(field, size, text); }

bool asciiOf(const char16_t* text, size_t limit, char* out, size_t size) {
  if (text == nullptr || out == nullptr || size == 0) return false;
  for (size_t i = 0; i < limit; ++i) {
    if (text[i] == u'\0') {
      out[i] = '\0';
      return true;
    }
    // Keeps a place for the zero: with size 4, "abc" fits and "abcd" fails at i = 3, leaving `out`
    // unterminated.
    if (text[i] > 0x7F || i + 1 >= size) return false;
    out[i] = static_cast<char>(text[i]);
  }
  return false;
}

}  // namespace skarnel::vst3
