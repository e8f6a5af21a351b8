/*
 * Turns a byte offset and lists of rules into a located error, and that error into text.
 * make_parse_error does all the work on the query text and copies the shown line into the error,
 * so render needs only the error's own fields. Both count columns by skipping UTF-8 continuation
 * bytes; a change to one must be matched in the other, or the caret drifts.
 */
#include "parser/parse_error.hpp"

#include <algorithm>

namespace quarl {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

std::string join_rules(const std::vector<Rule>& rules) {
  std::string out;
  const std::size_t n = rules.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) {
      // Two rules give "A or B"; three give "A, B, or C".
      if (n == 2) {
        out += " or ";
      } else {
        out += ", ";
        if (i + 1 == n) out += "or ";
      }
    }
    out += rule_name(rules[i]);
  }
  return out;
}

}  // namespace

std::string parse_error_message(const ParseError& e) {
  if (!e.custom_message.empty()) return e.custom_message;
  if (!e.unexpected.empty() && !e.expected.empty())
    return "unexpected " + join_rules(e.unexpected) + "; expected " + join_rules(e.expected);
  if (!e.expected.empty()) return "expected " + join_rules(e.expected);
  if (!e.unexpected.empty()) return "unexpected " + join_rules(e.unexpected);
  return "unknown parsing error";
}

std::string ParseError::render() const {
  const std::string l = std::to_string(line);
  const std::string s(l.size(), ' ');
  std::string underline;
  // The caret must line up under the error even when the line holds tabs.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < source_line.size() && chars + 1 < column; ++i) {
    unsigned char c = static_cast<unsigned char>(source_line[i]);
    if (is_continuation(c)) continue;
    underline += (c == '\t') ? '\t' : ' ';
    ++chars;
  }
  // The column counts carriage returns but source_line drops them: for an error at the end of
  // "a\rb", column is 4, the loop above adds two blanks and this one the third.
  while (chars + 1 < column) {
    underline += ' ';
    ++chars;
  }
  underline += "^---";

  std::string out;
  out.reserve(64 + source_line.size() * 2);
  out += s + "--> " + l + ":" + std::to_string(column) + "\n";
  out += s + " |\n";
  out += l + " | " + source_line + "\n";
  out += s + " | " + underline + "\n";
  out += s + " |\n";
  out += s + " = " + parse_error_message(*this);
  return out;
}

std::string fmt_parse_error(const ParseError& e) { return e.render(); }

ParseError make_parse_error(std::string_view text, std::size_t position, std::vector<Rule> expected,
                            std::vector<Rule> unexpected, std::string custom_message) {
  ParseError e;
  position = std::min(position, text.size());
  e.position = position;
  std::size_t line_start = 0;
  std::size_t line = 1;
  for (std::size_t i = 0; i < position; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = 1;
  for (std::size_t i = line_start; i < position; ++i)
    if (!is_continuation(static_cast<unsigned char>(text[i]))) ++column;
  // An error on the newline itself finds that newline, so the line it ends is shown.
  std::size_t line_end = text.find('\n', position);
  if (line_end == std::string_view::npos) line_end = text.size();
  for (std::size_t i = line_start; i < line_end; ++i)
    if (text[i] != '\r') e.source_line += text[i];
  e.line = line;
  e.column = column;

  auto norm = [](std::vector<Rule>& v) {
    // Sorting comes first because std::unique drops only adjacent repeats.
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
  };
  norm(expected);
  norm(unexpected);
  e.expected = std::move(expected);
  e.unexpected = std::move(unexpected);
  e.custom_message = std::move(custom_message);
  return e;
}

}  // namespace quarl
