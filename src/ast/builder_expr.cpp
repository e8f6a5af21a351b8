// Expression, atom and literal builders.

#include <charconv>
#include <cstdint>
#include <limits>
#include <iterator>
#include <system_error>

#include "ast/builder_internal.hpp"
#include "parser/parser.hpp"
#include "support/stack_guard.hpp"

namespace quarl {
namespace build_detail {

namespace {

using E = Expression;

// Takes its argument by value so a caller can move a finished subtree in. The helpers that
// assemble nodes here move into it, except make_cmp in comparison, which copies on purpose.
Owned<Expression> box(Expression e) { return Owned<Expression>(std::move(e)); }

// Two limits guard the recursion. The level counts tree nodes from the root, which is level 1, and
// a node exactly at kMaxTreeDepth is still accepted. The stack test depends on the running thread,
// so it can refuse a text whose level is still within the limit, and it reports a different error
// so the two cases can be told apart.
Status<BuildError> check_level(int level, const Pair& p) {
  if (level > kMaxTreeDepth) return too_deep(p);
  if (stack_exhausted()) return unexpected("nesting that fits this thread's stack", p.rule_name());
  return Unit{};
}


// Operator levels that pass a lone operand through unchanged.
bool is_chain_rule(Rule r) {
  // expression() uses this list to decide which pairs it may step through without recursing. A
  // rule belongs here only if a single inner operand means the same as the whole pair; each rule
  // listed also needs its own case in the switch of expression() for when an operator is present.
  switch (r) {
    case Rule::or_expression:
    case Rule::xor_expression:
    case Rule::and_expression:
    case Rule::not_expression:
    case Rule::comparison_expression:
    case Rule::in_expression:
    case Rule::string_list_null_predicate_expression:
    case Rule::add_subtract_expression:
    case Rule::multiply_divide_expression:
    case Rule::power_expression:
    case Rule::unary_expression:
    case Rule::property_or_labels_expression:
      return true;
    default:
      return false;
  }
}

// Tells keyword pairs from operands. PLUS and MINUS are not listed and so count as operands here,
// which is why expression() tests for them separately before it steps into a lone inner pair.
bool is_operand_pair(const Pair& p) {
  switch (p.rule()) {
    case Rule::OR:
    case Rule::XOR:
    case Rule::AND:
    case Rule::NOT:
    case Rule::STARTS:
    case Rule::ENDS:
    case Rule::CONTAINS:
    case Rule::IN:
    case Rule::IS:
      return false;
    default:
      return true;
  }
}

// Works on bytes and ignores the locale: only A to Z change, and the bytes of a multi-byte
// character come back as they were.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Gives -1 for a character that is no hex digit. read_digits uses it for every radix and compares
// the result with the radix, so «9» in an octal number is found there and not here.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes cp as one to four UTF-8 bytes, with no check for surrogates or for values above 0x10FFFF;
// string_value refuses lone surrogates before it calls. For 0xE9 the two-byte branch gives 0xC0 |
// 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Reads the hex digits of a \u escape starting at s[i] (up to four).
// Returns the number of digits read and their value.
std::size_t read_hex4(std::string_view s, std::size_t i, std::uint32_t& value) {
  // Stops at the first character that is no hex digit or at the end of s, so fewer than four
  // digits are accepted: «41z» gives a count of 2 and the value 0x41. The caller must look at the
  // count, since a value of 0 can mean either zero digits or the digit 0.
  std::size_t n = 0;
  value = 0;
  while (n < 4 && i + n < s.size()) {
    int h = hex_value(s[i + n]);
    if (h < 0) break;
    value = value * 16 + static_cast<std::uint32_t>(h);
    ++n;
  }
  return n;
}

// The text of a string literal (quotes included) with its escapes resolved.
// An escaped surrogate pair becomes the one character it encodes; a lone
// surrogate is refused.
BuildResult<std::string> string_value(std::string_view t) {
  std::string out;
  // A text too short to hold both quotes gives an empty string, which also keeps the size - 2
  // below from wrapping around.
  if (t.size() < 2) return out;
  std::string_view s = t.substr(1, t.size() - 2);
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) break;  // a trailing backslash adds nothing
    char e = s[i + 1];
    // Both the backslash and the letter after it are consumed before the switch, so the «u» case
    // finds its first hex digit at s[i] and the start of the escape at i - 2.
    i += 2;
    switch (e) {
      case '"':
      case '\'':
      case '/':
      case '\\':
        out += e;
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        std::size_t start = i - 2;
        std::uint32_t v = 0;
        std::size_t n = read_hex4(s, i, v);
        i += n;
        if (n == 0) break;
        if (v >= 0xD800 && v <= 0xDBFF && n == 4 && i + 6 <= s.size() && s[i] == '\\' &&
            s[i + 1] == 'u') {
          std::uint32_t lo = 0;
          if (read_hex4(s, i + 2, lo) == 4 && lo >= 0xDC00 && lo <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00));
            i += 6;
            break;
          }
        }
        // Reached by a low surrogate on its own and by a high one whose partner is absent or out
        // of range. The error quotes just this escape, from its backslash to its last digit read.
        if (v >= 0xD800 && v <= 0xDFFF)
          return unexpected("unicode scalar value", s.substr(start, i - start));
        append_utf8(out, v);
        break;
      }
      default:
        out += '\\';
        out += e;
        break;
    }
  }
  return out;
}

// Invalid means an empty text or a digit that does not fit the radix; Overflow means all digits
// are valid but the value does not fit 64 unsigned bits.
enum class DigitsRead { Ok, Overflow, Invalid };

DigitsRead read_digits(std::string_view digits, unsigned radix, std::uint64_t& out) {
  if (digits.empty()) return DigitsRead::Invalid;
  std::uint64_t v = 0;
  bool overflow = false;
  // The loop goes on after an overflow so that a bad digit further along still gives Invalid,
  // which outranks Overflow. Once overflow is set, v has wrapped around and its value means
  // nothing.
  for (char c : digits) {
    int d = hex_value(c);
    if (d < 0 || static_cast<unsigned>(d) >= radix) return DigitsRead::Invalid;
    // Tests v * radix + d > max without computing the product. In radix 10 with v =
    // 1844674407370955161, the digit 5 passes because (max - 5) / 10 equals v, while for the digit
    // 6 the quotient is one less and the overflow is noted.
    if (v > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(d)) / radix)
      overflow = true;
    v = v * radix + static_cast<unsigned>(d);
  }
  out = v;
  return overflow ? DigitsRead::Overflow : DigitsRead::Ok;
}

