// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78), the checksum each
// write-ahead log record and each checkpoint snapshot carries so that a
// damaged file can be told from a sound one. On x86-64 processors with
// SSE 4.2 the crc32 instruction computes it (checked once at run time);
// elsewhere slicing by eight tables, which keep the checksum a small part
// of reading or writing without depending on processor features.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarl {

// Continues a checksum over more bytes: crc32c(b, crc32c(a)) is the
// checksum of a followed by b. Start with 0.
std::uint32_t crc32c(std::string_view bytes, std::uint32_t crc = 0);

// The table-driven form alone, whatever the processor (for tests that hold
// the instruction to it).
std::uint32_t crc32c_portable(std::string_view bytes, std::uint32_t crc = 0);

// The checksum as eight lowercase hex digits, appended to `out`.
void append_crc32c_hex(std::string& out, std::uint32_t crc);

// Reads eight lowercase hex digits; false when `text` is anything else.
bool parse_crc32c_hex(std::string_view text, std::uint32_t& crc);

}  // namespace quarl
