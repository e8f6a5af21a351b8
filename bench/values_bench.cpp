// Cost of copying, hashing and comparing rows of mixed values.
//
// Build and run (from the repository root, same flags as the engine):
//   g++ -std=c++20 -O2 -ffp-contract=off -Isrc bench/values_bench.cpp \
//       src/result/*.cpp src/support/*.cpp -o /tmp/values_bench \
//       $(pkg-config --libs absl_hash absl_flat_hash_set absl_time absl_strings icu-uc icu-i18n)
//   /tmp/values_bench [rows]
//
// Reports nanoseconds per row for: copying rows, identity hashing (what
// DISTINCT/grouping use), building the debug text and hashing it (the naive
// alternative), distinct_rows, values_equal, and sorting by the total order.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "absl/hash/hash.h"
#include "result/record.hpp"
#include "result/value.hpp"
#include "support/merge_sort.hpp"

using namespace quarl;

namespace {

template <class F>
double time_ns_per(std::size_t n, F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / double(n);
}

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
  std::printf("sizeof(Value) = %zu bytes, rows = %zu, 8 columns each\n", sizeof(Value), n);
  std::vector<Record> rows = make_rows(n);

  std::vector<Record> copies;
  double copy_ns = time_ns_per(n, [&] { copies = rows; });

  std::size_t sink = 0;
  double hash_ns = time_ns_per(n, [&] {
    for (const auto& r : rows) sink += record_identity_hash(r);
  });
  double text_ns = time_ns_per(n, [&] {
    for (const auto& r : rows) sink += absl::HashOf(fmt_record(r));
  });
  std::size_t kept = 0;
  double distinct_ns = time_ns_per(n, [&] { kept = distinct_rows(std::move(copies)).size(); });

  std::size_t equal = 0;
  double eq_ns = time_ns_per(n, [&] {
    for (std::size_t i = 1; i < n; ++i)
      for (const auto& [k, v] : rows[i].values)
        equal += values_equal(v, *rows[i - 1].get(k));
  });

  std::vector<Value> keys;
  keys.reserve(n);
  for (const auto& r : rows) keys.push_back(*r.get(r.values.at(std::size_t(rand()) % 8).first));
  double sort_ns = time_ns_per(n, [&] {
    stable_merge_sort(keys, [](const Value& a, const Value& b) {
      return compare_values_for_order(a, b) < 0;
    });
  });

  std::printf("copy rows              %8.1f ns/row\n", copy_ns);
  std::printf("identity hash          %8.1f ns/row\n", hash_ns);
  std::printf("debug text + hash      %8.1f ns/row (what identity hashing avoids)\n", text_ns);
  std::printf("distinct_rows          %8.1f ns/row (%zu kept)\n", distinct_ns, kept);
  std::printf("values_equal, 8 cols   %8.1f ns/row\n", eq_ns);
  std::printf("sort mixed keys        %8.1f ns/value\n", sort_ns);
  return int(sink % 2 + equal % 2) * 0;
}
