// Durable graphs from Python: `Graph.open`, `checkpoint`, and the log
// writing of `execute` and of the direct-building methods on a graph that
// has a log. Every change reaches the log as one synced batch before the
// call returns: a query's batch is written after its rows are converted and
// before it commits (a failed write rolls it back), a building call's right
// after it built (a failed write undoes it). After a failed write the graph
// refuses changes until a checkpoint has written it out whole; in a child
// made by fork() it refuses them for good (the log stays the parent's).
#pragma once

#include <span>
#include <string_view>

#include "executor/evaluator/query_state.hpp"
#include "python/classes.hpp"

namespace quarl::py {

inline constexpr const char* kReadOnlyText =
    "Graph is read-only after a failed WAL write; call checkpoint() first";
// A graph opened before fork(), used in the child: its log stays with the
// parent, so the child may read it but never change it.
inline constexpr const char* kForkedText = "Graph was opened in another process (fork); it is read-only here";

// Graph.open: fills the empty `out` from `dir` and attaches its log; false
// with RuntimeError set.
bool open_graph_directory(std::string_view dir, PyGraph& out);

// Graph.checkpoint: (nodes, relationships), or null with RuntimeError set.
PyObject* checkpoint_graph(PyGraph& g);

// Graph.execute; with a log, the query's records are written before it commits.
PyObject* execute_on_graph(PyGraph& g, std::string_view text, ValueMap params);

// Direct building on a graph with a log: whether changes are allowed now
// (RuntimeError set when not), and the logging of what one call created
// (false with the error set, the creations undone; a stop while the records
// are written gives them up, the handler's exception pending).
bool building_allowed(PyGraph& g);
bool log_building(PyGraph& g, std::span<const NodeId> nodes, std::span<const RelId> rels);

}  // namespace quarl::py
