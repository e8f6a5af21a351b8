// Registry entries of the temporal functions (36 keys), and the fifteen
// current-instant forms (realtime, statement, transaction of each
// constructor): all three give the statement instant, like the constructor
// called without arguments.
#include <array>
#include <string>

#include "executor/functions/duration_functions.hpp"
#include "executor/functions/registry.hpp"
#include "executor/functions/temporal_common.hpp"
#include "executor/functions/temporal_functions.hpp"

namespace quarl {

namespace {

// One entry per name, since a built-in is not told the name it was called by.
template <const char* Name, BuiltinFunction Constructor>
TemporalResult current_instant(std::span<Value> args) {
  // The empty span is passed on, which makes the constructor take its no-argument path and give
  // the statement instant.
  if (args.empty()) return Constructor(args);
  // A single null argument returns a default-built Value instead of the error below; any other
  // argument is refused.
  if (args.size() == 1 && args[0].is_null()) return Value();
  return err(invalid_argument(std::string(Name) + "() takes no arguments"));
}

// For date and realtime this defines the text "date.realtime" and the function date_realtime,
// built on date_function. The name needs its own array at namespace scope because a string literal
// cannot be a template argument. The pasted names must match exactly: a kind without a function
// called kind_function does not compile.
#define QUARL_CURRENT(kind, form)                          \
  constexpr char k_##kind##_##form[] = #kind "." #form; \
  constexpr BuiltinFunction kind##_##form = current_instant<k_##kind##_##form, kind##_function>;
#define QUARL_CURRENT3(kind) \
  QUARL_CURRENT(kind, realtime) QUARL_CURRENT(kind, statement) QUARL_CURRENT(kind, transaction)
// A further kind needs a line here as well as its own entries in the table below, because these
// lines only define the functions and register nothing.
QUARL_CURRENT3(date)
QUARL_CURRENT3(time)
QUARL_CURRENT3(localtime)
QUARL_CURRENT3(datetime)
QUARL_CURRENT3(localdatetime)
#undef QUARL_CURRENT3
#undef QUARL_CURRENT

#define QUARL_ENTRY3(kind)                                                   \
  FunctionEntry{#kind ".realtime", kind##_realtime},                         \
      FunctionEntry{#kind ".statement", kind##_statement},                   \
      FunctionEntry{#kind ".transaction", kind##_transaction}

constexpr std::array kEntries = {
    FunctionEntry{"date", date_function},
    FunctionEntry{"time", time_function},
    FunctionEntry{"localtime", localtime_function},
    FunctionEntry{"datetime", datetime_function},
    FunctionEntry{"localdatetime", localdatetime_function},
    QUARL_ENTRY3(date),
    QUARL_ENTRY3(time),
    QUARL_ENTRY3(localtime),
    QUARL_ENTRY3(datetime),
    QUARL_ENTRY3(localdatetime),
    FunctionEntry{"datetime.fromepoch", datetime_fromepoch},
    FunctionEntry{"datetime.fromepochmillis", datetime_fromepochmillis},
    FunctionEntry{"duration", duration_function},
    FunctionEntry{"duration.between", duration_between},
    FunctionEntry{"duration.inmonths", duration_in_months},
    FunctionEntry{"inmonths", duration_in_months},
    FunctionEntry{"duration.indays", duration_in_days},
    FunctionEntry{"indays", duration_in_days},
    FunctionEntry{"duration.inseconds", duration_in_seconds},
    FunctionEntry{"inseconds", duration_in_seconds},
    FunctionEntry{"truncate", truncate_function},
    FunctionEntry{"date.truncate", date_truncate},
    FunctionEntry{"time.truncate", time_truncate},
    FunctionEntry{"localtime.truncate", localtime_truncate},
    FunctionEntry{"datetime.truncate", datetime_truncate},
    FunctionEntry{"localdatetime.truncate", localdatetime_truncate},
};
#undef QUARL_ENTRY3

}  // namespace

// The span refers to a constant array with static storage, so it stays valid for the whole run and
// callers need not copy it. The array takes its size from its initialiser, so adding an entry
// needs no count to be changed. The short keys, such as "inmonths", share one function with their
// "duration." forms, so a change to that function affects both.
std::span<const FunctionEntry> temporal_function_entries() { return kEntries; }

}  // namespace quarl