// Whether a decimal float text that is out of range lies above it (infinity)
// rather than below it (zero).
bool float_text_overflows(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  // The aim is the power of ten of the first nonzero digit. Leading zeros of the integer part are
  // not counted, and zeros after the point count only until the first nonzero digit; later digits
  // of the fraction cannot change the answer.
  long long int_digits = 0, lead_frac_zeros = 0;
  bool seen_nonzero = false, in_frac = false;
  for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
    char c = t[i];
    if (c == '.') {
      in_frac = true;
      continue;
    }
    if (!in_frac) {
      if (seen_nonzero || c != '0') {
        seen_nonzero = true;
        ++int_digits;
      }
    } else if (!seen_nonzero) {
      if (c == '0')
        ++lead_frac_zeros;
      else
        seen_nonzero = true;
    }
  }
  long long exp = 0;
  if (i < t.size()) {
    ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
    for (; i < t.size(); ++i) {
      // The exponent stops growing once it reaches 1000000000, so a very long run of exponent
      // digits cannot overflow exp, while its size still decides the sign of the sum below.
      if (exp < 1000000000) exp = exp * 10 + (t[i] - '0');
    }
    if (neg) exp = -exp;
  }
  // For 123.4e-400 there are three integer digits, so the magnitude is 2 and 2 - 400 is negative:
  // the value lies below the range. For 0.001e400 the two leading zeros give -3, and -3 + 400 is
  // positive: it lies above.
  long long magnitude = int_digits > 0 ? int_digits - 1 : -(lead_frac_zeros + 1);
  return magnitude + exp > 0;
}

// A literal outside the range of double is no error: 1e400 becomes infinity and 1e-400 becomes
// zero. from_chars reports both with the same code and leaves d unchanged, so the text itself is
// inspected to tell them apart. The sign is put back afterwards, which makes -1e-400 a negative
// zero.
BuildResult<Literal> float_value(std::string_view t) {
  double d = 0;
  std::string_view s = t;
  auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  // A number that ends before the text does is refused, so trailing characters are not dropped
  // silently.
  if (r.ptr != s.data() + s.size() && r.ec == std::errc()) return missing("float");
  if (r.ec == std::errc::result_out_of_range) {
    bool neg = !t.empty() && t[0] == '-';
    double v = float_text_overflows(t) ? std::numeric_limits<double>::infinity() : 0.0;
    return Literal::floating(neg ? -v : v);
  }
  if (r.ec != std::errc()) return missing("float");
  return Literal::floating(d);
}

// Looks through the whole text and not just its start, so a minus sign in front, as in «-0x1E»,
// does not hide the prefix.
bool has_radix_prefix(std::string_view t) {
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i] != '0') continue;
    char c = t[i + 1];
    if (c == 'x' || c == 'X' || c == 'o' || c == 'O') return true;
  }
  return false;
}

// The magnitude one above the largest 64-bit signed integer, in decimal, hex or octal. Lowering
// the case lets 0X and 0O match too. The match is on the text, so a spelling with extra leading
// zeros gives false.
bool is_min_magnitude_text(std::string_view t) {
  if (t == "9223372036854775808") return true;
  std::string l = ascii_lower(t);
  return l == "0x8000000000000000" || l == "0o1000000000000000000000";
}

// ---------------------------------------------------------------------------

BuildResult<Expression> atom(const Pair& p, int level);
BuildResult<Expression> literal(const Pair& p, int level);
BuildResult<Expression> function_invocation(const Pair& p, int level);

// A left fold of operands joined by operators; ops[i] joins operand i+1.
// The leftmost operand ends up deepest, n-1 levels below the top.
template <class Build>
BuildResult<Expression> fold(const Pair& owner, const std::vector<Pair>& operands,
                             const std::vector<BinaryOperator>& ops, int level, Build&& build) {
  // The caller must pass at least one operand and exactly one operator fewer than operands;
  // nothing here checks it. The depth test comes first, so a chain that is too long is refused
  // before any operand is built.
  int n = static_cast<int>(operands.size());
  if (level + n - 1 > kMaxTreeDepth) return too_deep(owner);
  // For a - b - c at level 1, n is 3: a and b are built at level 3 under the inner node, and c at
  // level 2 directly under the top one. With a single operand no node is added and it is built at
  // level itself.
  Expression result = QUARL_TRY(build(operands[0], level + n - 1));
  for (int i = 1; i < n; ++i) {
    Expression right = QUARL_TRY(build(operands[static_cast<std::size_t>(i)], level + n - i));
    result = E::BinaryOp{box(std::move(result)), ops[static_cast<std::size_t>(i - 1)],
                         box(std::move(right))};
  }
  return result;
}

BuildResult<Expression> build_at(const Pair& p, int level) { return expression(p, level); }

// Every text other than the five tested here is taken as «>=», so a new comparison operator in the
// grammar needs a line of its own before the last return.
BinaryOperator comparison_operator(std::string_view t) {
  if (t == "=") return BinaryOperator::Equal;
  if (t == "<>") return BinaryOperator::NotEqual;
  if (t == "<") return BinaryOperator::LessThan;
  if (t == "<=") return BinaryOperator::LessThanOrEqual;
  if (t == ">") return BinaryOperator::GreaterThan;
  return BinaryOperator::GreaterThanOrEqual;
}

// a < b <= c: comparisons joined from the left by AND; an operand between two
// operators sits in both comparisons as independent copies.
[[gnu::noinline]] BuildResult<Expression> comparison(const Pair& p, const std::vector<Pair>& parts, int level) {
  // parts[0] is the first operand as it stands; each later part holds an operator and the operand
  // to its right. The caller passes at least two parts, so k is at least 1.
  int k = static_cast<int>(parts.size()) - 1;  // number of comparisons
  // Comparison i (1-based) sits at cmp_level(i); its operands one below.
  auto cmp_level = [&](int i) { return i == 1 ? level + k - 1 : level + k - i + 1; };
  // The deepest operands belong to the first comparison and sit at level + k. For a < b <= c at
  // level 1, AND is at 1, both comparisons are at 2 and all three operands at 3.
  if (level + k > kMaxTreeDepth) return too_deep(p);
  std::vector<BinaryOperator> ops;
  std::vector<Pair> operand_pairs;
  operand_pairs.push_back(parts[0]);
  for (int i = 1; i <= k; ++i) {
    const Pair& partial = parts[static_cast<std::size_t>(i)];
    std::vector<Pair> in;
    for (Pair c : partial.inner()) in.push_back(c);
    if (in.size() < 2) return missing("comparison operand");
    ops.push_back(comparison_operator(in[0].text()));
    operand_pairs.push_back(in[1]);
  }
  std::vector<Expression> operands;
  operands.reserve(operand_pairs.size());
  for (int j = 0; j <= k; ++j) {
    // An operand shared by two comparisons is built once, against the deeper of its two places, so
    // that both copies respect the depth limit. With three comparisons at level 1, the operand
    // between the second and third would be at 4 on one side and 3 on the other, and 4 is used.
    int deepest = 0;
    if (j >= 1) deepest = std::max(deepest, cmp_level(j) + 1);
    if (j < k) deepest = std::max(deepest, cmp_level(j + 1) + 1);
    operands.push_back(QUARL_TRY(expression(operand_pairs[static_cast<std::size_t>(j)], deepest)));
  }
  auto make_cmp = [&](int i) -> Expression {
    // The operands are copied and not moved because operand i is the right side of comparison i
    // and the left side of comparison i + 1. Moving it in the first call would leave the next one
    // an emptied value.
    return E::BinaryOp{box(Expression(operands[static_cast<std::size_t>(i - 1)])),
                       ops[static_cast<std::size_t>(i - 1)],
                       box(Expression(operands[static_cast<std::size_t>(i)]))};
  };
  Expression result = make_cmp(1);
  for (int i = 2; i <= k; ++i)
    result = E::BinaryOp{box(std::move(result)), BinaryOperator::And, box(make_cmp(i))};
  return result;
}

