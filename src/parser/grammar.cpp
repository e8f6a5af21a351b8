// The query grammar: one member function per rule, on the runtime of
// runtime.hpp, and the parse entry that dispatches on the start rule.
#include <limits>

#include "parser/parser.hpp"
#include "parser/runtime.hpp"

namespace quarl {

namespace {

// Recognises query text by recursive descent: member functions of one class call one another, from
// script down to single names, over a shared read position and list of recorded pairs. run()
// checks the text and the start rule, finds the entry function in kTable and, in fast mode, first
// tries without recording failures; a failed try is repeated to gather the error. Choices are
// ordered: the first alternative that succeeds stands, so longer or more special forms come before
// shorter ones. An optional rule is called with its result ignored; groups of elements go through
// opt or alt, which restore the position.
#define QUARL_KEYWORDS(X)                                                                       \
  X(UNIQUE, "unique") X(UNION, "union") X(ALL, "all") X(OPTIONAL, "optional") X(MATCH, "match") \
  X(USING, "using") X(INDEX, "index") X(SCAN, "scan") X(JOIN, "join") X(CREATE, "create")       \
  X(MERGE, "merge") X(DETACH, "detach") X(DELETE, "delete") X(SET, "set") X(REMOVE, "remove")   \
  X(WITH, "with") X(RETURN, "return") X(DISTINCT, "distinct") X(AS, "as") X(UNWIND, "unwind")   \
  X(FOREACH, "foreach") X(CALL, "call") X(YIELD, "yield") X(WHERE, "where") X(ORDER, "order")   \
  X(BY, "by") X(SKIP, "skip") X(LIMIT, "limit") X(OR, "or") X(XOR, "xor") X(AND, "and")         \
  X(NOT, "not") X(STARTS, "starts") X(ENDS, "ends") X(CONTAINS, "contains")                     \
  X(WITH_KW, "with") X(IN, "in") X(IS, "is") X(NULL_, "null") X(TRUE, "true")                   \
  X(FALSE, "false") X(CASE, "case") X(WHEN, "when") X(THEN, "then") X(ELSE, "else")             \
  X(END, "end") X(EXISTS, "exists") X(ASCENDING, "ascending") X(DESCENDING, "descending")       \
  X(ON, "on") X(DROP_KW, "drop") X(CONSTRAINT, "constraint") X(ASSERT, "assert")                \
  X(SINGLE, "single") X(ANY_KW, "any") X(NONE, "none")

// Operators that have a rule of their own. Other punctuation is read with lit() where it stands,
// such as '^' in power_expression.
#define QUARL_OPERATORS(X)                                                                  \
  X(left_arrow_head, "<") X(right_arrow_head, ">") X(PLUS, "+") X(MINUS, "-") X(MULT, "*") \
  X(DIV, "/") X(MOD, "%") X(REGEX_MATCH, "=~")

// A rule returns true with its text consumed, or false. Sequences are chained with && and choices
// with ||, and the choices count on a failed rule leaving the position where it was. Helpers that
// are not rules, such as argument_list and case_tail, may stop half way and are therefore called
// inside opt or alt. A choice that has succeeded is not revisited when a later element fails; the
// enclosing sequence fails instead.
class Grammar : public peg::State {
 public:
  using peg::State::State;

  // ---- helpers ------------------------------------------------------------
  // Whether the next byte is one of `set` (ASCII only).
  bool next_in(const char* set) const {
    // The end of the text reads as a negative value, and zero is refused with it because the set
    // is a C string ended by a zero byte.
    int c = peek();
    if (c <= 0 || c >= 128) return false;
    for (const char* q = set; *q; ++q)
      if (*q == c) return true;
    return false;
  }
  // The cast keeps ch within 0 to 255, so it cannot equal the negative value that peek() gives at
  // the end of the text.
  bool next_is(char ch) const { return peek() == static_cast<unsigned char>(ch); }
  // Returns true so that a skip can stand between two elements of an && chain.
  bool sk() {
    skip();
    return true;
  }
  // X* at the current position: the first pass starts here (after the skip
  // the caller ran); every further pass is skip then X, and a failed pass
  // gives back its skip.
  template <class G>
  void star(G&& g) {
    // g must consume text when it succeeds, since a failing pass is the only way out of the loop.
    // In join_hint the names "a, b ," end right after b: the third pass reads the blank and the
    // comma, finds no name and gives both back.
    peg::Mark m = mark();
    if (!g()) {
      reset(m);
      return;
    }
    for (;;) {
      m = mark();
      skip();
      if (!g()) {
        reset(m);
        return;
      }
    }
  }
  // X+ : X once, then the skip, then X* as above.
  template <class G>
  bool plus(G&& g) {
    // The skip after the first X is kept even when no second X follows, so a lone X ends past the
    // blanks behind it. A skip by the caller then finds nothing left to do.
    if (!g()) return false;
    skip();
    star(g);
    return true;
  }
  // (group)? : a group that fails gives everything back.
  template <class G>
  void opt(G&& g) {
    // Needed for groups whose first elements may already be consumed when a later one fails, such
    // as AS without a name behind it.
    peg::Mark m = mark();
    if (!g()) reset(m);
  }
  // One alternative of a choice made of several elements.
  template <class G>
  bool alt(G&& g) {
    peg::Mark m = mark();
    if (g()) return true;
    reset(m);
    return false;
  }
  // A leaf attempt that failed on its first byte, recorded as the full
  // attempt would record it.
  [[gnu::always_inline]] bool missed_first_byte(Rule r) {
    if (!aborted() && !in_atomic()) fail_here(r);
    return false;
  }
  // Most keyword attempts fail on their first letter; that case stays inline.
  [[gnu::always_inline]] bool keyword(Rule r, std::string_view word) {
    // Words are stored in lower case, and an ASCII small letter less 32 is its capital: 'm' is
    // 109, and 109 - 32 = 77 is 'M'. A word entered with a capital first letter would miss its own
    // lower-case spelling.
    const int c = peek();
    if (c != word[0] && c != word[0] - 32) return missed_first_byte(r);
    return keyword_slow(r, word);
  }
  [[gnu::noinline]] bool keyword_slow(Rule r, std::string_view word) {
    // The boundary test keeps a keyword from matching the start of a longer word: without it IN
    // would accept "index" and leave "dex" behind.
    return leaf_rule(r, true, [&] { return ilit(word) && word_boundary(); });
  }
  // Operators too: a mismatch on the first byte stays inline.
  [[gnu::always_inline]] bool op(Rule r, std::string_view s) {
    if (peek() != static_cast<unsigned char>(s[0])) return missed_first_byte(r);
    return op_slow(r, s);
  }
  [[gnu::noinline]] bool op_slow(Rule r, std::string_view s) {
    // No boundary test here, as an operator may touch its operand: in "a+b" the '+' is followed
    // directly by a letter.
    return leaf_rule(r, false, [&] { return lit(s); });
  }

  // ---- tokens -------------------------------------------------------------
#define QUARL_KW_FN(name, word) \
  bool name() { return keyword(Rule::name, word); }
  // Makes one function per table entry, named like its rule. A few names differ from their word
  // (NULL_, DROP_KW, ANY_KW), and WITH and WITH_KW share one word because the clause and the tail
  // of STARTS WITH are separate rules. ASC and DESC accept two spellings each and are written out
  // below.
  QUARL_KEYWORDS(QUARL_KW_FN)
#undef QUARL_KW_FN
#define QUARL_OP_FN(name, text) \
  bool name() { return op(Rule::name, text); }
  QUARL_OPERATORS(QUARL_OP_FN)
#undef QUARL_OP_FN

  bool ASC() {
    // The long spelling must come first. The boundary is tested once, after the choice, so with
    // "asc" first the text "ascending" would match three letters and then fail at the 'e'.
    return leaf_rule(Rule::ASC, true, [&] { return (ilit("ascending") || ilit("asc")) && word_boundary(); });
  }
  bool DESC() {
    return leaf_rule(Rule::DESC, true,
                [&] { return (ilit("descending") || ilit("desc")) && word_boundary(); });
  }
  bool EOI() {
    return leaf_rule(Rule::EOI, false, [&] { return at_end(); });
  }

