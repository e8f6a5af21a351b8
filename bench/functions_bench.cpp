// Cost of scalar built-ins called through the registry: toUpper on ASCII
// and on Greek words of 3-12 letters, toString of floats uniform in
// ±10^6 and toFloat of their texts. Values are made before timing; each
// timed call gets its one argument and drops its result.
//
// Also counts heap allocations per call (operator new is replaced in this
// program): the goal is none but the result itself, i.e. 1.0 per call.
//
//   functions_bench [inputs-file] [calls]
//
// The inputs file (written by bench/functions_bench.py, so that Python's
// str.upper, repr and float run on the very same data) holds lines
// "A word", "G word" and "F text"; without it the program makes its own.
// Prints one line per case: "<case> <ns per call> <allocations per call>
// <check>", where check counts results that differ from the expected text
// (round trips for floats).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "executor/functions/registry.hpp"
#include "executor/functions/scalar.hpp"
#include "executor/functions/unicode.hpp"

namespace {

std::size_t g_allocations = 0;

}  // namespace

void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace quarl;

namespace {

struct Inputs {
  std::vector<std::string> ascii, greek, floats;
};

Inputs make_inputs(std::size_t n) {
  Inputs in;
  std::mt19937_64 rng(12345);
  std::uniform_int_distribution<int> len(3, 12), latin(0, 25), greek(0, 24);
  std::uniform_real_distribution<double> real(-1e6, 1e6);
  for (std::size_t i = 0; i < n; ++i) {
    std::string a, g;
    for (int k = len(rng); k > 0; --k) a += char('a' + latin(rng));
    for (int k = len(rng); k > 0; --k) {
      char32_t cp = 0x3B1 + char32_t(greek(rng));  // α..ω, ς included
      g += char(0xC0 | (cp >> 6));
      g += char(0x80 | (cp & 0x3F));
    }
    in.ascii.push_back(a);
    in.greek.push_back(g);
    in.floats.push_back(fmt_float_text(real(rng)));
  }
  return in;
}

bool read_inputs(const char* path, Inputs& in) {
  std::ifstream f(path);
  if (!f) return false;
  std::string line;
  while (std::getline(f, line)) {
    if (line.size() < 2) continue;
    std::string body = line.substr(2);
    if (line[0] == 'A') in.ascii.push_back(body);
    if (line[0] == 'G') in.greek.push_back(body);
    if (line[0] == 'F') in.floats.push_back(body);
  }
  return true;
}

struct Timing {
  double ns;
  double allocs;
};

// Calls `fn` once per argument, dropping each result; `check` sees every
// result and returns false for a wrong one.
template <class Check>
Timing run(BuiltinFunction fn, std::vector<Value>& args, std::size_t calls, Check check,
           std::size_t& wrong) {
  if (args.empty()) return {0, 0};
  std::size_t sink = 0;
  auto t0 = std::chrono::steady_clock::now();
  const std::size_t a0 = g_allocations;
  for (std::size_t i = 0, j = 0; i < calls; ++i) {
    auto r = fn(std::span<Value>(&args[j], 1));
    sink += r.ok();
    if (++j == args.size()) j = 0;
  }
  const std::size_t a1 = g_allocations;
  auto t1 = std::chrono::steady_clock::now();
  if (sink != calls) std::fprintf(stderr, "some calls failed\n");
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto r = fn(std::span<Value>(&args[i], 1));
    if (!r.ok() || !check(i, r.value())) ++wrong;
  }
  return {std::chrono::duration<double, std::nano>(t1 - t0).count() / double(calls),
          double(a1 - a0) / double(calls)};
}

void report(const char* name, Timing t, std::size_t wrong) {
  std::printf("%s %.2f %.3f %zu\n", name, t.ns, t.allocs, wrong);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t calls = argc > 2 ? std::size_t(std::atoll(argv[2])) : 1000000;
  Inputs in;
  if (argc > 1) {
    if (!read_inputs(argv[1], in)) {
      std::fprintf(stderr, "cannot read %s\n", argv[1]);
      return 1;
    }
  } else {
    in = make_inputs(calls);
  }
  const FunctionRegistry& reg = builtin_functions();
  BuiltinFunction to_upper = reg.find("toupper")->fn;
  BuiltinFunction to_string = reg.find("tostring")->fn;
  BuiltinFunction to_float = reg.find("tofloat")->fn;

  auto strings = [](const std::vector<std::string>& xs) {
    std::vector<Value> vs;
    vs.reserve(xs.size());
    for (const auto& x : xs) vs.push_back(Value::string(x));
    return vs;
  };
  std::vector<Value> ascii = strings(in.ascii), greek = strings(in.greek), texts = strings(in.floats);
  std::vector<Value> floats;
  for (const auto& t : in.floats) floats.push_back(Value::floating(*read_float_text(t)));

  std::size_t wrong = 0;
  auto upper_ok = [](const std::vector<Value>& src) {
    return [&src](std::size_t i, const Value& r) {
      return r.as_string() == upper_case_full(src[i].as_string());
    };
  };
  Timing t = run(to_upper, ascii, calls, upper_ok(ascii), wrong);
  report("toupper_ascii", t, wrong);
  wrong = 0;
  t = run(to_upper, greek, calls, upper_ok(greek), wrong);
  report("toupper_greek", t, wrong);
  wrong = 0;
  // toString must give back the very text read (the shortest digits).
  t = run(to_string, floats, calls,
          [&](std::size_t i, const Value& r) { return r.as_string() == texts[i].as_string(); }, wrong);
  report("tostring_float", t, wrong);
  wrong = 0;
  t = run(to_float, texts, calls,
          [&](std::size_t i, const Value& r) { return r.as_float() == floats[i].as_float(); }, wrong);
  report("tofloat_text", t, wrong);
  return 0;
}