// STARTS WITH / ENDS WITH / CONTAINS / =~ / IS [NOT] NULL applied to `left`.
[[gnu::noinline]] BuildResult<Expression> predicate(Expression left, const Pair& p, int level) {
  // The left side is already built by predicate_level, one level below this node; the right side
  // is built here at the same depth.
  Pair first = QUARL_TRY(required_first(p));
  if (first.rule() == Rule::null_predicate) {
    bool is_null = true;
    for (Pair c : first.inner())
      if (c.rule() == Rule::NOT) is_null = false;
    return Expression(E::NullPredicate{box(std::move(left)), is_null});
  }
  if (first.rule() != Rule::string_predicate) return unexpected("predicate", first.rule_name());
  // The starting operator is replaced as soon as a keyword pair is met. It plays no part when the
  // regex flag is set, because that form becomes a BinaryOp and not a StringPredicate.
  StringOperator op = StringOperator::StartsWith;
  bool regex = false;
  std::optional<Expression> right;
  for (Pair c : first.inner()) {
    switch (c.rule()) {
      case Rule::STARTS:
        op = StringOperator::StartsWith;
        break;
      case Rule::ENDS:
        op = StringOperator::EndsWith;
        break;
      case Rule::CONTAINS:
        op = StringOperator::Contains;
        break;
      case Rule::REGEX_MATCH:
        regex = true;
        break;
      case Rule::add_subtract_expression:
      case Rule::property_or_labels_expression:
        right = QUARL_TRY(expression(c, level + 1));
        break;
      default:
        break;
    }
    // The break inside the switch leaves only the switch, so this test is what ends the walk at
    // the first right-hand expression.
    if (right) break;
  }
  if (!right) return missing("predicate expression");
  if (regex)
    return Expression(E::BinaryOp{box(std::move(left)), BinaryOperator::RegexMatch, box(std::move(*right))});
  return Expression(E::StringPredicate{box(std::move(left)), op, box(std::move(*right))});
}

// ---------------------------------------------------------------------------
// Brackets: operands with an optional sign, * / % folded before + -.

[[gnu::noinline]] BuildResult<Expression> bracket_atom(const Pair& p, int level) {
  // Accepts fewer forms than atom does, but a parenthesis leads back to the full expression
  // builder, so any expression may stand inside one. The parentheses stay in the tree as a node,
  // which is why their content is one level further down.
  QUARL_CHECK(check_level(level, p));
  Pair c = QUARL_TRY(required_first(p));
  switch (c.rule()) {
    case Rule::literal:
      return literal(c, level);
    case Rule::parameter:
      return Expression(E::Parameter{parameter_name(c)});
    case Rule::function_invocation:
      return function_invocation(c, level);
    case Rule::parenthesized_expression: {
      Pair inner = QUARL_TRY(required_first(c));
      Expression e = QUARL_TRY(expression(inner, level + 1));
      return Expression(E::Parenthesized{box(std::move(e))});
    }
    case Rule::variable: {
      Pair sym = QUARL_TRY(required_first(c));
      return Expression(E::Variable{unescape_symbol(sym.text())});
    }
    default:
      return unexpected("bracket_atom", c.rule_name());
  }
}

// A plus sign is dropped here without a node, so its operand stays at the same level, whereas
// sign_level records it as Positive. A minus sign takes this level for its Negate node and pushes
// the operand one level down.
BuildResult<Expression> bracket_unary(const Pair& p, int level) {
  QUARL_CHECK(check_level(level, p));
  std::vector<Pair> in;
  for (Pair c : p.inner()) in.push_back(c);
  if (in.empty()) return missing("bracket_atom");
  if (in[0].rule() == Rule::PLUS || in[0].rule() == Rule::MINUS) {
    if (in.size() < 2) return missing("bracket_atom");
    if (in[0].rule() == Rule::PLUS) return bracket_atom(in[1], level);
    Expression a = QUARL_TRY(bracket_atom(in[1], level + 1));
    return Expression(E::UnaryOp{UnaryOperator::Negate, box(std::move(a))});
  }
  return bracket_atom(in[0], level);
}

[[gnu::noinline]] BuildResult<Expression> bracket_expression(const Pair& p, int level) {
  QUARL_CHECK(check_level(level, p));
  // Split into terms of * / % factors, joined by + and -.
  struct Term {
    std::vector<Pair> factors;
    std::vector<BinaryOperator> ops;
  };
  // The pairs arrive as one flat list, so precedence is made here. 1 + 2 * 3 - 4 becomes the terms
  // {1}, {2, 3} and {4} with add_ops {+, -}. Starting with one term keeps terms.back() valid, and
  // opening a term at each sign keeps add_ops one shorter than terms.
  std::vector<Term> terms(1);
  std::vector<BinaryOperator> add_ops;
  for (Pair c : p.inner()) {
    switch (c.rule()) {
      case Rule::PLUS:
        add_ops.push_back(BinaryOperator::Add);
        terms.emplace_back();
        break;
      case Rule::MINUS:
        add_ops.push_back(BinaryOperator::Subtract);
        terms.emplace_back();
        break;
      case Rule::MULT:
        terms.back().ops.push_back(BinaryOperator::Multiply);
        break;
      case Rule::DIV:
        terms.back().ops.push_back(BinaryOperator::Divide);
        break;
      case Rule::MOD:
        terms.back().ops.push_back(BinaryOperator::Modulo);
        break;
      case Rule::bracket_unary:
        terms.back().factors.push_back(c);
        break;
      default:
        break;
    }
  }
  // Establishes what fold relies on: a first factor to start from and one operator between each
  // two neighbours. An operator without a factor on one side is reported here.
  for (const Term& t : terms)
    if (t.factors.empty() || t.ops.size() + 1 != t.factors.size()) return missing("bracket operand");
  int m = static_cast<int>(terms.size());
  // Covers the chain of + and - only; the extra depth of a term with several factors is tested by
  // fold when that term is built.
  if (level + m - 1 > kMaxTreeDepth) return too_deep(p);
  auto build_term = [&](const Term& t, int lvl) -> BuildResult<Expression> {
    return fold(p, t.factors, t.ops, lvl, bracket_unary);
  };
  // The same level rule as in fold, applied to terms: with three terms at level 1, the first and
  // second are built at 3 and the last at 2. A term with two factors then puts those factors one
  // level below its own.
  Expression result = QUARL_TRY(build_term(terms[0], level + m - 1));
  for (int i = 1; i < m; ++i) {
    Expression right = QUARL_TRY(build_term(terms[static_cast<std::size_t>(i)], level + m - i));
    result = E::BinaryOp{box(std::move(result)), add_ops[static_cast<std::size_t>(i - 1)],
                         box(std::move(right))};
  }
  return result;
}

