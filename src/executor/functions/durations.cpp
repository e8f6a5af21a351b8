// duration(): a Duration from an ISO 8601 style text (P1Y2M10DT2H30M, or
// the alternative forms P2020-01-15 and PT10:30:00) or from a map of units.
//
// Amounts are gathered as 64-bit floats; fractions of a larger unit are
// carried down with fixed factors (30.436875 days a month, 24 hours a day),
// whole amounts are cut off, and the result is normalised so that its
// nanoseconds lie in 0..999,999,999. Months and days are never folded into
// each other or into seconds.
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "executor/functions/duration_functions.hpp"
#include "executor/functions/temporal_common.hpp"

namespace quarl {

namespace {

struct Amounts {
  double months = 0, days = 0, hours = 0, minutes = 0, seconds = 0;
  double subsecond_nanos = 0;  // maps only
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number: an optional '-', digits with at most one decimal sign
// ('.' or ','), at least one digit. No exponent, so a result beyond the
// float range is an overflow (±infinity) or an underflow (±0).
std::optional<double> parse_number(std::string_view s) {
  std::string buf;
  bool neg = !s.empty() && s[0] == '-';
  if (neg) s.remove_prefix(1);
  int digits = 0, points = 0;
  bool nonzero_integer_part = false;
  for (char c : s) {
    if (is_digit(c)) {
      ++digits;
      if (points == 0 && c != '0') nonzero_integer_part = true;
      buf.push_back(c);
    } else if (c == '.' || c == ',') {
      if (++points > 1) return std::nullopt;
      buf.push_back('.');
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  if (r.ec == std::errc::result_out_of_range)
    v = nonzero_integer_part ? std::numeric_limits<double>::infinity() : 0.0;
  else if (r.ec != std::errc() || r.ptr != buf.data() + buf.size())
    return std::nullopt;
  return neg ? -v : v;
}

ExecutorError invalid_text(std::string_view text) {
  return invalid_argument("Invalid duration string '" + std::string(text) + "'");
}

// Designator form of one part: numbers each ended by a designator of the
// part ('-' is a sign, ',' a decimal sign).
Status<ExecutorError> read_designators(std::string_view part, bool time_part, Amounts& a,
                                       std::string_view text) {
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < part.size(); ++i) {
    char c = part[i];
    if (is_digit(c) || c == '-' || c == '.' || c == ',') {
      if (start == std::string_view::npos) start = i;
      continue;
    }
    if (start == std::string_view::npos) continue;  // nothing pending: skipped
    auto v = parse_number(part.substr(start, i - start));
    if (!v) return err(invalid_text(text));
    start = std::string_view::npos;
    if (!time_part && c == 'Y') a.months += 12 * *v;
    else if (!time_part && c == 'M') a.months += *v;
    else if (!time_part && c == 'W') a.days += 7 * *v;
    else if (!time_part && c == 'D') a.days += *v;
    else if (time_part && c == 'H') a.hours += *v;
    else if (time_part && c == 'M') a.minutes += *v;
    else if (time_part && c == 'S') a.seconds += *v;
    else return err(invalid_text(text));
  }
  if (start != std::string_view::npos) return err(invalid_text(text));
  return Unit{};
}

// "digits-digits-digits", the alternative date form.
bool alternative_date_shape(std::string_view part) {
  int groups = 0;
  size_t i = 0;
  while (true) {
    size_t begin = i;
    while (i < part.size() && is_digit(part[i])) ++i;
    if (i == begin) return false;
    if (++groups == 3) return i == part.size();
    if (i == part.size() || part[i] != '-') return false;
    ++i;
  }
}

Result<Amounts, ExecutorError> amounts_from_text(std::string_view text) {
  if (text.empty() || text[0] != 'P')
    return err(invalid_argument("Duration string must start with 'P'"));
  std::string_view rest = text.substr(1);
  size_t t = rest.find('T');
  std::string_view date_part = rest.substr(0, t);
  std::string_view time_part;
  if (t != std::string_view::npos) {
    time_part = rest.substr(t + 1);
    time_part = time_part.substr(0, time_part.find('T'));  // later pieces are ignored
  }
  Amounts a;
  if (alternative_date_shape(date_part)) {
    auto pieces = collect_split_pieces(date_part, '-');
    double years = *parse_number(pieces[0]), months = *parse_number(pieces[1]);
    a.months = 12 * years + months;
    a.days = *parse_number(pieces[2]);
  } else {
    QUARL_CHECK(read_designators(date_part, false, a, text));
  }
  bool alternative_time = time_part.find(':') != std::string_view::npos &&
                          time_part.find('H') == std::string_view::npos &&
                          time_part.find('S') == std::string_view::npos;
  if (alternative_time) {
    auto pieces = collect_split_pieces(time_part, ':');
    double* fields[] = {&a.hours, &a.minutes, &a.seconds};
    for (size_t i = 0; i < 3 && i < pieces.size(); ++i) {
      auto v = parse_number(pieces[i]);
      if (!v) return err(invalid_text(text));
      *fields[i] = *v;
    }
  } else {
    QUARL_CHECK(read_designators(time_part, true, a, text));
  }
  return a;
}

double map_amount(const ValueMap& m, std::string_view key) {
  const Value* v = m.find(key);
  if (!v) return 0;
  if (v->is(ValueKind::Integer)) return static_cast<double>(v->as_int());
  if (v->is(ValueKind::Float)) return v->as_float();
  return 0;
}

Amounts amounts_from_map(const ValueMap& m) {
  Amounts a;
  a.months = map_amount(m, "months") + 12 * map_amount(m, "years");
  a.days = map_amount(m, "days") + 7 * map_amount(m, "weeks");
  a.hours = map_amount(m, "hours");
  a.minutes = map_amount(m, "minutes");
  a.seconds = map_amount(m, "seconds");
  a.subsecond_nanos = 1000 * map_amount(m, "microseconds") +
                      1000000 * map_amount(m, "milliseconds") + map_amount(m, "nanoseconds");
  return a;
}

// Float to signed 64-bit: saturated at the ends, NaN gives 0.
int64_t saturate(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775808.0) return INT64_MAX;
  if (x < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(x);
}

// Carries fractions down and builds the value; a text's nanoseconds are
// rounded (halves away from zero), a map's cut toward zero.
DurationValue build(const Amounts& a, bool from_text) {
  double months = std::trunc(a.months);
  double days_all = a.days + (a.months - months) * 30.436875;
  double days = std::trunc(days_all);
  double hours_all = a.hours + (days_all - days) * 24;
  double hours = std::trunc(hours_all);
  double minutes_all = a.minutes + (hours_all - hours) * 60;
  double minutes = std::trunc(minutes_all);
  double seconds_all = a.seconds + (minutes_all - minutes) * 60;
  double seconds = std::trunc(seconds_all);
  double frac_nanos = (seconds_all - seconds) * 1e9;
  double nanos = from_text ? std::round(frac_nanos) : std::trunc(a.subsecond_nanos + frac_nanos);
  // Totals beyond 64 bits are computed whole and saturate at the end.
  __int128 total = static_cast<__int128>(saturate(hours)) * 3600 +
                   static_cast<__int128>(saturate(minutes)) * 60 + saturate(seconds);
  __int128 t = total * kNanosPerSecond + saturate(nanos);
  __int128 secs = t / kNanosPerSecond;
  if (t % kNanosPerSecond < 0) --secs;
  DurationValue d;
  d.months = saturate(months);
  d.days = saturate(days);
  if (secs > INT64_MAX || secs < INT64_MIN) {
    d.seconds = secs > 0 ? INT64_MAX : INT64_MIN;
    d.nanos = 0;
  } else {
    d.seconds = static_cast<int64_t>(secs);
    d.nanos = static_cast<int32_t>(t - secs * kNanosPerSecond);
  }
  return d;
}

}  // namespace

TemporalResult duration_function(std::span<Value> args) {
  if (args.size() != 1) return err(invalid_argument("duration() takes 1 argument"));
  const Value& a = args[0];
  switch (a.kind()) {
    case ValueKind::Null: return Value();
    case ValueKind::String:
      return Value::duration(build(QUARL_TRY(amounts_from_text(a.as_string())), true));
    case ValueKind::Map: return Value::duration(build(amounts_from_map(a.as_map()), false));
    default: return err(invalid_argument("duration() requires a string or map"));
  }
}

}  // namespace quarl
