// String functions, called through the registry.
#include <cmath>
#include <limits>

#include <sys/resource.h>

#include <unicode/uloc.h>

#include "call.hpp"
#include "executor/functions/scalar.hpp"

namespace quarl::test {
namespace {

TEST(StartsWithEndsWithContains, Tables) {
  // A Null in either place wins over a wrong kind in the other, so Null with 1 and 1 with Null
  // both give Null; atan2() and range() instead go by argument order. The last row matches half of
  // a two-byte character, since the comparison works on bytes.
  check_rows("startswith", {
                               {{S("a")}, "Invalid argument: startsWith() requires exactly 2 arguments"},
                               {{N(), I(1)}, "null"},
                               {{I(1), N()}, "null"},
                               {{I(1), S("a")}, "Type error: startsWith() requires string arguments"},
                               {{S("abc"), S("")}, "true"},
                               {{S("abc"), S("abcd")}, "false"},
                               {{S("Abc"), S("a")}, "false"},
                               {{S("\xC3\xA9t\xC3\xA9"), S("\xC3")}, "true"},  // bytes, not characters
                           });
  // A suffix longer than the text is simply not found. The lengths have to be compared before one
  // is subtracted from the other, or the start position would fall before the text.
  check_rows("endswith", {
                             {{S("a"), S("b"), S("c")}, "Invalid argument: endsWith() requires exactly 2 arguments"},
                             {{S("a"), N()}, "null"},
                             {{S("a"), I(1)}, "Type error: endsWith() requires string arguments"},
                             {{S("abc"), S("bc")}, "true"},
                             {{S("abc"), S("")}, "true"},
                             {{S("bc"), S("abc")}, "false"},
                         });
  // The last row gives its lengths explicitly, because a plain literal would end at the zero byte.
  // It shows that a zero byte is ordinary content, both in the text and in what is searched for.
  check_rows("contains", {
                             {{}, "Invalid argument: contains() requires exactly 2 arguments"},
                             {{N(), N()}, "null"},
                             {{L({}), S("a")}, "Type error: contains() requires string arguments"},
                             {{S("abc"), S("")}, "true"},
                             {{S(""), S("a")}, "false"},
                             {{S("abc"), S("bc")}, "true"},
                             {{S("abc"), S("B")}, "false"},
                             {{S(std::string_view("a\0b", 3)), S(std::string_view("\0", 1))}, "true"},
                         });
}

TEST(Left, Table) {
  // The count is in code points, so 2 takes three bytes from the accented hello and never cuts a
  // character in half. Zero and negative counts give an empty string, and a count past the end
  // gives the whole text, up to the limits kMin and kMax. A Float count is refused, not truncated.
  check_rows("left", {
                         {{S("a")}, "Invalid argument: left() requires exactly 2 arguments"},
                         {{N(), S("x")}, "null"},
                         {{S("abc"), N()}, "null"},
                         {{S("abc"), F(1.5)}, "Type error: left() requires a string and an integer"},
                         {{I(1), I(1)}, "Type error: left() requires a string and an integer"},
                         {{S("h\xC3\xA9llo"), I(2)}, "'h\xC3\xA9'"},
                         {{S("abc"), I(0)}, "''"},
                         {{S("abc"), I(-1)}, "''"},
                         {{S("abc"), I(10)}, "'abc'"},
                         {{S("abc"), I(kMax)}, "'abc'"},
                         {{S("abc"), I(kMin)}, "''"},
                     });
}

TEST(Right, Table) {
  // The start is found by counting code points back from the end. A count larger than the text
  // must be clamped first: 3 - 5 would wrap round in an unsigned size. The last row does the same
  // with kMax.
  check_rows("right", {
                          {{S("a"), I(1), I(1)}, "Invalid argument: right() requires exactly 2 arguments"},
                          {{S("a"), N()}, "null"},
                          {{S("a"), S("1")}, "Type error: right() requires a string and an integer"},
                          {{S("abc"), I(2)}, "'bc'"},
                          {{S("abc"), I(5)}, "'abc'"},
                          {{S("abc"), I(-2)}, "''"},
                          {{S("h\xC3\xA9"), I(1)}, "'\xC3\xA9'"},
                          {{S("\xF0\x9F\x98\x80x"), I(2)}, "'\xF0\x9F\x98\x80x'"},
                          {{S("abc"), I(kMax)}, "'abc'"},
                      });
}

// The order of checks shows in the rows. After the count come Nulls in the first two arguments,
// then their kinds, then a start at or past the end, and only then the length. So 5 with a Null
// start gives Null, 5 with a Null length gives the type error, and hello from 9 gives an empty
// string even with a string as its length.
TEST(Substring, Table) {
  // The start is zero-based and counts code points. A negative start is moved to 0 without
  // shortening the length, so hello from -3 for 2 gives he. A length of kMax must not be added to
  // the start unchecked, since 1 + kMax overflows; the length is clamped to what is left of the
  // text instead.
  check_rows(
      "substring",
      {
          {{S("a")}, "Invalid argument: substring() requires 2 or 3 arguments"},
          {{S("a"), I(1), I(1), I(1)}, "Invalid argument: substring() requires 2 or 3 arguments"},
          {{S("hello"), I(1)}, "'ello'"},
          {{S("hello"), I(1), I(3)}, "'ell'"},
          {{S("hello"), I(-3), I(2)}, "'he'"},
          {{S("hello"), I(1), I(-1)}, "''"},
          {{S("hello"), I(1), I(100)}, "'ello'"},
          {{S("hello"), I(1), I(kMax)}, "'ello'"},
          {{S("hello"), I(kMin), I(kMax)}, "'hello'"},
          {{S("hello"), I(kMax), I(1)}, "''"},
          {{S("h\xC3\xA9llo"), I(1), I(2)}, "'\xC3\xA9l'"},
          // The start beyond the end: the third argument is not examined.
          {{S("hello"), I(5)}, "''"},
          {{S("hello"), I(9), S("x")}, "''"},
          {{S(""), I(0), I(1)}, "''"},
          {{S("hello"), I(1), N()}, "null"},
          {{S("hello"), I(1), S("x")}, "Type error: substring() length must be an integer"},
          {{S("hello"), I(1), F(2.0)}, "Type error: substring() length must be an integer"},
          // Argument order: the string, then the start, the length last.
          {{N(), S("x")}, "null"},
          {{N(), I(1), S("x")}, "null"},
          {{I(5), N()}, "null"},
          {{I(5), I(1), N()}, "Type error: substring() requires (string, integer, integer?)"},
          {{S("hello"), F(1.0)}, "Type error: substring() requires (string, integer, integer?)"},
          {{S("hello"), S("1"), I(1)}, "Type error: substring() requires (string, integer, integer?)"},
      });
}

TEST(Trim, Table) {
  // Only the ends are stripped, so the space in a b stays. A text made up of white space gives an
  // empty string, not Null. What counts is the White_Space property and not whether a character is
  // visible, which is why the zero-width space stays.
  check_rows("trim", {
                         {{}, "Invalid argument: trim() requires exactly 1 argument"},
                         {{N()}, "null"},
                         {{I(1)}, "Type error: trim() requires a string, got INTEGER"},
                         {{S("  a b  ")}, "'a b'"},
                         {{S("\t\xC2\xA0x\xE3\x80\x80")}, "'x'"},  // tab, no-break space, ideographic space
                         {{S("\xE2\x80\x8Bx\xE2\x80\x8B")}, "'\xE2\x80\x8Bx\xE2\x80\x8B'"},  // U+200B stays
                         {{S(" \n ")}, "''"},
                         {{S("")}, "''"},
                     });
  check_rows("ltrim", {
                          {{S("a"), S("b")}, "Invalid argument: ltrim() requires exactly 1 argument"},
                          {{N()}, "null"},
                          {{L({})}, "Type error: ltrim() requires a string, got LIST"},
                          {{S("  a ")}, "'a '"},
                      });
  // The last row strips a three-byte character that follows a two-byte one. Working back from the
  // end must go by whole code points, or bytes of the neighbouring character could be lost.
  check_rows("rtrim", {
                          {{}, "Invalid argument: rtrim() requires exactly 1 argument"},
                          {{N()}, "null"},
                          {{B(true)}, "Type error: rtrim() requires a string, got BOOLEAN"},
                          {{S("  a ")}, "'  a'"},
                          {{S("\xC3\xA9\xE2\x80\xA8")}, "'\xC3\xA9'"},  // é, then LINE SEPARATOR
                      });
}

// Each White_Space code point is stripped from both ends; the neighbours
// that are not White_Space stay.
TEST(Trim, EveryWhiteSpaceCodePoint) {
  const char* white[] = {"\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0",
                         "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
                         "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
                         "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
                         "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
                         "\xE3\x80\x80"};
  // Adjacent string literals are joined by the compiler, so a forgotten comma above would merge
  // two entries and quietly drop both from the test. The count turns that into a compile error.
  static_assert(std::size(white) == 25);
  for (const char* w : white) {
    // The same character also stands between a and b, where it must survive: trimming may not
    // remove it from the middle.
    std::string s = std::string(w) + "a" + w + "b" + w;
    EXPECT_EQ(call("trim", {S(s)}), "'a" + std::string(w) + "b'") << w;
  }
  const char* not_white[] = {"\xE2\x80\x8B", "\xE1\xA0\x8E", "\xE2\x81\xA0", "\xEF\xBB\xBF", "\x1C"};
  for (const char* w : not_white) {
    // Here the expected result is the whole input. A trim that also took these characters for
    // white space would return a bare a.
    std::string s = std::string(w) + "a" + w;
    EXPECT_EQ(call("trim", {S(s)}), "'" + s + "'") << w;
  }
}

TEST(Split, Table) {
  // Separators are matched left to right without overlap, and n matches always give n + 1 pieces,
  // empty ones included: aaaa split by aa has 2 matches and gives 3 empty strings. An empty
  // separator matches before the first code point, between neighbours and after the last, so abc
  // has 4 matches and gives 5 pieces. An empty text with a real separator gives one empty piece,
  // not an empty list.
  check_rows("split", {
                          {{S("a")}, "Invalid argument: split() requires exactly 2 arguments"},
                          {{N(), I(1)}, "null"},
                          {{S("a"), N()}, "null"},
                          {{S("a"), I(1)}, "Type error: split() requires string arguments"},
                          {{S("a,b,,c"), S(",")}, "['a', 'b', '', 'c']"},
                          {{S(",a,"), S(",")}, "['', 'a', '']"},
                          {{S("abc"), S("")}, "['', 'a', 'b', 'c', '']"},
                          {{S(""), S("")}, "['', '']"},
                          {{S(""), S(",")}, "['']"},
                          {{S("abc"), S("x")}, "['abc']"},
                          {{S("aaaa"), S("aa")}, "['', '', '']"},
                          {{S("h\xC3\xA9"), S("")}, "['', 'h', '\xC3\xA9', '']"},
                          {{S("a::b"), S("::")}, "['a', 'b']"},
                      });
}

TEST(Replace, Table) {
  // Matches are taken left to right without overlap: in aaa the first two letters become b and the
  // last one stays, giving ba. An empty search text matches at each end and between code points,
  // so three characters get four insertions and a two-byte character isn't split. A Null in the
  // third place wins over a wrong kind in the first.
  check_rows("replace", {
                            {{S("a"), S("b")}, "Invalid argument: replace() requires exactly 3 arguments"},
                            {{S("abc"), S("b"), N()}, "null"},
                            {{I(1), S("b"), N()}, "null"},
                            {{S("abc"), I(1), S("x")}, "Type error: replace() requires string arguments"},
                            {{S("aaa"), S("aa"), S("b")}, "'ba'"},
                            {{S("abc"), S(""), S("-")}, "'-a-b-c-'"},
                            {{S(""), S(""), S("-")}, "'-'"},
                            {{S("h\xC3\xA9"), S(""), S("-")}, "'-h-\xC3\xA9-'"},
                            {{S("abc"), S("x"), S("y")}, "'abc'"},
                            {{S("abcb"), S("b"), S("")}, "'ac'"},
                            {{S("ab"), S("b"), S("xyz")}, "'axyz'"},
                        });
}

// A result too large to allocate is the out-of-memory error, not a crash.
// The address space is capped for the test so that the refusal does not
// depend on the machine's overcommit setting. Not in the sanitizer build:
// its shadow memory does not fit under the cap.
#ifndef QUARL_SANITIZED
TEST(Replace, HugeResultIsOutOfMemory) {
  // The limit applies to the whole process, so the old value is kept here and put back later;
  // otherwise tests that run afterwards would inherit the cap.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  rlimit capped = saved;
  // This is 16 GiB, far below the result of about 1 TiB and far above the two 1 MiB inputs. Only
  // the soft limit is lowered; the hard limit stays, and that is what allows the soft limit to be
  // raised again afterwards.
  capped.rlim_cur = rlim_t(16) << 30;
  // setrlimit refuses a soft limit above the hard one, so where the hard limit is already under 16
  // GiB the cap drops to it.
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < capped.rlim_cur) capped.rlim_cur = saved.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &capped), 0);
  Value s = S(std::string(std::size_t(1) << 20, 'a'));
  Value rep = S(std::string(std::size_t(1) << 20, 'b'));
  std::string by_char = call("replace", {s, S("a"), rep});  // 2^20 * 2^20 bytes: 1 TiB
  // An empty search text has 2^20 + 1 places to insert at, one more than there are letters, and
  // the original letters are kept. The result is therefore slightly larger than the one before and
  // takes the separate path for empty searches.
  std::string by_gap = call("replace", {s, S(""), rep});
  // The limit is restored before the results are compared, so the checks and any failure report
  // run without the cap. Both results are already held as strings by then.
  setrlimit(RLIMIT_AS, &saved);
  EXPECT_EQ(by_char, "Internal error: out of memory");
  EXPECT_EQ(by_gap, "Internal error: out of memory");
}
#endif