// atom, then property lookups, bracket accesses and label groups.
[[gnu::noinline]] BuildResult<Expression> postfix(const Pair& p, int level) {
  // Steps are collected first and built afterwards, because the level of the innermost atom
  // depends on how many of them follow it.
  struct Step {
    enum { Property, Index, Slice } kind;
    Pair pair;
  };
  std::optional<Pair> base;
  std::vector<Step> steps;
  std::optional<Pair> label_pair;
  for (Pair c : p.inner()) {
    switch (c.rule()) {
      case Rule::atom:
        base = c;
        break;
      case Rule::property_lookup:
        steps.push_back({Step::Property, c});
        break;
      case Rule::bracket_access: {
        Pair contents = QUARL_TRY(required_first(c));
        Pair inner = QUARL_TRY(required_first(contents));
        // The pair stored for a slice is the slice_expression itself, whose bounds are read later;
        // for an index it is the pair that is handed to bracket_expression as it is.
        steps.push_back({inner.rule() == Rule::slice_expression ? Step::Slice : Step::Index, inner});
        break;
      }
      case Rule::node_labels:
        label_pair = c;  // only the last label group counts
        break;
      default:
        break;
    }
  }
  if (!base) return missing("atom");
  int n = static_cast<int>(steps.size());
  // The label check becomes the outermost node wherever the label pair stood among the steps. For
  // a.b[0]:L at level 1 the label check is at 1, the index at 2, the property at 3 and the
  // variable a at 4.
  int top = level + (label_pair ? 1 : 0);  // level of the outermost step
  if (top + n > kMaxTreeDepth) return too_deep(p);
  Expression result = QUARL_TRY(atom(*base, top + n));
  for (int i = 0; i < n; ++i) {
    const Step& s = steps[static_cast<std::size_t>(i)];
    // Steps run from the innermost outward, so the level falls by one with each. It matters only
    // for index and slice, whose bracket contents are built one level below the step.
    int step_level = top + n - 1 - i;
    switch (s.kind) {
      case Step::Property: {
        Pair key = QUARL_TRY(required_first(s.pair));
        result = E::PropertyAccess{box(std::move(result)), unescape_symbol(key.text())};
        break;
      }
      case Step::Index: {
        Expression index = QUARL_TRY(bracket_expression(s.pair, step_level + 1));
        result = E::IndexAccess{box(std::move(result)), box(std::move(index))};
        break;
      }
      case Step::Slice: {
        std::vector<Expression> bounds;
        for (Pair b : s.pair.inner())
          if (b.rule() == Rule::bracket_expression)
            bounds.push_back(QUARL_TRY(bracket_expression(b, step_level + 1)));
        // A bound that is not written stays default-constructed, so a slice with no bounds at all
        // keeps both of them empty.
        Owned<Expression> lower, upper;
        if (bounds.size() >= 2) {
          lower = box(std::move(bounds[0]));
          upper = box(std::move(bounds[1]));
        } else if (bounds.size() == 1) {
          // With one bound the text tells which: «..b» has no lower bound.
          if (s.pair.text().substr(0, 2) == "..")
            upper = box(std::move(bounds[0]));
          else
            lower = box(std::move(bounds[0]));
        }
        result = E::ListSlice{box(std::move(result)), std::move(lower), std::move(upper)};
        break;
      }
    }
  }
  if (label_pair) result = E::LabelCheck{box(std::move(result)), labels(*label_pair)};
  return result;
}

// ---------------------------------------------------------------------------
// Atoms

struct FilterParts {
  // The name bound to each element of the list, with its backticks already removed.
  std::optional<std::string> variable;
  // The first expression in source order.
  std::optional<Expression> list;
  // An expression that comes after the list; empty when there is none. quantifier demands it,
  // list_comprehension does not.
  std::optional<Expression> condition;
};

// Only the order of the expressions separates the list from the condition, so the walk must keep
// source order. The level is the one for the parts themselves: callers have already added one, and
// it is passed on unchanged.
[[gnu::noinline]] Status<BuildError> filter_expression(const Pair& p, int level, FilterParts& out) {
  for (Pair c : p.inner()) {
    if (c.rule() == Rule::symbol) {
      out.variable = unescape_symbol(c.text());
    } else if (c.rule() == Rule::expression) {
      Expression e = QUARL_TRY(expression(c, level));
      if (!out.list)
        out.list = std::move(e);
      else
        out.condition = std::move(e);
    }
  }
  return Unit{};
}

// The kind passed in is a starting value: a keyword pair inside p replaces it. That lets atom use
// one function both for the general quantifier rule and for the rules that already name their
// kind.
[[gnu::noinline]] BuildResult<Expression> quantifier(const Pair& p, int level, QuantifierKind kind) {
  FilterParts f;
  for (Pair c : p.inner()) {
    switch (c.rule()) {
      case Rule::ALL:
        kind = QuantifierKind::All;
        break;
      case Rule::ANY_KW:
        kind = QuantifierKind::Any;
        break;
      case Rule::NONE:
        kind = QuantifierKind::None;
        break;
      case Rule::SINGLE:
        kind = QuantifierKind::Single;
        break;
      case Rule::filter_expression:
        QUARL_CHECK(filter_expression(c, level + 1, f));
        break;
      default:
        break;
    }
  }
  if (!f.variable) return missing("variable");
  if (!f.list) return missing("list");
  if (!f.condition) return missing("condition");
  return Expression(QuantifierExpression{kind, std::move(*f.variable), box(std::move(*f.list)),
                                         box(std::move(*f.condition))});
}

[[gnu::noinline]] BuildResult<Expression> case_expression(const Pair& p, int level) {
  CaseExpression c;
  // The expression right after CASE is the operand of the simple form, and it can only come before
  // the first alternative. The flag drops as soon as an operand or an alternative has been seen;
  // without an operand c.operand stays empty.
  bool operand_allowed = true;
  for (Pair x : p.inner()) {
    switch (x.rule()) {
      case Rule::expression:
        if (operand_allowed) {
          c.operand = box(QUARL_TRY(expression(x, level + 1)));
          operand_allowed = false;
        }
        break;
      case Rule::case_alternatives: {
        std::vector<Pair> ex;
        for (Pair y : x.inner())
          if (y.rule() == Rule::expression) ex.push_back(y);
        // The first expression of an alternative is its condition or compared value and the second
        // its result; both are built before the alternative is added, so an error in either leaves
        // no half-filled entry.
        if (ex.size() >= 2) {
          Expression w = QUARL_TRY(expression(ex[0], level + 1));
          Expression t = QUARL_TRY(expression(ex[1], level + 1));
          c.alternatives.push_back(CaseAlternative{std::move(w), std::move(t)});
        }
        operand_allowed = false;
        break;
      }
      case Rule::else_clause:
        if (auto e = x.find_inner(Rule::expression)) c.default_ = box(QUARL_TRY(expression(*e, level + 1)));
        break;
      default:
        break;
    }
  }
  return Expression(std::move(c));
}

