// The query parser's entry: parse a text from any grammar rule.
#pragma once

#include <string_view>

#include "parser/pairs.hpp"
#include "parser/parse_error.hpp"
#include "parser/rule.hpp"
#include "support/result.hpp"

namespace quarl {

// Active calls of `expression`, `pattern_element` and `foreach_clause` (every
// recursive cycle of the grammar passes through one of them) may nest this
// deep; one more aborts the parse with a ParseError.
inline constexpr int kMaxNestingDepth = 200;

// Parses `text` starting from `start_rule`. The start rule need not consume
// the whole text (`script` does, through its final EOI). On success the
// returned tree's pairs are views into `text`, which the caller keeps alive.
Result<ParseTree, ParseError> parse(Rule start_rule, std::string_view text);

// The same parse by the plain algorithm: no results remembered per position
// (exponential on some nestings) and no first-character shortcuts. For tests
// that check the fast path changes neither pairs nor errors.
Result<ParseTree, ParseError> parse_plain(Rule start_rule, std::string_view text);

struct QueryParser {
  static Result<ParseTree, ParseError> parse(Rule start_rule, std::string_view text) {
    return ::quarl::parse(start_rule, text);
  }
};

}  // namespace quarl
