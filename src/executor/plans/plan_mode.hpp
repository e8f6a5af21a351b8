// Which of the faster query plans may run: all of them (the default), only
// streaming, or none (the written order throughout). Read from the
// environment on each use, so tests and benchmarks can compare the plans
// against the written order in one process.
#pragma once

#include <cstdlib>
#include <string_view>

namespace quarl {

enum class PlanMode { All, Stream, Written };

inline PlanMode plan_mode() {
  const char* v = std::getenv("QUARL_PLANS");
  if (!v) return PlanMode::All;
  const std::string_view s(v);
  if (s == "written") return PlanMode::Written;
  if (s == "stream") return PlanMode::Stream;
  return PlanMode::All;
}

}  // namespace quarl
