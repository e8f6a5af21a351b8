// CRC-32C: the table-driven form and, on x86-64, the SSE 4.2 instruction
// chosen at run time (see crc32c.hpp).
#include "persistence/crc32c.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <string>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace quarl {

namespace {

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

// t[0][i] is the checksum step for the single byte i, and t[s][i] is that same byte followed by s
// zero bytes, which is what lets eight bytes be folded in together. Example: i = 128 shifts down
// to 1 in seven rounds and the eighth leaves 0x82F63B78, so that is t[0][128].
constexpr Tables make_tables() {
  Tables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
    t[0][i] = c;
  }
  for (std::size_t s = 1; s < 8; ++s)
    for (std::size_t i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  return t;
}

constexpr Tables kTables = make_tables();

#if defined(__x86_64__)

// Eight bytes per instruction (unaligned loads cost nothing extra here),
// the last few one at a time.
__attribute__((target("sse4.2"))) std::uint32_t crc32c_sse42(std::string_view bytes, std::uint32_t crc) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  // Inverted on the way in and again on the way out. The two cancel between chained calls, so a
  // checksum can be continued, and empty input returns crc unchanged.
  std::uint64_t c64 = ~crc;
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    c64 = _mm_crc32_u64(c64, w);
    p += 8;
    n -= 8;
  }
  auto c = static_cast<std::uint32_t>(c64);
  while (n-- > 0) c = _mm_crc32_u8(c, *p++);
  return ~c;
}

bool have_sse42() {
  static const bool yes = [] {
    __builtin_cpu_init();  // may run before the library's own constructor
    return __builtin_cpu_supports("sse4.2") != 0;
  }();
  return yes;
}

#endif

}  // namespace

std::uint32_t crc32c(std::string_view bytes, std::uint32_t crc) {
#if defined(__x86_64__)
  if (have_sse42()) return crc32c_sse42(bytes, crc);
#endif
  return crc32c_portable(bytes, crc);
}

std::uint32_t crc32c_portable(std::string_view bytes, std::uint32_t crc) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  std::uint32_t c = ~crc;
  while (n >= 8) {
    // The eight bytes as two little-endian words go through the eight
    // tables at once.
    std::uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    if constexpr (std::endian::native == std::endian::big) {
      lo = __builtin_bswap32(lo);
      hi = __builtin_bswap32(hi);
    }
    // The running value overlaps only the first four bytes. The table number is the count of bytes
    // still following within the group: byte 0 has seven after it and uses table 7, byte 7 uses
    // table 0.
    lo ^= c;
    c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^ kTables[4][lo >> 24] ^
        kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^ kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xFF];
  return ~c;
}

void append_crc32c_hex(std::string& out, std::uint32_t crc) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char buf[8];
  // Filled from the right because the lowest digit comes off first. Leading zeros stay, so the
  // length is fixed: 0x1F gives "0000001f".
  for (int i = 7; i >= 0; --i) {
    buf[i] = kDigits[crc & 0xF];
    crc >>= 4;
  }
  out.append(buf, 8);
}

// Capitals are refused, and crc is assigned only after all eight digits have passed, so a failed
// parse leaves the caller's value as it was.
bool parse_crc32c_hex(std::string_view text, std::uint32_t& crc) {
  if (text.size() != 8) return false;
  std::uint32_t v = 0;
  for (char ch : text) {
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else return false;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  crc = v;
  return true;
}

}  // namespace quarl
