// Case mapping under the root locale, White_Space and UTF-8 walking. The
// table-driven mapping is checked against ICU's own whole-string mapping.
#include <gtest/gtest.h>

#include <random>

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/uloc.h>

#include "executor/functions/unicode.hpp"

namespace quarl {
namespace {

std::string utf8(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += char(cp);
  } else if (cp < 0x800) {
    s += char(0xC0 | (cp >> 6));
    s += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += char(0xE0 | (cp >> 12));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  } else {
    s += char(0xF0 | (cp >> 18));
    s += char(0x80 | ((cp >> 12) & 0x3F));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  }
  return s;
}

// ICU's root-locale mapping of a whole string, the reference.
std::string icu_map(std::string_view s, bool upper) {
  UErrorCode st = U_ZERO_ERROR;
  UCaseMap* cm = ucasemap_open("", 0, &st);
  std::string out(s.size() * 3 + 16, '\0');
  int32_t n = upper ? ucasemap_utf8ToUpper(cm, out.data(), int32_t(out.size()), s.data(), int32_t(s.size()), &st)
                    : ucasemap_utf8ToLower(cm, out.data(), int32_t(out.size()), s.data(), int32_t(s.size()), &st);
  ucasemap_close(cm);
  EXPECT_TRUE(U_SUCCESS(st));
  out.resize(std::size_t(n));
  return out;
}

TEST(CaseMapping, FullMappings) {
  struct Row {
    const char* in;
    const char* lower;
    const char* upper;
  } rows[] = {
      {"ToUpPeR", "toupper", "TOUPPER"},
      {"ß", "ß", "SS"},
      {"ΣΑΣ", "σας", "ΣΑΣ"},
      {"İ", "i\xCC\x87", "İ"},
      {"duration.inSeconds", "duration.inseconds", "DURATION.INSECONDS"},
      {"", "", ""},
      {"a\xFF" "b", "a\xFF" "b", "A\xFF" "B"},  // a stray byte stays as it is
  };
  for (const Row& r : rows) {
    EXPECT_EQ(lower_case_full(r.in), r.lower) << r.in;
    EXPECT_EQ(upper_case_full(r.in), r.upper) << r.in;
  }
}

TEST(CaseMapping, IgnoresTheDefaultLocale) {
  UErrorCode st = U_ZERO_ERROR;
  char saved[ULOC_FULLNAME_CAPACITY];
  uloc_getName(uloc_getDefault(), saved, sizeof saved, &st);
  uloc_setDefault("tr_TR", &st);
  EXPECT_EQ(upper_case_full("i\xC3\xA9"), "I\xC3\x89");
  EXPECT_EQ(lower_case_full("I\xC3\x89"), "i\xC3\xA9");
  EXPECT_EQ(lower_case_full("TOINTEGER"), "tointeger");
  uloc_setDefault(saved, &st);
}

// Every scalar value maps as ICU maps it on its own.
TEST(CaseMapping, TableAgreesWithIcuForEveryCodePoint) {
  int mismatches = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF && mismatches < 10; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string s = utf8(cp);
    EXPECT_LE(icu_map(s, true).size(), kCaseMapMaxGrowth * s.size());
    EXPECT_LE(icu_map(s, false).size(), kCaseMapMaxGrowth * s.size());
    if (upper_case_full(s) != icu_map(s, true) || lower_case_full(s) != icu_map(s, false)) {
      ADD_FAILURE() << "U+" << std::hex << std::uint32_t(cp);
      ++mismatches;
    }
  }
}

// ASCII text goes eight bytes at a time: every byte value, at every offset.
TEST(CaseMapping, AsciiAgreesWithIcu) {
  std::string all;
  for (int c = 0; c < 128; ++c) all += char(c);
  for (std::size_t skip = 0; skip < 8; ++skip) {
    std::string s = all.substr(skip) + all.substr(0, skip);
    EXPECT_EQ(upper_case_full(s), icu_map(s, true));
    EXPECT_EQ(lower_case_full(s), icu_map(s, false));
  }
  // Every short length, ASCII only and with one non-ASCII letter anywhere.
  for (std::size_t len = 0; len <= 20; ++len) {
    for (std::size_t at = 0; at + len <= all.size(); at += 13) {
      std::string s = all.substr(at, len);
      EXPECT_EQ(upper_case_full(s), icu_map(s, true)) << len;
      for (std::size_t k = 0; k < len; ++k) {
        std::string t = s.substr(0, k) + "\xC3\xA9" + s.substr(k);
        EXPECT_EQ(upper_case_full(t), icu_map(t, true)) << len << " " << k;
      }
    }
  }
}

// Whole strings, with the final-sigma context in play: capital sigmas among
// letters, case-ignorable marks (apostrophe, combining accents, U+0345,
// which is both cased and case-ignorable), digits and spaces.
TEST(CaseMapping, FinalSigmaAgreesWithIcu) {
  const char* pool[] = {"\xCE\xA3", "\xCE\xA3", "\xCE\xA3", "A",        "\xCE\xB1", "'",
                        ".",        " ",        "1",        "\xCC\x81", "\xCD\x85", "\xC2\xAD",
                        "\xE2\x80\x8B", "\xC4\xB0", "\xC3\x9F", "\xF0\x90\x90\x80", "\xE4\xB8\xAD"};
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pool) - 1), len(0, 8);
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    for (std::size_t n = len(rng); n > 0; --n) s += pool[pick(rng)];
    ASSERT_EQ(lower_case_full(s), icu_map(s, false)) << s;
    ASSERT_EQ(upper_case_full(s), icu_map(s, true)) << s;
  }
}

TEST(WhiteSpace, IsIcusWhiteSpaceProperty) {
  int count = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    bool icu = u_hasBinaryProperty(UChar32(cp), UCHAR_WHITE_SPACE);
    EXPECT_EQ(is_white_space(cp), icu) << std::hex << std::uint32_t(cp);
    count += icu;
  }
  EXPECT_EQ(count, 25);
}

TEST(Utf8, CountAndCut) {
  std::string s = "h\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80!";  // h é 中 😀 !
  EXPECT_EQ(utf8_length(s), 5u);
  EXPECT_EQ(utf8_skip(s, 0, 0), 0u);
  EXPECT_EQ(utf8_skip(s, 0, 2), 3u);
  EXPECT_EQ(utf8_skip(s, 3, 2), 10u);
  EXPECT_EQ(utf8_skip(s, 0, 5), s.size());
  EXPECT_EQ(utf8_skip(s, 0, ~std::size_t(0)), s.size());
  EXPECT_EQ(utf8_skip_back(s, 2), 6u);
  EXPECT_EQ(utf8_skip_back(s, 5), 0u);
  EXPECT_EQ(utf8_skip_back(s, 9), 0u);
  EXPECT_EQ(utf8_skip_back(s, 0), s.size());
  char32_t cp = 0;
  EXPECT_EQ(utf8_decode("\xF0\x9F\x98\x80", 0, cp), 4u);
  EXPECT_EQ(cp, 0x1F600u);
  for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8", "\x80"})
    EXPECT_EQ(utf8_decode(bad, 0, cp), 0u) << bad;
}

}  // namespace
}  // namespace quarl
