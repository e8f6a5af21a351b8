// RustworkxCoreBackend: the store behind RustworkxGraph. The slot-store core
// of PropertyGraph without property indexes, constraints or restore.
#pragma once

#include <string_view>

#include "graph/slot_store.hpp"

namespace quarl {

class RustworkxCoreBackend : public SlotStore<RustworkxCoreBackend> {
 public:
  static constexpr std::string_view kStoreName = "RustworkxCore";
  static constexpr bool kHasRestore = false;
  static constexpr bool kHasSchema = false;
  static constexpr bool kHasAllShortestPaths = true;

  static RustworkxCoreBackend new_store() { return RustworkxCoreBackend(); }
};

extern template class SlotStore<RustworkxCoreBackend>;

}  // namespace quarl
