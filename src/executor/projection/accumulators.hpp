// The ten aggregate functions as accumulators: count, sum, avg, min, max,
// collect, stdev, stdevp, percentileCont and percentileDisc.
//
// One accumulator serves one aggregate call over one group: made before the
// group's first value, fed every value (Null included: it is ignored here),
// finished once. Value-only, so one copy serves every store.
//
// sum keeps an exact 128-bit total while every value fed is an Integer (so
// 2^53 + 1 and 1 sum exactly), beside the float total that becomes the
// result once a Float is fed. DISTINCT applies to every aggregate; values
// are told apart by structural identity (1 and 1.0 differ). Percentiles keep
// their samples and sort them once, when the result is taken.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "support/hash_tables.hpp"

#include "result/error.hpp"
#include "result/value.hpp"
#include "support/result.hpp"

namespace quarl {

enum class AggregateKind : std::uint8_t {
  Count = 0,
  Sum,
  Avg,
  Min,
  Max,
  Collect,
  StdDev,
  StdDevP,
  PercentileCont,
  PercentileDisc,
};

// The aggregate a name stands for (any letter case), or none.
std::optional<AggregateKind> aggregate_kind(std::string_view name);

// Whether min or max gives the same value whatever the order it is fed
// in, as far as the values met so far tell (`kinds`, kept by the caller
// per call, starting at 0): no two are equal but told apart (1 and 1.0,
// 0.0 and -0.0) and none is NaN or a value of a kind that may hold such
// pairs (temporal values, lists, maps, ...). False when `v` may break that.
bool extreme_order_free(const Value& v, std::uint32_t& kinds);

class Accumulator {
 public:
  // `extra`: the call's arguments after the first, evaluated (the
  // percentile functions take theirs from it).
  static Result<Accumulator, ExecutorError> make(AggregateKind kind, bool distinct,
                                                 std::span<const Value> extra);
  Accumulator(Accumulator&&) noexcept = default;
  Accumulator& operator=(Accumulator&&) noexcept = default;
  // A large DISTINCT set or collected list is freed in pieces, polling for
  // a stop, which leaves the rest to the graveyard.
  ~Accumulator();

  // Folds one value in; a value of a kind the aggregate cannot take fails.
  Status<ExecutorError> update(Value v);
  // The same for an Integer where that is trivial (count and sum without
  // DISTINCT); false, having done nothing, where update() is needed.
  bool add_integer(std::int64_t i) {
    if (seen_) return false;
    if (kind_ == AggregateKind::Count) {
      ++number_;
      return true;
    }
    if (kind_ != AggregateKind::Sum) return false;
    ++number_;
    add_to_sum(state<SumState>(), i);
    return true;
  }
  // The aggregate's value. Fails only when a collected list would nest too
  // deep.
  Result<Value, ExecutorError> result() &&;

  AggregateKind kind() const { return kind_; }

 private:
  using Seen = QueryHashSet<Value, ValueIdentityHash, ValueIdentityEq>;
  // The state each kind keeps beside the count of values taken. Small, as
  // a streaming grouping keeps one per group and aggregate call.
  struct SumState {
    // The exact total while only Integers came, as a two's-complement
    // 128-bit number (high and low words), and the float total.
    std::int64_t high = 0;
    std::uint64_t low = 0;
    double total = 0.0;
    bool all_integers = true;
  };
  struct AvgState {
    double total = 0.0;
  };
  struct ExtremeState {
    Value current;  // Null: nothing fed yet
  };
  struct CollectState {
    std::vector<Value> items;
    std::uint64_t size = 0;  // the logical size of the list so far
  };
  struct SampleState {
    std::vector<double> samples;
    double percentile = 0.0;
  };
  using State = std::variant<std::monostate, SumState, AvgState, ExtremeState, CollectState, SampleState>;

  static void add_to_sum(SumState& s, std::int64_t i) {
    const std::uint64_t before = s.low;
    s.low += std::uint64_t(i);
    s.high += (i < 0 ? -1 : 0) + (s.low < before ? 1 : 0);
    s.total += double(i);
  }

  explicit Accumulator(AggregateKind k);
  // The state of this accumulator's kind (the kind decides which it is).
  template <class T>
  T& state() {
    return *std::get_if<T>(&state_);
  }
  Value sum_result() const;
  Value deviation_result() const;
  Value percentile_result();

  AggregateKind kind_;
  std::uint64_t number_ = 0;  // values taken
  State state_;
  std::unique_ptr<Seen> seen_;  // DISTINCT only
};

// The accumulator's three steps under their query-language names.
// aggregate_init fails with "Unknown function: {name}" for a name that is no
// aggregate and with the percentile texts when the percentile is missing.
Result<Accumulator, ExecutorError> aggregate_init(std::string_view name, bool distinct,
                                                  std::span<const Value> extra);
inline Status<ExecutorError> aggregate_update(Accumulator& a, Value v) {
  return a.update(std::move(v));
}
inline Result<Value, ExecutorError> aggregate_result(Accumulator&& a) { return std::move(a).result(); }

}  // namespace quarl
