// The error of a query text that does not parse, and its six-line rendering.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "parser/rule.hpp"

namespace quarl {

struct ParseError {
  // Byte offset of the error in the query text.
  std::size_t position = 0;
  // 1-based line (a CRLF counts as one break, a lone CR as no break) and
  // 1-based column counted in code points from the start of that line.
  std::size_t line = 1;
  std::size_t column = 1;
  // The source line holding the position, without its CR/LF characters.
  std::string source_line;
  // Rules attempted at the furthest position, sorted by number, no duplicates.
  std::vector<Rule> expected;
  // Rules that matched where they must not (kept for the message forms;
  // this grammar's lookaheads never produce any).
  std::vector<Rule> unexpected;
  // When not empty, replaces the expected/unexpected message on the sixth
  // line (used for the nesting-depth refusal).
  std::string custom_message;

  // The six lines joined by '\n', no trailing newline:
  //   " --> L:C" / "  |" / "L | <line>" / "  | <underline>^---" / "  |" / "  = <message>"
  std::string render() const;
};

// Same as ParseError::render.
std::string fmt_parse_error(const ParseError& e);

// The message part alone: "expected A, B, or C", "unexpected X; expected Y",
// "unexpected X", "unknown parsing error", or the custom message.
std::string parse_error_message(const ParseError& e);

// Builds the error for `position` in `text`: computes line, column and the
// displayed source line. `expected` is sorted and deduplicated here.
ParseError make_parse_error(std::string_view text, std::size_t position,
                            std::vector<Rule> expected, std::vector<Rule> unexpected = {},
                            std::string custom_message = {});

}  // namespace quarl
