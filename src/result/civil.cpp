/*
 * Converts between calendar dates, day numbers counted from 1970-01-01 and ISO weeks, shifts dates
 * and times, and writes and reads their texts. Day arithmetic turns a date into its number, shifts
 * that, and lets civil_from_days turn it back or refuse what lies outside the ordinary years.
 * Reading has two layers: fixed-position code takes the common shapes, and a scanner collects raw
 * fields that are range-checked only after the whole text has matched. A leap second is held as
 * second 59 with a billion or more nanoseconds, which the arithmetic, the writers and the readers
 * all have to respect.
 */
#include "result/civil.hpp"

#include <charconv>

namespace quarl {

namespace {

// Rounds toward negative infinity where C++ truncates: floor_div(-1, 400) starts with q = 0, finds
// a remainder and differing signs, and gives -1. For a positive b this keeps a - q * b within
// 0..b-1, which the code below relies on for years and days before the epoch.
template <class T>
T floor_div(T a, T b) {
  T q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

constexpr int64_t kEpochShift = 719468;  // days from 0000-03-01 to 1970-01-01

}  // namespace

// Counts in years that start on 1 March, so the leap day comes last and shifts no other month; 400
// such years are one era of 146097 days. For 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306,
// doe = 135080, and 4 * 146097 + 135080 - 719468 = 0. Month and day are not checked here.
__int128 days_from_civil_wide(int64_t year, uint32_t month, uint32_t day) {
  __int128 y = static_cast<__int128>(year) - (month <= 2 ? 1 : 0);
  __int128 era = floor_div<__int128>(y, 400);
  __int128 yoe = y - era * 400;
  // March is 0 and February 11.
  __int128 mp = (month + 9) % 12;
  // (153 * mp + 2) / 5 is the number of days before month mp: 31 for April (mp = 1), 61 for May
  // (mp = 2).
  __int128 doy = (153 * mp + 2) / 5 + day - 1;
  __int128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - kEpochShift;
}

// Undoes days_from_civil_wide. Day 0 gives z = 719468, era = 4, doe = 135080, yoe = 369, doy = 306
// and mp = 10, which is 1 January; the year 1969 counted from March then goes up by one to 1970.
std::optional<WideCivil> civil_from_days_wide(__int128 days) {
  __int128 z = days + kEpochShift;
  __int128 era = floor_div<__int128>(z, 146097);
  __int128 doe = z - era * 146097;
  // Takes the leap days out so that dividing by 365 gives the year of the era. The last term
  // matters on one day only: for doe = 146096, the 29 February that ends an era, it gives 145999 /
  // 365 = 399 where 146000 / 365 would give 400.
  __int128 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  __int128 y = yoe + era * 400;
  __int128 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  __int128 mp = (5 * doy + 2) / 153;
  uint32_t d = static_cast<uint32_t>(doy - (153 * mp + 2) / 5 + 1);
  uint32_t m = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  if (m <= 2) y += 1;
  // Tested after the January and February correction, which can itself move the year past the
  // 64-bit limit.
  if (y < INT64_MIN || y > INT64_MAX) return std::nullopt;
  return WideCivil{static_cast<int64_t>(y), static_cast<uint8_t>(m), static_cast<uint8_t>(d)};
}

// The ordinary-range forms run in 64-bit integers (the wide forms' 128-bit
// divisions cost more than the rest of a conversion).
int64_t days_from_civil(const CivilDate& d) {
  // Same steps as the wide form. The year is widened before 1 is taken off, and the day number of
  // any 32-bit year fits 64 bits easily.
  int64_t y = int64_t{d.year} - (d.month <= 2 ? 1 : 0);
  int64_t era = floor_div<int64_t>(y, 400);
  int64_t yoe = y - era * 400;
  int64_t mp = (d.month + 9) % 12;
  int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - kEpochShift;
}

namespace {
// Day numbers of the ordinary range's first and last day.
constexpr int64_t kMinOrdinaryDay = -96465292;  // -262143-01-01
constexpr int64_t kMaxOrdinaryDay = 95026236;   // +262142-12-31
}  // namespace

// The range test has to come first: it keeps `days + kEpochShift` from overflowing and makes the
// final cast of the year to 32 bits lossless.
std::optional<CivilDate> civil_from_days(int64_t days) {
  if (days < kMinOrdinaryDay || days > kMaxOrdinaryDay) return std::nullopt;
  int64_t z = days + kEpochShift;
  int64_t era = floor_div<int64_t>(z, 146097);
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  uint32_t d = static_cast<uint32_t>(doy - (153 * mp + 2) / 5 + 1);
  uint32_t m = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  if (m <= 2) y += 1;
  return CivilDate{static_cast<int32_t>(y), static_cast<uint8_t>(m), static_cast<uint8_t>(d)};
}

// The tests run left to right, so days_in_month only sees a year and month already in range.
// 2024-02-29 is accepted, 2023-02-29 refused.
std::optional<CivilDate> make_civil_date(int64_t year, int64_t month, int64_t day) {
  if (year < kMinOrdinaryYear || year > kMaxOrdinaryYear || month < 1 || month > 12 || day < 1 ||
      day > days_in_month(year, static_cast<uint32_t>(month)))
    return std::nullopt;
  return CivilDate{static_cast<int32_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
}

// Ordinal 1 is 1 January. Ordinal 60 is 29 February in 2024 but 1 March in 2023, and 366 is
// refused outside leap years.
std::optional<CivilDate> civil_from_ordinal(int64_t year, int64_t ordinal) {
  if (year < kMinOrdinaryYear || year > kMaxOrdinaryYear || ordinal < 1 ||
      ordinal > days_in_year(year))
    return std::nullopt;
  int64_t n = static_cast<int64_t>(days_from_civil_wide(year, 1, 1)) + ordinal - 1;
  return civil_from_days(n);
}

// 1 = Monday .. 7 = Sunday; day 0 (1970-01-01) was a Thursday.
static uint32_t weekday_of_day(int64_t n) {
  // Adding 3 puts the Mondays on multiples of 7: day 0 gives k = 3 and so 4, Thursday. The floored
  // division keeps this right before 1970: day -1 gives 3, Wednesday.
  int64_t k = n + 3;
  return static_cast<uint32_t>(k - floor_div<int64_t>(k, 7) * 7) + 1;
}

uint32_t iso_weekday(const CivilDate& d) { return weekday_of_day(days_from_civil(d)); }

uint32_t ordinal_day(const CivilDate& d) {
  return static_cast<uint32_t>(days_from_civil(d) -
                               static_cast<int64_t>(days_from_civil_wide(d.year, 1, 1))) +
         1;
}

// A year has 53 ISO weeks when it holds 53 Thursdays: it starts on a Thursday, or on a Wednesday
// and is a leap year, as 2020 was.
uint32_t iso_weeks_in_year(int64_t iso_year) {
  uint32_t jan1 = weekday_of_day(static_cast<int64_t>(days_from_civil_wide(iso_year, 1, 1)));
  return (jan1 == 4 || (jan1 == 3 && is_leap_year(iso_year))) ? 53 : 52;
}

// A week belongs to the year its Thursday falls in. 2021-01-01 is a Friday, so the Thursday is
// 2020-12-31, 365 days after 1 January 2020, and 365 / 7 + 1 makes it week 53 of 2020.
IsoWeek iso_week(const CivilDate& d) {
  int64_t n = days_from_civil(d);
  int64_t thursday = n - static_cast<int64_t>(weekday_of_day(n)) + 4;
  // The Thursday can lie up to three days outside the ordinary range, where civil_from_days would
  // return nothing. The wide form fails only for years beyond 64 bits, so `t` is always filled
  // here.
  auto t = civil_from_days_wide(thursday);
  int64_t start = static_cast<int64_t>(days_from_civil_wide(t->year, 1, 1));
  return IsoWeek{t->year, static_cast<uint32_t>((thursday - start) / 7 + 1)};
}

// One year beyond either end is let through, because the first and last ordinary days can belong
// to a neighbouring ISO year; civil_from_days then refuses the days that really lie outside.
std::optional<CivilDate> civil_from_iso_week(int64_t iso_year, int64_t week, int64_t weekday) {
  if (iso_year < kMinOrdinaryYear - 1 || iso_year > kMaxOrdinaryYear + 1 || week < 1 ||
      week > iso_weeks_in_year(iso_year) || weekday < 1 || weekday > 7)
    return std::nullopt;
  // 4 January is always in week 1. For week 53, day 5 of 2020 it is a Saturday, so week 1 starts
  // on 2019-12-30; adding 52 * 7 + 4 days gives 2021-01-01.
  int64_t jan4 = static_cast<int64_t>(days_from_civil_wide(iso_year, 1, 4));
  int64_t monday = jan4 - (static_cast<int64_t>(weekday_of_day(jan4)) - 1);
  return civil_from_days(monday + (week - 1) * 7 + (weekday - 1));
}

// Any 64-bit shift may be passed: the sum is made in 128 bits and tested before it is narrowed,
// and civil_from_days then applies the ordinary range.
std::optional<CivilDate> add_days(const CivilDate& d, int64_t days) {
  __int128 n = static_cast<__int128>(days_from_civil(d)) + days;
  if (n < INT64_MIN || n > INT64_MAX) return std::nullopt;
  return civil_from_days(static_cast<int64_t>(n));
}

// Counts months from year 0 and cuts the day to the length of the target month: 2024-01-31 plus 1
// gives total = 24289, y = 2024, m = 2 and day 29. The cut loses information, so subtracting the
// months again need not give the first date back.
std::optional<CivilDate> add_months(const CivilDate& d, int64_t months) {
  __int128 total = static_cast<__int128>(d.year) * 12 + (d.month - 1) + months;
  __int128 y = floor_div<__int128>(total, 12);
  if (y < kMinOrdinaryYear || y > kMaxOrdinaryYear) return std::nullopt;
  uint32_t m = static_cast<uint32_t>(total - y * 12 + 1);
  uint32_t day = std::min<uint32_t>(d.day, days_in_month(static_cast<int64_t>(y), m));
  return make_civil_date(static_cast<int64_t>(y), m, day);
}

// Nanoseconds from one billion to just under two billion mark a leap second and are accepted at
// second 59 only, in any minute. Second 60 itself is refused: a caller has to pass it in the form
// 59 plus a billion.
std::optional<TimeOfDay> make_time_of_day(uint32_t hour, uint32_t minute, uint32_t second,
                                          uint32_t nanos) {
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  if (nanos >= 2 * kNanosPerSecond) return std::nullopt;
  if (nanos >= kNanosPerSecond && second != 59) return std::nullopt;
  return TimeOfDay{hour * 3600 + minute * 60 + second, nanos};
}

// 128 bits are needed, as the ordinary years span far more nanoseconds than 64 bits hold. A leap
// second gets the same number as the second after it: 23:59:59 with 1500000000 nanoseconds equals
// 00:00:00.5 of the next day, and civil_from_epoch_nanos returns the latter.
__int128 epoch_nanos(const CivilDateTime& dt) {
  return (static_cast<__int128>(days_from_civil(dt.date)) * kSecondsPerDay + dt.time.secs) *
             kNanosPerSecond +
         dt.time.nanos;
}

// Both divisions are floored, so the parts stay non-negative before 1970: -1 gives secs = -1, ns =
// 999999999, days = -1 and second 86399, the last nanosecond of 1969-12-31.
std::optional<CivilDateTime> civil_from_epoch_nanos(__int128 nanos) {
  __int128 secs = floor_div<__int128>(nanos, kNanosPerSecond);
  uint32_t ns = static_cast<uint32_t>(nanos - secs * kNanosPerSecond);
  __int128 days = floor_div<__int128>(secs, kSecondsPerDay);
  uint32_t sod = static_cast<uint32_t>(secs - days * kSecondsPerDay);
  if (days < INT64_MIN || days > INT64_MAX) return std::nullopt;
  auto d = civil_from_days(static_cast<int64_t>(days));
  if (!d) return std::nullopt;
  return CivilDateTime{*d, TimeOfDay{sod, ns}};
}

std::optional<CivilDateTime> add_seconds(const CivilDateTime& dt, int64_t seconds) {
  // Day and second of the day after the shift; the date is converted only
  // when the day changes.
  // 2^62 seconds lie far beyond the range either way.
  if (seconds <= -(int64_t{1} << 62) || seconds >= (int64_t{1} << 62)) return std::nullopt;
  // Cannot overflow after the bound above. 23:00:00 plus 7200 seconds gives 90000, a day shift of
  // 1 and second 3600, which is 01:00:00 on the next day.
  int64_t within = int64_t{dt.time.secs} + seconds;
  int64_t day_shift = floor_div<int64_t>(within, kSecondsPerDay);
  uint32_t sod = static_cast<uint32_t>(within - day_shift * kSecondsPerDay);
  std::optional<CivilDate> d = dt.date;
  if (day_shift != 0) d = civil_from_days(days_from_civil(dt.date) + day_shift);
  if (!d) return std::nullopt;
  // A shift by whole minutes leaves a leap second as it is. 12:59:59 with 1500000000 nanoseconds
  // plus 10 seconds lands on 13:00:09, where the excess becomes a full second: 13:00:10.5.
  uint32_t ns = dt.time.nanos;
  // A leap second stays one only where it can (second 59 of a minute).
  if (ns >= kNanosPerSecond && sod % 60 != 59) ns -= kNanosPerSecond, ++sod;
  if (sod >= kSecondsPerDay) {
    auto next = add_days(*d, 1);
    if (!next) return std::nullopt;
    return CivilDateTime{*next, TimeOfDay{sod - kSecondsPerDay, ns}};
  }
  return CivilDateTime{*d, TimeOfDay{sod, ns}};
}

// ---- Texts -------------------------------------------------------------------------

static void append_padded(std::string& out, uint64_t v, int width) {
  // The largest 64-bit number has 20 digits, so to_chars cannot run out of room and its error code
  // needs no check. `width` is a minimum; longer numbers are written whole.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  int n = static_cast<int>(r.ptr - buf);
  if (n < width) out.append(static_cast<size_t>(width - n), '0');
  out.append(buf, r.ptr);
}

// Years 0 to 9999 get four digits and no sign. Others always carry one, so that a reader can tell
// where a longer year ends: 12000 gives "+12000" and -5 gives "-0005".
void append_year(std::string& out, int64_t year) {
  if (year >= 0 && year <= 9999) {
    append_padded(out, static_cast<uint64_t>(year), 4);
    return;
  }
  out.push_back(year < 0 ? '-' : '+');
  // Negated as an unsigned number, since the smallest 64-bit year has no positive counterpart.
  uint64_t mag = year < 0 ? 0 - static_cast<uint64_t>(year) : static_cast<uint64_t>(year);
  append_padded(out, mag, 4);
}

// Writes the last two digits only, so `v` has to be below 100.
void append_2digits(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

void append_date(std::string& out, const CivilDate& d) {
  append_year(out, d.year);
  out.push_back('-');
  append_2digits(out, d.month);
  out.push_back('-');
  append_2digits(out, d.day);
}

// A leap second is written as second 60, which is how check_time and fixed_time read it back.
void append_hms(std::string& out, const TimeOfDay& t) {
  append_2digits(out, t.hour());
  out.push_back(':');
  append_2digits(out, t.minute());
  out.push_back(':');
  append_2digits(out, t.second() + (t.nanos >= kNanosPerSecond ? 1 : 0));
}

// Uses the shortest of 3, 6 or 9 digits that loses nothing: 500000000 gives ".500", 1000 gives
// ".000001" and 1500 gives ".000001500". The modulo drops a leap second's extra billion, which
// append_hms has already shown as second 60.
void append_dot_f(std::string& out, const TimeOfDay& t) {
  uint32_t ns = t.nanos % kNanosPerSecond;
  if (ns == 0) return;
  out.push_back('.');
  if (ns % 1000000 == 0) append_padded(out, ns / 1000000, 3);
  else if (ns % 1000 == 0) append_padded(out, ns / 1000, 6);
  else append_padded(out, ns, 9);
}

void append_time(std::string& out, const TimeOfDay& t) {
  append_hms(out, t);
  append_dot_f(out, t);
}

void append_date_time(std::string& out, const CivilDateTime& dt) {
  append_date(out, dt.date);
  out.push_back('T');
  append_time(out, dt.time);
}

// Writes the nine digits without trailing zeros but keeps at least one: 120000000 gives "12" and 0
// gives "0". Anything from a billion up loses its leading digit.
void append_fraction_digits(std::string& out, uint32_t nanos) {
  char buf[9];
  for (int i = 8; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + nanos % 10);
    nanos /= 10;
  }
  int n = 9;
  while (n > 1 && buf[n - 1] == '0') --n;
  out.append(buf, static_cast<size_t>(n));
}

std::string fraction_digits(uint32_t nanos) {
  std::string s;
  append_fraction_digits(s, nanos);
  return s;
}

// ---- Parsing ---------------------------------------------------------------------

namespace {

// Failures of the scanner, turned into the library's messages only at the
// public readers, so that the query readers (which try several patterns on
// one text) never build a message they drop.
enum class PErr : uint8_t { OutOfRange, Invalid, TooShort, TooLong };

std::string message(PErr e) {
  switch (e) {
    case PErr::OutOfRange: return std::string(kParseOutOfRange);
    case PErr::Invalid: return std::string(kParseInvalid);
    case PErr::TooShort: return std::string(kParseTooShort);
    case PErr::TooLong: return std::string(kParseTooLong);
  }
  return std::string(kParseInvalid);
}

template <class T>
Result<T, std::string> with_message(Result<T, PErr> r) {
  if (r.ok()) return std::move(r).value();
  return err(message(r.error()));
}

// Length of the White_Space character at s[i] (0 when there is none).
size_t space_length(std::string_view s, size_t i) {
  // Gives 0 beyond the end, so a multi-byte character cut off by the end of the text matches
  // nothing and no byte outside it is read.
  auto b = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  unsigned c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // U+0085, U+00A0
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;     // U+1680
  if (c == 0xE2 && b(1) == 0x80) {                              // U+2000..200A, 2028, 2029, 202F
    unsigned d = b(2);
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
  }
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// A cursor over the text. peek() returns -1 at the end, which is neither a digit nor any
// character, so loops and comparisons need no separate end test.
struct Scanner {
  std::string_view s;
  size_t i = 0;
  // The query patterns skip white space in front of every numeric field.
  bool skip_space = false;
  bool at_end() const { return i >= s.size(); }
  int peek() const { return at_end() ? -1 : static_cast<unsigned char>(s[i]); }
  // Only numbers skip white space, separators do not: with `skip_space`, "2024- 01-05" is read but
  // "2024 -01-05" is refused, and so is a trailing space.
  void before_number() {
    if (!skip_space) return;
    while (size_t n = space_length(s, i)) i += n;
  }
};

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// min..max digits.
Result<uint64_t, PErr> scan_number(Scanner& sc, int min_digits, int max_digits) {
  // No text left at all is TooShort; too few digits is Invalid, even where the text ends after
  // them. Digits past `max_digits` stay for the next step, which then usually fails on them.
  if (sc.at_end()) return err(PErr::TooShort);
  uint64_t v = 0;
  int n = 0;
  while (n < max_digits && is_digit(sc.peek())) {
    uint64_t d = static_cast<uint64_t>(sc.peek() - '0');
    // Tested before the multiplication: v * 10 + d fits exactly when v is at most (UINT64_MAX - d)
    // / 10.
    if (v > (UINT64_MAX - d) / 10) return err(PErr::OutOfRange);
    v = v * 10 + d;
    ++sc.i;
    ++n;
  }
  if (n < min_digits) return err(PErr::Invalid);
  return v;
}

Result<uint64_t, PErr> scan_field(Scanner& sc, int min_digits, int max_digits) {
  sc.before_number();
  return scan_number(sc, min_digits, max_digits);
}

// The cursor moves only on a match.
Status<PErr> scan_literal(Scanner& sc, char c) {
  if (sc.at_end()) return err(PErr::TooShort);
  if (sc.s[sc.i] != c) return err(PErr::Invalid);
  ++sc.i;
  return Unit{};
}

// "%Y": unsigned up to four digits, or a sign and any number of digits.
// `rfc` requires exactly four digits unsigned, or a sign and four or more.
Result<int64_t, PErr> scan_year(Scanner& sc, bool rfc) {
  sc.before_number();
  if (sc.at_end()) return err(PErr::TooShort);
  int c = sc.peek();
  if (c == '+' || c == '-') {
    ++sc.i;
    size_t start = sc.i;
    // White space may stand before the sign but not after it. Leading zeros count as digits in the
    // test below, so "+0012" is long enough for `rfc` and "+012" is not.
    uint64_t v = QUARL_TRY(scan_number(sc, 1, 64));
    if (rfc && sc.i - start < 4) return err(PErr::Invalid);
    // Keeps the cast and the negation within 64 bits; whether the year is an ordinary one is
    // decided later, in make_civil_date.
    if (v > static_cast<uint64_t>(INT64_MAX)) return err(PErr::OutOfRange);
    return c == '-' ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  }
  return static_cast<int64_t>(QUARL_TRY(scan_number(sc, rfc ? 4 : 1, 4)));
}

// Holds the numbers as read, not yet range-checked. The shape of the whole text is judged first:
// "2024-13-01x" fails as TooLong, not as OutOfRange.
struct Fields {
  int64_t year = 0;
  uint64_t month = 0, day = 0, hour = 0, minute = 0, second = 0, nanos = 0;
};

Status<PErr> scan_date(Scanner& sc, Fields& f, bool rfc) {
  f.year = QUARL_TRY(scan_year(sc, rfc));
  QUARL_CHECK(scan_literal(sc, '-'));
  f.month = QUARL_TRY(scan_field(sc, rfc ? 2 : 1, 2));
  QUARL_CHECK(scan_literal(sc, '-'));
  f.day = QUARL_TRY(scan_field(sc, rfc ? 2 : 1, 2));
  return Unit{};
}

// "%H:%M" and, with `seconds`, ":%S" and (with `fraction`) "%.f".
Status<PErr> scan_time(Scanner& sc, Fields& f, bool seconds, bool fraction, bool rfc) {
  f.hour = QUARL_TRY(scan_field(sc, rfc ? 2 : 1, 2));
  QUARL_CHECK(scan_literal(sc, ':'));
  f.minute = QUARL_TRY(scan_field(sc, rfc ? 2 : 1, 2));
  f.second = 0;
  f.nanos = 0;
  if (!seconds) return Unit{};
  QUARL_CHECK(scan_literal(sc, ':'));
  f.second = QUARL_TRY(scan_field(sc, rfc ? 2 : 1, 2));
  if (fraction && sc.peek() == '.') {
    ++sc.i;
    if (!is_digit(sc.peek())) return err(sc.at_end() ? PErr::TooShort : PErr::Invalid);
    // Reaches 0 after nine digits, so further ones are read but add nothing: ".1234567899" gives
    // 123456789.
    uint64_t scale = 100000000;
    while (is_digit(sc.peek())) {
      f.nanos += static_cast<uint64_t>(sc.peek() - '0') * scale;
      scale /= 10;
      ++sc.i;
    }
  }
  return Unit{};
}

Result<CivilDate, PErr> check_date(const Fields& f) {
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31) return err(PErr::OutOfRange);
  auto d = make_civil_date(f.year, static_cast<int64_t>(f.month), static_cast<int64_t>(f.day));
  if (!d) return err(PErr::OutOfRange);
  return *d;
}

// Second 60 is accepted in any minute: 12:30:60.5 becomes second 59 with 1500000000 nanoseconds.
Result<TimeOfDay, PErr> check_time(const Fields& f) {
  if (f.hour > 23 || f.minute > 59 || f.second > 60) return err(PErr::OutOfRange);
  // Second 60 is a leap second: second 59 with the excess in the nanoseconds.
  uint32_t sec = static_cast<uint32_t>(f.second);
  uint32_t ns = static_cast<uint32_t>(f.nanos);
  if (sec == 60) {
    sec = 59;
    ns += kNanosPerSecond;
  }
  return TimeOfDay{static_cast<uint32_t>(f.hour * 3600 + f.minute * 60) + sec, ns};
}

Status<PErr> check_end(const Scanner& sc) {
  if (!sc.at_end()) return err(PErr::TooLong);
  return Unit{};
}

Result<CivilDate, PErr> scan_whole_date(std::string_view text, bool skip_space) {
  Scanner sc{text, 0, skip_space};
  Fields f;
  QUARL_CHECK(scan_date(sc, f, false));
  QUARL_CHECK(check_end(sc));
  return check_date(f);
}

Result<TimeOfDay, PErr> scan_whole_time(std::string_view text, bool seconds, bool fraction,
                                        bool skip_space) {
  Scanner sc{text, 0, skip_space};
  Fields f;
  QUARL_CHECK(scan_time(sc, f, seconds, fraction, false));
  QUARL_CHECK(check_end(sc));
  return check_time(f);
}

Result<CivilDateTime, PErr> scan_whole_date_time(std::string_view text, bool seconds,
                                                 bool fraction, bool skip_space) {
  Scanner sc{text, 0, skip_space};
  Fields f;
  QUARL_CHECK(scan_date(sc, f, false));
  QUARL_CHECK(scan_literal(sc, 'T'));
  QUARL_CHECK(scan_time(sc, f, seconds, fraction, false));
  QUARL_CHECK(check_end(sc));
  CivilDate d = QUARL_TRY(check_date(f));
  TimeOfDay t = QUARL_TRY(check_time(f));
  return CivilDateTime{d, t};
}

// Stricter than the other scanners: two-digit fields, seconds and an offset are required, and
// white space is allowed only as the single separator between date and time.
Result<Rfc3339, PErr> scan_rfc3339(std::string_view text) {
  Scanner sc{text};
  Fields f;
  QUARL_CHECK(scan_date(sc, f, true));
  if (sc.at_end()) return err(PErr::TooShort);
  char sep = sc.s[sc.i];
  if (sep != 'T' && sep != 't' && sep != ' ') return err(PErr::Invalid);
  ++sc.i;
  QUARL_CHECK(scan_time(sc, f, true, true, true));
  if (sc.at_end()) return err(PErr::TooShort);
  int32_t offset = 0;
  char z = sc.s[sc.i];
  if (z == 'Z' || z == 'z') {
    ++sc.i;
  } else if (z == '+' || z == '-') {
    ++sc.i;
    uint64_t h = QUARL_TRY(scan_number(sc, 2, 2));
    QUARL_CHECK(scan_literal(sc, ':'));
    uint64_t m = QUARL_TRY(scan_number(sc, 2, 2));
    if (h > 23 || m > 59) return err(PErr::OutOfRange);
    offset = static_cast<int32_t>(h * 3600 + m * 60);
    if (z == '-') offset = -offset;
  } else {
    return err(PErr::Invalid);
  }
  QUARL_CHECK(check_end(sc));
  CivilDate d = QUARL_TRY(check_date(f));
  TimeOfDay t = QUARL_TRY(check_time(f));
  // The text gives local time at the offset, the result holds UTC with the offset beside it:
  // 2024-01-01T00:30:00+01:00 becomes 2023-12-31T23:30:00 and 3600. The shift can leave the
  // ordinary range, hence the test.
  auto utc = add_seconds(CivilDateTime{d, t}, -static_cast<int64_t>(offset));
  if (!utc) return err(PErr::OutOfRange);
  return Rfc3339{*utc, offset};
}

// ---- Fixed-shape fast paths ----
// The common shapes (two-digit fields, a four-digit year, no white space)
// are read at fixed positions; any other text goes to the scanner, which
// gives the same result for these shapes, only slower.

// Two ASCII digits at s[i], or -1.
inline int two_digits(std::string_view s, size_t i) {
  // A character below '0' wraps to a huge unsigned number, so one comparison rejects both sides.
  // There is no bounds check: the caller guarantees that s[i + 1] exists.
  unsigned a = static_cast<unsigned char>(s[i]) - '0';
  unsigned b = static_cast<unsigned char>(s[i + 1]) - '0';
  return a < 10 && b < 10 ? static_cast<int>(a * 10 + b) : -1;
}

// "DDDD-DD-DD" at the start of s (s.size() >= 10). Results go through an
// out-parameter: an optional returned in registers costs a store-forwarding
// stall on this hot path.
bool fixed_date(std::string_view s, CivilDate& out) {
  // False stands for a wrong shape as well as for an impossible date; a caller that needs to tell
  // them apart has to test the shape itself.
  int y1 = two_digits(s, 0), y2 = two_digits(s, 2), m = two_digits(s, 5), d = two_digits(s, 8);
  if (y1 < 0 || y2 < 0 || m < 0 || d < 0 || s[4] != '-' || s[7] != '-') return false;
  int year = y1 * 100 + y2;  // always inside the ordinary range
  if (m < 1 || m > 12 || d < 1 || static_cast<uint32_t>(d) > days_in_month(year, static_cast<uint32_t>(m)))
    return false;
  out = CivilDate{year, static_cast<uint8_t>(m), static_cast<uint8_t>(d)};
  return true;
}

// NoMatch means another shape, which the scanner may still read. Invalid means the shape fits but
// a field is out of range, so the scanner would refuse it too.
enum class Fixed : uint8_t { NoMatch, Valid, Invalid };

// "DD:DD" and, with `seconds`, ":DD" and an optional fraction, filling `t`
// from s[i] to the end of s.
Fixed fixed_time(std::string_view s, size_t i, bool seconds, TimeOfDay& t) {
  size_t need = seconds ? 8 : 5;
  // The subtraction is unsigned, so `i` must not be past the end of `s`.
  if (s.size() - i < need) return Fixed::NoMatch;
  int h = two_digits(s, i), m = two_digits(s, i + 3), sec = 0;
  if (h < 0 || m < 0 || s[i + 2] != ':') return Fixed::NoMatch;
  uint64_t nanos = 0;
  size_t end = i + 5;
  if (seconds) {
    sec = two_digits(s, i + 6);
    if (sec < 0 || s[i + 5] != ':') return Fixed::NoMatch;
    end = i + 8;
    if (end < s.size() && s[end] == '.') {
      ++end;
      size_t first = end;
      uint64_t scale = 100000000;
      while (end < s.size() && is_digit(static_cast<unsigned char>(s[end]))) {
        nanos += static_cast<uint64_t>(s[end] - '0') * scale;
        scale /= 10;
        ++end;
      }
      // A dot without digits is left to the scanner, which refuses it.
      if (end == first) return Fixed::NoMatch;
    }
  }
  if (end != s.size()) return Fixed::NoMatch;
  // As check_time: second 60 is a leap second.
  if (h > 23 || m > 59 || sec > 60) return Fixed::Invalid;
  uint32_t ns = static_cast<uint32_t>(nanos);
  if (sec == 60) {
    sec = 59;
    ns += kNanosPerSecond;
  }
  t = TimeOfDay{static_cast<uint32_t>(h * 3600 + m * 60 + sec), ns};
  return Fixed::Valid;
}

template <class T>
std::optional<T> as_optional(Result<T, PErr> r) {
  if (!r.ok()) return std::nullopt;
  return std::move(r).value();
}

}  // namespace

Result<CivilDate, std::string> parse_date(std::string_view text) {
  return with_message(scan_whole_date(text, false));
}

Result<TimeOfDay, std::string> parse_time(std::string_view text, bool with_fraction) {
  return with_message(scan_whole_time(text, true, with_fraction, false));
}

Result<CivilDateTime, std::string> parse_date_time(std::string_view text, bool with_fraction) {
  return with_message(scan_whole_date_time(text, true, with_fraction, false));
}

Result<Rfc3339, std::string> parse_rfc3339(std::string_view text) {
  return with_message(scan_rfc3339(text));
}

// Gives the same answers as parse_rfc3339 without building a message. `out` is written only on
// success.
bool read_rfc3339(std::string_view text, Rfc3339& out) {
  // Unsigned years have exactly four digits and every field two: the whole
  // shape is fixed but for the fraction.
  if (text.size() < 20 || !is_digit(static_cast<unsigned char>(text[0]))) {
    // Years with a sign can have any length, so their fields have no fixed positions. The shortest
    // fixed shape, "2024-01-01T00:00:00Z", has 20 characters.
    auto r = scan_rfc3339(text);
    if (!r.ok()) return false;
    out = *r;
    return true;
  }
  char sep = text[10];
  if (sep != 'T' && sep != 't' && sep != ' ') return false;
  // Split off the offset: "Z", "z" or the last six bytes "+HH:MM".
  char last = text.back();
  size_t time_end;
  int32_t offset = 0;
  if (last == 'Z' || last == 'z') {
    time_end = text.size() - 1;
  } else {
    // At least 14, given the length test above, so the six characters of the offset all lie inside
    // the text.
    time_end = text.size() - 6;
    char sign = text[time_end];
    int oh = two_digits(text, time_end + 1), om = two_digits(text, time_end + 4);
    if ((sign != '+' && sign != '-') || oh < 0 || om < 0 || text[time_end + 3] != ':')
      return false;
    if (oh > 23 || om > 59) return false;
    offset = oh * 3600 + om * 60;
    if (sign == '-') offset = -offset;
  }
  // A bad date or time only fails: the scanner would read the same fields.
  CivilDate date;
  TimeOfDay t;
  if (!fixed_date(text, date)) return false;
  // Cutting the text at the offset makes fixed_time's demand to reach the end of its input also
  // reject stray characters before the offset.
  if (fixed_time(text.substr(0, time_end), 11, true, t) != Fixed::Valid) return false;
  // Already UTC; "+00:00" and "-00:00" come here too.
  if (offset == 0) {
    out = Rfc3339{CivilDateTime{date, t}, 0};
    return true;
  }
  auto utc = add_seconds(CivilDateTime{date, t}, -static_cast<int64_t>(offset));
  if (!utc) return false;
  out = Rfc3339{*utc, offset};
  return true;
}

std::optional<CivilDate> read_date_pattern(std::string_view text) {
  // The shape is tested on its own first. Once it fits, a failure of fixed_date can only be an
  // impossible date, and the scanner need not be tried.
  if (text.size() == 10 && two_digits(text, 0) >= 0 && two_digits(text, 2) >= 0 &&
      two_digits(text, 5) >= 0 && two_digits(text, 8) >= 0 && text[4] == '-' && text[7] == '-') {
    CivilDate d;
    if (!fixed_date(text, d)) return std::nullopt;
    return d;
  }
  return as_optional(scan_whole_date(text, true));
}

// Texts such as "9:05" or ones with spaces before a number miss the fixed shape and are read by
// the scanner.
std::optional<TimeOfDay> read_time_pattern(std::string_view text, bool seconds) {
  TimeOfDay t;
  switch (fixed_time(text, 0, seconds, t)) {
    case Fixed::Valid: return t;
    case Fixed::Invalid: return std::nullopt;
    case Fixed::NoMatch: break;
  }
  // "DD:DD" has no seconds to read.
  if (seconds && text.size() == 5 && two_digits(text, 0) >= 0 && text[2] == ':' &&
      two_digits(text, 3) >= 0)
    return std::nullopt;
  return as_optional(scan_whole_time(text, seconds, true, true));
}

// Every text goes through the scanner here. Without `seconds` the fraction flag has no effect, as
// scan_time returns before looking at it.
std::optional<CivilDateTime> read_date_time_pattern(std::string_view text, bool seconds) {
  return as_optional(scan_whole_date_time(text, seconds, true, true));
}

}  // namespace quarl