  // ---- lexical layer (silent) ---------------------------------------------
  bool WHITESPACE() {
    // Takes one blank character per call; a run of blanks is up to the caller.
    int c = peek();
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return lit(static_cast<char>(c));
    return false;
  }
  bool COMMENT() { return block_comment() || line_comment(); }
  bool block_comment() {
    peg::Mark m = mark();
    if (!lit("/*")) return false;
    std::size_t close = text().find("*/", pos());
    if (close == std::string_view::npos) {
      reset(m);
      return false;
    }
    reset(peg::Mark{static_cast<std::uint32_t>(close + 2), m.pairs});
    return true;
  }
  bool line_comment() {
    // Stops before the line break and leaves it unread; the end of the text ends the comment just
    // as well.
    if (!lit("//")) return false;
    while (!at_end() && peek() != '\n' && peek() != '\r') any();
    return true;
  }
  bool dash() { return lit('-'); }
  bool COMMA() { return lit(','); }

  // ---- statements ---------------------------------------------------------
  bool script() {
    return rule(Rule::script, false, [&] {
      // A script must cover the whole text, so it refuses to start anywhere but at offset 0 and
      // ends with EOI. Text left over then makes the parse fail instead of being ignored.
      if (pos() != 0) return false;
      skip();
      if (!statement()) return false;
      skip();
      // In "RETURN 1;" this pass reads the ';', finds no statement and gives the ';' back; the
      // optional lit(';') below then takes it. A second ';' in a row is left for EOI, which fails
      // on it.
      star([&] { return lit(';') && sk() && statement(); });
      skip();
      lit(';');
      skip();
      return EOI();
    });
  }
  bool statement() {
    // "CREATE INDEX ON :L(p)" is first tried as a query: create_clause reads CREATE, finds no
    // pattern at INDEX and fails, and the text is read again from its start as a schema command.
    return rule(Rule::statement, false, [&] { return query() || schema_command(); });
  }
  bool schema_command() {
    return rule(Rule::schema_command, false, [&] {
      return create_index() || drop_index() || create_constraint() || drop_constraint();
    });
  }
  bool create_index() {
    return rule(Rule::create_index, false, [&] {
      return CREATE() && sk() && INDEX() && sk() && ON() && sk() && lit(':') && sk() && symbol() &&
             sk() && lit('(') && sk() && property_key_name() && sk() && lit(')');
    });
  }
  bool drop_index() {
    return rule(Rule::drop_index, false, [&] {
      return DROP_KW() && sk() && INDEX() && sk() && ON() && sk() && lit(':') && sk() && symbol() &&
             sk() && lit('(') && sk() && property_key_name() && sk() && lit(')');
    });
  }
  bool create_constraint() {
    return rule(Rule::create_constraint, false, [&] {
      return CREATE() && sk() && CONSTRAINT() && sk() && ON() && sk() && constraint_pattern() &&
             sk() && ASSERT() && sk() && constraint_expr();
    });
  }
  bool drop_constraint() {
    return rule(Rule::drop_constraint, false, [&] {
      return DROP_KW() && sk() && CONSTRAINT() && sk() && ON() && sk() && constraint_pattern() &&
             sk() && ASSERT() && sk() && constraint_expr();
    });
  }
  bool constraint_pattern() {
    return rule(Rule::constraint_pattern, false, [&] {
      // Accepts a node such as (n:Person) or a relationship such as ()-[r:KNOWS]->(). In the
      // second form "()", "-[" and "]->" are read as units, so blanks may stand between them but
      // not inside them.
      return alt([&] {
               return lit('(') && sk() && symbol() && sk() && lit(':') && sk() && symbol() && sk() &&
                      lit(')');
             }) ||
             alt([&] {
               return lit("()") && sk() && lit("-[") && sk() && symbol() && sk() && lit(':') &&
                      sk() && symbol() && sk() && lit("]->") && sk() && lit("()");
             });
    });
  }
  bool constraint_expr() {
    return rule(Rule::constraint_expr, false, [&] {
      // NOT NULL is a group of two words and needs alt, so that a NOT without NULL is given back;
      // UNIQUE is a single rule and needs none.
      return symbol() && sk() && lit('.') && sk() && symbol() && sk() && IS() && sk() &&
             (alt([&] { return NOT() && sk() && NULL_(); }) || UNIQUE());
    });
  }
  bool query() {
    return rule(Rule::query, false, [&] { return regular_query() || standalone_call(); });
  }
  bool regular_query() {
    return rule(Rule::regular_query, false, [&] {
      if (!single_query()) return false;
      skip();
      star([&] { return union_clause(); });
      return true;
    });
  }
  bool single_query() {
    // Asks for one clause or more and sets no order among them: a RETURN followed by a MATCH gets
    // through here, so such checks belong to the user of the tree.
    return rule(Rule::single_query, false, [&] { return plus([&] { return clause(); }); });
  }
  bool union_clause() {
    // Besides the rule, rule_led is given the leaf that begins it and a test of the next byte. For
    // a keyword the test must list both cases of its first letter. The result of ALL() is ignored
    // because the word is optional.
    return rule_led(Rule::union_clause, Rule::UNION, next_in("uU"), [&] {
      if (!UNION()) return false;
      skip();
      ALL();
      skip();
      return single_query();
    });
  }
  bool standalone_call() {
    return rule(Rule::standalone_call, false, [&] { return CALL() && sk() && procedure_call(); });
  }