// An expression directly under p is the projection, since the list and the condition are wrapped
// in the filter_expression pair. Filter and projection are optional and stay empty when not
// written; the variable and the list are required.
[[gnu::noinline]] BuildResult<Expression> list_comprehension(const Pair& p, int level) {
  FilterParts f;
  Owned<Expression> projection;
  for (Pair c : p.inner()) {
    if (c.rule() == Rule::filter_expression)
      QUARL_CHECK(filter_expression(c, level + 1, f));
    else if (c.rule() == Rule::expression)
      projection = box(QUARL_TRY(expression(c, level + 1)));
  }
  if (!f.variable) return missing("variable");
  if (!f.list) return missing("list");
  ListComprehension lc;
  lc.variable = std::move(*f.variable);
  lc.list = box(std::move(*f.list));
  if (f.condition) lc.filter = box(std::move(*f.condition));
  lc.projection = std::move(projection);
  return Expression(std::move(lc));
}

// The condition and the projection are both expressions, told apart by where they sit: the
// condition is inside a where_clause, the projection stands directly under p. The variable and the
// condition may be absent, the pattern and the projection may not.
[[gnu::noinline]] BuildResult<Expression> pattern_comprehension(const Pair& p, int level) {
  std::optional<std::string> variable;
  std::optional<Pattern> pat;
  Owned<Expression> filter, projection;
  for (Pair c : p.inner()) {
    switch (c.rule()) {
      case Rule::symbol:
        variable = unescape_symbol(c.text());
        break;
      case Rule::relationships_pattern:
        pat = QUARL_TRY(relationships_pattern(c, level));
        break;
      case Rule::where_clause:
        if (auto e = c.find_inner(Rule::expression)) filter = box(QUARL_TRY(expression(*e, level + 1)));
        break;
      case Rule::expression:
        projection = box(QUARL_TRY(expression(c, level + 1)));
        break;
      default:
        break;
    }
  }
  if (!pat) return missing("pattern");
  if (!projection) return missing("projection");
  return Expression(PatternComprehension{std::move(variable), std::move(*pat), std::move(filter),
                                         std::move(projection)});
}

// The parts are recognised by position alone. In reduce(acc = 0, x IN xs | acc + x) the names are
// acc and x and the expressions are 0, xs and acc + x, so names[0] goes with exprs[0], names[1]
// with exprs[1], and exprs[2] is the body.
[[gnu::noinline]] BuildResult<Expression> reduce(const Pair& p, int level) {
  std::vector<std::string> names;
  std::vector<Expression> exprs;
  for (Pair c : p.inner()) {
    if (c.rule() == Rule::symbol)
      names.push_back(unescape_symbol(c.text()));
    else if (c.rule() == Rule::expression)
      exprs.push_back(QUARL_TRY(expression(c, level + 1)));
  }
  if (names.size() < 2 || exprs.size() < 3) return missing("reduce parts");
  return Expression(ReduceExpression{std::move(names[0]), box(std::move(exprs[0])), std::move(names[1]),
                                     box(std::move(exprs[1])), box(std::move(exprs[2]))});
}

// EXISTS { pattern [WHERE condition] } is EXISTS { MATCH ... RETURN * }.
[[gnu::noinline]] Expression exists_of_pattern(Pattern pat, std::optional<Expression> where) {
  // The short form ends up as the same ExistsSubquery node, holding one single query with two
  // clauses, as a written-out query does, so code that reads the tree needs no second case for it.
  Query q;
  SingleQuery sq;
  sq.clauses.push_back(Clause::make<Clause::Kind::Match>(MatchClause{std::move(pat), std::move(where), {}}));
  Projection proj;
  proj.items.v = ProjectionItems::All{};
  sq.clauses.push_back(Clause::make<Clause::Kind::Return>(ReturnClause{std::move(proj)}));
  q.parts.push_back(std::move(sq));
  return Expression(E::ExistsSubquery{Owned<Query>(std::move(q))});
}

// A full query returns at once. The short form has its pattern and condition in separate pairs, so
// it is put together only after the walk.
[[gnu::noinline]] BuildResult<Expression> exists_subquery(const Pair& p, int level) {
  std::optional<Pattern> pat;
  std::optional<Expression> where;
  for (Pair c : p.inner()) {
    switch (c.rule()) {
      case Rule::regular_query: {
        Query q = QUARL_TRY(regular_query(c, level));
        return Expression(E::ExistsSubquery{Owned<Query>(std::move(q))});
      }
      case Rule::pattern:
        pat = QUARL_TRY(pattern(c, level));
        break;
      case Rule::where_clause:
        if (auto e = c.find_inner(Rule::expression)) where = QUARL_TRY(expression(*e, level + 1));
        break;
      default:
        break;
    }
  }
  if (!pat) return missing("exists subquery content");
  return exists_of_pattern(std::move(*pat), std::move(where));
}

// Picks the builder by the first inner pair. The helpers get the same level because the node they
// return takes the place of the atom; they add one themselves for the parts beneath it.
BuildResult<Expression> atom(const Pair& p, int level) {
  QUARL_CHECK(check_level(level, p));
  Pair c = QUARL_TRY(required_first(p));
  switch (c.rule()) {
    case Rule::literal:
      return literal(c, level);
    case Rule::parameter:
      return Expression(E::Parameter{parameter_name(c)});
    case Rule::count_all:
      return Expression(E::CountAll{});
    case Rule::case_expression:
      return case_expression(c, level);
    case Rule::list_comprehension:
      return list_comprehension(c, level);
    case Rule::pattern_comprehension:
      return pattern_comprehension(c, level);
    case Rule::quantifier:
      // All is only a starting value here, since the keyword is still among the inner pairs and
      // quantifier reads it from there.
      return quantifier(c, level, QuantifierKind::All);
    case Rule::all_expression:
      return quantifier(c, level, QuantifierKind::All);
    case Rule::any_expression:
      return quantifier(c, level, QuantifierKind::Any);
    case Rule::none_expression:
      return quantifier(c, level, QuantifierKind::None);
    case Rule::single_expression:
      return quantifier(c, level, QuantifierKind::Single);
    case Rule::reduce_expression:
      return reduce(c, level);
    case Rule::relationships_pattern: {
      Pattern pat = QUARL_TRY(relationships_pattern(c, level));
      return Expression(E::PatternPredicate{std::move(pat)});
    }
    case Rule::function_invocation:
      return function_invocation(c, level);
    case Rule::existential_subquery:
      return exists_subquery(c, level);
    case Rule::parenthesized_expression: {
      Pair inner = QUARL_TRY(required_first(c));
      Expression e = QUARL_TRY(expression(inner, level + 1));
      return Expression(E::Parenthesized{box(std::move(e))});
    }
    case Rule::variable: {
      Pair sym = QUARL_TRY(required_first(c));
      return Expression(E::Variable{unescape_symbol(sym.text())});
    }
    default:
      return unexpected("atom", c.rule_name());
  }
}

