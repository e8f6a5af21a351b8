// The registry's keys: the 92 names of the built-in functions, by family.
#include <map>
#include <set>

#include "call.hpp"
#include "executor/functions/unicode.hpp"

namespace quarl::test {
namespace {

// The keys are written in lower case, as the registry holds them. A new function needs its key
// here and the counts in the test below raised, both the family's and the total.
const std::vector<std::string> kScalarKeys = {
    // Graph and conversion.
    "id", "type", "labels", "keys", "properties", "coalesce", "timestamp", "tointeger", "tofloat",
    "toboolean", "startnode", "endnode", "between",
    // String.
    "tostring", "toupper", "tolower", "trim", "ltrim", "rtrim", "replace", "substring", "left", "right",
    "split", "startswith", "endswith", "contains",
    // List and path.
    "reverse", "size", "length", "head", "tail", "last", "range", "nodes", "relationships", "extract",
    // Mathematical.
    "abs", "ceil", "floor", "round", "sign", "sqrt", "log", "log10", "exp", "sin", "cos", "tan", "asin",
    "acos", "atan", "atan2", "pi", "e", "rand"};

// A dotted key is one whole string in the registry, so duration.between here and between in the
// scalar list are two separate entries.
const std::vector<std::string> kTemporalKeys = {
    "date", "time", "localtime", "datetime", "localdatetime", "duration", "truncate", "inseconds",
    "inmonths", "indays", "date.truncate", "datetime.truncate", "localdatetime.truncate",
    "time.truncate", "localtime.truncate", "duration.inseconds", "duration.inmonths",
    "duration.indays", "duration.between", "date.transaction", "date.statement", "date.realtime",
    "time.transaction", "time.statement", "time.realtime", "localtime.transaction",
    "localtime.statement", "localtime.realtime", "datetime.transaction", "datetime.statement",
    "datetime.realtime", "datetime.fromepoch", "datetime.fromepochmillis",
    "localdatetime.transaction", "localdatetime.statement", "localdatetime.realtime"};

// Keys whose functions have not landed yet: expected absent. Whoever lands
// them removes them here.
const std::vector<std::string> kNotYetLanded = {};
// This returns a reference, so the two calls that build the set below give begin and end of the
// same vector; returned by value, they would belong to two different temporaries.
const std::vector<std::string>& expected_absent() { return kNotYetLanded; }

TEST(Registry, HoldsTheKeysOfEveryLandedFamily) {
  ASSERT_EQ(kScalarKeys.size(), 56u);
  ASSERT_EQ(kTemporalKeys.size(), 36u);
  std::set<std::string> all(kScalarKeys.begin(), kScalarKeys.end());
  all.insert(kTemporalKeys.begin(), kTemporalKeys.end());
  // The set drops duplicates, so 56 + 36 = 92 holds only if no key is repeated within a list or
  // across the two.
  ASSERT_EQ(all.size(), 92u);
  const std::set<std::string> absent(expected_absent().begin(), expected_absent().end());

  const FunctionRegistry& reg = builtin_functions();
  for (const std::string& k : all) {
    // The check runs both ways: a key listed as absent fails the test once it is registered, so
    // the list can't go stale.
    if (absent.count(k))
      EXPECT_EQ(reg.find(k), nullptr) << k << " is registered but listed as not landed";
    else
      EXPECT_NE(reg.find(k), nullptr) << k;
  }
  // Nothing else is registered, and every key is lower-case.
  EXPECT_EQ(reg.size(), all.size() - absent.size());
  // The size check above only shows that the totals differ; this loop names the key that doesn't
  // belong.
  for (const FunctionEntry& e : reg.entries()) {
    EXPECT_TRUE(all.count(std::string(e.key))) << e.key;
    EXPECT_EQ(lower_case_full(e.key), e.key);
  }
}

// 92 names reach 89 functions: three short aliases, every other key its own.
TEST(Registry, OnlyTheDurationAliasesShareAFunction) {
  const FunctionRegistry& reg = builtin_functions();
  const std::set<std::string> aliases = {"inseconds", "inmonths", "indays"};
  // Each function is mapped to the first key seen for it. The three aliases stay out of the map,
  // which leaves 92 - 3 = 89 keys that must each bring a function of their own.
  std::map<BuiltinFunction, std::string> owner;
  for (const FunctionEntry& e : reg.entries()) {
    if (aliases.count(std::string(e.key))) {
      // An alias is checked against its full name, for example inseconds against
      // duration.inseconds, and both must hold the same function. The continue then skips the map,
      // where the second of the two would be reported as sharing.
      const FunctionEntry* full = reg.find("duration." + std::string(e.key));
      ASSERT_NE(full, nullptr) << e.key << " is registered without its full name";
      EXPECT_EQ(full->fn, e.fn) << e.key;
      continue;
    }
    // When the function is already in the map, emplace changes nothing and returns the earlier
    // entry, so the message can name both keys.
    auto [it, fresh] = owner.emplace(e.fn, std::string(e.key));
    EXPECT_TRUE(fresh) << e.key << " shares its function with " << it->second;
  }
}

TEST(Registry, CallsByCaseInsensitiveName) {
  std::vector<Value> args = {S("a")};
  for (const char* name : {"toUpper", "TOUPPER", "tOuPpEr"}) {
    auto r = call_builtin_function(builtin_functions(), name, args, false);
    ASSERT_TRUE(r.ok()) << name;
    EXPECT_EQ(render(r.value()), "'A'");
  }
  // These names aren't in the registry, and a dot in the name makes no difference. The error
  // repeats the name as the caller passed it.
  for (const char* name : {"count", "sum", "collect", "foo.bar"}) {
    auto r = call_builtin_function(builtin_functions(), name, args, true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(fmt_executor_error(r.error()), "Unknown function: " + std::string(name));
  }
}

}  // namespace
}  // namespace quarl::test
