// Named zones: the zone table, refused names and the DST table (each row
// read as a '[zone]' text and as a map).
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "executor/functions/zones.hpp"
#include "temporal_test_util.hpp"

namespace quarl::test {
namespace {

using Zones = Temporal;

// Names must match a listed zone exactly, with no case folding, trimming or path clean-up. Several
// of the refused ones can exist as files in a zoneinfo directory, so finding a file is not enough.
TEST_F(Zones, RefusedNames) {
  EXPECT_TRUE(find_named_zone("Europe/Berlin"));
  EXPECT_TRUE(find_named_zone("UTC"));
  EXPECT_TRUE(find_named_zone("US/Eastern"));  // a link
  for (const char* name :
       {"", "Z", "europe/berlin", "localtime", "posixrules", "posix/Europe/Berlin",
        "right/UTC", "../x", "Europe/../Europe/Berlin", "/usr/share/zoneinfo/UTC",
        "file:/usr/share/zoneinfo/UTC", "Europe/Berlin/", "Europe//Berlin", " UTC",
        "UTC ", "Fixed/UTC+01:00", "tzdata.zi"}) {
    EXPECT_FALSE(find_named_zone(name)) << name;
    EXPECT_EQ(run("datetime", {S(std::string("2024-01-01T00:00[") + name + "]")}),
              std::string("!Unknown timezone: ") + name);
  }
  // The view is four bytes long and includes the NUL. A lookup that treated it as a C string would
  // stop early and accept it as UTC.
  EXPECT_FALSE(find_named_zone(std::string_view("UTC\0", 4)));
}

// The name is the second field of a Z line but the third of an L line, where the second is the
// link's target. Fields may be split by tabs, the last line needs no newline, and names come out
// in file order. Rule and continuation lines, the long keyword Zone, and names that are absolute,
// hold '..' or an empty part, or equal localtime add nothing.
TEST(ZoneTable, NamesOfTzdata) {
  std::string text =
      "# version x\n"
      "R d 1916 o - Jun 14 23s 1 S\n"
      "Z Europe/Berlin 0:53:28 - LMT 1893 Ap\n"
      "1 c CE%sT\n"
      "L Europe/Berlin Arctic/Longyearbyen\n"
      "Z\tEtc/UTC 0 - UTC\n"
      "L Etc/UTC ../etc/passwd\n"
      "Z /abs 0 - X\n"
      "Z localtime 0 - X\n"
      "L Etc/UTC a//b\n"
      "Zone Not/Compact 0 - X\n"
      "Z Last/Line 0 - X";
  std::vector<std::string> want = {"Europe/Berlin", "Arctic/Longyearbyen", "Etc/UTC",
                                   "Last/Line"};
  EXPECT_EQ(zone_names_from_tzdata(text), want);
}

// Run in a fresh process each, so that the table is built from TZDIR.
TEST(ZoneTableDeathTest, ListedButMissingOrNoTable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child makes its own zone directory and removes it before it exits:
  // the parent's code before the statement runs again in every child.
  auto probe = [](const char* sub, const char* name) {
    namespace fs = std::filesystem;
    // The process id keeps children that run at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("quarl_tzdir_" + std::to_string(getpid()));
    fs::create_directories(dir / "empty");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the lookup reads it.
    std::ofstream(dir / "tzdata.zi") << "Z Fake/Zone 0 - X\nL Fake/Zone Fake/Link\n";
    // This must come before the first zone lookup of the process, because the table is built from
    // TZDIR.
    setenv("TZDIR", (dir / sub).c_str(), 1);
    bool found = find_named_zone(name);
    fs::remove_all(dir);
    // Exit code 0 means the name was not found, which is what both cases expect.
    std::exit(found ? 1 : 0);
  };
  // Listed but not installed: unknown, never UTC.
  EXPECT_EXIT(probe("", "Fake/Zone"), ::testing::ExitedWithCode(0), "");
  // No readable table: no names at all.
  EXPECT_EXIT(probe("empty", "Europe/Berlin"), ::testing::ExitedWithCode(0), "");
}

// Rows sit on both sides of each change, one second before it and at its end. The years 1800 and
// 1893 cover local mean time: Berlin went from +00:53:28 to +01:00, so the first 6 minutes 32
// seconds of 1893-04-01 do not exist.
TEST_F(Zones, DstTable) {
  struct Case {
    const char* zone;
    int y, mo, d, h, mi, s;
    const char* offset;  // the offset of the wall time, or "gap" / "fold" (map: the earlier)
    // Each "fold" row must set this, as it is appended to a string there and a null pointer would
    // be undefined behaviour.
    const char* fold_map_offset = nullptr;
  } cases[] = {
      {"Europe/Berlin", 2024, 1, 15, 12, 0, 0, "+01:00"},
      {"Europe/Berlin", 2024, 7, 15, 12, 0, 0, "+02:00"},
      {"Europe/Berlin", 2024, 3, 31, 1, 59, 59, "+01:00"},
      {"Europe/Berlin", 2024, 3, 31, 2, 0, 0, "gap"},
      {"Europe/Berlin", 2024, 3, 31, 2, 30, 0, "gap"},
      {"Europe/Berlin", 2024, 3, 31, 2, 59, 59, "gap"},
      {"Europe/Berlin", 2024, 3, 31, 3, 0, 0, "+02:00"},
      {"Europe/Berlin", 2024, 10, 27, 1, 59, 59, "+02:00"},
      {"Europe/Berlin", 2024, 10, 27, 2, 0, 0, "fold", "+02:00"},
      {"Europe/Berlin", 2024, 10, 27, 2, 30, 0, "fold", "+02:00"},
      {"Europe/Berlin", 2024, 10, 27, 3, 0, 0, "+01:00"},
      {"Europe/Berlin", 2100, 7, 1, 12, 0, 0, "+02:00"},
      {"Europe/Berlin", 1800, 1, 1, 0, 0, 0, "+00:53:28"},
      {"Europe/Berlin", 1893, 4, 1, 0, 0, 0, "gap"},
      {"America/New_York", 2024, 1, 15, 12, 0, 0, "-05:00"},
      {"America/New_York", 2024, 7, 15, 12, 0, 0, "-04:00"},
      {"America/New_York", 2024, 3, 10, 1, 59, 59, "-05:00"},
      {"America/New_York", 2024, 3, 10, 2, 30, 0, "gap"},
      {"America/New_York", 2024, 3, 10, 3, 0, 0, "-04:00"},
      {"America/New_York", 2024, 11, 3, 0, 59, 59, "-04:00"},
      {"America/New_York", 2024, 11, 3, 1, 30, 0, "fold", "-04:00"},
      {"America/New_York", 2024, 11, 3, 2, 0, 0, "-05:00"},
      {"America/New_York", 2100, 7, 1, 12, 0, 0, "-04:00"},
      {"America/New_York", 1800, 1, 1, 0, 0, 0, "-04:56:02"},
  };
  auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  for (const Case& c : cases) {
    // The same text serves as input and as expected output, so zero seconds are left out just as
    // the DateTime text leaves them out. The year is not padded and needs four digits in the
    // table.
    std::string wall = std::to_string(c.y) + "-" + two(c.mo) + "-" + two(c.d) + "T" + two(c.h) +
                       ":" + two(c.mi) + (c.s ? ":" + two(c.s) : "");
    std::string in_text = wall + "[" + c.zone + "]";
    Value map = M({{"year", I(c.y)}, {"month", I(c.mo)}, {"day", I(c.d)}, {"hour", I(c.h)},
                   {"minute", I(c.mi)}, {"second", I(c.s)}, {"timezone", S(c.zone)}});
    std::string as_text = run("datetime", {S(in_text)});
    std::string as_map = run("datetime", {map});
    std::string zoned = std::string("[") + c.zone + "]";
    // Wrapped in a string_view because == on two char pointers would compare addresses.
    if (std::string_view(c.offset) == "gap") {
      EXPECT_EQ(as_text, "!Ambiguous or invalid datetime for timezone " + std::string(c.zone) +
                             ": " + in_text);
      EXPECT_EQ(as_map, "!Invalid datetime for timezone (DST gap)") << in_text;
    } else if (std::string_view(c.offset) == "fold") {
      // The text form refuses a fold with the same message as a gap; only the map form settles on
      // an offset.
      EXPECT_EQ(as_text, "!Ambiguous or invalid datetime for timezone " + std::string(c.zone) +
                             ": " + in_text);
      EXPECT_EQ(as_map, wall + c.fold_map_offset + zoned);
    } else {
      EXPECT_EQ(as_text, wall + c.offset + zoned);
      EXPECT_EQ(as_map, wall + c.offset + zoned);
    }
  }
}

}  // namespace
}  // namespace quarl::test
