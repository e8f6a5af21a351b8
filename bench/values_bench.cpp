// Cost of copying, hashing and comparing rows of mixed values.
//
// bench/run.sh builds it into build/bench and runs it:
//   build/bench/values_bench [rows]
//
// Reports nanoseconds per row for copying rows, identity hashing (what
// DISTINCT and grouping use), distinct_rows, values_equal and sorting by the
// total order, each against a baseline measured in the same run: the same
// work done on the rows' debug texts, the naive alternative that shared
// payloads and identity hashing avoid. No fixed goal: the ratios show what
// the value layout buys.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "absl/hash/hash.h"
#include "result/record.hpp"
#include "result/value.hpp"
#include "support/merge_sort.hpp"

using namespace quarl;

namespace {

// Calls f exactly once and divides its whole wall time by n, so anything built or destroyed inside
// f is charged to the measurement.
template <class F>
double time_ns_per(std::size_t n, F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / double(n);
}

// Each column cycles with its own period, so single values repeat while whole rows do not: id
// (period 5000) and score (period 977) coincide again only after 4,885,000 rows, far beyond the
// default 200000. Rows 0 and 5000 share id 0, but their scores are 0/7 and 115/7.
std::vector<Record> make_rows(std::size_t n) {
  std::vector<Record> rows;
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    Record r;
    r.insert("id", Value::integer(std::int64_t(i % 5000)));
    r.insert("score", Value::floating(double(i % 977) / 7.0));
    r.insert("name", Value::string("person-" + std::to_string(i % 3000)));
    r.insert("bio", Value::string("a somewhat longer text that does not fit inline " +
                                  std::to_string(i % 100)));
    r.insert("tags", Value::make_list({Value::integer(1), Value::integer(std::int64_t(i % 7)),
                                       Value::string("t")})
                         .value());
    ValueMap m;
    m.insert_or_assign("x", Value::integer(std::int64_t(i % 11)));
    m.insert_or_assign("y", Value::boolean(i % 2 == 0));
    r.insert("meta", Value::make_map(std::move(m)).value());
    r.insert("missing", Value());
    // Ids repeat with other properties: rows 0 and 4000 both hold node 0, with ages 0 and 40.
    NodeValue node{i % 4000, {"Person"}, {}};
    node.properties.insert_or_assign("age", Value::integer(std::int64_t(i % 90)));
    r.insert("n", Value::node(std::move(node)));
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t n = argc > 1 ? std::size_t(std::atoll(argv[1])) : 200000;
  // The 8 must match the number of inserts in make_rows, as must the modulus that picks the sort
  // keys below.
  std::printf("sizeof(Value) = %zu bytes, rows = %zu, 8 columns each\n", sizeof(Value), n);
  std::vector<Record> rows = make_rows(n);

  // Built before any timing starts, so the copy baseline pays for copying strings and not for
  // formatting them.
  std::vector<std::string> texts;
  texts.reserve(n);
  for (const auto& r : rows) texts.push_back(fmt_record(r));

  std::vector<Record> copies;
  double copy_ns = time_ns_per(n, [&] { copies = rows; });
  std::vector<std::string> text_copies;
  double copy_text_ns = time_ns_per(n, [&] { text_copies = texts; });

  std::size_t sink = 0;
  double hash_ns = time_ns_per(n, [&] {
    for (const auto& r : rows) sink += record_identity_hash(r);
  });
  double text_ns = time_ns_per(n, [&] {
    for (const auto& r : rows) sink += absl::HashOf(fmt_record(r));
  });

  std::size_t kept = 0;
  // Consumes the copies made by the copy measurement, which must therefore run first. The original
  // rows stay intact for the later steps.
  double distinct_ns = time_ns_per(n, [&] { kept = distinct_rows(std::move(copies)).size(); });
  std::size_t kept_text = 0;
  // The set is local to the lambda, so its growth and its destruction both count. insert().second
  // adds 1 for each text not seen before.
  double distinct_text_ns = time_ns_per(n, [&] {
    std::unordered_set<std::string> seen;
    for (const auto& r : rows) kept_text += seen.insert(fmt_record(r)).second;
  });

  std::size_t equal = 0;
  // Compares each row with its predecessor, giving n - 1 pairs. The lookup result is dereferenced
  // unchecked, which relies on all rows having the same column names.
  double eq_ns = time_ns_per(n, [&] {
    for (std::size_t i = 1; i < n; ++i)
      for (const auto& [k, v] : rows[i].values)
        equal += values_equal(v, *rows[i - 1].get(k));
  });
  double eq_text_ns = time_ns_per(n, [&] {
    for (std::size_t i = 1; i < n; ++i)
      for (const auto& [k, v] : rows[i].values)
        equal += fmt_value_debug(v) == fmt_value_debug(*rows[i - 1].get(k));
  });

  std::vector<Value> keys;
  keys.reserve(n);
  // Takes one randomly chosen column per row, so the keys mix value kinds. rand() is never seeded,
  // so it yields the same sequence on every run with the same C library.
  for (const auto& r : rows) keys.push_back(*r.get(r.values.at(std::size_t(rand()) % 8).first));
  // Must be filled before the sort below reorders keys in place, so that both sorts start from the
  // same sequence.
  std::vector<std::string> key_texts;
  key_texts.reserve(n);
  for (const auto& k : keys) key_texts.push_back(fmt_value_debug(k));
  double sort_ns = time_ns_per(n, [&] {
    stable_merge_sort(keys, [](const Value& a, const Value& b) {
      // Turns the three-way result into the strict less-than that a merge sort needs.
      return compare_values_for_order(a, b) < 0;
    });
  });
  double sort_text_ns = time_ns_per(n, [&] { std::stable_sort(key_texts.begin(), key_texts.end()); });

  // A ratio below 1 means the value operation beat its baseline: 50 ns against 200 ns prints 0.25.
  auto line = [](const char* what, double ns, const char* baseline, double base_ns) {
    std::printf("%-22s %8.1f ns   baseline %-30s %8.1f ns   time ratio %5.2f\n", what, ns, baseline, base_ns,
                ns / base_ns);
  };
  std::printf("per row (sort: per value); baselines work on the debug texts; goal: none fixed\n");
  line("copy rows", copy_ns, "copy of the rows' texts", copy_text_ns);
  line("identity hash", hash_ns, "build text + hash it", text_ns);
  line("distinct_rows", distinct_ns, "hash set of texts", distinct_text_ns);
  line("values_equal, 8 cols", eq_ns, "build texts + compare", eq_text_ns);
  line("sort mixed keys", sort_ns, "sort their texts", sort_text_ns);
  std::printf("distinct rows kept: %zu (by text: %zu)\n", kept, kept_text);
  // The factor 0 makes the exit status 0 whatever the sums hold.
  return int(sink % 2 + equal % 2) * 0;
}
