// Parser benchmark: a generated corpus of realistic queries parsed repeatedly
// on one thread, plus the two pathological shapes (nested list
// comprehensions, a long sum).
//
// bench/run.sh builds it into build/bench (with the builder linked, so it
// also times parse and build) and runs it: build/bench/parser_bench
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "parser/parser.hpp"
#ifdef QUARL_BENCH_WITH_BUILDER
#include "ast/builder.hpp"
#endif

using quarl::Rule;

namespace {

// Small deterministic generator so every run parses the same corpus.
struct Rng {
  // The state must start non-zero: shifts and xors of zero give zero, and the generator would then
  // return nothing else.
  std::uint64_t s = 0x9E3779B97F4A7C15ULL;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // Yields 0 to n - 1; n must be positive, since zero would divide by zero.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  // Returns a reference into v, so v must be non-empty and outlive the use.
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[below(static_cast<int>(v.size()))];
  }
};

// The order and length of these four tables decide what pick returns. Any edit changes the corpus,
// and figures from before and after are then no longer comparable.
const std::vector<std::string> kLabels = {"Person", "City", "Company", "Movie", "Tag", "Account"};
const std::vector<std::string> kTypes = {"KNOWS", "LIVES_IN", "WORKS_AT", "ACTED_IN", "FOLLOWS"};
const std::vector<std::string> kProps = {"name", "age", "since", "score", "title", "email", "created"};
const std::vector<std::string> kVars = {"a", "b", "n", "m", "p", "friend", "c"};

std::string value(Rng& r) {
  switch (r.below(7)) {
    case 0: return std::to_string(r.below(1000));
    case 1: return "'" + r.pick(kLabels) + std::to_string(r.below(50)) + "'";
    case 2: return "$" + r.pick(kProps);
    // The parts are joined as text without padding: 3 and 7 give 3.7, 12 and 0 give 12.0.
    case 3: return std::to_string(r.below(100)) + "." + std::to_string(r.below(100));
    case 4: return r.below(2) ? "true" : "null";
    case 5: return "[" + std::to_string(r.below(9)) + ", " + std::to_string(r.below(9)) + "]";
    default: return "-" + std::to_string(r.below(50));
  }
}

std::string prop(Rng& r, const std::string& v) { return v + "." + r.pick(kProps); }

// Two nodes in three get a label and one in three a property map, for example "(a:City {age:
// 12})".
std::string node(Rng& r, const std::string& v) {
  std::string s = "(" + v;
  if (r.below(3)) s += ":" + r.pick(kLabels);
  if (r.below(3) == 0) s += " {" + r.pick(kProps) + ": " + value(r) + "}";
  return s + ")";
}

// Name, type and length range are drawn independently, so the result runs from a bare "-[]-" to
// "-[r:KNOWS*1..3]->". The range's upper bound is 1 to 4, never below its lower bound.
std::string rel(Rng& r) {
  std::string d = "[";
  if (r.below(2)) d += "r";
  if (r.below(3)) d += ":" + r.pick(kTypes);
  if (r.below(4) == 0) d += "*1.." + std::to_string(1 + r.below(4));
  d += "]";
  switch (r.below(3)) {
    case 0: return "-" + d + "->";
    case 1: return "<-" + d + "-";
    default: return "-" + d + "-";
  }
}

std::string condition(Rng& r, const std::string& v) {
  switch (r.below(6)) {
    case 0: return prop(r, v) + " > " + value(r);
    case 1: return prop(r, v) + " STARTS WITH 'A'";
    case 2: return prop(r, v) + " IS NOT NULL";
    case 3: return prop(r, v) + " IN [1, 2, 3]";
    case 4: return "NOT " + prop(r, v) + " = " + value(r);
    default: return "size(" + prop(r, v) + ") <= " + std::to_string(r.below(20));
  }
}

// Starts with a space so that callers can append it straight to a pattern or projection. Half the
// results join a second condition on the same variable.
std::string where(Rng& r, const std::string& v) {
  std::string w = " WHERE " + condition(r, v);
  if (r.below(2)) w += (r.below(2) ? " AND " : " OR ") + condition(r, v);
  return w;
}

