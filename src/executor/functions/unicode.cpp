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

// The root locale's case map ("" names it), opened on first use and kept
// for the process (its conversions take it as const, so threads share it;
// a thread that loses the race to publish its own closes it). No per-thread
// object: its destructor would have to be registered, which allocates.
std::atomic<UCaseMap*> g_root_case_map{nullptr};

const UCaseMap* root_case_map() {
  if (UCaseMap* m = g_root_case_map.load(std::memory_order_acquire)) return m;
  UErrorCode st = U_ZERO_ERROR;
  UCaseMap* fresh = ucasemap_open("", 0, &st);
  if (U_FAILURE(st) || fresh == nullptr) {
    if (fresh) ucasemap_close(fresh);
    throw std::bad_alloc();
  }
  UCaseMap* seen = nullptr;
  if (g_root_case_map.compare_exchange_strong(seen, fresh, std::memory_order_acq_rel)) return fresh;
  ucasemap_close(fresh);
  return seen;
}

const CaseBlock* build_block(CaseMapping m, std::size_t block) {
  const UCaseMap* cm = root_case_map();
  auto* b = new CaseBlock();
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

// Fills the block on first use; a racing thread's copy is dropped.
[[gnu::noinline]] const CaseBlock* fill_block(CaseMapping m, std::size_t block) {
  std::atomic<const CaseBlock*>& slot = g_blocks[int(m)][block];
  const CaseBlock* fresh = build_block(m, block);
  const CaseBlock* seen = nullptr;
  if (slot.compare_exchange_strong(seen, fresh, std::memory_order_acq_rel)) return fresh;
  delete fresh;
  return seen;
}

inline const CaseEntry& case_entry(CaseMapping m, char32_t cp) {
  const CaseBlock* b = g_blocks[int(m)][cp >> 8].load(std::memory_order_acquire);
  if (__builtin_expect(b == nullptr, 0)) b = fill_block(m, cp >> 8);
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
    char32_t cp = 0;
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

std::string map_to_string(std::string_view s, CaseMapping m) {
  std::size_t n = case_mapped_size(s, m);
  std::string out(n, '\0');
  case_map_into(s, m, out.data());
  return out;
}

}  // namespace

namespace {

std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
std::uint32_t load4(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// Case flip of the letters of a word of ASCII bytes: below 0x80 the
// additions cannot carry into the next byte, and their top bits mark the
// bytes in [lo, lo + 25].
template <class W>
W flip_letters(W w, char lo) {
  constexpr W kOnes = W(0x0101010101010101ull);
  const W from_lo = W(0x80 - W(lo)) * kOnes;
  const W past_hi = W(0x80 - W(lo) - 26) * kOnes;
  const W letters = (w + from_lo) & ~(w + past_hi) & W(0x80 * kOnes);
  return w ^ (letters >> 2);  // 0x20 flips the case
}

}  // namespace

// Short texts are read as two overlapping words instead of byte by byte:
// the lengths vary, and per-byte loops mispredict.
bool is_ascii(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  if (n >= 8) {
    std::uint64_t acc = load8(p + n - 8);
    for (std::size_t i = 0; i + 8 <= n; i += 8) acc |= load8(p + i);
    return (acc & 0x8080808080808080ull) == 0;
  }
  if (n >= 4) return ((load4(p) | load4(p + n - 4)) & 0x80808080u) == 0;
  unsigned char acc = 0;
  for (std::size_t i = 0; i < n; ++i) acc |= static_cast<unsigned char>(p[i]);
  return acc < 0x80;
}

void ascii_case_map_into(std::string_view s, CaseMapping m, char* out) {
  const char lo = m == CaseMapping::Upper ? 'a' : 'A';
  const char* p = s.data();
  const std::size_t n = s.size();
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      std::uint64_t w = flip_letters(load8(p + i), lo);
      std::memcpy(out + i, &w, 8);
    }
    std::uint64_t w = flip_letters(load8(p + n - 8), lo);  // the last, overlapping word
    std::memcpy(out + n - 8, &w, 8);
  } else if (n >= 4) {
    std::uint32_t head = flip_letters(load4(p), lo), tail = flip_letters(load4(p + n - 4), lo);
    std::memcpy(out, &head, 4);
    std::memcpy(out + n - 4, &tail, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const char c = p[i];
      out[i] = static_cast<unsigned char>(c - lo) < 26 ? char(c ^ 0x20) : c;
    }
  }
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

char* case_map_into(std::string_view s, CaseMapping m, char* out) {
  const char lo = m == CaseMapping::Upper ? 'a' : 'A';
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      *out++ = static_cast<unsigned char>(char(c) - lo) < 26 ? char(c ^ 0x20) : char(c);
      ++i;
      continue;
    }
    char32_t cp;
    const std::size_t n = utf8_decode(s, i, cp);
    if (n == 0) {  // a stray byte stays as it is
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
      const char* from = e.len ? e.bytes : s.data() + i;
      const std::size_t len = e.len ? e.len : n;
      for (std::size_t k = 0; k < len; ++k) out[k] = from[k];
      out += len;
    }
    i += n;
  }
  return out;
}

std::string lower_case_full(std::string_view s) {
  if (is_ascii(s)) {
    std::string out(s.size(), '\0');
    ascii_case_map_into(s, CaseMapping::Lower, out.data());
    return out;
  }
  return map_to_string(s, CaseMapping::Lower);
}

std::string upper_case_full(std::string_view s) {
  if (is_ascii(s)) {
    std::string out(s.size(), '\0');
    ascii_case_map_into(s, CaseMapping::Upper, out.data());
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
