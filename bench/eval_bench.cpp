// Expression evaluation benchmarks (engine side). Prints one line per case,
// "name seconds", best of 5; bench/eval_bench.py times the Python baselines
// and prints the ratios.
#include <chrono>
#include <cstdio>
#include <string>

#include "ast/builder.hpp"
#include "executor/evaluator/evaluator.hpp"
#include "graph/all_stores.hpp"

using namespace quarl;

namespace {

// Times f n times and returns the shortest run in seconds. The minimum drops runs slowed by other
// load on the machine. With n at zero, f never runs and the starting 1e9 comes back.
template <class F>
double best_of(int n, F f) {
  double best = 1e9;
  for (int i = 0; i < n; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// Ends the program on a parse error, so callers need no check of their own. Each case calls this
// before best_of, which keeps parsing and preparing out of the printed time. The state passed here
// must be the one the expression is later evaluated with.
Expression prepared(QueryState& st, const char* text) {
  auto e = parse_expression(text);
  if (!e.ok()) {
    std::fprintf(stderr, "%s\n", fmt_build_error(e.error()).c_str());
    std::exit(1);
  }
  (void)prepare_expression(st, *e);
  return std::move(e).value();
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  PropertyGraph store = PropertyGraph::new_store();
  // Each timed body stores its total here. The volatile write gives the evaluations a visible use,
  // so the compiler cannot drop them.
  volatile std::int64_t sink = 0;

  {  // 1: ten operators over x bound per row.
    QueryState st;
    EvalContext<PropertyGraph> cx{store, st};
    Expression e = prepared(st, "((x * 3 + 7) % 11 - x / 2) * 2 + x >= 10 AND x <> 42");
    NameId x = st.names.intern("x");
    const Layout* layout = st.layouts.extend(st.layouts.empty(), x);
    double t = best_of(5, [&] {
      std::int64_t trues = 0;
      Row row(layout, Row::Values(1));
      // Bindings holds a pointer to the row, so a value written to row.at(0) reaches the next
      // evaluation without rebuilding anything.
      Bindings b{&st.parameters, &row};
      for (int i = 1; i <= rows; ++i) {
        // For i = 4: 19 % 11 is 8, minus 2 is 6, doubled is 12, plus 4 is 16, so the row counts as
        // true. For i = 2 the sum is 4, which is false.
        row.at(0) = Value::integer(i);
        auto r = evaluate_expression(cx, e, b);
        trues += r->as_bool();
      }
      sink = trues;
    });
    std::printf("arith %.6f\n", t);
  }

  {  // 2: reduce appending to its accumulator, n and 2n.
    // Doubling n shows the growth: appending in place should take about twice as long, copying the
    // accumulator at every step about four times.
    for (int n : {100000, 200000}) {
      QueryState st;
      EvalContext<PropertyGraph> cx{store, st};
      std::vector<Value> items;
      for (int i = 1; i <= n; ++i) items.push_back(Value::integer(i));
      // The list is bound as $l before the clock starts, so making its n items is not timed.
      st.parameters.insert_or_assign("l", Value::list_unchecked(std::move(items)));
      Expression e = prepared(st, "reduce(acc = [], x IN $l | acc + [x])");
      Row row(st.layouts.empty());
      Bindings b{&st.parameters, &row};
      double t = best_of(5, [&] { sink = std::int64_t(evaluate_expression(cx, e, b)->as_list().size()); });
      std::printf("reduce_%d %.6f\n", n, t);
    }
  }

  {  // 3: a comprehension with many parameters and row variables, and without.
    // Both runs evaluate the same text. The crowded one adds 1,000 parameters and 50 columns that
    // the expression never names, so the difference is the cost of carrying them.
    for (bool crowded : {false, true}) {
      QueryState st;
      EvalContext<PropertyGraph> cx{store, st};
      if (crowded)
        for (int i = 0; i < 1000; ++i) st.parameters.insert_or_assign("p" + std::to_string(i), Value::integer(i));
      std::vector<NameId> cols;
      if (crowded)
        for (int i = 0; i < 50; ++i) cols.push_back(st.names.intern("v" + std::to_string(i)));
      NameId x = st.names.intern("x");
      // x goes in last, so its column is cols.size() - 1: 0 in the plain run, 50 in the crowded
      // one.
      cols.push_back(x);
      Expression e = prepared(st, "[y IN [1, 2, 3] | y + x]");
      const Layout* layout = st.layouts.of(cols);
      Row row(layout, Row::Values(cols.size()));
      Bindings b{&st.parameters, &row};
      double t = best_of(5, [&] {
        std::int64_t total = 0;
        for (int i = 1; i <= rows; ++i) {
          row.at(cols.size() - 1) = Value::integer(i);
          total += std::int64_t(evaluate_expression(cx, e, b)->as_list().size());
        }
        sink = total;
      });
      std::printf("comprehension_%s %.6f\n", crowded ? "crowded" : "plain", t);
    }
  }

  {  // 4: a regular expression, literal and from a column of ten texts.
    std::vector<Value> subjects;
    for (int i = 0; i < rows; ++i) {
      // Only "abc_123" matches the literal pattern: "hello_world" has no digits after the
      // underscore and "xyz_9999" has one too many.
      std::string s = (i % 3 == 0) ? "abc_123" : (i % 3 == 1) ? "hello_world" : "xyz_9999";
      subjects.push_back(Value::string(s));
    }
    std::vector<Value> patterns;
    // i % 5 + 1 runs from 1 to 5 twice, so the ten values hold five distinct patterns.
    for (int i = 0; i < 10; ++i) patterns.push_back(Value::string("^[a-z]+_[0-9]{" + std::to_string(i % 5 + 1) + "}$"));
    for (bool column : {false, true}) {
      QueryState st;
      EvalContext<PropertyGraph> cx{store, st};
      NameId s = st.names.intern("s"), p = st.names.intern("p");
      Expression e = prepared(st, column ? "s =~ p" : "s =~ '^[a-z]+_[0-9]{3}$'");
      const Layout* layout = st.layouts.of(std::vector<NameId>{s, p});
      Row row(layout, Row::Values(2));
      Bindings b{&st.parameters, &row};
      double t = best_of(5, [&] {
        std::int64_t trues = 0;
        for (int i = 0; i < rows; ++i) {
          row.at(0) = subjects[std::size_t(i)];
          // Neighbouring rows get different patterns, so remembering just the last one compiled
          // would not help.
          if (column) row.at(1) = patterns[std::size_t(i % 10)];
          trues += evaluate_expression(cx, e, b)->as_bool();
        }
        sink = trues;
      });
      std::printf("regex_%s %.6f\n", column ? "column" : "literal", t);
    }
  }
  return 0;
}