  // ---- clauses ------------------------------------------------------------
  bool clause() {
    // The letters are the first letters of the clauses in both cases: o for OPTIONAL, m for MATCH
    // and MERGE, u for UNWIND, c for CREATE and CALL, s for SET, d for DETACH and DELETE, r for
    // REMOVE and RETURN, f for FOREACH, w for WITH. A clause starting with a new letter has to be
    // added here, in the switch and in the full list at the end.
    return rule_if(Rule::clause, next_in("oOmMuUcCsSdDrRfFwW"), [&] {
      if (quick()) {
        // Only the clauses that can start with this letter, in the same
        // order; FOREACH is always tried where it stands, as its nesting
        // guard may stop the run before its keyword is read.
        switch (peek()) {
          case 'o': case 'O': return match_clause() || foreach_clause();
          case 'm': case 'M': return match_clause() || merge_clause() || foreach_clause();
          case 'u': case 'U': return unwind_clause() || foreach_clause();
          case 'c': case 'C': return create_clause() || foreach_clause() || call_clause();
          case 's': case 'S': return set_clause() || foreach_clause();
          case 'd': case 'D': return delete_clause() || foreach_clause();
          case 'r': case 'R': return remove_clause() || foreach_clause() || return_clause();
          case 'f': case 'F': return foreach_clause();
          case 'w': case 'W': return foreach_clause() || with_clause();
          default: break;
        }
      }
      return match_clause() || unwind_clause() || merge_clause() || create_clause() ||
             set_clause() || delete_clause() || remove_clause() || foreach_clause() ||
             with_clause() || return_clause() || call_clause();
    });
  }
  bool match_clause() {
    return rule(Rule::match_clause, false, [&] {
      // OPTIONAL, the hints and WHERE may be absent, while MATCH and its pattern may not: OPTIONAL
      // without MATCH fails the whole clause.
      OPTIONAL();
      skip();
      if (!(MATCH() && sk() && pattern())) return false;
      skip();
      star([&] { return hint(); });
      skip();
      where_clause();
      return true;
    });
  }
  bool hint() {
    return rule_led(Rule::hint, Rule::USING, next_in("uU"), [&] {
      // The three forms begin with different words, so their order does not matter.
      return USING() && sk() && (index_hint() || scan_hint() || join_hint());
    });
  }
  bool index_hint() {
    return rule(Rule::index_hint, false, [&] {
      return INDEX() && sk() && symbol() && sk() && lit(':') && sk() && symbol() && sk() &&
             lit('(') && sk() && property_key_name() && sk() && lit(')');
    });
  }
  bool scan_hint() {
    return rule(Rule::scan_hint, false, [&] {
      return SCAN() && sk() && symbol() && sk() && lit(':') && sk() && symbol();
    });
  }
  bool join_hint() {
    return rule(Rule::join_hint, false, [&] {
      if (!(JOIN() && sk() && ON() && sk() && symbol())) return false;
      skip();
      star([&] { return lit(',') && sk() && symbol(); });
      return true;
    });
  }
  bool create_clause() {
    return rule(Rule::create_clause, false, [&] { return CREATE() && sk() && pattern(); });
  }
  bool merge_clause() {
    return rule(Rule::merge_clause, false, [&] {
      // MERGE takes a single pattern_part where CREATE takes a comma-separated pattern. The ON
      // MATCH and ON CREATE actions may follow in any number and order.
      if (!(MERGE() && sk() && pattern_part())) return false;
      skip();
      star([&] { return merge_action(); });
      return true;
    });
  }
  bool merge_action() {
    return rule_led(Rule::merge_action, Rule::ON, next_in("oO"), [&] {
      return ON() && sk() && (MATCH() || CREATE()) && sk() && set_clause();
    });
  }
  bool delete_clause() {
    return rule(Rule::delete_clause, false, [&] {
      DETACH();
      skip();
      return DELETE() && sk() && expression_list();
    });
  }
  bool set_clause() {
    return rule(Rule::set_clause, false, [&] {
      if (!(SET() && sk() && set_item())) return false;
      skip();
      star([&] { return lit(',') && sk() && set_item(); });
      return true;
    });
  }
  bool set_item() {
    return rule(Rule::set_item, false, [&] {
      // The order runs from special to general: "n.x = 1" matches the first form; "n = m" fails
      // there for lack of a '.' and matches the second; "n += m" and "n:Label" fail at the '=' and
      // reach the third. Each form starts again at the same position, which is why each is wrapped
      // in alt.
      return alt([&] { return property_expr() && sk() && lit('=') && sk() && expression(); }) ||
             alt([&] { return symbol() && sk() && lit('=') && sk() && expression(); }) ||
             alt([&] {
               return symbol() && sk() &&
                      (alt([&] { return lit("+=") && sk() && expression(); }) || node_labels());
             });
    });
  }
  bool remove_clause() {
    return rule(Rule::remove_clause, false, [&] {
      if (!(REMOVE() && sk() && remove_item())) return false;
      skip();
      star([&] { return lit(',') && sk() && remove_item(); });
      return true;
    });
  }
  bool remove_item() {
    return rule(Rule::remove_item, false, [&] {
      // "n:Label" fails as a property because no '.' follows the name, and is then read as a name
      // with labels.
      return property_expr() || alt([&] { return symbol() && sk() && node_labels(); });
    });
  }
  bool with_clause() {
    return rule(Rule::with_clause, false, [&] {
      // WHERE is read here and not in projection_body, which RETURN shares, so a RETURN takes no
      // WHERE.
      if (!(WITH() && sk() && projection_body())) return false;
      skip();
      where_clause();
      return true;
    });
  }
  bool return_clause() {
    return rule(Rule::return_clause, false, [&] { return RETURN() && sk() && projection_body(); });
  }
  bool projection_body() {
    return rule(Rule::projection_body, false, [&] {
      // The parts may be absent but have a fixed order. In "LIMIT 1 SKIP 2" the LIMIT is read and
      // SKIP is left unread, as skip_clause has already been tried.
      DISTINCT();
      skip();
      if (!projection_items()) return false;
      skip();
      order_clause();
      skip();
      skip_clause();
      skip();
      limit_clause();
      return true;
    });
  }
  bool projection_items() {
    return rule(Rule::projection_items, false, [&] {
      // Returns true even when nothing follows, so it can end both chains below: "*", "*, a AS b"
      // and "a, b" are all accepted.
      auto rest = [&] {
        skip();
        star([&] { return lit(',') && sk() && projection_item(); });
        return true;
      };
      return alt([&] { return lit('*') && rest(); }) || alt([&] { return projection_item() && rest(); });
    });
  }
  bool projection_item() {
    return rule(Rule::projection_item, false, [&] {
      if (!expression()) return false;
      skip();
      opt([&] { return AS() && sk() && symbol(); });
      return true;
    });
  }
  bool unwind_clause() {
    return rule(Rule::unwind_clause, false, [&] {
      // The name after AS is required here, unlike in projection_item.
      return UNWIND() && sk() && expression() && sk() && AS() && sk() && symbol();
    });
  }
  bool foreach_clause() {
    // update_clause can lead back here, so this rule goes through nesting_rule, which bounds the
    // depth. The body needs at least one updating clause after the '|'.
    return nesting_rule(Rule::foreach_clause, [&] {
      return FOREACH() && sk() && lit('(') && sk() && symbol() && sk() && IN() && sk() &&
             expression() && sk() && lit('|') && sk() && plus([&] { return update_clause(); }) &&
             sk() && lit(')');
    });
  }
  bool update_clause() {
    // The clauses allowed inside FOREACH: those that write, and another FOREACH. Reading clauses,
    // WITH and RETURN are left out.
    return rule(Rule::update_clause, false, [&] {
      return create_clause() || merge_clause() || set_clause() || delete_clause() ||
             remove_clause() || foreach_clause();
    });
  }
  bool call_clause() {
    return rule(Rule::call_clause, false, [&] {
      if (!(CALL() && sk() && procedure_call())) return false;
      skip();
      yield_clause();
      return true;
    });
  }
  // "(" (expression ("," expression)*)? ")" as in calls.
  bool argument_list() {
    // "()" passes because the list is inside opt. A trailing comma does not: in "(a,)" star gives
    // the comma back and lit(')') then fails on it. The position may have moved by then, so the
    // caller has to restore it.
    if (!lit('(')) return false;
    skip();
    opt([&] {
      if (!expression()) return false;
      skip();
      star([&] { return lit(',') && sk() && expression(); });
      return true;
    });
    skip();
    return lit(')');
  }
  bool procedure_call() {
    return rule(Rule::procedure_call, false, [&] {
      if (!procedure_name()) return false;
      skip();
      // The parentheses may be missing; opt also gives back a list that was opened but not closed
      // properly.
      opt([&] { return argument_list(); });
      return true;
    });
  }
  bool procedure_name() {
    return rule(Rule::procedure_name, false, [&] { return namespace_() && sk() && symbol(); });
  }
  bool namespace_() {
    return rule(Rule::namespace_, false, [&] {
      // Takes the leading "name." parts and succeeds on none at all. For "a.b.c" two passes take
      // "a." and "b."; the third reads c, finds no '.' and gives it back, so the caller's symbol()
      // reads c as the last name.
      star([&] { return symbol() && sk() && lit('.'); });
      return true;
    });
  }
  bool yield_clause() {
    return rule_led(Rule::yield_clause, Rule::YIELD, next_in("yY"), [&] {
      if (!(YIELD() && sk() && yield_items())) return false;
      skip();
      where_clause();
      return true;
    });
  }
  bool yield_items() {
    return rule(Rule::yield_items, false, [&] {
      if (lit('*')) return true;
      if (!yield_item()) return false;
      skip();
      star([&] { return lit(',') && sk() && yield_item(); });
      return true;
    });
  }
  bool yield_item() {
    return rule(Rule::yield_item, false, [&] {
      if (!symbol()) return false;
      skip();
      opt([&] { return AS() && sk() && symbol(); });
      return true;
    });
  }
  bool where_clause() {
    return rule_led(Rule::where_clause, Rule::WHERE, next_in("wW"), [&] { return WHERE() && sk() && expression(); });
  }
  bool order_clause() {
    return rule_led(Rule::order_clause, Rule::ORDER, next_in("oO"), [&] {
      if (!(ORDER() && sk() && BY() && sk() && order_item())) return false;
      skip();
      star([&] { return lit(',') && sk() && order_item(); });
      return true;
    });
  }
  bool order_item() {
    return rule(Rule::order_item, false, [&] {
      if (!expression()) return false;
      skip();
      // The direction is optional and at most one is taken: DESC is tried just when ASC is absent.
      if (!ASC()) DESC();
      return true;
    });
  }
  bool skip_clause() {
    return rule_led(Rule::skip_clause, Rule::SKIP, next_in("sS"), [&] { return SKIP() && sk() && expression(); });
  }
  bool limit_clause() {
    return rule_led(Rule::limit_clause, Rule::LIMIT, next_in("lL"), [&] { return LIMIT() && sk() && expression(); });
  }

