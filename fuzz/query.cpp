// Fuzz target: query text. Parses the input from the start rule and builds
// its statements. A parse or build error must render; a built tree must deep
// copy: the copy has the original's text form, also after the original is
// gone (a shared node would show as a use after free), and after a move.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ast/builder.hpp"
#include "ast/fmt.hpp"
#include "fuzz_check.hpp"
#include "parser/parser.hpp"

using namespace quarl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  auto tree = parse(Rule::script, text);
  if (!tree.ok()) {
    fuzz::check(!tree.error().render().empty(), "a parse error renders");
    return 0;
  }
  auto built = build_statements(tree->pairs());
  if (!built.ok()) {
    fuzz::check(!fmt_build_error(built.error()).empty(), "a build error renders");
    return 0;
  }
  std::vector<Statement> original = std::move(built).value();
  std::vector<std::string> texts;
  for (const Statement& s : original) texts.push_back(fmt_statement(s));

  std::vector<Statement> copy = original;
  original.clear();
  original.shrink_to_fit();
  fuzz::check(copy.size() == texts.size(), "the copy has every statement");
  for (std::size_t i = 0; i < copy.size(); ++i)
    fuzz::check_same(fmt_statement(copy[i]), texts[i], "the copy's text form is the original's");

  std::vector<Statement> moved = std::move(copy);
  for (std::size_t i = 0; i < moved.size(); ++i)
    fuzz::check_same(fmt_statement(moved[i]), texts[i], "a moved tree keeps its text form");

  // The one-call path agrees with the two steps.
  auto again = parse_statements(text);
  fuzz::check(again.ok() && again->size() == texts.size(), "parse_statements builds the same script");
  for (std::size_t i = 0; i < texts.size(); ++i)
    fuzz::check_same(fmt_statement((*again)[i]), texts[i], "parse_statements builds the same tree");
  return 0;
}
