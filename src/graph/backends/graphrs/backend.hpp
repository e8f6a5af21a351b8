// GraphrsBackend: the store behind GraphrsGraph. The same design and
// behaviour as RustworkxCoreBackend, as a store type of its own.
#pragma once

#include <string_view>

#include "graph/slot_store.hpp"

namespace quarl {

class GraphrsBackend : public SlotStore<GraphrsBackend> {
 public:
  static constexpr std::string_view kStoreName = "Graphrs";
  static constexpr bool kHasRestore = false;
  static constexpr bool kHasSchema = false;
  static constexpr bool kHasAllShortestPaths = true;

  static GraphrsBackend new_store() { return GraphrsBackend(); }
};

extern template class SlotStore<GraphrsBackend>;

}  // namespace quarl