  // ---- patterns -----------------------------------------------------------
  bool pattern() {
    return rule(Rule::pattern, false, [&] {
      if (!pattern_part()) return false;
      skip();
      star([&] { return lit(',') && sk() && pattern_part(); });
      return true;
    });
  }
  bool pattern_part() {
    return rule(Rule::pattern_part, false, [&] {
      // The path name in "p = (a)-->(b)". For "shortestPath((a)-->(b))" symbol() takes the whole
      // word, no '=' follows, and opt gives the word back for the rules below.
      opt([&] { return symbol() && sk() && lit('='); });
      skip();
      return anonymous_pattern_part();
    });
  }
  bool anonymous_pattern_part() {
    return rule(Rule::anonymous_pattern_part, false, [&] {
      return shortest_path_pattern() || all_shortest_paths_pattern() || pattern_element();
    });
  }
  bool shortest_path_pattern() {
    return rule_if(Rule::shortest_path_pattern, next_in("sS"), [&] {
      // ilit() makes the word match in either case. No boundary test is needed, since the '(' that
      // must follow already refuses a longer word.
      return ilit("shortestpath") && sk() && lit('(') && sk() && pattern_element() && sk() &&
             lit(')');
    });
  }
  bool all_shortest_paths_pattern() {
    return rule_if(Rule::all_shortest_paths_pattern, next_in("aA"), [&] {
      return ilit("allshortestpaths") && sk() && lit('(') && sk() && pattern_element() && sk() &&
             lit(')');
    });
  }
  bool pattern_element() {
    return nesting_rule(Rule::pattern_element, [&] {
      // The second form allows a whole pattern in parentheses. For "((a)-->(b))" node_pattern
      // reads the outer '(', finds another '(' where a name or ')' could stand and fails; the
      // second form then takes the outer pair. It calls itself, hence nesting_rule.
      return alt([&] {
               if (!node_pattern()) return false;
               skip();
               star([&] { return pattern_element_chain(); });
               return true;
             }) ||
             alt([&] { return lit('(') && sk() && pattern_element() && sk() && lit(')'); });
    });
  }
  bool pattern_element_chain() {
    // A link may open with '<' or with '-', so the test lists both although the leaf named is the
    // arrow head.
    return rule_led(Rule::pattern_element_chain, Rule::left_arrow_head, next_in("<-"),
                [&] { return relationship_pattern() && sk() && node_pattern(); });
  }
  bool node_pattern() {
    return rule_if(Rule::node_pattern, next_is('('), [&] {
      // Name, labels and properties may each be absent, so "()" is a node pattern, but they must
      // come in this order.
      if (!lit('(')) return false;
      skip();
      symbol();
      skip();
      node_labels();
      skip();
      properties();
      skip();
      return lit(')');
    });
  }
  bool node_labels() {
    return rule_led(Rule::node_labels, Rule::node_label, next_is(':'), [&] { return plus([&] { return node_label(); }); });
  }
  bool node_label() {
    return rule_if(Rule::node_label, next_is(':'), [&] { return lit(':') && sk() && symbol(); });
  }
  bool relationship_pattern() {
    return rule(Rule::relationship_pattern, false, [&] {
      // Both heads are optional and independent, so "--", "-->", "<--" and "<-->" all pass; the
      // direction has to be told from which heads are in the tree. Both dashes are required even
      // without brackets: "-->" is '-', no detail, '-', '>'.
      left_arrow_head();
      skip();
      if (!lit('-')) return false;
      skip();
      rel_detail();
      skip();
      if (!lit('-')) return false;
      skip();
      right_arrow_head();
      return true;
    });
  }
  bool rel_detail() {
    return rule_if(Rule::rel_detail, next_is('['), [&] {
      if (!lit('[')) return false;
      skip();
      // Each part may be absent but the order is fixed, as in [r:KNOWS*1..3 {since: 1}]. "[]" is
      // accepted too.
      symbol();
      skip();
      rel_types();
      skip();
      range_literal();
      skip();
      properties();
      skip();
      return lit(']');
    });
  }
  bool rel_types() {
    return rule_if(Rule::rel_types, next_is(':'), [&] {
      if (!(lit(':') && sk() && rel_type_name())) return false;
      skip();
      // The colon after '|' is optional, so ":A|B" and ":A|:B" name the same two types. The block
      // may fail after its '|', which star then gives back.
      star([&] {
        if (!lit('|')) return false;
        skip();
        lit(':');
        skip();
        return rel_type_name();
      });
      return true;
    });
  }
  bool rel_type_name() {
    return rule(Rule::rel_type_name, false, [&] { return symbol(); });
  }
  bool range_literal() {
    return rule_if(Rule::range_literal, next_is('*'), [&] {
      if (!lit('*')) return false;
      skip();
      // Everything after the '*' is optional: "*", "*2", "*1..", "*..3" and "*1..3" all pass. The
      // tree shows the bounds as integers, and "*2" and "*2.." hold the same single integer, so
      // telling them apart takes the text itself.
      opt([&] {
        if (integer_literal()) {
          skip();
          opt([&] {
            if (!lit("..")) return false;
            skip();
            integer_literal();
            return true;
          });
          return true;
        }
        if (!lit("..")) return false;
        skip();
        integer_literal();
        return true;
      });
      return true;
    });
  }
  bool properties() {
    return rule(Rule::properties, false, [&] { return map_literal() || parameter(); });
  }

