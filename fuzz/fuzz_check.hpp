// Invariant checks of the fuzz targets: a broken invariant prints what
// differed and aborts, which libFuzzer reports as a crash and saves the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quarl::fuzz {

[[noreturn]] inline void fail(const char* what, std::string_view a = {}, std::string_view b = {}) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  if (!a.empty() || !b.empty()) {
    std::fprintf(stderr, "--- first:\n%.*s\n--- second:\n%.*s\n", static_cast<int>(a.size()), a.data(),
                 static_cast<int>(b.size()), b.data());
  }
  std::abort();
}

inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

inline void check_same(std::string_view a, std::string_view b, const char* what) {
  if (a != b) fail(what, a, b);
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace quarl::fuzz