// Queries are only parsed or built, never run, so the property's type need not suit the operation:
// "a.name + 3 * 2" will do.
std::string expr(Rng& r, const std::string& v) {
  switch (r.below(8)) {
    case 0: return prop(r, v);
    case 1: return "count(*)";
    case 2: return "collect(DISTINCT " + prop(r, v) + ")";
    case 3: return "[x IN " + prop(r, v) + " WHERE x > 1 | x * 2]";
    case 4: return "CASE WHEN " + condition(r, v) + " THEN 1 ELSE 0 END";
    case 5: return prop(r, v) + " + " + std::to_string(r.below(10)) + " * 2";
    case 6: return "toUpper(" + prop(r, v) + ")";
    default: return "{k: " + prop(r, v) + ", n: " + value(r) + "}";
  }
}

// Variables are not tracked from clause to clause, so a clause may use one that no earlier clause
// introduced. The reference stays valid because it points into kVars.
std::string clause(Rng& r) {
  const std::string& v = r.pick(kVars);
  switch (r.below(12)) {
    // Two of the twelve draws lead here, which makes MATCH twice as frequent as any other clause.
    case 0:
    case 1:
      return (r.below(4) == 0 ? "OPTIONAL MATCH " : "MATCH ") + node(r, v) + rel(r) + node(r, "x") +
             where(r, v);
    case 2: return "CREATE " + node(r, v) + rel(r).replace(0, 0, "") + node(r, "y");
    case 3:
      return "MERGE " + node(r, v) + " ON CREATE SET " + prop(r, v) + " = " + value(r) +
             " ON MATCH SET " + prop(r, v) + " = " + prop(r, v) + " + 1";
    case 4: return "SET " + prop(r, v) + " = " + value(r) + ", " + v + ":" + r.pick(kLabels);
    case 5: return (r.below(2) ? "DETACH DELETE " : "DELETE ") + v;
    case 6: return "REMOVE " + prop(r, v) + ", " + v + ":" + r.pick(kLabels);
    case 7:
      return "FOREACH (i IN range(1, " + std::to_string(r.below(9)) + ") | CREATE (:" +
             r.pick(kLabels) + " {i: i}))";
    case 8: return "WITH " + v + ", " + expr(r, v) + " AS e" + where(r, v);
    case 9: return "UNWIND " + value(r) + " AS " + v;
    case 10: return "CALL db.labels() YIELD label";
    default: return "WITH " + v + " ORDER BY " + prop(r, v) + " DESC SKIP 1 LIMIT 10";
  }
}

std::string query(Rng& r) {
  if (r.below(40) == 0) return "CREATE INDEX ON :" + r.pick(kLabels) + "(" + r.pick(kProps) + ")";
  std::size_t target = 100 + static_cast<std::size_t>(r.below(260));
  std::string q;
  // The target is 100 to 359 characters, and clauses are added whole, so the text usually ends
  // past it, even before RETURN is appended.
  while (q.size() < target) {
    if (!q.empty()) q += r.below(5) == 0 ? "\n" : " ";
    q += clause(r);
  }
  const std::string& v = r.pick(kVars);
  q += " RETURN " + expr(r, v) + " AS out, " + prop(r, v) + " ORDER BY out LIMIT 25";
  if (r.below(10) == 0) q += " UNION MATCH (z) RETURN z.name AS out, z.age";
  return q;
}

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main() {
  Rng rng;
  std::vector<std::string> corpus;
  std::size_t bytes = 0;
  while (corpus.size() < 1000) {
    std::string q = query(rng);
    // A rejected query has still advanced the generator, so the next pass makes a different one
    // and the loop moves on.
    if (q.size() < 100 || q.size() > 400) continue;
    bytes += q.size();
    corpus.push_back(std::move(q));
  }
  // Parses everything once before timing. The timed loop below relies on this when it reads
  // r->records without checking for an error.
  for (const std::string& q : corpus) {
    auto r = quarl::parse(Rule::script, q);
    if (!r.ok()) {
      std::printf("corpus query does not parse:\n%s\n%s\n", q.c_str(), r.error().render().c_str());
      return 1;
    }
  }

  const int rounds = 20;
  std::size_t records = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int round = 0; round < rounds; ++round)
    for (const std::string& q : corpus) {
      auto r = quarl::parse(Rule::script, q);
      // The sum gives the parse results a use and yields the mean number of pairs printed below.
      records += r->records.size();
    }
  double ms = ms_since(t0);
  // 20 rounds of 1,000 queries are 20,000 parses; if they take 500 ms, that is 40,000 queries/s.
  double n = static_cast<double>(rounds) * static_cast<double>(corpus.size());
  double parse_qps = n / (ms / 1000.0);
  std::printf("goals: parse and build >= 20,000 typical queries/s; 30-level nested comprehension < 10 ms\n");
  // bytes was summed once over the corpus but records in every round, hence the different
  // divisors.
  std::printf("corpus: %zu queries, mean %.0f bytes, mean %.0f pairs\n", corpus.size(),
              static_cast<double>(bytes) / corpus.size(), static_cast<double>(records) / n);