  // ---- expressions --------------------------------------------------------
  bool property_expr() {
    return rule(Rule::property_expr, false, [&] {
      // Needs at least one ".key" after the atom, which is what sets a property target apart from
      // a plain name in set_item and remove_item.
      return atom() && sk() && plus([&] { return property_lookup(); });
    });
  }
  bool property_lookup() {
    return rule_if(Rule::property_lookup, next_is('.'),
                [&] { return lit('.') && sk() && property_key_name(); });
  }
  bool property_key_name() {
    return rule(Rule::property_key_name, false, [&] { return symbol(); });
  }
  bool expression() {
    // Start of the precedence ladder: OR, XOR, AND, NOT, comparison, IN, string and null tests, +
    // and -, * / and %, ^, signs, then lookups. Each rule calls the next tighter one for its
    // operands, and parentheses, lists and arguments lead back here, so the depth is guarded at
    // this point.
    return nesting_rule(Rule::expression, [&] { return or_expression(); });
  }
  // first (op next)* : a flat operator level.
  template <class First, class Op>
  bool level(First&& first, Op&& op_then_operand) {
    // The operands of one level stay side by side under one rule: "a - b - c" gives three operands
    // of a single add_subtract_expression, and grouping them is left to the user of the tree. The
    // rule is entered even when no operator follows.
    if (!first()) return false;
    skip();
    star(op_then_operand);
    return true;
  }
  bool or_expression() {
    return rule(Rule::or_expression, false, [&] {
      return level([&] { return xor_expression(); },
                   [&] { return OR() && sk() && xor_expression(); });
    });
  }
  bool xor_expression() {
    return rule(Rule::xor_expression, false, [&] {
      return level([&] { return and_expression(); },
                   [&] { return XOR() && sk() && and_expression(); });
    });
  }
  bool and_expression() {
    return rule(Rule::and_expression, false, [&] {
      return level([&] { return not_expression(); },
                   [&] { return AND() && sk() && not_expression(); });
    });
  }
  bool not_expression() {
    return rule(Rule::not_expression, false, [&] {
      // Repeated NOTs are taken here as a flat run, as in "NOT NOT a", without recursion.
      star([&] { return NOT(); });
      skip();
      return comparison_expression();
    });
  }
  bool comparison_expression() {
    return rule(Rule::comparison_expression, false, [&] {
      return level([&] { return in_expression(); },
                   [&] { return partial_comparison_expression(); });
    });
  }
  bool partial_comparison_expression() {
    return rule_led(Rule::partial_comparison_expression, Rule::comparison_operator, next_in("<>="),
                [&] { return comparison_operator() && sk() && in_expression(); });
  }
  bool comparison_operator() {
    return leaf_rule(Rule::comparison_operator, false, [&] {
      // The two-character operators must come first; with '<' first, "<>" would match one
      // character and leave '>' where an operand is expected.
      return lit("<>") || lit("<=") || lit(">=") || lit('<') || lit('>') || lit('=');
    });
  }
  bool in_expression() {
    return rule(Rule::in_expression, false, [&] {
      if (!string_list_null_predicate_expression()) return false;
      skip();
      // At most one IN is read per level: in "a IN b IN c" the second IN stays unread unless
      // parentheses are used.
      opt([&] { return IN() && sk() && string_list_null_predicate_expression(); });
      return true;
    });
  }
  bool add_subtract_expression() {
    return rule(Rule::add_subtract_expression, false, [&] {
      // For "1 + 2 * 3" the first operand is 1 and the second is the whole "2 * 3", since
      // multiply_divide_expression reads on past the '*'.
      return level([&] { return multiply_divide_expression(); },
                   [&] { return (PLUS() || MINUS()) && sk() && multiply_divide_expression(); });
    });
  }
  bool multiply_divide_expression() {
    return rule(Rule::multiply_divide_expression, false, [&] {
      return level([&] { return power_expression(); },
                   [&] { return (MULT() || DIV() || MOD()) && sk() && power_expression(); });
    });
  }
  bool power_expression() {
    return rule(Rule::power_expression, false, [&] {
      // Signs are read below this level, so "-2 ^ 2" has -2 as its left operand. A chain such as
      // "2 ^ 3 ^ 2" is flat, and its associativity is not decided here.
      return level([&] { return unary_expression(); },
                   [&] { return lit('^') && sk() && unary_expression(); });
    });
  }
  bool unary_expression() {
    return rule(Rule::unary_expression, false, [&] {
      // Takes the whole run of signs, so no '-' is left for number_literal when an expression is
      // read through here.
      star([&] { return PLUS() || MINUS(); });
      skip();
      return property_or_labels_expression();
    });
  }
  bool string_list_null_predicate_expression() {
    return rule(Rule::string_list_null_predicate_expression, false, [&] {
      if (!add_subtract_expression()) return false;
      skip();
      predicate_expression();
      return true;
    });
  }
  bool predicate_expression() {
    // First characters of STARTS, ENDS, CONTAINS, "=~" and IS. They let through more than
    // predicates: "a = 1" passes the test with '=', fails as "=~" and leaves the '=' for the
    // comparison level; an IN likewise passes with 'i' and fails as IS.
    return rule_if(Rule::predicate_expression, next_in("sSeEcC=iI"),
                [&] { return string_predicate() || null_predicate(); });
  }
  bool string_predicate() {
    return rule(Rule::string_predicate, false, [&] {
      // The two-word heads are groups, so a STARTS or ENDS without WITH is given back before the
      // next head is tried. The right operand is an arithmetic expression; a comparison there
      // needs parentheses.
      bool head = alt([&] { return STARTS() && sk() && WITH_KW(); }) ||
                  alt([&] { return ENDS() && sk() && WITH_KW(); }) || CONTAINS() || REGEX_MATCH();
      return head && sk() && add_subtract_expression();
    });
  }
  bool null_predicate() {
    return rule(Rule::null_predicate, false, [&] {
      if (!IS()) return false;
      skip();
      NOT();
      skip();
      return NULL_();
    });
  }
  bool property_or_labels_expression() {
    return rule(Rule::property_or_labels_expression, false, [&] {
      if (!atom()) return false;
      skip();
      // Lookups, brackets and labels may be mixed and repeated, as in "a.b[0].c" or "n:Person",
      // and stay in source order under one rule.
      star([&] { return property_lookup() || bracket_access() || node_labels(); });
      return true;
    });
  }
  bool bracket_access() {
    return rule_if(Rule::bracket_access, next_is('['),
                [&] { return lit('[') && sk() && bracket_contents() && sk() && lit(']'); });
  }
  bool bracket_contents() {
    // The slice must come first: on "1..3" bracket_expression alone would succeed with 1, and the
    // ']' expected next would then meet "..".
    return rule(Rule::bracket_contents, false,
                [&] { return slice_expression() || bracket_expression(); });
  }
  bool slice_expression() {
    return rule(Rule::slice_expression, false, [&] {
      // Both bounds are optional, so "1..3", "1..", "..3" and ".." pass. The ".." is what makes it
      // a slice.
      bracket_expression();
      skip();
      if (!lit("..")) return false;
      skip();
      bracket_expression();
      return true;
    });
  }
  bool bracket_expression() {
    // For "[i]" slice_expression reads i, finds no ".." and fails, and bracket_contents asks for
    // the same expression at the same position again. The memo spares that second reading.
    return memo(Rule::bracket_expression, [&] {
      return rule(Rule::bracket_expression, false, [&] {
        // The five operators share one flat level here, unlike in the ladder: "1 + 2 * 3" gives
        // the operands 1, 2 and 3 side by side, so the tree carries no precedence.
        return level([&] { return bracket_unary(); }, [&] {
          return (PLUS() || MINUS() || MULT() || DIV() || MOD()) && sk() && bracket_unary();
        });
      });
    });
  }
  bool bracket_unary() {
    return rule(Rule::bracket_unary, false, [&] {
      // Takes one sign at most, where unary_expression takes a run of them.
      if (!PLUS()) MINUS();
      skip();
      return bracket_atom();
    });
  }
  bool bracket_atom() {
    return rule(Rule::bracket_atom, false, [&] {
      // A narrower set than atom, without lookups: in "a[b.c]" the variable b is read and the '.'
      // does not fit, while "a[(b.c)]" passes through parenthesized_expression.
      return literal() || parameter() || function_invocation() || parenthesized_expression() ||
             variable();
    });
  }
  bool atom() {
    auto body = [&] {
      return rule(Rule::atom, false, [&] {
        // The order matters. Literals precede names, or "null" would be a variable. quantifier
        // precedes function_invocation, which could read "any(x IN xs)" as a call with one
        // argument. relationships_pattern precedes parenthesized_expression, which would take just
        // the "(a)" of "(a)-->(b)". variable comes last, because it accepts the first word of a
        // call or a CASE.
        return literal() || parameter() || case_expression() || count_all() ||
               list_comprehension() || pattern_comprehension() || quantifier() ||
               reduce_expression() || extract_expression() || all_expression() ||
               any_expression() || none_expression() || single_expression() ||
               relationships_pattern() || function_invocation() || existential_subquery() ||
               parenthesized_expression() || variable();
      });
    };
    // Numbers, strings and parameters nest nothing: remembering them would
    // only cost time.
    if (next_in("0123456789'\"$.")) return body();
    // Alternatives read the same inner text again: in "[x IN xs | x]" list_literal reads xs, fails
    // at the '|', and list_comprehension reads xs once more. If xs is itself such a list the work
    // doubles with each level, which the memo avoids.
    return memo(Rule::atom, body);
  }

