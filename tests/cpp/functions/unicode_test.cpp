// Case mapping under the root locale.
#include <gtest/gtest.h>

#include <unicode/uloc.h>

#include "executor/functions/unicode.hpp"

namespace quarl {
namespace {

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
  };
  for (const Row& r : rows) {
    EXPECT_EQ(lower_case_full(r.in), r.lower) << r.in;
    EXPECT_EQ(upper_case_full(r.in), r.upper) << r.in;
  }
}

TEST(CaseMapping, IgnoresTheDefaultLocale) {
  UErrorCode st = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &st);
  EXPECT_EQ(upper_case_full("i\xC3\xA9"), "I\xC3\x89");
  EXPECT_EQ(lower_case_full("I\xC3\x89"), "i\xC3\xA9");
  uloc_setDefault("en_US", &st);
}

}  // namespace
}  // namespace quarl
