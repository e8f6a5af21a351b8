// The aggregate accumulators; see accumulators.hpp.
#include "executor/projection/accumulators.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "executor/functions/unicode.hpp"
#include "support/graveyard.hpp"
#include "support/merge_sort.hpp"

namespace quarl {
namespace {

// Folds a group's values into one aggregate result. A name is resolved to a kind, the kind picks
// the variant alternative that holds the running state, update() folds values into it and result()
// consumes it. Sums, averages and extremes keep a running value, whereas collect, deviations and
// percentiles hold on to their inputs until the end. The optional DISTINCT set sits in front of
// all kinds, so the folding code never sees a repeat.
ExecutorError not_numeric(const char* what, const Value& v) {
  std::string text = what;
  text += " numeric values, got ";
  text += type_name(v);
  return ExecutorError::Type(std::move(text));
}

double as_double(const Value& v) {
  return v.is(ValueKind::Integer) ? double(v.as_int()) : v.as_float();
}

// A float index into the samples, saturated: negative and NaN give 0.
std::uint64_t saturated_index(double x) {
  // Written as a negated comparison so that NaN also lands here. Converting a double outside the
  // range of the target integer is undefined in C++, hence both guards before the cast.
  if (!(x > 0)) return 0;
  if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return std::uint64_t(x);
}

}  // namespace

std::optional<AggregateKind> aggregate_kind(std::string_view name) {
  // The keys below are lower case, so the name is folded once and then compared exactly:
  // "percentileCont" is found as "percentilecont".
  std::string n = lower_case_full(name);
  static constexpr std::pair<std::string_view, AggregateKind> kNames[] = {
      {"count", AggregateKind::Count},
      {"sum", AggregateKind::Sum},
      {"avg", AggregateKind::Avg},
      {"min", AggregateKind::Min},
      {"max", AggregateKind::Max},
      {"collect", AggregateKind::Collect},
      {"stdev", AggregateKind::StdDev},
      {"stdevp", AggregateKind::StdDevP},
      {"percentilecont", AggregateKind::PercentileCont},
      {"percentiledisc", AggregateKind::PercentileDisc},
  };
  for (const auto& [key, kind] : kNames)
    if (n == key) return kind;
  return std::nullopt;
}

// The bits in `kinds` remember which numeric forms have been met. Integer 1 sets kInteger; a
// following 1.0 adds kFloat and the answer turns false, since the two tie yet differ. A Null,
// Boolean or String returns true even after such a clash, so the caller has to remember an earlier
// false itself.
bool extreme_order_free(const Value& v, std::uint32_t& kinds) {
  enum : std::uint32_t { kInteger = 1, kFloat = 2, kZero = 4, kNegativeZero = 8 };
  switch (v.kind()) {
    case ValueKind::Null:
    case ValueKind::Boolean:
    case ValueKind::String:
      return true;
    case ValueKind::Integer:
      kinds |= kInteger;
      return !(kinds & kFloat);
    case ValueKind::Float: {
      const double x = v.as_float();
      if (std::isnan(x)) return false;
      kinds |= kFloat;
      // 0.0 == -0.0 holds, so only signbit tells them apart; meeting both makes the result depend
      // on which came first.
      if (x == 0) kinds |= std::signbit(x) ? kNegativeZero : kZero;
      return !(kinds & kInteger) && (kinds & (kZero | kNegativeZero)) != (kZero | kNegativeZero);
    }
    default:
      return false;
  }
}

// Emplaces the alternative that update() and result() later fetch by kind without checking again,
// so a new kind needs matching cases in all three. Count keeps the monostate because number_ is
// its whole state.
Accumulator::Accumulator(AggregateKind k) : kind_(k) {
  switch (k) {
    case AggregateKind::Count:
      break;
    case AggregateKind::Sum:
      state_.emplace<SumState>();
      break;
    case AggregateKind::Avg:
      state_.emplace<AvgState>();
      break;
    case AggregateKind::Min:
    case AggregateKind::Max:
      state_.emplace<ExtremeState>();
      break;
    case AggregateKind::Collect:
      state_.emplace<CollectState>();
      break;
    case AggregateKind::StdDev:
    case AggregateKind::StdDevP:
    case AggregateKind::PercentileCont:
    case AggregateKind::PercentileDisc:
      state_.emplace<SampleState>();
      break;
  }
}

Accumulator::~Accumulator() {
  // Also runs on a moved-from accumulator, where seen_ is null and a collected list has given up
  // its items.
  if (seen_) free_polled(*seen_);
  if (auto* c = std::get_if<CollectState>(&state_)) free_polled(c->items);
}

Result<Accumulator, ExecutorError> Accumulator::make(AggregateKind kind, bool distinct,
                                                     std::span<const Value> extra) {
  Accumulator a(kind);
  if (kind == AggregateKind::PercentileCont || kind == AggregateKind::PercentileDisc) {
    const Value* p = extra.empty() ? nullptr : &extra[0];
    // Only presence and numeric kind are checked here. The range is not: percentile_result clamps
    // the sample index instead, so 1.5 gives the largest sample.
    if (!p || !p->is_number())
      return err(ExecutorError::InvalidArgument(kind == AggregateKind::PercentileCont
                                                    ? "percentileCont requires a percentile argument"
                                                    : "percentileDisc requires a percentile argument"));
    std::get<SampleState>(a.state_).percentile = as_double(*p);
  }
  if (distinct) a.seen_ = std::make_unique<Seen>();
  return a;
}

Result<Accumulator, ExecutorError> aggregate_init(std::string_view name, bool distinct,
                                                  std::span<const Value> extra) {
  auto kind = aggregate_kind(name);
  if (!kind) return err(ExecutorError::UnknownFunction(std::string(name)));
  return Accumulator::make(*kind, distinct, extra);
}

Status<ExecutorError> Accumulator::update(Value v) {
  // Null leaves before anything is counted, so count skips it and a group of Nulls ends up like an
  // empty one.
  if (v.is_null()) return Unit{};
  // Kinds are checked before DISTINCT: a repeated bad value fails at its
  // first occurrence either way.
  switch (kind_) {
    case AggregateKind::Sum:
      if (!v.is_number()) return err(not_numeric("sum() requires", v));
      break;
    case AggregateKind::Avg:
      if (!v.is_number()) return err(not_numeric("avg() requires", v));
      break;
    case AggregateKind::StdDev:
    case AggregateKind::StdDevP:
      if (!v.is_number()) return err(not_numeric("stdev() requires", v));
      break;
    case AggregateKind::PercentileCont:
    case AggregateKind::PercentileDisc:
      if (!v.is_number()) return err(not_numeric("percentile functions require", v));
      break;
    default:
      break;
  }
  // The set takes a copy, because v is still needed below. A repeat returns before number_ grows,
  // which keeps avg's divisor and count in step with the values folded in.
  if (seen_ && !seen_->insert(v).second) return Unit{};
  ++number_;
  switch (kind_) {
    case AggregateKind::Count:
      break;
    case AggregateKind::Sum: {
      SumState& s = state<SumState>();
      if (v.is(ValueKind::Integer)) {
        add_to_sum(s, v.as_int());
      } else {
        // One Float switches the result to the float total for good. That total already includes
        // the earlier Integers, since add_to_sum feeds it too.
        s.all_integers = false;
        s.total += v.as_float();
      }
      break;
    }
    case AggregateKind::Avg:
      state<AvgState>().total += as_double(v);
      break;
    case AggregateKind::Min: {
      Value& current = state<ExtremeState>().current;
      // The strict comparison keeps the first of several equal values, so among ties such as 1 and
      // 1.0 the feeding order decides which is returned. Max does the same.
      if (current.is_null() || compare_values_for_order(v, current) < 0) current = std::move(v);
      break;
    }
    case AggregateKind::Max: {
      Value& current = state<ExtremeState>().current;
      if (current.is_null() || compare_values_for_order(v, current) > 0) current = std::move(v);
      break;
    }
    case AggregateKind::Collect: {
      // Refused as soon as the list would be too large, not at the end.
      CollectState& c = state<CollectState>();
      c.size += v.weight();
      if (c.size > kMaxValueSize) return err(value_too_large_error());
      c.items.push_back(std::move(v));
      break;
    }
    case AggregateKind::StdDev:
    case AggregateKind::StdDevP:
    case AggregateKind::PercentileCont:
    case AggregateKind::PercentileDisc:
      state<SampleState>().samples.push_back(as_double(v));
      break;
  }
  return Unit{};
}

Value Accumulator::sum_result() const {
  // sum of nothing is Integer 0, whereas avg, min, max, the deviations and the percentiles give
  // Null.
  if (number_ == 0) return Value::integer(0);
  const SumState& s = std::get<SumState>(state_);
  if (!s.all_integers) return Value::floating(s.total);
  // The 128-bit total saturated to 64 bits.
  const bool negative = s.high < 0;
  // The total fits 64 bits only if the high word merely repeats the low word's sign bit. For a
  // total of 2^63, high is 0 but low read as signed is negative, so the test fails and the maximum
  // is returned.
  if (s.high == (std::int64_t(s.low) < 0 ? -1 : 0)) return Value::integer(std::int64_t(s.low));
  return Value::integer(negative ? std::numeric_limits<std::int64_t>::min()
                                 : std::numeric_limits<std::int64_t>::max());
}

Value Accumulator::deviation_result() const {
  const std::vector<double>& samples = std::get<SampleState>(state_).samples;
  const std::size_t n = samples.size();
  if (n == 0) return Value();
  double sum = 0.0;
  for (double s : samples) sum += s;
  const double mean = sum / double(n);
  double ss = 0.0;
  for (double s : samples) ss += (s - mean) * (s - mean);
  // stdev divides by n - 1 and stdevp by n. For 2 and 4 the mean is 3 and ss is 2, giving sqrt(2)
  // and 1. A single sample leaves stdev a divisor of 0, so it returns Null, while stdevp returns
  // 0.0.
  const double d = kind_ == AggregateKind::StdDevP ? double(n) : double(n) - 1.0;
  if (d <= 0.0) return Value();
  return Value::floating(std::sqrt(ss / d));
}

Value Accumulator::percentile_result() {
  SampleState& st = std::get<SampleState>(state_);
  std::vector<double>& samples = st.samples;
  const std::size_t n = samples.size();
  if (n == 0) return Value();
  // NaN compares with nothing; it sorts after every number so that the
  // order stays a strict weak one.
  stable_merge_sort(samples, [](double a, double b) {
    if (std::isnan(a)) return false;
    return std::isnan(b) || a < b;
  });
  // The fractional position in the sorted samples; n is at least 1 here, so n - 1 cannot wrap.
  // With four samples and percentile 0.5, b is 1.5: percentileCont averages samples[1] and
  // samples[2], while percentileDisc rounds half away from zero and takes samples[2].
  const double b = st.percentile * double(n - 1);
  if (kind_ == AggregateKind::PercentileCont) {
    const std::uint64_t lower = saturated_index(std::floor(b));
    const std::uint64_t upper = saturated_index(std::ceil(b));
    // A whole position needs no interpolation, and one past the end falls back to the last sample.
    if (lower == upper || upper >= n) return Value::floating(samples[lower >= n ? n - 1 : lower]);
    const double f = b - double(lower);
    return Value::floating(f * samples[upper] + (1.0 - f) * samples[lower]);
  }
  std::uint64_t index = saturated_index(std::round(b));
  if (index > n - 1) index = n - 1;
  return Value::floating(samples[index]);
}

// Moves the extreme or the collected items out and sorts samples in place, so it is called once,
// on an accumulator that is finished with.
Result<Value, ExecutorError> Accumulator::result() && {
  switch (kind_) {
    case AggregateKind::Count:
      return Value::integer(std::int64_t(number_));
    case AggregateKind::Sum:
      return sum_result();
    case AggregateKind::Avg:
      if (number_ == 0) return Value();
      return Value::floating(std::get<AvgState>(state_).total / double(number_));
    case AggregateKind::Min:
    case AggregateKind::Max:
      return std::move(std::get<ExtremeState>(state_).current);
    case AggregateKind::Collect:
      return Value::make_list(std::move(std::get<CollectState>(state_).items));
    case AggregateKind::StdDev:
    case AggregateKind::StdDevP:
      return deviation_result();
    case AggregateKind::PercentileCont:
    case AggregateKind::PercentileDisc:
      return percentile_result();
  }
  return Value();
}

}  // namespace quarl
