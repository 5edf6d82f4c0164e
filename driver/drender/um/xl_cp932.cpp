// The repertoire of the Shift-JIS device fonts: the characters that code
// page 932 decodes from its valid codes, less control characters, the
// user-defined area and four private-use characters. Built once from the
// code page itself as a map of 65,536 bits.
#include <array>
#include <cstdint>

#include "plat/kernel.h"
#include "xl_font.h"

namespace {

using Map = std::array<uint64_t, 65536 / 64>;

Map BuildRepertoire() {
  Map m{};
  auto add = [&m](WCHAR c) { m[c / 64] |= uint64_t{1} << (c % 64); };
  auto decode = [](const CHAR* bytes, int n, WCHAR* out) {
    return MultiByteToWideChar(932, 0, bytes, n, out, 2) == 1;
  };
  WCHAR w = 0;
  for (int b = 0x20; b <= 0xDF; ++b) {
    if (b > 0x7E && b < 0xA1) continue;
    const CHAR c = static_cast<CHAR>(b);
    if (decode(&c, 1, &w)) add(w);
  }
  // The decoder answers an invalid pair with the default character U+30FB,
  // which is also the decoding of 0x8145.
  const WCHAR invalid = 0x30FB;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      const CHAR pair[2] = {static_cast<CHAR>(lead), static_cast<CHAR>(trail)};
      if (decode(pair, 2, &w) && (w != invalid || (lead == 0x81 && trail == 0x45))) add(w);
    }
  }
  auto remove = [&m](WCHAR from, WCHAR to) {
    for (uint32_t c = from; c <= to; ++c) m[c / 64] &= ~(uint64_t{1} << (c % 64));
  };
  remove(0x0000, 0x001F);
  remove(0x007F, 0x0080);
  remove(0xE000, 0xE757);
  remove(0xF8F0, 0xF8F3);
  return m;
}

}  // namespace

int Cp932Repertoire(WORD code) {
  static const Map repertoire = BuildRepertoire();
  return (repertoire[code / 64] >> (code % 64)) & 1 ? 1 : 0;
}
