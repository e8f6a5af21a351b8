// The date, time and offset parsers.
#include "executor/functions/temporal_parse.hpp"

#include <string>

#include "executor/functions/clock.hpp"
#include "executor/functions/temporal_common.hpp"
#include "executor/functions/unicode.hpp"
#include "executor/functions/zones.hpp"

namespace quarl {

namespace {

// Reads dates, times of day and UTC offsets from text by trying one form after another. The date
// forms return an empty optional when they do not fit, so the public parser can move on to the
// next and build a single error at the end. Most numbers pass through one strict integer reader,
// while the calendar helpers decide whether the resulting day exists. Compact times are rewritten
// with colons and sent through the same patterns as ordinary ones. Offsets are computed from the
// text alone, except that a zone name also needs the statement clock.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

constexpr int64_t kI32Min = INT32_MIN, kI32Max = INT32_MAX, kU32Max = UINT32_MAX;

// Form 1: a sign, then year, month and day split at the first two '-'.
std::optional<ParsedDate> signed_date_form(std::string_view text) {
  // The shortest text that can fit has six characters, such as "+1-1-1". A leading sign is
  // required, so "2024-01-01" is left to the later forms.
  if (text.size() < 6 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  std::string_view rest = text.substr(1);
  size_t p = rest.find('-');
  if (p == std::string_view::npos || p == 0) return std::nullopt;
  std::string_view remainder = rest.substr(p + 1);
  size_t q = remainder.find('-');
  if (q == std::string_view::npos) return std::nullopt;
  auto year = parse_integer_piece(rest.substr(0, p), INT64_MIN, INT64_MAX);
  auto month = parse_integer_piece(remainder.substr(0, q), 0, 255);
  // The day piece is everything after the second '-', so a trailing time or a further '-' makes it
  // fail as a non-number.
  auto day = parse_integer_piece(remainder.substr(q + 1), 0, 255);
  if (!year || !month || !day) return std::nullopt;
  // The year piece holds no '-', so it is not negative before the sign.
  int64_t y = text[0] == '-' ? -*year : *year;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  if (y < kMinOrdinaryYear || y > kMaxOrdinaryYear) {
    // Extended dates end at year ±999,999,999.
    if (y < kMinExtendedYear || y > kMaxExtendedYear) return std::nullopt;
    return ExtendedDateValue{y, static_cast<uint8_t>(*month), static_cast<uint8_t>(*day)};
  }
  if (auto d = make_civil_date(y, *month, *day)) return *d;
  return std::nullopt;
}

std::optional<CivilDate> year_month_form(std::string_view text) {
  std::optional<int64_t> year, month;
  // The '-' test keeps seven plain digits out of this form; they are read later as year and day of
  // year.
  if (text.size() == 7 && text.find('-') != std::string_view::npos) {
    auto pieces = collect_split_pieces(text, '-');
    if (pieces.size() < 2) return std::nullopt;
    year = parse_integer_piece(pieces[0], kI32Min, kI32Max);
    month = parse_integer_piece(pieces[1], 0, kU32Max);
  } else if (text.size() == 6 && all_digits(text)) {
    year = parse_integer_piece(text.substr(0, 4), kI32Min, kI32Max);
    month = parse_integer_piece(text.substr(4, 2), 0, kU32Max);
  } else {
    return std::nullopt;
  }
  if (!year || !month) return std::nullopt;
  // A year and month stand for the first day of that month.
  return make_civil_date(*year, *month, 1);
}

// Week dates: 'YYYY-Www-D', 'YYYY-Www', 'YYYYWwwD', 'YYYYWww' on the
// upper-cased text. Only ASCII texts can match: every position outside the
// unchecked 'W' must hold a digit, a sign or '-'.
std::optional<CivilDate> week_date_form(std::string_view text) {
  if (text.find('W') == std::string_view::npos && text.find('w') == std::string_view::npos)
    return std::nullopt;
  // The length limit also guards the ten-byte buffer below, ten being the length of the longest
  // form.
  if (!is_ascii(text) || text.size() > 10) return std::nullopt;
  char buf[10];
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    buf[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  // This view points into the local buffer, so nothing cut from it may outlive the function. The
  // pieces are turned into integers before it returns.
  std::string_view u(buf, text.size());
  std::optional<WeekDatePieces> pieces;
  // The 'W' is skipped by position. "2024-W05-3" gives "2024", "05" and "3", which is Wednesday 31
  // January 2024. At eight characters, the '-' at index 4 tells 'YYYY-Www' from 'YYYYWwwD', so
  // that test must come first.
  if (u.size() == 10 && u[4] == '-' && u[8] == '-')
    pieces = parse_week_date_pieces(u.substr(0, 4), u.substr(6, 2), u.substr(9, 1));
  else if (u.size() == 8 && u[4] == '-')
    pieces = parse_week_date_pieces(u.substr(0, 4), u.substr(6, 2), std::nullopt);
  else if (u.size() == 8)
    pieces = parse_week_date_pieces(u.substr(0, 4), u.substr(5, 2), u.substr(7, 1));
  else if (u.size() == 7)
    pieces = parse_week_date_pieces(u.substr(0, 4), u.substr(5, 2), std::nullopt);
  if (!pieces) return std::nullopt;
  return civil_from_iso_week(pieces->year, pieces->week, pieces->weekday);
}

// Both "2024-060" and "2024060" give day 60 of 2024, which is 29 February.
std::optional<CivilDate> ordinal_date_form(std::string_view text) {
  std::string_view year, day;
  if (text.size() == 8 && text[4] == '-') {
    year = text.substr(0, 4);
    day = text.substr(5, 3);
  } else if (text.size() == 7 && all_digits(text)) {
    year = text.substr(0, 4);
    day = text.substr(4, 3);
  } else {
    return std::nullopt;
  }
  auto y = parse_integer_piece(year, kI32Min, kI32Max);
  auto d = parse_integer_piece(day, 0, kU32Max);
  if (!y || !d) return std::nullopt;
  return civil_from_ordinal(*y, *d);
}

std::optional<TimeOfDay> time_patterns(std::string_view text) {
  if (auto t = read_time_pattern(text, true)) return t;
  return read_time_pattern(text, false);
}

// A non-empty `what` must bring its own leading space, as in " hours", since it is joined straight
// onto the fixed words.
ExecutorError offset_error(std::string_view what, std::string_view piece) {
  std::string msg = "Invalid timezone offset";
  msg.append(what);
  msg.append(": ");
  msg.append(piece);
  return ExecutorError::InvalidArgument(std::move(msg));
}

bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// The sign is taken off first, so a lone "+" is caught by the empty test after it. With `min` at 0
// or above a '-' is not taken as a sign, and even "-0" fails.
std::optional<int64_t> parse_integer_piece(std::string_view s, int64_t min, int64_t max) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || (s[0] == '-' && min < 0))) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  unsigned __int128 mag = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    mag = mag * 10 + static_cast<unsigned>(c - '0');
    // Stopping just past 2^64 keeps a digit string of any length from overflowing the accumulator,
    // and such a value is beyond int64 anyway. Leading zeros do not count against this limit.
    if (mag > (static_cast<unsigned __int128>(1) << 64)) return std::nullopt;
  }
  // Negating in 128 bits lets the lowest int64 through, whose magnitude of 2^63 does not fit a
  // positive int64.
  __int128 v = neg ? -static_cast<__int128>(mag) : static_cast<__int128>(mag);
  if (v < min || v > max) return std::nullopt;
  return static_cast<int64_t>(v);
}