// ---------------------------------------------------------------------------
// Literals

[[gnu::noinline]] BuildResult<Expression> literal(const Pair& p, int level) {
  // Checked here as well because bracket_atom and atom both come this way, and the elements of
  // lists and maps lead back into expression() from here.
  QUARL_CHECK(check_level(level, p));
  Pair c = QUARL_TRY(required_first(p));
  switch (c.rule()) {
    case Rule::number_literal: {
      std::string_view t = c.text();
      // A radix prefix wins: the hex digit e is no exponent («0x1E»).
      if (!has_radix_prefix(t) && t.find_first_of(".eE") != std::string_view::npos) {
        return Expression(QUARL_TRY(float_value(t)));
      }
      return Expression(QUARL_TRY(number(t)));
    }
    case Rule::string_literal:
      return Expression(Literal::string(QUARL_TRY(string_value(c.text()))));
    case Rule::boolean_literal: {
      Pair b = QUARL_TRY(required_first(c));
      if (b.rule() == Rule::TRUE) return Expression(Literal::boolean(true));
      if (b.rule() == Rule::FALSE) return Expression(Literal::boolean(false));
      return unexpected("boolean", b.rule_name());
    }
    case Rule::null_literal:
      return Expression(Literal::null());
    case Rule::map_literal:
      // map_literal builds its values at exactly the level it is given, so the extra one is added
      // on this side, to match what the list branch does for its elements.
      return Expression(E::Map{QUARL_TRY(map_literal(c, level + 1))});
    case Rule::list_literal: {
      E::List list;
      for (Pair x : c.inner()) list.elements.push_back(QUARL_TRY(expression(x, level + 1)));
      return Expression(std::move(list));
    }
    default:
      return unexpected("literal", c.rule_name());
  }
}

// Namespace parts and the name are unescaped one by one, so a dot inside backticks stays part of
// its own name. Arguments keep their source order, and DISTINCT is recorded as a flag. Whether
// such a function exists is not looked at here.
[[gnu::noinline]] BuildResult<Expression> function_invocation(const Pair& p, int level) {
  FunctionCall f;
  for (Pair c : p.inner()) {
    switch (c.rule()) {
      case Rule::function_name:
        for (Pair n : c.inner()) {
          if (n.rule() == Rule::namespace_) {
            for (Pair s : n.inner()) f.namespace_.push_back(unescape_symbol(s.text()));
          } else if (n.rule() == Rule::symbol) {
            f.name = unescape_symbol(n.text());
          }
        }
        break;
      case Rule::DISTINCT:
        f.distinct = true;
        break;
      case Rule::expression:
        f.arguments.push_back(QUARL_TRY(expression(c, level + 1)));
        break;
      default:
        break;
    }
  }
  return Expression(std::move(f));
}

}  // namespace

// ---------------------------------------------------------------------------