TEST(ToUpperToLower, Tables) {
  // One character may become several, so the output can't be sized from the input: the sharp s
  // gives SS and one row yields three code points. The characters @, [, ` and { are the direct
  // neighbours of the ASCII letters and would reveal a range that is off by one. The literal in
  // the STRASSE row is split because the e after the escape would be read as another hex digit.
  check_rows("toupper", {
                            {{}, "Invalid argument: toUpper() requires exactly 1 argument"},
                            {{N()}, "null"},
                            {{I(1)}, "Type error: toUpper() requires a string, got INTEGER"},
                            {{S("abc xyz 09@[`{")}, "'ABC XYZ 09@[`{'"},
                            {{S("\xC3\x9F")}, "'SS'"},                        // ß
                            {{S("stra\xC3\x9F" "e")}, "'STRASSE'"},
                            {{S("\xEF\xAC\x83")}, "'FFI'"},                   // ﬃ
                            {{S("\xCE\x90")}, "'\xCE\x99\xCC\x88\xCC\x81'"},  // ΐ: three code points
                            {{S("\xCE\xB1\xCE\xB2\xCF\x82")}, "'\xCE\x91\xCE\x92\xCE\xA3'"},  // αβς
                            {{S("\xE4\xB8\xAD\xF0\x9F\x98\x80")}, "'\xE4\xB8\xAD\xF0\x9F\x98\x80'"},  // unmapped
                            {{S("\xF0\x90\x90\xA8")}, "'\xF0\x90\x90\x80'"},  // Deseret, beyond the BMP
                            {{S("")}, "''"},
                        });
  check_rows("tolower", {
                            {{S("a"), S("b")}, "Invalid argument: toLower() requires exactly 1 argument"},
                            {{N()}, "null"},
                            {{I(1)}, "Type error: toLower() requires a string, got INTEGER"},
                            {{S("ABC xyz")}, "'abc xyz'"},
                            {{S("\xCE\xA3\xCE\x91\xCE\xA3")}, "'\xCF\x83\xCE\xB1\xCF\x82'"},  // ΣΑΣ → σας
                            {{S("\xCE\xA3")}, "'\xCF\x83'"},                                  // lone Σ
                            {{S("\xCE\x91\xCE\xA3 \xCE\x91")}, "'\xCE\xB1\xCF\x82 \xCE\xB1'"},  // ΑΣ Α
                            {{S("\xCE\x91\xCE\xA3\xCE\x91")}, "'\xCE\xB1\xCF\x83\xCE\xB1'"},  // ΑΣΑ
                            {{S("\xC4\xB0")}, "'i\xCC\x87'"},  // İ → i + combining dot above
                            {{S("\xE2\x84\xAA")}, "'k'"},      // KELVIN SIGN
                            {{S("\xE4\xB8\xAD")}, "'\xE4\xB8\xAD'"},
                        });
}

