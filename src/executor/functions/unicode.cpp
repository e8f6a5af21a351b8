// Case mapping tables filled from ICU, White_Space, UTF-8 walking; see
// unicode.hpp.
#include "executor/functions/unicode.hpp"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>

namespace quarl {
namespace {

constexpr char32_t kCapitalSigma = 0x3A3;

// The full mapping of one code point: at most three code points (12 bytes)
// by Unicode's stability rules. len 0: the code point maps to itself.
struct CaseEntry {
  std::uint8_t len;
  char bytes[15];
};
struct CaseBlock {
  CaseEntry e[256];
};
constexpr std::size_t kBlocks = 0x110000 / 256;
// Filled on first use of a block; never freed (a few KB per touched block).
std::atomic<const CaseBlock*> g_blocks[2][kBlocks];

std::size_t encode_utf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = char(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = char(0xC0 | (cp >> 6));
    out[1] = char(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = char(0xE0 | (cp >> 12));
    out[1] = char(0x80 | ((cp >> 6) & 0x3F));
    out[2] = char(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | (cp >> 18));
  out[1] = char(0x80 | ((cp >> 12) & 0x3F));
  out[2] = char(0x80 | ((cp >> 6) & 0x3F));
  out[3] = char(0x80 | (cp & 0x3F));
  return 4;
}

// The root locale's case map ("" names it), opened once per thread.
UCaseMap* root_case_map() {
  thread_local struct Holder {
    UCaseMap* map = nullptr;
    Holder() {
      UErrorCode st = U_ZERO_ERROR;
      map = ucasemap_open("", 0, &st);
      if (U_FAILURE(st)) map = nullptr;
    }
    ~Holder() {
      if (map) ucasemap_close(map);
    }
  } holder;
  if (!holder.map) throw std::bad_alloc();
  return holder.map;
}

const CaseBlock* build_block(CaseMapping m, std::size_t block) {
  auto* b = new CaseBlock();
  UCaseMap* cm = root_case_map();
  for (std::size_t i = 0; i < 256; ++i) {
    char32_t cp = char32_t(block * 256 + i);
    b->e[i].len = 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;  // not a scalar value
    char in[4];
    std::size_t n = encode_utf8(cp, in);
    char out[32];
    UErrorCode st = U_ZERO_ERROR;
    int32_t len = m == CaseMapping::Upper
                      ? ucasemap_utf8ToUpper(cm, out, sizeof out, in, int32_t(n), &st)
                      : ucasemap_utf8ToLower(cm, out, sizeof out, in, int32_t(n), &st);
    if (U_FAILURE(st) || len <= 0 || len > 15) continue;
    if (std::size_t(len) == n && std::memcmp(in, out, n) == 0) continue;
    b->e[i].len = std::uint8_t(len);
    std::memcpy(b->e[i].bytes, out, std::size_t(len));
  }
  return b;
}

const CaseEntry& case_entry(CaseMapping m, char32_t cp) {
  std::atomic<const CaseBlock*>& slot = g_blocks[int(m)][cp >> 8];
  const CaseBlock* b = slot.load(std::memory_order_acquire);
  if (!b) {
    const CaseBlock* fresh = build_block(m, cp >> 8);
    if (slot.compare_exchange_strong(b, fresh, std::memory_order_acq_rel))
      b = fresh;
    else
      delete fresh;  // another thread filled it first
  }
  return b->e[cp & 0xFF];
}

// ICU's classification for the final-sigma rule: case-ignorable is tested
// first, as ICU does, so a character that is both is skipped over.
enum class SigmaContext { Ignorable, Cased, Other };
SigmaContext sigma_context(char32_t cp) {
  if (u_hasBinaryProperty(UChar32(cp), UCHAR_CASE_IGNORABLE)) return SigmaContext::Ignorable;
  if (u_hasBinaryProperty(UChar32(cp), UCHAR_CASED)) return SigmaContext::Cased;
  return SigmaContext::Other;
}

// Whether the capital sigma at s[at, at + 2) ends a word: a cased letter
// before it (past case-ignorables) and none after it.
bool is_final_sigma(std::string_view s, std::size_t at) {
  bool cased_before = false;
  for (std::size_t i = at; i > 0;) {
    std::size_t start = i - 1;
    while (start > 0 && utf8_is_continuation(s[start]) && i - start < 4) --start;
    char32_t cp;
    std::size_t n = utf8_decode(s, start, cp);
    if (n != i - start) {  // not well-formed: an ordinary non-letter
      break;
    }
    SigmaContext c = sigma_context(cp);
    if (c == SigmaContext::Ignorable) {
      i = start;
      continue;
    }
    cased_before = c == SigmaContext::Cased;
    break;
  }
  if (!cased_before) return false;
  for (std::size_t i = at + 2; i < s.size();) {
    char32_t cp;
    std::size_t n = utf8_decode(s, i, cp);
    if (n == 0) return true;
    SigmaContext c = sigma_context(cp);
    if (c == SigmaContext::Ignorable) {
      i += n;
      continue;
    }
    return c != SigmaContext::Cased;
  }
  return true;
}

bool is_ascii(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ull) return false;
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

void ascii_map_into(std::string_view s, CaseMapping m, char* out) {
  const char lo = m == CaseMapping::Upper ? 'a' : 'A';
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    out[i] = static_cast<unsigned char>(c - lo) < 26 ? char(c ^ 0x20) : c;
  }
}

std::string map_to_string(std::string_view s, CaseMapping m) {
  std::size_t n = case_mapped_size(s, m);
  std::string out(n, '\0');
  case_map_into(s, m, out.data());
  return out;
}

}  // namespace

std::size_t utf8_decode(std::string_view s, std::size_t i, char32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len;
  char32_t v, min;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, v = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, v = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, v = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - i < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    v = (v << 6) | (d & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  cp = v;
  return len;
}

std::size_t case_mapped_size(std::string_view s, CaseMapping m) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t n = utf8_decode(s, i, cp);
    std::size_t add;
    if (n == 0) {
      n = 1, add = 1;
    } else if (n == 1) {
      add = 1;
    } else {
      const CaseEntry& e = case_entry(m, cp);
      add = e.len ? e.len : n;
    }
    // A mapping is at most 15 bytes per character: the total only
    // overflows for inputs no machine holds, but never wraps silently.
    if (__builtin_add_overflow(total, add, &total)) throw std::bad_alloc();
    i += n;
  }
  return total;
}