namespace {

// Each operator level is built by a function of its own, kept out of line so
// that the recursion through nested expressions carries small frames.

[[gnu::noinline]] BuildResult<Expression> logic_chain(const Pair& p, int level) {
  std::vector<Pair> operands;
  for (Pair c : p.inner())
    if (is_operand_pair(c)) operands.push_back(c);
  // Must come before the operator list is made: with no operands, size() - 1 would wrap around to
  // a huge count.
  if (operands.empty()) return missing("expression");
  BinaryOperator op = p.rule() == Rule::or_expression    ? BinaryOperator::Or
                      : p.rule() == Rule::xor_expression ? BinaryOperator::Xor
                                                         : BinaryOperator::And;
  // All operators within one of these levels are the same, so the keyword pairs carry no
  // information and one operator per gap is filled in. a OR b OR c gives two entries.
  std::vector<BinaryOperator> ops(operands.size() - 1, op);
  return fold(p, operands, ops, level, build_at);
}

// Each NOT becomes a node of its own and none cancel out: NOT NOT a at level 1 gives two Not nodes
// at 1 and 2 with a at 3. The count is needed first, since the operand is built before the nodes
// that wrap it.
[[gnu::noinline]] BuildResult<Expression> not_level(const Pair& p, int level) {
  int nots = 0;
  std::optional<Pair> operand;
  for (Pair c : p.inner()) {
    if (c.rule() == Rule::NOT)
      ++nots;
    else
      operand = c;
  }
  if (!operand) return missing("expression");
  if (level + nots > kMaxTreeDepth) return too_deep(p);
  Expression e = QUARL_TRY(expression(*operand, level + nots));
  for (int i = 0; i < nots; ++i) e = E::UnaryOp{UnaryOperator::Not, box(std::move(e))};
  return e;
}

// The parts keep their grammar form, the first operand followed by operator-and-operand pairs, and
// comparison takes them apart.
[[gnu::noinline]] BuildResult<Expression> comparison_level(const Pair& p, int level) {
  std::vector<Pair> parts;
  for (Pair c : p.inner()) parts.push_back(c);
  if (parts.empty()) return missing("expression");
  if (parts.size() == 1) return expression(parts[0], level);
  return comparison(p, parts, level);
}

// With the IN keyword filtered out, the first part is the element and the second the list. Both
// are built one level down because the predicate node takes this level.
[[gnu::noinline]] BuildResult<Expression> in_level(const Pair& p, int level) {
  std::vector<Pair> parts;
  for (Pair c : p.inner())
    if (c.rule() != Rule::IN) parts.push_back(c);
  if (parts.empty()) return missing("expression");
  if (parts.size() == 1) return expression(parts[0], level);
  Expression element = QUARL_TRY(expression(parts[0], level + 1));
  Expression list = QUARL_TRY(expression(parts[1], level + 1));
  return Expression(E::InPredicate{box(std::move(element)), box(std::move(list))});
}

// The left side is built first, so when both sides are faulty the error reported is the left one,
// in line with the rule that the first error in source order wins.
[[gnu::noinline]] BuildResult<Expression> predicate_level(const Pair& p, int level) {
  std::vector<Pair> parts;
  for (Pair c : p.inner()) parts.push_back(c);
  if (parts.empty()) return missing("expression");
  if (parts.size() == 1) return expression(parts[0], level);
  Expression left = QUARL_TRY(expression(parts[0], level + 1));
  return predicate(std::move(left), parts[1], level);
}

// Serves three levels of precedence. It can treat them alike because the grammar has already
// nested them: within one pair the operators have equal rank and are joined from the left, so a -
// b + c is built as (a - b) + c. Powers follow the same rule, and 2 ^ 3 ^ 2 becomes (2 ^ 3) ^ 2.
[[gnu::noinline]] BuildResult<Expression> arithmetic_level(const Pair& p, int level) {
  std::vector<Pair> operands;
  std::vector<BinaryOperator> ops;
  for (Pair c : p.inner()) {
    switch (c.rule()) {
      case Rule::PLUS:
        ops.push_back(BinaryOperator::Add);
        break;
      case Rule::MINUS:
        ops.push_back(BinaryOperator::Subtract);
        break;
      case Rule::MULT:
        ops.push_back(BinaryOperator::Multiply);
        break;
      case Rule::DIV:
        ops.push_back(BinaryOperator::Divide);
        break;
      case Rule::MOD:
        ops.push_back(BinaryOperator::Modulo);
        break;
      default:
        operands.push_back(c);
        break;
    }
  }
  // "^" leaves no pair: every inner pair of a power chain is an operand.
  if (p.rule() == Rule::power_expression && !operands.empty()) ops.assign(operands.size() - 1, BinaryOperator::Power);
  // fold indexes both lists without looking at their sizes, so the counts are settled here.
  if (operands.empty() || ops.size() + 1 != operands.size()) return missing("expression");
  return fold(p, operands, ops, level, build_at);
}

[[gnu::noinline]] BuildResult<Expression> sign_level(const Pair& p, int level) {
  std::vector<UnaryOperator> signs;
  std::optional<Pair> operand;
  for (Pair c : p.inner()) {
    if (c.rule() == Rule::PLUS)
      signs.push_back(UnaryOperator::Positive);
    else if (c.rule() == Rule::MINUS)
      signs.push_back(UnaryOperator::Negate);
    else
      operand = c;
  }
  if (!operand) return missing("expression");
  // -9223372036854775808: the one integer whose magnitude does not fit.
  if (signs.size() == 1 && signs[0] == UnaryOperator::Negate) {
    // Has to happen before the operand is built, because number() refuses this magnitude without
    // its sign. It applies to a single minus directly on the literal; the result is one integer
    // literal and no Negate node.
    auto t = number_literal_text(*operand);
    if (t && is_min_magnitude_text(*t)) return Expression(Literal::integer(std::numeric_limits<std::int64_t>::min()));
  }
  int n = static_cast<int>(signs.size());
  if (level + n > kMaxTreeDepth) return too_deep(p);
  Expression e = QUARL_TRY(expression(*operand, level + n));
  // Runs from the last sign to the first, so the sign nearest the operand is innermost: for - + a,
  // Positive wraps a first and Negate wraps that. With two signs at level 1 the operand was built
  // at 3.
  for (int i = n - 1; i >= 0; --i) e = E::UnaryOp{signs[static_cast<std::size_t>(i)], box(std::move(e))};
  return e;
}

// The target of SET and REMOVE property items: an atom and its lookups.
[[gnu::noinline]] BuildResult<Expression> property_target(const Pair& p, int level) {
  // Lookups are applied in source order, so a.b.c becomes the access to c on top of the access to
  // b, with a built two levels below the top. Without any lookup the atom is returned by itself.
  std::optional<Pair> base;
  std::vector<Pair> keys;
  for (Pair c : p.inner()) {
    if (c.rule() == Rule::atom)
      base = c;
    else if (c.rule() == Rule::property_lookup)
      keys.push_back(c);
  }
  if (!base) return missing("atom");
  int n = static_cast<int>(keys.size());
  if (level + n > kMaxTreeDepth) return too_deep(p);
  Expression e = QUARL_TRY(atom(*base, level + n));
  for (const Pair& k : keys) {
    Pair name = QUARL_TRY(required_first(k));
    e = E::PropertyAccess{box(std::move(e)), unescape_symbol(name.text())};
  }
  return e;
}

}  // namespace

BuildResult<Expression> expression(const Pair& start, int level) {
  Pair p = start;
  // The walk below stays at this level and stack depth: checked once.
  QUARL_CHECK(check_level(level, p));
  // Levels with one operand and no operator pass through without a node of
  // their own, so they are walked in a loop.
  for (;;) {
    Rule r = p.rule();
    // A bare wrapper around the topmost operator level; it adds no node, so the level stays the
    // same.
    if (r == Rule::expression) {
      p = QUARL_TRY(required_first(p));
      continue;
    }
    if (is_chain_rule(r)) {
      Pairs in = p.inner();
      auto it = in.begin();
      // Looks just one pair ahead to see whether there is exactly one, without counting the rest.
      // A plain number walks down through all the operator levels this way without using more
      // stack. 2 ^ 3 is not mistaken for a lone operand, since its two operands are both pairs.
      if (it != in.end() && std::next(it) == in.end()) {
        Pair only = *it;
        // A lone keyword or sign is not stepped into. It falls through to the switch, where the
        // builder of that level finds no operand and reports the missing expression.
        if (is_operand_pair(only) && only.rule() != Rule::PLUS && only.rule() != Rule::MINUS) {
          p = only;
          continue;
        }
      }
    }
    switch (r) {
      case Rule::or_expression:
      case Rule::xor_expression:
      case Rule::and_expression:
        return logic_chain(p, level);
      case Rule::not_expression:
        return not_level(p, level);
      case Rule::comparison_expression:
        return comparison_level(p, level);
      case Rule::in_expression:
        return in_level(p, level);
      case Rule::string_list_null_predicate_expression:
        return predicate_level(p, level);
      case Rule::add_subtract_expression:
      case Rule::multiply_divide_expression:
      case Rule::power_expression:
        return arithmetic_level(p, level);
      case Rule::unary_expression:
        return sign_level(p, level);
      case Rule::property_or_labels_expression:
        return postfix(p, level);
      case Rule::atom:
        return atom(p, level);
      case Rule::property_expr:
        return property_target(p, level);
      default:
        return unexpected("expression", p.rule_name());
    }
  }
}

// The level given is that of the values, and a caller has to add one for the map itself
// beforehand. An empty map gives an empty result, not an error.
[[gnu::noinline]] BuildResult<OrderedMap<Expression>> map_literal(const Pair& p, int level) {
  OrderedMap<Expression> m;
  for (Pair entry : p.inner()) {
    if (entry.rule() != Rule::map_entry) continue;
    std::vector<Pair> in;
    for (Pair c : entry.inner()) in.push_back(c);
    if (in.size() < 2) return missing("map entry");
    std::string key = unescape_symbol(in[0].text());
    Expression value = QUARL_TRY(expression(in[1], level));
    // A repeated key is assigned again, so its last value counts: {a: 1, a: 2} holds 2 for a. Keys
    // are compared after unescaping, which makes a and `a` the same key.
    m.insert_or_assign(std::move(key), std::move(value));
  }
  return m;
}