  // ---- literals -----------------------------------------------------------
  bool literal() {
    return rule_if(Rule::literal, next_in("0123456789-.'\"tTfFnN{["), [&] {
      return number_literal() || string_literal() || boolean_literal() || null_literal() ||
             map_literal() || list_literal();
    });
  }
  bool digits() {
    if (!digit()) return false;
    while (digit()) {
    }
    return true;
  }
  bool number_literal() {
    return leaf_rule(Rule::number_literal, true, [&] {
      // The '-' counts when an atom is read without unary_expression in front of it, as
      // property_expr does.
      lit('-');
      // A double is tried first, as the integer would take just the 1 of "1.5". In the slice
      // "1..3" the double fails because no digit follows the first '.', so the integer takes the 1
      // and leaves "..".
      return double_literal() || integer_literal();
    });
  }
  bool double_literal() {
    return leaf_rule(Rule::double_literal, true, [&] {
      // The exponent form must precede the plain one, or "1.5e3" would stop after 1.5.
      return exponent_decimal_real() || regular_decimal_real() || leading_dot_decimal();
    });
  }
  bool exponent_decimal_real() {
    return leaf_rule(Rule::exponent_decimal_real, true, [&] {
      // The mantissa is digits with an optional fraction, or a fraction alone: "1e5", "1.5e3" and
      // ".5e-3" pass. In "1.e5" the '.' without digits is given back and the 'e' check then fails
      // on it.
      bool mantissa = alt([&] {
                        if (!digits()) return false;
                        opt([&] { return lit('.') && digits(); });
                        return true;
                      }) ||
                      alt([&] { return lit('.') && digits(); });
      if (!mantissa) return false;
      if (!(lit('e') || lit('E'))) return false;
      if (!lit('+')) lit('-');
      return digits();
    });
  }
  bool regular_decimal_real() {
    return leaf_rule(Rule::regular_decimal_real, true, [&] { return digits() && lit('.') && digits(); });
  }
  bool leading_dot_decimal() {
    return leaf_rule(Rule::leading_dot_decimal, true, [&] { return lit('.') && digits(); });
  }
  bool integer_literal() {
    // The prefixed forms come first; digits() would succeed with the 0 of "0x1F" and leave the
    // rest. When no valid digit follows the prefix, digits() still takes that 0.
    return leaf_rule(Rule::integer_literal, true,
                [&] { return hex_integer() || octal_integer() || digits(); });
  }
  bool hex_integer() {
    return leaf_rule(Rule::hex_integer, true, [&] {
      if (!lit("0x") || !hex_digit()) return false;
      while (hex_digit()) {
      }
      return true;
    });
  }
  bool octal_integer() {
    return leaf_rule(Rule::octal_integer, true, [&] {
      if (!lit("0o")) return false;
      // Checks the digit's range before consuming it, so an 8 or 9 ends the number and stays
      // unread.
      auto oct = [&] {
        int c = peek();
        return c >= '0' && c <= '7' && lit(static_cast<char>(c));
      };
      if (!oct()) return false;
      while (oct()) {
      }
      return true;
    });
  }
  bool string_literal() {
    return leaf_rule(Rule::string_literal, true, [&] {
      return alt([&] { return quoted('"'); }) || alt([&] { return quoted('\''); });
    });
  }
  bool quoted(char q) {
    if (!lit(q)) return false;
    for (;;) {
      // A string that is still open at the end of the text fails. The other quote mark is an
      // ordinary character here, so "it's" needs no escape between double quotes.
      int c = peek();
      if (c < 0) return false;
      if (c == q) break;
      if (c == '\\') {
        if (!escape_sequence()) return false;  // not an escape: no closing quote follows
        continue;
      }
      any();
    }
    return lit(q);
  }
  bool escape_sequence() {
    return leaf_rule(Rule::escape_sequence, true, [&] {
      if (!lit('\\')) return false;
      int c = peek();
      switch (c) {
        case '\'': case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          return lit(static_cast<char>(c));
        default:
          return unicode_escape();
      }
    });
  }
  bool unicode_escape() {
    return leaf_rule(Rule::unicode_escape, true,
                [&] { return lit('u') && hex_digit() && hex_digit() && hex_digit() && hex_digit(); });
  }
  bool boolean_literal() {
    return rule_if(Rule::boolean_literal, next_in("tTfF"), [&] { return TRUE() || FALSE(); });
  }
  bool null_literal() {
    // Has the word test that NULL_ has but a rule of its own, so a null value and the NULL of IS
    // NULL can be told apart. The boundary lets "nullable" go on to be a variable.
    return leaf_rule(Rule::null_literal, true, [&] { return ilit("null") && word_boundary(); });
  }
  bool map_literal() {
    return rule_if(Rule::map_literal, next_is('{'), [&] {
      if (!lit('{')) return false;
      skip();
      // Entries are optional as a group, so "{}" passes, while a comma without an entry behind it
      // is given back and fails at lit('}').
      opt([&] {
        if (!map_entry()) return false;
        skip();
        star([&] { return lit(',') && sk() && map_entry(); });
        return true;
      });
      skip();
      return lit('}');
    });
  }
  bool map_entry() {
    return rule(Rule::map_entry, false, [&] {
      return property_key_name() && sk() && lit(':') && sk() && expression();
    });
  }
  bool list_literal() {
    return rule_if(Rule::list_literal, next_is('['), [&] {
      if (!lit('[')) return false;
      skip();
      opt([&] {
        if (!expression()) return false;
        skip();
        star([&] { return lit(',') && sk() && expression(); });
        return true;
      });
      skip();
      return lit(']');
    });
  }
  bool parameter() {
    return rule_if(Rule::parameter, next_is('$'), [&] {
      if (!lit('$')) return false;
      skip();
      // A name cannot begin with a digit, so "$1" fails as a symbol and is read by the second
      // form.
      return symbol() || plus([&] { return digit(); });
    });
  }