std::optional<WeekDatePieces> parse_week_date_pieces(std::string_view year, std::string_view week,
                                                     std::optional<std::string_view> day) {
  auto y = parse_integer_piece(year, kI32Min, kI32Max);
  auto w = parse_integer_piece(week, 0, kU32Max);
  if (!y || !w) return std::nullopt;
  int64_t weekday = 1;
  if (day) {
    // The day is compared as a single character rather than read as an integer, so a sign is
    // refused.
    if (day->size() != 1 || (*day)[0] < '1' || (*day)[0] > '7') return std::nullopt;
    weekday = (*day)[0] - '0';
  }
  return WeekDatePieces{*y, *w, weekday};
}

// The order of the attempts matters, so a new form must be placed with care. A form that yields no
// real date falls through to the next instead of ending the parse.
Result<ParsedDate, ExecutorError> parse_date_string(std::string_view text) {
  if (auto d = signed_date_form(text)) return *d;
  if (auto d = read_date_pattern(text)) return ParsedDate(*d);
  if (text.size() == 8 && all_digits(text)) {
    // The dereferences rely on all_digits and the fixed lengths: two digits cannot exceed 99, nor
    // four 9999, so each piece yields a value.
    auto d = make_civil_date(*parse_integer_piece(text.substr(0, 4), 0, 9999),
                             *parse_integer_piece(text.substr(4, 2), 0, 99),
                             *parse_integer_piece(text.substr(6, 2), 0, 99));
    if (d) return ParsedDate(*d);
  }
  if (auto d = year_month_form(text)) return ParsedDate(*d);
  if (auto d = week_date_form(text)) return ParsedDate(*d);
  if (auto d = ordinal_date_form(text)) return ParsedDate(*d);
  if (text.size() == 4 && all_digits(text)) {
    if (auto d = make_civil_date(*parse_integer_piece(text, 0, 9999), 1, 1)) return ParsedDate(*d);
  }
  return err(invalid_argument("Invalid date string '" + std::string(text) + "'"));
}

