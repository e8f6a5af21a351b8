// RE2-backed =~ patterns; see regex_cache.hpp. Matching is unanchored and
// linear in the subject (RE2 never backtracks).
#include "executor/evaluator/regex_cache.hpp"

#include <re2/re2.h>

namespace quarl {
namespace {

// Compiles pattern text with RE2 and runs the result against subjects. Patterns given to prepare
// sit in a vector and are matched by handle; patterns given to match are looked up by their text
// and compiled on a miss. Both paths end in run, where a pattern RE2 rejected turns into an
// InvalidRegex error, so compiling itself reports nothing.
std::unique_ptr<re2::RE2> compile(std::string_view pattern) {
  re2::RE2::Options opt;
  opt.set_log_errors(false);
  return std::make_unique<re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), opt);
}

Result<bool, ExecutorError> run(const re2::RE2& re, std::string_view subject) {
  if (!re.ok()) return err(ExecutorError::InvalidRegex(re.error()));
  return re2::RE2::PartialMatch(re2::StringPiece(subject.data(), subject.size()), re);
}

}  // namespace

RegexCache::RegexCache() = default;
RegexCache::~RegexCache() = default;

std::uint32_t RegexCache::prepare(std::string_view pattern) {
  prepared_.push_back(compile(pattern));
  return std::uint32_t(prepared_.size() - 1);
}

Result<bool, ExecutorError> RegexCache::match_prepared(std::uint32_t handle,
                                                       std::string_view subject) {
  return run(*prepared_[handle], subject);
}

const re2::RE2* RegexCache::compile_cached(std::string_view pattern,
                                           std::unique_ptr<re2::RE2>& scratch) {
  auto it = by_text_.find(absl::string_view(pattern.data(), pattern.size()));
  if (it != by_text_.end()) return it->second.get();
  scratch = compile(pattern);
  // Once either limit would be passed, the new pattern stays in the caller's scratch, which keeps
  // it alive until the match is done; when stored, scratch is emptied and the map owns it.
  if (by_text_.size() < kMaxPatterns && text_bytes_ + pattern.size() <= kMaxText) {
    text_bytes_ += pattern.size();
    return by_text_.emplace(std::string(pattern), std::move(scratch)).first->second.get();
  }
  return scratch.get();
}

Result<bool, ExecutorError> RegexCache::match(std::string_view pattern, std::string_view subject) {
  std::unique_ptr<re2::RE2> scratch;
  return run(*compile_cached(pattern, scratch), subject);
}

}  // namespace quarl
