/*
 * Moves calendar dates with very large or negative years between text, stored fields and query
 * fields, and shifts them by months or days. Parsing tries the ordinary readers first and falls
 * back to a sign-led year form, so a result is tagged standard or extended by where its year
 * falls. Extended dates that come from parsing or arithmetic pass through is_valid_ymd, while the
 * conversions between stored and query forms copy fields unchecked. Failures come back as an empty
 * optional or an error text. Stored and query forms print years by different rules, so their
 * writers are not interchangeable.
 */
#include "result/extended_temporal.hpp"

#include <algorithm>
#include <charconv>

namespace quarl {

namespace {

// Rounds toward negative infinity where C++ division truncates toward zero: -1 / 12 gives -1 here,
// not 0. The month and day arithmetic needs this for years below zero. b must not be zero.
__int128 floor_div128(__int128 a, __int128 b) {
  __int128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

void append_year_int(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Pads with zeros up to width but never cuts: 44 at width 4 gives "0044", 300000 stays whole.
void append_year_padded(std::string& out, uint64_t v, int width) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  int n = static_cast<int>(r.ptr - buf);
  if (n < width) out.append(static_cast<size_t>(width - n), '0');
  out.append(buf, r.ptr);
}

void append_mm_dd(std::string& out, uint32_t month, uint32_t day) {
  out.push_back('-');
  append_2digits(out, month);
  out.push_back('-');
  append_2digits(out, day);
}

void append_hms_fraction(std::string& out, const TimeOfDay& t) {
  append_hms(out, t);
  // nanos may reach 1e9 or more in a leap second, so only the remainder is the fraction:
  // 1500000000 leaves 500000000. A zero fraction prints no point at all.
  uint32_t ns = t.nanos % kNanosPerSecond;
  if (ns != 0) {
    out.push_back('.');
    append_fraction_digits(out, ns);
  }
}

// Decimal integer with an optional leading "+", nothing else.
template <class T>
std::optional<T> parse_plus_int(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  // from_chars accepts a minus for signed types, so the first character must be a digit; this
  // refuses "+-5" and a bare "+".
  if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
  T v;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // Overflow and trailing characters both fail, and v is only read once the whole text has been
  // consumed.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

// ---- Arithmetic -----------------------------------------------------------------

std::optional<ExtendedDate> is_valid_ymd(int64_t year, uint32_t month, uint32_t day) {
  // The month test must come before days_in_month, which is then only called with 1 to 12. Passing
  // these tests also makes the narrowing to uint8_t below lossless.
  if (year < kMinExtendedYear || year > kMaxExtendedYear || month < 1 || month > 12 || day < 1 ||
      day > days_in_month(year, month))
    return std::nullopt;
  return ExtendedDate{year, static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
}

std::optional<ExtendedDate> extended_add_months(const ExtendedDate& d, int64_t months) {
  // Counts months from year 0 with January as 0. The 128-bit sum cannot overflow, whatever int64_t
  // months is given.
  __int128 total = static_cast<__int128>(d.year) * 12 + (d.month - 1) + months;
  __int128 y = floor_div128(total, 12);
  // Checked while still 128 bits wide, because the casts to int64_t below could otherwise wrap a
  // huge year into the valid range.
  if (y < kMinExtendedYear || y > kMaxExtendedYear) return std::nullopt;
  uint32_t m = static_cast<uint32_t>(total - y * 12 + 1);
  // A day past the end of the target month is clamped: 2024-01-31 plus one month has total 24289,
  // so year 2024, month 2, and day 31 becomes 29.
  uint32_t day = std::min<uint32_t>(d.day, days_in_month(static_cast<int64_t>(y), m));
  return is_valid_ymd(static_cast<int64_t>(y), m, day);
}

__int128 extended_days_from_civil(const ExtendedDate& d) {
  __int128 y = d.year;
  __int128 m = d.month;
  // January and February count as months 13 and 14 of the year before, which puts the leap day at
  // the end of the counting year.
  if (m <= 2) {
    y -= 1;
    m += 12;
  }
  // The 153 * m term gives the days before month m, counted from March: 0 for March, 31 for April,
  // 61 for May. 1970-03-01 yields 0 and 1970-01-01 yields -59, so don't mix these numbers with
  // those of days_from_civil_wide.
  return 365 * y + floor_div128(y, 4) - floor_div128(y, 100) + floor_div128(y, 400) +
         floor_div128(153 * m - 457, 5) + d.day - 719528;
}

std::optional<ExtendedDate> extended_add_days(const ExtendedDate& d, int64_t days) {
  // Day numbers of civil.hpp count from 1970-01-01; the difference to
  // extended_days_from_civil is a constant, so the round trip is exact.
  __int128 n = days_from_civil_wide(d.year, d.month, d.day) + days;
  auto w = civil_from_days_wide(n);
  if (!w) return std::nullopt;
  return is_valid_ymd(w->year, w->month, w->day);
}

ExtendedDate extended_from_civil_date(const CivilDate& d) {
  return ExtendedDate{d.year, d.month, d.day};
}

// Splits seconds of the day into clock fields: 45296 becomes 12, 34 and 56. Nanoseconds are copied
// whole, so a leap second remains a value of 1e9 or more and the way back restores it.
ExtendedLocalDateTimeValue to_extended_local_date_time_value(const ExtendedLocalDateTime& d) {
  return ExtendedLocalDateTimeValue{to_extended_date_value(d.date),
                                    static_cast<uint8_t>(d.time.secs / 3600),
                                    static_cast<uint8_t>(d.time.secs / 60 % 60),
                                    static_cast<uint8_t>(d.time.secs % 60), d.time.nanos};
}

ExtendedLocalDateTime to_extended_local_date_time(const ExtendedLocalDateTimeValue& v) {
  return ExtendedLocalDateTime{
      to_extended_date(v.date),
      TimeOfDay{static_cast<uint32_t>(v.hour) * 3600 + static_cast<uint32_t>(v.minute) * 60 +
                    v.second,
                v.nanosecond}};
}

// Compares from the largest unit down and stops at the first difference. A leap second, with its
// nanoseconds of 1e9 or more, sorts after the rest of its second and before the next minute.
std::strong_ordering cmp_extended_local_date_time(const ExtendedLocalDateTimeValue& a,
                                                  const ExtendedLocalDateTimeValue& b) {
  if (auto c = a.date.year <=> b.date.year; c != 0) return c;
  if (auto c = a.date.month <=> b.date.month; c != 0) return c;
  if (auto c = a.date.day <=> b.date.day; c != 0) return c;
  if (auto c = a.hour <=> b.hour; c != 0) return c;
  if (auto c = a.minute <=> b.minute; c != 0) return c;
  if (auto c = a.second <=> b.second; c != 0) return c;
  return a.nanosecond <=> b.nanosecond;
}

// ---- Parsing ---------------------------------------------------------------------

std::vector<std::string_view> collect_split_pieces(std::string_view text, char sep) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (;;) {
    // After a trailing separator start equals the text's size, which find and substr both allow,
    // so the last piece is empty: "01-" gives "01" and "". The views are valid only as long as the
    // text they point into.
    size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

Result<MaybeExtendedDate, std::string> parse_extended_date(std::string_view text) {
  auto fail = [&] { return err("Invalid date: " + std::string(text)); };
  if (auto d = parse_date(text); d.ok()) return MaybeExtendedDate::standard(*d);
  // Beyond the ordinary form a sign is required. It is taken off here, so that the first dash in
  // the rest ends the year even when the year is negative.
  if (text.empty() || (text[0] != '+' && text[0] != '-')) return fail();
  bool negative = text[0] == '-';
  std::string_view rest = text.substr(1);
  size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return fail();
  auto year = parse_plus_int<int64_t>(rest.substr(0, dash));
  if (!year) return fail();
  // Month and day: exactly two pieces between "-" separators.
  std::vector<std::string_view> md = collect_split_pieces(rest.substr(dash + 1), '-');
  // "-300000-01-02" leaves "01" and "02" here; a missing day or an extra piece is refused.
  // One-digit months and days pass, since only the numeric value is checked.
  if (md.size() != 2) return fail();
  auto month = parse_plus_int<uint32_t>(md[0]);
  auto day = parse_plus_int<uint32_t>(md[1]);
  if (!month || !day) return fail();
  int64_t y = negative ? -*year : *year;  // |year| < 2^63 here, negation is safe
  // A signed year inside the ordinary range still becomes a standard date. The two variants never
  // compare equal, so one day must not be parsed into both forms.
  if (y >= kMinOrdinaryYear && y <= kMaxOrdinaryYear) {
    auto d = make_civil_date(y, *month, *day);
    if (!d) return fail();
    return MaybeExtendedDate::standard(*d);
  }
  auto e = is_valid_ymd(y, *month, *day);
  if (!e) return fail();
  return MaybeExtendedDate::extended(*e);
}

Result<MaybeExtendedLocalDateTime, std::string> parse_extended_local_date_time(
    std::string_view text) {
  if (auto dt = parse_date_time(text, true); dt.ok())
    return MaybeExtendedLocalDateTime::standard(*dt);
  if (auto dt = parse_date_time(text, false); dt.ok())
    return MaybeExtendedLocalDateTime::standard(*dt);
  size_t t = text.find('T');
  if (t == std::string_view::npos) return err("Invalid datetime: " + std::string(text));
  std::string_view time_part = text.substr(t + 1);
  // The time is read before the date, so a text with both halves bad reports the time. Each error
  // names only its own half.
  auto time = parse_time(time_part, true);
  if (!time.ok()) time = parse_time(time_part, false);
  if (!time.ok()) return err("Invalid time: " + std::string(time_part));
  MaybeExtendedDate date = QUARL_TRY(parse_extended_date(text.substr(0, t)));
  if (date.is_standard())
    return MaybeExtendedLocalDateTime::standard(CivilDateTime{date.as_standard(), *time});
  return MaybeExtendedLocalDateTime::extended(ExtendedLocalDateTime{date.as_extended(), *time});
}

// ---- Texts ---------------------------------------------------------------------------

std::string fmt_extended_date(const ExtendedDate& d) {
  std::string s;
  // Stored years from 0 to 9999 get four digits and no sign, and larger ones a "+", which
  // parse_extended_date relies on. Negative years are not padded: -5 prints as "-5".
  if (d.year >= 0 && d.year <= 9999) {
    append_year_padded(s, static_cast<uint64_t>(d.year), 4);
  } else {
    if (d.year > 9999) s.push_back('+');
    append_year_int(s, d.year);
  }
  append_mm_dd(s, d.month, d.day);
  return s;
}

std::string fmt_extended_local_date_time(const ExtendedLocalDateTime& d) {
  std::string s = fmt_extended_date(d.date);
  s.push_back('T');
  append_hms_fraction(s, d.time);
  return s;
}

std::string extended_date_to_string(const MaybeExtendedDate& d) {
  if (!d.is_standard()) return fmt_extended_date(d.as_extended());
  std::string s;
  append_date(s, d.as_standard());
  return s;
}

std::string extended_local_date_time_to_string(const MaybeExtendedLocalDateTime& d) {
  if (!d.is_standard()) return fmt_extended_local_date_time(d.as_extended());
  std::string s;
  append_date(s, d.as_standard().date);
  s.push_back('T');
  append_hms_fraction(s, d.as_standard().time);
  return s;
}

std::string fmt_extended_date_value(const ExtendedDateValue& v) {
  std::string s;
  if (v.year < 0) s.push_back('-');
  // Negating as unsigned gives the right magnitude even for the lowest int64_t, where signed
  // negation would overflow. Unlike the stored form, -5 prints as "-0005" and 300000 gets no "+".
  uint64_t mag = v.year < 0 ? 0 - static_cast<uint64_t>(v.year) : static_cast<uint64_t>(v.year);
  append_year_padded(s, mag, 4);
  append_mm_dd(s, v.month, v.day);
  return s;
}

std::string fmt_extended_local_date_time_value(const ExtendedLocalDateTimeValue& v) {
  std::string s = fmt_extended_date_value(v.date);
  s.push_back('T');
  append_2digits(s, v.hour);
  s.push_back(':');
  append_2digits(s, v.minute);
  s.push_back(':');
  // A leap second (nanoseconds of 1e9 and more) prints as second 60.
  append_2digits(s, v.second + (v.nanosecond >= kNanosPerSecond ? 1 : 0));
  if (v.nanosecond % kNanosPerSecond != 0) {
    s.push_back('.');
    append_fraction_digits(s, v.nanosecond % kNanosPerSecond);
  }
  return s;
}

// ---- Debug texts ---------------------------------------------------------------------

static void append_ymd_fields(std::string& out, int64_t y, uint32_t m, uint32_t d) {
  out.append("year: ");
  append_year_int(out, y);
  out.append(", month: ");
  append_year_int(out, m);
  out.append(", day: ");
  append_year_int(out, d);
}

// Debug numbers are plain and unpadded, so month 1 prints as "1".
void append_debug(std::string& out, const ExtendedDate& v) {
  out.append("ExtendedDate { ");
  append_ymd_fields(out, v.year, v.month, v.day);
  out.append(" }");
}

void append_debug(std::string& out, const ExtendedLocalDateTime& v) {
  out.append("ExtendedLocalDateTime { date: ");
  append_debug(out, v.date);
  out.append(", time: ");
  append_time(out, v.time);
  out.append(" }");
}

void append_debug(std::string& out, const MaybeExtendedDate& v) {
  // The wrapper name shows which variant is held; a standard date inside it uses the ordinary date
  // text, not the field list.
  if (v.is_standard()) {
    out.append("Standard(");
    append_date(out, v.as_standard());
  } else {
    out.append("Extended(");
    append_debug(out, v.as_extended());
  }
  out.push_back(')');
}

void append_debug(std::string& out, const MaybeExtendedLocalDateTime& v) {
  if (v.is_standard()) {
    out.append("Standard(");
    append_date_time(out, v.as_standard());
  } else {
    out.append("Extended(");
    append_debug(out, v.as_extended());
  }
  out.push_back(')');
}

void append_debug(std::string& out, const ExtendedDateValue& v) {
  out.append("ExtendedDateValue { ");
  append_ymd_fields(out, v.year, v.month, v.day);
  out.append(" }");
}

void append_debug(std::string& out, const ExtendedLocalDateTimeValue& v) {
  out.append("ExtendedLocalDateTimeValue { date: ");
  append_debug(out, v.date);
  out.append(", hour: ");
  append_year_int(out, v.hour);
  out.append(", minute: ");
  append_year_int(out, v.minute);
  out.append(", second: ");
  append_year_int(out, v.second);
  out.append(", nanosecond: ");
  // Printed raw, so a leap second shows its full value of 1e9 or more here, where the toString
  // text would show second 60.
  append_year_int(out, v.nanosecond);
  out.append(" }");
}

}  // namespace quarl
