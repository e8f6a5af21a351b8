// The four stores, and a check that each fulfils the store contract.
#pragma once

#include "graph/backends/graphrs/backend.hpp"
#include "graph/backends/networkit/backend.hpp"
#include "graph/backends/rustworkx_core/backend.hpp"
#include "graph/graph_backend.hpp"
#include "graph/storage.hpp"

namespace quarl {

// Makes the build fail when a store stops meeting the GraphBackend concept, or when one of the
// optional abilities listed here appears or vanishes. It adds nothing at run time.
static_assert(GraphBackend<PropertyGraph>);
static_assert(GraphBackend<NetworKitBackend>);
static_assert(GraphBackend<RustworkxCoreBackend>);
static_assert(GraphBackend<GraphrsBackend>);
static_assert(AllShortestPathsBackend<PropertyGraph> && AllShortestPathsBackend<RustworkxCoreBackend> &&
              AllShortestPathsBackend<GraphrsBackend> && !AllShortestPathsBackend<NetworKitBackend>);
static_assert(RestorableBackend<PropertyGraph> && SchemaBackend<PropertyGraph>);
// The negated checks record what a store lacks, so adding that ability to it means changing this
// line too.
static_assert(!RestorableBackend<NetworKitBackend> && !SchemaBackend<RustworkxCoreBackend>);

}  // namespace quarl