void case_map_into(std::string_view s, CaseMapping m, char* out) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      const char lo = m == CaseMapping::Upper ? 'a' : 'A';
      *out++ = static_cast<unsigned char>(char(c) - lo) < 26 ? char(c ^ 0x20) : char(c);
      ++i;
      continue;
    }
    char32_t cp;
    std::size_t n = utf8_decode(s, i, cp);
    if (n == 0) {
      *out++ = char(c);
      ++i;
      continue;
    }
    if (cp == kCapitalSigma && m == CaseMapping::Lower) {
      // σ or ς: both two bytes, like Σ.
      *out++ = char(0xCF);
      *out++ = is_final_sigma(s, i) ? char(0x82) : char(0x83);
    } else {
      const CaseEntry& e = case_entry(m, cp);
      if (e.len) {
        std::memcpy(out, e.bytes, e.len);
        out += e.len;
      } else {
        std::memcpy(out, s.data() + i, n);
        out += n;
      }
    }
    i += n;
  }
}

std::string lower_case_full(std::string_view s) {
  if (is_ascii(s)) {
    std::string out(s.size(), '\0');
    ascii_map_into(s, CaseMapping::Lower, out.data());
    return out;
  }
  return map_to_string(s, CaseMapping::Lower);
}

std::string upper_case_full(std::string_view s) {
  if (is_ascii(s)) {
    std::string out(s.size(), '\0');
    ascii_map_into(s, CaseMapping::Upper, out.data());
    return out;
  }
  return map_to_string(s, CaseMapping::Upper);
}

bool is_white_space(char32_t cp) {
  if (cp <= 0x20) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
  if (cp < 0x85) return false;
  switch (cp) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += !utf8_is_continuation(c);
  return n;
}

std::size_t utf8_skip(std::string_view s, std::size_t from, std::size_t n) {
  std::size_t i = from;
  // Each character starts with a non-continuation byte; stop at the n+1-th.
  while (i < s.size()) {
    if (!utf8_is_continuation(s[i])) {
      if (n == 0) return i;
      --n;
    }
    ++i;
  }
  return s.size();
}

std::size_t utf8_skip_back(std::string_view s, std::size_t n) {
  std::size_t i = s.size();
  while (n > 0 && i > 0) {
    --i;
    if (!utf8_is_continuation(s[i])) --n;
  }
  return n > 0 ? 0 : i;
}

}  // namespace quarl