// The default locale plays no part: under Turkish, i still upper-cases to I.
TEST(ToUpperToLower, IgnoreTheDefaultLocale) {
  // ICU calls do nothing when the status they are given already holds a failure, so it has to
  // start as U_ZERO_ERROR. The same variable is passed through all the locale calls of this test.
  UErrorCode st = U_ZERO_ERROR;
  char saved[ULOC_FULLNAME_CAPACITY];
  uloc_getName(uloc_getDefault(), saved, sizeof saved, &st);
  uloc_setDefault("tr_TR", &st);
  EXPECT_EQ(call("toupper", {S("i")}), "'I'");
  EXPECT_EQ(call("toupper", {S("istanbul \xC4\xB1")}), "'ISTANBUL I'");  // ı upper-cases to I
  EXPECT_EQ(call("tolower", {S("I")}), "'i'");
  EXPECT_EQ(call_builtin_function(builtin_functions(), "TOINTEGER", {}, false).error().kind(),
            ExecutorErrorKind::InvalidArgument);  // the name still resolves
  // The default locale is shared by the whole process, so it is put back for the tests that
  // follow.
  uloc_setDefault(saved, &st);
}

TEST(ToString, Table) {
  // The quotes in the expected texts come from rendering a string result; a string argument is
  // returned as it is. The duration row gives months, days, seconds and nanoseconds: 14 months are
  // written as 1 year and 2 months, and the zero nanoseconds are left out. Lists, maps and nodes
  // are errors, not converted.
  check_rows("tostring",
             {
                 {{}, "Invalid argument: toString() requires exactly 1 argument"},
                 {{N()}, "null"},
                 {{L({I(1)})}, "Type error: toString() cannot convert LIST to string"},
                 {{M({})}, "Type error: toString() cannot convert MAP to string"},
                 {{Value::node(NodeValue{})}, "Type error: toString() cannot convert NODE to string"},
                 {{B(true)}, "'true'"},
                 {{B(false)}, "'false'"},
                 {{I(0)}, "'0'"},
                 {{I(kMin)}, "'-9223372036854775808'"},
                 {{S("x")}, "'x'"},
                 {{Value::duration({14, 3, 5, 0})}, "'P1Y2M3DT5S'"},
             });
}

