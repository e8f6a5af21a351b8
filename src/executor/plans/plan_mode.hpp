// Which of the engine's alternative execution plans a query may use. The
// written order (every clause over a complete list of rows) is always
// right; the other plans must give exactly its rows, order, errors and
// changes. The environment variable QUARL_PLANS narrows the choice for
// testing and measuring: "written" runs the planner's written plan only,
// "stream" adds only the streaming of rows between reading clauses,
// "legacy" runs the clause loop with the plans it chooses itself (the way
// queries ran before the planner); anything else, or nothing, allows every
// plan.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace quarl {

enum class PlanMode : std::uint8_t { All, Stream, Written };

// Read on every call (a test switches it between queries).
inline PlanMode plan_mode() {
  const char* v = std::getenv("QUARL_PLANS");
  if (!v) return PlanMode::All;
  const std::string_view s(v);
  if (s == "written") return PlanMode::Written;
  if (s == "stream") return PlanMode::Stream;
  return PlanMode::All;
}

// QUARL_PLANS=legacy: the clause loop decides the plans (read on every call).
inline bool legacy_plans() {
  const char* v = std::getenv("QUARL_PLANS");
  return v && std::string_view(v) == "legacy";
}

}  // namespace quarl