#ifdef QUARL_BENCH_WITH_BUILDER
  auto tb = std::chrono::steady_clock::now();
  for (int round = 0; round < rounds; ++round)
    for (const std::string& q : corpus) {
      // This takes the query text, so its time includes parsing again, and the printed ratio
      // compares parse and build with parsing alone. The check stays inside the loop because the
      // pass above proved only that the queries parse.
      auto r = quarl::parse_statements(q);
      if (!r.ok()) {
        std::printf("corpus query does not build:\n%s\n", q.c_str());
        return 1;
      }
    }
  double build_qps = n / (ms_since(tb) / 1000.0);
  std::printf("parse and build: %7.0f queries/s   baseline: parse alone %7.0f queries/s   speed ratio %.2f   "
              "goal >= 20000: %s (%.2fx)\n",
              build_qps, parse_qps, build_qps / parse_qps, build_qps >= 20000 ? "met" : "MISSED",
              build_qps / 20000);
#else
  std::printf("parse alone: %7.0f queries/s; parse and build not measured (build with "
              "-DQUARL_BENCH_WITH_BUILDER)\n",
              parse_qps);
#endif

  // The best of a few runs of one parse, in milliseconds.
  auto best_ms = [](const std::string& text, bool& ok) {
    double best = 1e300;
    for (int i = 0; i < 5; ++i) {
      auto t = std::chrono::steady_clock::now();
      // The parse result is a temporary that dies at the end of this statement, so freeing it is
      // part of the measured time. ok keeps the outcome of the last run.
      ok = quarl::parse(Rule::script, text).ok();
      best = std::min(best, ms_since(t));
    }
    return best;
  };

  // 30-level nested list comprehension, against the same 30 comprehensions
  // side by side (no nesting).
  std::string nested = "l";
  std::string flat = "RETURN ";
  for (int i = 0; i < 30; ++i) {
    std::string v = "x" + std::to_string(i);
    // Each pass makes the text so far the source list of a new comprehension: "[x1 IN [x0 IN l
    // WHERE x0 > 0 | x0] WHERE x1 > 0 | x1]". A parser that read the inner list twice per level
    // would read the innermost one 2^30 times, over a billion.
    nested = "[" + v + " IN " + nested + " WHERE " + v + " > 0 | " + v + "]";
    flat += (i ? ", [" : "[") + v + " IN l WHERE " + v + " > 0 | " + v + "]";
  }
  // Added after the loop, since each pass wraps the whole string.
  nested = "RETURN " + nested;
  bool ok1 = false, ok_flat = false;
  double nested_ms = best_ms(nested, ok1), flat_ms = best_ms(flat, ok_flat);
  // A failed parse overrides the time verdict, as giving up early could otherwise pass for fast.
  std::printf("30-level nested comprehension: %.3f ms   baseline: side by side %.3f ms   time ratio %.2f   "
              "goal < 10 ms: %s\n",
              nested_ms, flat_ms, nested_ms / flat_ms, !ok1 ? "FAILED TO PARSE" : nested_ms < 10 ? "met" : "MISSED");

  // 10,000-term sum, against ten times a 1,000-term sum (1.0 = linear).
  auto sum_of = [](int terms) {
    // The leading 1 is the first term and the loop adds terms - 1 more: sum_of(3) is "RETURN 1 + 1
    // + 2".
    std::string sum = "RETURN 1";
    for (int i = 1; i < terms; ++i) sum += " + " + std::to_string(i);
    return sum;
  };
  bool ok2 = false, ok_small = false;
  // If the small sum takes 0.5 ms, linear growth puts the large one near 5 ms, a ratio of 1.0;
  // quadratic growth would give about 10.
  double sum_ms = best_ms(sum_of(10000), ok2), small_ms = best_ms(sum_of(1000), ok_small);
  std::printf("10,000-term sum: %.3f ms   baseline: 10 x a 1,000-term sum %.3f ms   time ratio %.2f   "
              "goal: none (linear growth)%s\n",
              sum_ms, 10 * small_ms, sum_ms / (10 * small_ms), ok2 ? "" : "; FAILED TO PARSE");
  // The exit status reports parse failures only; a missed time goal is printed but still returns
  // 0.
  return ok1 && ok2 && ok_flat && ok_small ? 0 : 1;
}