// Floats: the shortest digits that read back, positionally.
TEST(ToString, Floats) {
  const double inf = std::numeric_limits<double>::infinity();
  // Whole numbers carry no decimal point here, so 2.0 becomes 2, whereas the math tables show
  // Float results as 2.0. No exponent is used either: large values are filled up with zeros and
  // small ones get leading zeros after the point.
  struct Case {
    double d;
    const char* text;
  } cases[] = {
      {2.0, "2"},
      {-0.0, "-0"},
      {0.0, "0"},
      {1e16, "10000000000000000"},
      {1.5e-7, "0.00000015"},
      {1e21, "1000000000000000000000"},
      {1e23, "100000000000000000000000"},  // not the binary value 99999999999999991611392
      {1.0 / 3.0, "0.3333333333333333"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {123.456, "123.456"},
      {std::nan(""), "NaN"},
      {inf, "inf"},
      {-inf, "-inf"},
  };
  // Each value is checked both through the formatter itself and through toString(), so a failure
  // in only the second points to the function and not to the digits.
  for (const auto& c : cases) {
    EXPECT_EQ(fmt_float_text(c.d), c.text) << c.text;
    EXPECT_EQ(call("tostring", {F(c.d)}), "'" + std::string(c.text) + "'");
  }
  // This is the smallest positive double. The single digit 5 is enough to read it back, and it
  // stands in the 324th decimal place, after 323 zeros.
  EXPECT_EQ(fmt_float_text(5e-324), "0." + std::string(323, '0') + "5");
  // Here 307 zeros come before the 17 significant digits, and the minus sign goes in front of the
  // leading zero. The text has well over 300 characters, so a short fixed buffer would not hold
  // it.
  EXPECT_EQ(fmt_float_text(-2.2250738585072014e-308), "-0." + std::string(307, '0') + "22250738585072014");
  // The largest finite double has 309 digits before the point. Only its length and its 17
  // significant digits are checked.
  std::string biggest = fmt_float_text(1.7976931348623157e308);
  EXPECT_EQ(biggest.size(), 309u);
  EXPECT_EQ(biggest.substr(0, 17), "17976931348623157");
}

TEST(ToString, TemporalTexts) {
  // The two helpers build the same month and day in the two date kinds, whose years are 32 and 64
  // bits wide. The kinds differ in the text of long years: 12345 gets a plus sign as a date and
  // none as an extended date. Short and negative years are padded to four digits in both.
  auto date = [](std::int32_t y) { return Value::date(DateValue{CivilDate{y, 3, 15}}); };
  auto ext = [](std::int64_t y) { return Value::extended_date(ExtendedDateValue{y, 3, 15}); };
  // A time of day is given in seconds since midnight plus nanoseconds: 3661 is 01:01:01, and
  // 500000000 is written as .5 with the trailing zeros dropped. The second field of a zoned time
  // is its offset in seconds, so 3600 becomes +01:00.
  check_rows("tostring",
             {
                 {{date(2024)}, "'2024-03-15'"},
                 {{date(5)}, "'0005-03-15'"},
                 {{date(12345)}, "'+12345-03-15'"},
                 {{date(-44)}, "'-0044-03-15'"},
                 {{ext(12345)}, "'12345-03-15'"},
                 {{ext(5)}, "'0005-03-15'"},
                 {{ext(-44)}, "'-0044-03-15'"},
                 {{Value::local_time(LocalTimeValue{TimeOfDay{3661, 500000000}})}, "'01:01:01.5'"},
                 {{Value::time(TimeValue{TimeOfDay{3600, 0}, 3600})}, "'01:00:00+01:00'"},
                 {{Value::extended_local_date_time(ExtendedLocalDateTimeValue{{300000, 1, 2}, 3, 4, 5, 0})},
                  "'300000-01-02T03:04:05'"},
             });
}

TEST(Reverse, Strings) {
  // Code points are reversed and their bytes kept in order, so the text stays valid UTF-8. A
  // combining accent is a code point of its own and ends up before its letter. Some expected
  // literals are split because an a or e right after a hex escape would be read as part of it.
  check_rows("reverse", {
                            {{S("abc")}, "'cba'"},
                            {{S("a\xC3\xA9")}, "'\xC3\xA9" "a'"},
                            {{S("\xF0\x9F\x98\x80x")}, "'x\xF0\x9F\x98\x80'"},
                            {{S("e\xCC\x81")}, "'\xCC\x81" "e'"},  // combining marks are not kept together
                            {{S("")}, "''"},
                            {{S("abc"), I(1)}, "Invalid argument: reverse() requires exactly 1 argument"},
                        });
}

}  // namespace
}  // namespace quarl::test
