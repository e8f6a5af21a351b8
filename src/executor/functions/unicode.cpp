// ICU-backed case mapping; see unicode.hpp.
#include "executor/functions/unicode.hpp"

#include <new>

#include <unicode/ucasemap.h>

namespace quarl {
namespace {

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// One case map per thread: the root locale ("" names it), default options.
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

template <class F>
std::string map_utf8(std::string_view s, F f) {
  std::string out(s.size() + s.size() / 2 + 4, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode st = U_ZERO_ERROR;
    int32_t n = f(root_case_map(), out.data(), int32_t(out.size()), s.data(), int32_t(s.size()), &st);
    if (st == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(std::size_t(n), '\0');
      continue;
    }
    if (U_FAILURE(st)) return std::string(s);  // invalid UTF-8: leave it as it is
    out.resize(std::size_t(n));
    return out;
  }
  return std::string(s);
}

}  // namespace

std::string lower_case_full(std::string_view s) {
  if (is_ascii(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
  }
  return map_utf8(s, ucasemap_utf8ToLower);
}

std::string upper_case_full(std::string_view s) {
  if (is_ascii(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = char(c - 32);
    return out;
  }
  return map_utf8(s, ucasemap_utf8ToUpper);
}

}  // namespace quarl