  // ---- special forms ------------------------------------------------------
  bool case_tail() {
    // Shared by both forms of CASE: at least one WHEN, an optional ELSE, and a required END.
    if (!plus([&] { return case_alternatives(); })) return false;
    skip();
    else_clause();
    skip();
    return END();
  }
  bool case_expression() {
    return rule_led(Rule::case_expression, Rule::CASE, next_in("cC"), [&] {
      if (!CASE()) return false;
      skip();
      // The form with a subject is tried first. In "CASE WHEN a THEN b END" it takes the word WHEN
      // as a variable, since names are not checked against keywords, then misses a WHEN at a; alt
      // goes back and the second form reads the text.
      return alt([&] { return expression() && sk() && case_tail(); }) ||
             alt([&] { return case_tail(); });
    });
  }
  bool case_alternatives() {
    return rule_led(Rule::case_alternatives, Rule::WHEN, next_in("wW"), [&] {
      return WHEN() && sk() && expression() && sk() && THEN() && sk() && expression();
    });
  }
  bool else_clause() {
    return rule_led(Rule::else_clause, Rule::ELSE, next_in("eE"), [&] { return ELSE() && sk() && expression(); });
  }
  bool count_all() {
    return leaf_rule(Rule::count_all, false, [&] {
      return ilit("count") && sk() && lit('(') && sk() && lit('*') && sk() && lit(')');
    });
  }
  bool list_comprehension() {
    return rule_if(Rule::list_comprehension, next_is('['), [&] {
      // The filter is required and the '|' part is optional. atom tries list_literal before this
      // rule, so it gets those lists that fail there, for instance at WHERE or '|'.
      if (!(lit('[') && sk() && filter_expression())) return false;
      skip();
      opt([&] { return lit('|') && sk() && expression(); });
      skip();
      return lit(']');
    });
  }
  bool pattern_comprehension() {
    return rule_if(Rule::pattern_comprehension, next_is('['), [&] {
      if (!lit('[')) return false;
      skip();
      opt([&] { return symbol() && sk() && lit('='); });
      skip();
      // At least one relationship is required, and the '|' with its result expression is required
      // too, unlike in list_comprehension.
      if (!relationships_pattern()) return false;
      skip();
      where_clause();
      skip();
      return lit('|') && sk() && expression() && sk() && lit(']');
    });
  }
  bool filter_expression() {
    return rule(Rule::filter_expression, false, [&] {
      // Reads "x IN xs" by its own parts and not as an expression, so that the name x is in the
      // tree as a symbol. WHERE is optional.
      if (!(symbol() && sk() && IN() && sk() && expression())) return false;
      skip();
      opt([&] { return WHERE() && sk() && expression(); });
      return true;
    });
  }
  bool quantifier() {
    return rule_if(Rule::quantifier, next_in("aAnNsS"), [&] {
      return (ALL() || ANY_KW() || NONE() || SINGLE()) && sk() && lit('(') && sk() &&
             filter_expression() && sk() && lit(')');
    });
  }
  bool reduce_expression() {
    return rule_if(Rule::reduce_expression, next_in("rR"), [&] {
      // Accepts for instance "reduce(s = 0, x IN xs | s + x)": a name with its start value, a name
      // with its list, and the step after the '|'. Every part is required.
      return ilit("reduce") && sk() && lit('(') && sk() && symbol() && sk() && lit('=') && sk() &&
             expression() && sk() && lit(',') && sk() && symbol() && sk() && IN() && sk() &&
             expression() && sk() && lit('|') && sk() && expression() && sk() && lit(')');
    });
  }
  bool extract_expression() {
    return rule_if(Rule::extract_expression, next_in("eE"), [&] {
      if (!(ilit("extract") && sk() && lit('(') && sk() && filter_expression())) return false;
      skip();
      opt([&] { return lit('|') && sk() && expression(); });
      skip();
      return lit(')');
    });
  }
  bool word_filter(Rule r, std::string_view word) {
    // Shared by the four rules below. The word must be given in lower case, because c is compared
    // with its first letter and with that letter less 32, its capital.
    const int c = peek();
    return rule_if(r, c == word[0] || c == word[0] - 32, [&] {
      return ilit(word) && sk() && lit('(') && sk() && filter_expression() && sk() && lit(')');
    });
  }
  bool all_expression() { return word_filter(Rule::all_expression, "all"); }
  bool any_expression() { return word_filter(Rule::any_expression, "any"); }
  bool none_expression() { return word_filter(Rule::none_expression, "none"); }
  bool single_expression() { return word_filter(Rule::single_expression, "single"); }
  bool relationships_pattern() {
    return rule_led(Rule::relationships_pattern, Rule::node_pattern, next_is('('), [&] {
      // A single node is not enough: "(a)" fails here for lack of a link and is then read by
      // parenthesized_expression.
      return node_pattern() && sk() && plus([&] { return pattern_element_chain(); });
    });
  }
  bool function_invocation() {
    return rule(Rule::function_invocation, false, [&] {
      // The '(' is what tells a call from a variable; without it the name is given back. DISTINCT
      // may precede the arguments, and the list may be empty.
      if (!(function_name() && sk() && lit('('))) return false;
      skip();
      DISTINCT();
      skip();
      opt([&] {
        if (!expression()) return false;
        skip();
        star([&] { return lit(',') && sk() && expression(); });
        return true;
      });
      skip();
      return lit(')');
    });
  }
  bool function_name() {
    return rule(Rule::function_name, false, [&] { return namespace_() && sk() && symbol(); });
  }
  bool existential_subquery() {
    return rule_led(Rule::existential_subquery, Rule::EXISTS, next_in("eE"), [&] {
      if (!(EXISTS() && sk() && lit('{'))) return false;
      skip();
      // A full query is tried first; a bare pattern with an optional WHERE, as in "EXISTS {
      // (a)-->(b) }", is the second choice. "exists(n.x)" has no '{' and is read as a function
      // call.
      bool body = regular_query() || alt([&] {
                    if (!pattern()) return false;
                    skip();
                    where_clause();
                    return true;
                  });
      return body && sk() && lit('}');
    });
  }
  bool parenthesized_expression() {
    return rule_if(Rule::parenthesized_expression, next_is('('),
                [&] { return lit('(') && sk() && expression() && sk() && lit(')'); });
  }
  bool variable() {
    return rule(Rule::variable, false, [&] { return symbol(); });
  }
  bool expression_list() {
    return rule(Rule::expression_list, false, [&] {
      if (!expression()) return false;
      skip();
      star([&] { return lit(',') && sk() && expression(); });
      return true;
    });
  }

