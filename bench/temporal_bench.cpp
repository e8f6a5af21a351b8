// Throughput of datetime(text): the `datetime` registry entry called on
// prepared String values (results kept), for 1,000,000 seeded texts:
// 60 % RFC 3339 with seconds (0, 3, 6 or 9 fraction digits; Z or ±HH:MM),
// 20 % without seconds, 20 % with a ±HHMM or ±HH offset. All of them are
// readable by Python's datetime.fromisoformat, the baseline, which
// bench/temporal_bench.py times on the same texts in the same run (goal:
// at least 2x faster). The same texts with a "[Europe/Berlin]" zone in
// place of the offset are timed as well.
//
//   temporal_bench [--n N] [--texts FILE] [--dump FILE]
//
// --dump writes the generated texts (one per line) and exits; --texts reads
// them from a file instead of generating them. The last line of the output,
// "RESULT offset_ns=... zone_ns=...", is read by the Python script.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "executor/functions/clock.hpp"
#include "executor/functions/registry.hpp"

using namespace quarl;

namespace {

struct Rng {
  uint64_t s;
  uint32_t next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(s >> 33);
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

std::string two(uint32_t v) { return std::string(1, char('0' + v / 10)) + char('0' + v % 10); }

// One text; `zone` replaces the offset by "[Europe/Berlin]" (and avoids the
// hour 02, where Berlin's clock changes).
std::string make_text(Rng& r, bool zone) {
  uint32_t kind = r.below(10);
  uint32_t year = 1970 + r.below(68), month = 1 + r.below(12), day = 1 + r.below(28);
  uint32_t hour = r.below(24), minute = r.below(60), second = r.below(60);
  if (zone && hour == 2) hour = 12;
  std::string t = std::to_string(year) + "-" + two(month) + "-" + two(day) + "T" + two(hour) +
                  ":" + two(minute);
  if (kind < 6 || kind >= 8) t += ":" + two(second);
  if (kind < 6) {
    static const int kDigits[] = {0, 3, 6, 9};
    int digits = kDigits[r.below(4)];
    if (digits > 0) {
      std::string f;
      for (int i = 0; i < digits; ++i) f.push_back(char('0' + r.below(10)));
      t += "." + f;
    }
  }
  char sign = r.below(2) ? '+' : '-';
  uint32_t oh = r.below(14), om = r.below(2) * 30;
  if (zone) return t + "[Europe/Berlin]";
  if (kind < 8) {
    if (r.below(3) == 0) return t + "Z";
    return t + sign + two(oh) + ":" + two(om);
  }
  if (r.below(2)) return t + sign + two(oh) + two(om);
  return t + sign + two(oh);
}

std::vector<std::string> generate(size_t n, bool zone) {
  Rng r{zone ? 0x5eed2u : 0x5eed1u};
  std::vector<std::string> texts;
  texts.reserve(n);
  for (size_t i = 0; i < n; ++i) texts.push_back(make_text(r, zone));
  return texts;
}

struct Timing {
  double best_ns;   // best of three runs
  double first_ns;  // the first run, on a heap not yet grown
  size_t errors;
};

// Three runs over the prepared values. Each run keeps its results until the
// next run starts (the vector's capacity is reserved once), so the later
// runs reuse the memory the previous results held, as a long-running
// process does.
Timing time_datetime(const std::vector<std::string>& texts) {
  BuiltinFunction fn = builtin_functions().find("datetime")->fn;
  std::vector<Value> args;
  args.reserve(texts.size());
  for (const auto& t : texts) args.push_back(Value::string(t));
  std::vector<Value> results;
  results.reserve(texts.size());
  Timing timing{1e300, 0, 0};
  for (int run = 0; run < 3; ++run) {
    results.clear();
    timing.errors = 0;
    reset_statement_clock();
    auto t0 = std::chrono::steady_clock::now();
    for (Value& a : args) {
      auto r = fn(std::span<Value>(&a, 1));
      if (r.ok()) results.push_back(std::move(r).value());
      else ++timing.errors;
    }
    auto t1 = std::chrono::steady_clock::now();
    double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / double(texts.size());
    if (run == 0) timing.first_ns = ns;
    timing.best_ns = std::min(timing.best_ns, ns);
  }
  return timing;
}

}  // namespace

int main(int argc, char** argv) {
  size_t n = 1000000;
  std::string texts_file, dump_file;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--n") n = std::strtoull(argv[i + 1], nullptr, 10);
    else if (a == "--texts") texts_file = argv[i + 1];
    else if (a == "--dump") dump_file = argv[i + 1];
  }
  std::vector<std::string> texts;
  if (!texts_file.empty()) {
    std::ifstream in(texts_file);
    for (std::string line; std::getline(in, line);) texts.push_back(line);
  } else {
    texts = generate(n, false);
  }
  if (!dump_file.empty()) {
    std::ofstream out(dump_file);
    for (const auto& t : texts) out << t << '\n';
    return 0;
  }
  std::vector<std::string> zoned = generate(texts.size(), true);

  Timing off = time_datetime(texts);
  Timing zone = time_datetime(zoned);
  std::printf("datetime(text) via the registry, %zu texts with offsets: %.1f ns/call "
              "(first run %.1f; %zu errors)\n",
              texts.size(), off.best_ns, off.first_ns, off.errors);
  std::printf("datetime(text) via the registry, %zu texts with [Europe/Berlin]: %.1f ns/call "
              "(first run %.1f; %zu errors)\n",
              zoned.size(), zone.best_ns, zone.first_ns, zone.errors);
  std::printf("(baseline: datetime.fromisoformat on the same texts, timed by temporal_bench.py; "
              "goal >= 2x)\n");
  std::printf("RESULT offset_ns=%.3f zone_ns=%.3f\n", off.best_ns, zone.best_ns);
  return off.errors == 0 && zone.errors == 0 ? 0 : 1;
}