Result<TimeOfDay, ExecutorError> parse_time_string(std::string_view text) {
  if (auto t = time_patterns(text)) return *t;
  auto fail = [&] { return err(invalid_argument("Invalid time string '" + std::string(text) + "'")); };
  // Only the part before the first '.' must be digits. A text with a colon there, already refused
  // by the patterns, fails at this point.
  std::string_view head = text.substr(0, text.find('.'));
  for (char c : head)
    if (c < '0' || c > '9') return fail();
  // Compact forms: HHMMSS, HHMMSS.fff, HHMM, HH.
  std::string rewritten;
  size_t n = text.size();
  if (n == 6) {
    rewritten = std::string(text.substr(0, 2)) + ":" + std::string(text.substr(2, 2)) + ":" +
                std::string(text.substr(4, 2));
  } else if (n > 6 && text[6] == '.') {
    // The last piece keeps its fraction: "143015.25" becomes "14:30:15.25".
    rewritten = std::string(text.substr(0, 2)) + ":" + std::string(text.substr(2, 2)) + ":" +
                std::string(text.substr(4));
  } else if (n == 4) {
    rewritten = std::string(text.substr(0, 2)) + ":" + std::string(text.substr(2, 2));
  } else if (n == 2) {
    rewritten = std::string(text) + ":00";
  } else {
    // Other short lengths fail at once; longer texts are left as they are,
    // and they matched no pattern above.
    return fail();
  }
  if (auto t = time_patterns(rewritten)) return *t;
  return fail();
}

Result<int32_t, ExecutorError> parse_timezone_offset(std::string_view text) {
  if (text == "Z" || text == "+00:00" || text == "-00:00") return 0;
  // The common "+HH:MM" at once (the general steps give the same).
  if (text.size() == 6 && (text[0] == '+' || text[0] == '-') && text[3] == ':') {
    // A character below '0' wraps to a huge unsigned value, so the single test against 10 rejects
    // characters on both sides of the digits.
    auto d = [&](size_t i) { return static_cast<unsigned>(text[i] - '0'); };
    if (d(1) < 10 && d(2) < 10 && d(4) < 10 && d(5) < 10) {
      int64_t total = (d(1) * 10 + d(2)) * 3600 + (d(4) * 10 + d(5)) * 60;
      if (text[0] == '-') total = -total;
      if (!check_offset_seconds(total)) return err(offset_error("", text));
      return static_cast<int32_t>(total);
    }
  }
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    // The sign applies to the whole sum and not just the hours: "-05:30" gives -(18,000 + 1,800) =
    // -19,800.
    int64_t sign = text[0] == '-' ? -1 : 1;
    std::string_view r = text.substr(1);
    int64_t total = 0;
    bool done = false;
    if (r.find(':') != std::string_view::npos) {
      // Split at every ':' (only two or three pieces are used).
      std::string_view pieces[3];
      size_t count = 0;
      for (size_t start = 0;;) {
        size_t colon = r.find(':', start);
        std::string_view piece = r.substr(start, colon == std::string_view::npos ? colon : colon - start);
        // Further pieces are counted but not stored. With more than three, the length checks below
        // take over.
        if (count < 3) pieces[count] = piece;
        ++count;
        if (colon == std::string_view::npos) break;
        start = colon + 1;
      }
      if (count == 2 || count == 3) {
        auto h = parse_integer_piece(pieces[0], kI32Min, kI32Max);
        if (!h) return err(offset_error(" hours", pieces[0]));
        auto m = parse_integer_piece(pieces[1], kI32Min, kI32Max);
        if (!m) return err(offset_error(" minutes", pieces[1]));
        std::optional<int64_t> s = 0;
        if (count == 3) {
          s = parse_integer_piece(pieces[2], kI32Min, kI32Max);
          if (!s) return err(offset_error(" seconds", pieces[2]));
        }
        total = sign * (*h * 3600 + *m * 60 + *s);
        done = true;
      }
    }
    if (!done) {
      if (text.size() == 3) {
        auto h = parse_integer_piece(text.substr(1, 2), kI32Min, kI32Max);
        if (!h) return err(offset_error(" hours", text.substr(1, 2)));
        total = sign * *h * 3600;
      } else if (text.size() == 5 && !utf8_continuation(text[3])) {
        auto h = parse_integer_piece(text.substr(1, 2), kI32Min, kI32Max);
        if (!h) return err(offset_error(" hours", text.substr(1, 2)));
        auto m = parse_integer_piece(text.substr(3, 2), kI32Min, kI32Max);
        if (!m) return err(offset_error(" minutes", text.substr(3, 2)));
        total = sign * (*h * 3600 + *m * 60);
      } else {
        return err(offset_error(" format", text));
      }
    }
    // The total is still 64 bits wide here, enough for the largest 32-bit pieces, and must be
    // checked before it is narrowed.
    if (!check_offset_seconds(total)) return err(offset_error("", text));
    return static_cast<int32_t>(total);
  }
  // Text without a sign, the empty text included, is looked up as a zone name. The statement
  // instant picks the offset, so a zone with summer time can give different results for statements
  // run at different times of year.
  const NamedZone* zone = find_named_zone(text);
  if (!zone) return err(offset_error("", text));
  return zone_offset_at(*zone, utc_seconds(statement_clock()));
}

}  // namespace quarl