  // ---- names --------------------------------------------------------------
  bool symbol() {
    return leaf_rule(Rule::symbol, true,
                [&] { return escaped_symbolic_name() || unescaped_symbolic_name(); });
  }
  bool escaped_symbolic_name() {
    return leaf_rule(Rule::escaped_symbolic_name, true, [&] {
      if (!lit('`')) return false;
      for (;;) {
        int c = peek();
        if (c < 0) return false;
        // A doubled backtick stands inside the name and a single one ends it, so each backtick
        // needs a look at the byte behind it. "`a``b`" is one name. The end of the text before the
        // closing backtick fails.
        if (c != '`') {
          any();
        } else if (peek_at(1) == '`') {
          lit("``");
        } else {
          break;
        }
      }
      return lit('`');
    });
  }
  bool unescaped_symbolic_name() {
    return leaf_rule(Rule::unescaped_symbolic_name, true, [&] {
      // Names are ASCII letters, digits and '_', not starting with a digit; others need backticks.
      // The negative value at the end of the text is in none of the ranges, which ends the loop
      // below. Keywords are not refused here, so rules that could take either must try the keyword
      // first.
      auto is_start = [](int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
      auto is_part = [&](int c) { return is_start(c) || (c >= '0' && c <= '9'); };
      if (!is_start(peek())) return false;
      lit(static_cast<char>(peek()));
      while (is_part(peek())) lit(static_cast<char>(peek()));
      return true;
    });
  }
  bool reserved_word() {
    return rule(Rule::reserved_word, false, [&] {
      // The keyword functions check for a word boundary, so AS does not match the start of "asc"
      // and their order is free.
      return ALL() || AND() || AS() || ASC() || ASCENDING() || BY() || CALL() || CASE() ||
             CONTAINS() || CREATE() || DELETE() || DESC() || DESCENDING() || DETACH() ||
             DISTINCT() || ELSE() || END() || ENDS() || EXISTS() || FALSE() || FOREACH() || IN() ||
             IS() || LIMIT() || MATCH() || MERGE() || NOT() || ilit("null") || ON() || OPTIONAL() ||
             OR() || ORDER() || REMOVE() || RETURN() || SET() || SKIP() || STARTS() || THEN() ||
             TRUE() || UNION() || UNWIND() || WHEN() || WHERE() || WITH() || XOR() || YIELD();
    });
  }

  // ---- dispatch -----------------------------------------------------------
  using Fn = bool (Grammar::*)();
  // Holds pointers to members, to be called on a Grammar object as run() does.
  static const Fn kTable[kRuleCount];
};

#define QUARL_R(name) &Grammar::name,
// The position in the table is the numeric value of the rule, so entries must stand in the order
// of the Rule enumeration. A new rule needs its entry at the same place; a misplaced one would
// shift the start rules behind it, and a missing one leaves a null pointer at the end. Helpers
// without a rule, such as digits or level, are not listed.
const Grammar::Fn Grammar::kTable[kRuleCount] = {
    QUARL_R(EOI) QUARL_R(WHITESPACE) QUARL_R(COMMENT) QUARL_R(block_comment)
    QUARL_R(line_comment) QUARL_R(script) QUARL_R(statement) QUARL_R(schema_command)
    QUARL_R(create_index) QUARL_R(drop_index) QUARL_R(create_constraint) QUARL_R(drop_constraint)
    QUARL_R(constraint_pattern) QUARL_R(constraint_expr) QUARL_R(UNIQUE) QUARL_R(query)
    QUARL_R(regular_query) QUARL_R(single_query) QUARL_R(union_clause) QUARL_R(UNION)
    QUARL_R(ALL) QUARL_R(standalone_call) QUARL_R(clause) QUARL_R(match_clause) QUARL_R(OPTIONAL)
    QUARL_R(MATCH) QUARL_R(hint) QUARL_R(USING) QUARL_R(index_hint) QUARL_R(scan_hint)
    QUARL_R(join_hint) QUARL_R(INDEX) QUARL_R(SCAN) QUARL_R(JOIN) QUARL_R(create_clause)
    QUARL_R(CREATE) QUARL_R(merge_clause) QUARL_R(MERGE) QUARL_R(merge_action)
    QUARL_R(delete_clause) QUARL_R(DETACH) QUARL_R(DELETE) QUARL_R(set_clause) QUARL_R(SET)
    QUARL_R(set_item) QUARL_R(remove_clause) QUARL_R(REMOVE) QUARL_R(remove_item)
    QUARL_R(with_clause) QUARL_R(WITH) QUARL_R(return_clause) QUARL_R(RETURN)
    QUARL_R(projection_body) QUARL_R(projection_items) QUARL_R(projection_item) QUARL_R(DISTINCT)
    QUARL_R(AS) QUARL_R(unwind_clause) QUARL_R(UNWIND) QUARL_R(foreach_clause) QUARL_R(FOREACH)
    QUARL_R(update_clause) QUARL_R(call_clause) QUARL_R(CALL) QUARL_R(procedure_call)
    QUARL_R(procedure_name) QUARL_R(namespace_) QUARL_R(yield_clause) QUARL_R(YIELD)
    QUARL_R(yield_items) QUARL_R(yield_item) QUARL_R(where_clause) QUARL_R(WHERE)
    QUARL_R(order_clause) QUARL_R(ORDER) QUARL_R(BY) QUARL_R(order_item) QUARL_R(ASC)
    QUARL_R(DESC) QUARL_R(skip_clause) QUARL_R(SKIP) QUARL_R(limit_clause) QUARL_R(LIMIT)
    QUARL_R(pattern) QUARL_R(pattern_part) QUARL_R(anonymous_pattern_part)
    QUARL_R(shortest_path_pattern) QUARL_R(all_shortest_paths_pattern) QUARL_R(pattern_element)
    QUARL_R(pattern_element_chain) QUARL_R(node_pattern) QUARL_R(node_labels) QUARL_R(node_label)
    QUARL_R(relationship_pattern) QUARL_R(left_arrow_head) QUARL_R(right_arrow_head) QUARL_R(dash)
    QUARL_R(rel_detail) QUARL_R(rel_types) QUARL_R(rel_type_name) QUARL_R(range_literal)
    QUARL_R(properties) QUARL_R(property_expr) QUARL_R(property_lookup) QUARL_R(property_key_name)
    QUARL_R(expression) QUARL_R(or_expression) QUARL_R(OR) QUARL_R(xor_expression) QUARL_R(XOR)
    QUARL_R(and_expression) QUARL_R(AND) QUARL_R(not_expression) QUARL_R(NOT)
    QUARL_R(comparison_expression) QUARL_R(partial_comparison_expression)
    QUARL_R(comparison_operator) QUARL_R(in_expression) QUARL_R(add_subtract_expression)
    QUARL_R(PLUS) QUARL_R(MINUS) QUARL_R(multiply_divide_expression) QUARL_R(MULT) QUARL_R(DIV)
    QUARL_R(MOD) QUARL_R(power_expression) QUARL_R(unary_expression)
    QUARL_R(string_list_null_predicate_expression) QUARL_R(predicate_expression)
    QUARL_R(string_predicate) QUARL_R(STARTS) QUARL_R(ENDS) QUARL_R(CONTAINS) QUARL_R(REGEX_MATCH)
    QUARL_R(WITH_KW) QUARL_R(IN) QUARL_R(null_predicate) QUARL_R(IS) QUARL_R(NULL_)
    QUARL_R(property_or_labels_expression) QUARL_R(bracket_access) QUARL_R(bracket_contents)
    QUARL_R(slice_expression) QUARL_R(bracket_expression) QUARL_R(bracket_unary)
    QUARL_R(bracket_atom) QUARL_R(atom) QUARL_R(literal) QUARL_R(number_literal)
    QUARL_R(double_literal) QUARL_R(exponent_decimal_real) QUARL_R(regular_decimal_real)
    QUARL_R(leading_dot_decimal) QUARL_R(integer_literal) QUARL_R(hex_integer)
    QUARL_R(octal_integer) QUARL_R(string_literal) QUARL_R(escape_sequence)
    QUARL_R(unicode_escape) QUARL_R(boolean_literal) QUARL_R(TRUE) QUARL_R(FALSE)
    QUARL_R(null_literal) QUARL_R(map_literal) QUARL_R(map_entry) QUARL_R(list_literal)
    QUARL_R(parameter) QUARL_R(case_expression) QUARL_R(CASE) QUARL_R(case_alternatives)
    QUARL_R(WHEN) QUARL_R(THEN) QUARL_R(else_clause) QUARL_R(ELSE) QUARL_R(END) QUARL_R(count_all)
    QUARL_R(list_comprehension) QUARL_R(pattern_comprehension) QUARL_R(filter_expression)
    QUARL_R(quantifier) QUARL_R(reduce_expression) QUARL_R(extract_expression)
    QUARL_R(all_expression) QUARL_R(any_expression) QUARL_R(none_expression)
    QUARL_R(single_expression) QUARL_R(relationships_pattern) QUARL_R(function_invocation)
    QUARL_R(function_name) QUARL_R(existential_subquery) QUARL_R(EXISTS)
    QUARL_R(parenthesized_expression) QUARL_R(variable) QUARL_R(expression_list) QUARL_R(symbol)
    QUARL_R(escaped_symbolic_name) QUARL_R(unescaped_symbolic_name) QUARL_R(reserved_word)
    QUARL_R(ASCENDING) QUARL_R(DESCENDING) QUARL_R(ON) QUARL_R(DROP_KW) QUARL_R(CONSTRAINT)
    QUARL_R(ASSERT) QUARL_R(SINGLE) QUARL_R(ANY_KW) QUARL_R(NONE) QUARL_R(COMMA)};
#undef QUARL_R
#undef QUARL_KEYWORDS
#undef QUARL_OPERATORS

}  // namespace

namespace {

// Success means that the start rule matched, not that the whole text was read: script checks for
// the end itself, while a start at expression accepts "1 foo" and stops before foo.
Result<ParseTree, ParseError> run(Rule start_rule, std::string_view text, bool fast) {
  // Positions are kept in 32 bits, so a text of 4294967295 bytes or more is refused before any
  // offset could wrap.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max())
    return err(make_parse_error(text.substr(0, 0), 0, {}, {}, "query text too long"));
  const auto index = static_cast<unsigned>(start_rule);
  // Guards the table access below. The cast to unsigned turns a negative value into a large one,
  // so a single comparison covers both ends.
  if (index >= static_cast<unsigned>(kRuleCount))
    return err(make_parse_error(text, 0, {}, {}, "unknown start rule"));

  if (fast) {
    // Most texts parse: try without recording failed attempts first.
    Grammar quick(text, true, false);
    // Both tests are needed: opt and star treat a failure as absence, so a run that was aborted
    // inside an optional part could still report success.
    if ((quick.*Grammar::kTable[index])() && !quick.aborted()) {
      ParseTree tree;
      tree.text = text;
      tree.records = quick.take_pairs();
      return tree;
    }
  }
  // Reached when the fast try did not succeed or was not made. This run starts afresh and supplies
  // the position and expected rules for the error, so in fast mode a text that fails is read
  // twice.
  Grammar g(text, fast);
  const bool ok = (g.*Grammar::kTable[index])();
  // Tested before ok, as an aborted run may return either result and its expected rules would not
  // explain the stop. The message tells the two causes apart: the thread's stack or the fixed
  // limit on levels.
  if (g.aborted()) {
    return err(make_parse_error(text, g.abort_pos(), {}, {},
                                g.stack_aborted()
                                    ? std::string("nesting too deep for this thread's stack")
                                    : "nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels"));
  }
  if (!ok) {
    std::vector<Rule> expected = std::move(g.expected());
    // Silent start rules are never tracked; name them so the list is not empty.
    if (expected.empty()) expected.push_back(start_rule);
    return err(make_parse_error(text, g.furthest(), std::move(expected)));
  }
  ParseTree tree;
  tree.text = text;
  tree.records = g.take_pairs();
  return tree;
}

}  // namespace

// The usual entry: one quick try, and a second run only if that does not succeed.
Result<ParseTree, ParseError> parse(Rule start_rule, std::string_view text) {
  return run(start_rule, text, true);
}

// Makes the single recording run and skips the quick try, with the fast switch off in the grammar
// as well.
Result<ParseTree, ParseError> parse_plain(Rule start_rule, std::string_view text) {
  return run(start_rule, text, false);
}

}  // namespace quarl