// The symbol form is tried first and may be quoted in backticks. Both forms come back without the
// dollar sign.
std::string parameter_name(const Pair& p) {
  if (auto sym = p.find_inner(Rule::symbol)) return unescape_symbol(sym->text());
  // The numeric form: its digits alone, without the blanks and comments the
  // grammar lets stand between them.
  std::string_view t = p.text();
  std::string digits;
  std::size_t i = (!t.empty() && t[0] == '$') ? 1 : 0;
  while (i < t.size()) {
    std::size_t j = skip_blank(t, i);
    if (j != i) {
      i = j;
      continue;
    }
    if (t[i] >= '0' && t[i] <= '9') digits += t[i];
    ++i;
  }
  return digits;
}

// Accepts an optional minus, then decimal digits or a 0x, 0o or 0b prefix in either case. The
// digits are read as an unsigned magnitude and the sign applied last. A leading zero alone does
// not change the radix: 010 is ten.
BuildResult<Literal> number(std::string_view t) {
  bool negative = !t.empty() && t[0] == '-';
  std::string_view d = negative ? t.substr(1) : t;
  unsigned radix = 10;
  std::string_view digits = d;
  if (d.size() >= 2 && d[0] == '0') {
    switch (d[1]) {
      case 'x':
      case 'X':
        radix = 16;
        break;
      case 'o':
      case 'O':
        radix = 8;
        break;
      case 'b':
      case 'B':
        radix = 2;
        break;
      default:
        break;
    }
    if (radix != 10) digits = d.substr(2);
  }
  std::uint64_t v = 0;
  DigitsRead r = read_digits(digits, radix, v);
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Within this bound the magnitude fits a signed integer, and so does its negation, so -i cannot
  // overflow.
  if (r == DigitsRead::Ok && v <= kMax) {
    auto i = static_cast<std::int64_t>(v);
    return Literal::integer(negative ? -i : i);
  }
  // The smallest integer has a magnitude one above the largest positive one, so it needs this
  // separate path and is accepted only with the minus sign. The decimal form is matched by its
  // digits, the hex and octal forms by their value.
  if (negative && r != DigitsRead::Invalid) {
    if (radix == 10 && digits == "9223372036854775808")
      return Literal::integer(std::numeric_limits<std::int64_t>::min());
    if ((radix == 16 || radix == 8) && r == DigitsRead::Ok && v == kMax + 1)
      return Literal::integer(std::numeric_limits<std::int64_t>::min());
  }
  // All remaining failures share this error, including an empty run of digits after a prefix and a
  // digit outside the radix. It carries the whole text with its sign.
  return err(BuildError::IntegerOverflow(std::string(t)));
}

// Returns a view into the caller's text and copies nothing, so the result is valid only as long as
// that text. A text of blanks alone becomes an empty view.
std::string_view trim_white_space(std::string_view s) {
  // Unicode White_Space: ASCII blanks plus the listed code points.
  auto ws_len_front = [](std::string_view x) -> std::size_t {
    if (x.empty()) return 0;
    auto b = static_cast<unsigned char>(x[0]);
    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
    if (x.size() >= 2 && b == 0xC2 && (static_cast<unsigned char>(x[1]) == 0x85 || static_cast<unsigned char>(x[1]) == 0xA0))
      return 2;
    if (x.size() >= 3) {
      auto b1 = static_cast<unsigned char>(x[1]), b2 = static_cast<unsigned char>(x[2]);
      if (b == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
      if (b == 0xE2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
        return 3;  // U+2000..200A, 2028, 2029, 202F
      if (b == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
      if (b == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
    }
    return 0;
  };
  while (std::size_t n = ws_len_front(s)) s.remove_prefix(n);
  for (;;) {
    bool cut = false;
    // A blank at the end can only be recognised from its first byte, so windows of one, two and
    // three bytes are tried, and the blank must fill the window exactly. For a text ending in E3
    // 80 80 the first two windows fail and the third cuts all three bytes. The outer loop then
    // starts over for the blank before it.
    for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      if (s.size() >= n && ws_len_front(s.substr(s.size() - n)) == n) {
        s.remove_suffix(n);
        cut = true;
        break;
      }
    }
    if (!cut) break;
  }
  return s;
}

// Returns the index of the first character at or after i that is neither a blank nor part of a
// comment, or the end of s. Callers use an unchanged index as the sign that nothing was skipped.
// Blanks here are the four ASCII ones only, a smaller set than in trim_white_space.
std::size_t skip_blank(std::string_view s, std::size_t i) {
  for (;;) {
    if (i >= s.size()) return i;
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      std::size_t e = s.find("*/", i + 2);
      i = e == std::string_view::npos ? s.size() : e + 2;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
    } else {
      return i;
    }
  }
}

}  // namespace build_detail

using namespace build_detail;

// The root of an expression is level 1, so a tree may be kMaxTreeDepth nodes deep.
BuildResult<Expression> build_expression(const Pair& pair) { return expression(pair, 1); }

BuildResult<Expression> parse_expression(std::string_view text) {
  auto tree = parse(Rule::expression, text);
  if (!tree.ok()) return err(BuildError::Parse(std::move(tree).error()));
  auto first = tree->pairs().first();
  if (!first) return missing("expression");
  // The parse may succeed on just the beginning of the text. Blanks and comments behind it are
  // allowed; anything else is reported at its own position as a parse error that expected the end
  // of input. For «1 + 2 )» that position is 6.
  std::size_t pos = skip_blank(text, first->end());
  if (pos != text.size()) return err(BuildError::Parse(make_parse_error(text, pos, {Rule::EOI})));
  return build_expression(*first);
}

std::string unescape_symbol(std::string_view t) {
  // The size test matters for a text of one backtick, where front and back are the same character:
  // it comes back unchanged. Two backticks alone give an empty name.
  if (t.size() < 2 || t.front() != '`' || t.back() != '`') return std::string(t);
  std::string_view s = t.substr(1, t.size() - 2);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    // Writes one backtick and steps over its twin, so the quoted text `a``b` gives a`b. A single
    // backtick inside would be kept as it is.
    if (s[i] == '`' && i + 1 < s.size() && s[i + 1] == '`') ++i;
  }
  return out;
}

// Lets sign_level see whether a minus stands directly before a bare number. The view returned is
// the text of the number pair, not a copy.
std::optional<std::string_view> number_literal_text(const Pair& start) {
  Pair p = start;
  for (;;) {
    switch (p.rule()) {
      case Rule::number_literal:
        return p.text();
      case Rule::string_list_null_predicate_expression:
      case Rule::property_or_labels_expression:
      case Rule::atom:
      case Rule::literal: {
        auto f = p.inner().first();
        // More than one inner pair means something is applied to the number, such as a property
        // lookup or a predicate, so it does not stand alone. Parentheses end the walk as well,
        // because their rule is not among those stepped through.
        if (!f || p.inner().size() != 1) return std::nullopt;
        p = *f;
        continue;
      }
      default:
        return std::nullopt;
    }
  }
}

}  // namespace quarl
