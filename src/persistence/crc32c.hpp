// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78), the checksum each
// write-ahead log record carries so that replay can tell a damaged record
// from a sound one. Slicing by eight tables: the log is written and read
// at a few hundred megabytes a second, and this keeps the checksum a small
// part of that without depending on processor features.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarl {

// Continues a checksum over more bytes: crc32c(b, crc32c(a)) is the
// checksum of a followed by b. Start with 0.
std::uint32_t crc32c(std::string_view bytes, std::uint32_t crc = 0);

// The checksum as eight lowercase hex digits, appended to `out`.
void append_crc32c_hex(std::string& out, std::uint32_t crc);

// Reads eight lowercase hex digits; false when `text` is anything else.
bool parse_crc32c_hex(std::string_view text, std::uint32_t& crc);

}  // namespace quarl
