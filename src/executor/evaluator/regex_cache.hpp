// Compiled =~ patterns of one query. Each distinct pattern text is compiled
// once per query (literal patterns when the query is prepared); a rejected
// pattern is remembered with its message and fails every evaluation that
// uses it. The cache is bounded (kMaxPatterns patterns, kMaxText bytes of
// pattern text); patterns beyond it compile at each evaluation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/hash_tables.hpp"

#include "result/error.hpp"
#include "support/result.hpp"

namespace re2 {
class RE2;
}

namespace quarl {

class RegexCache {
 public:
  static constexpr std::size_t kMaxPatterns = 1024;
  static constexpr std::size_t kMaxText = 16u << 20;

  RegexCache();
  ~RegexCache();
  RegexCache(const RegexCache&) = delete;
  RegexCache& operator=(const RegexCache&) = delete;

  // Compiles a pattern ahead of time; returns its handle.
  std::uint32_t prepare(std::string_view pattern);
  // Whether the prepared pattern matches anywhere in `subject`.
  Result<bool, ExecutorError> match_prepared(std::uint32_t handle, std::string_view subject);
  // Whether `pattern` matches anywhere in `subject` (compiled once per text).
  Result<bool, ExecutorError> match(std::string_view pattern, std::string_view subject);

 private:
  const re2::RE2* compile_cached(std::string_view pattern, std::unique_ptr<re2::RE2>& scratch);
  std::vector<std::unique_ptr<re2::RE2>> prepared_;
  FlatHashMap<std::string, std::unique_ptr<re2::RE2>> by_text_;
  std::size_t text_bytes_ = 0;
};

}  // namespace quarl
