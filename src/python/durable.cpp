// Durable graphs from Python; see durable.hpp.
#include "python/durable.hpp"

#include <sys/stat.h>

#include <new>
#include <string>

#include "persistence/durable_graph.hpp"
#include "python/interrupts.hpp"
#include "python/log_records.hpp"
#include "python/query.hpp"
#include "python/trace_sink.hpp"

namespace quarl::py {

namespace {

void raise_runtime(const std::string& text) { PyErr_SetString(PyExc_RuntimeError, text.c_str()); }

void raise_write_failure(const ExecutorError& e) { raise_runtime("Failed to write WAL: " + fmt_executor_error(e)); }

// The automatic checkpoint after a change reached the log. A failure
// leaves snapshot and log as they were; the next change tries again. The
// call that made the change has succeeded by then: a Ctrl-C abandons the
// checkpoint (a failure like any other) and waits for Python to raise it
// once the call has returned.
void automatic_checkpoint(PyGraph& g) {
  if (!g.wal) return;
  InterruptScope ctrl_c(&sigint_check);
  (void)checkpoint_if_due(g.store, *g.wal);
}

// Whether the graph may change here; RuntimeError set when not.
bool writable(const WriteAheadLog& wal) {
  if (wal.forked()) {
    raise_runtime(kForkedText);
    return false;
  }
  if (wal.read_only()) {
    raise_runtime(kReadOnlyText);
    return false;
  }
  return true;
}

}  // namespace

bool open_graph_directory(std::string_view dir_text, PyGraph& out) {
  std::string dir(dir_text);
  // Stopped while the snapshot or the log is read, the open fails with the
  // handler's exception and leaves the directory as it was.
  PythonInterrupts interrupts;
  Result<OpenedGraph, std::string> opened = err(std::string());
  {
    // A torn tail is reported to the "quarl" logger while the log is read.
    LoggingReceiver logging("quarl");
    trace::ReceiverScope scope(logging.get());
    opened = open_durable_graph(dir, out.store);
  }
  if (interrupt_requested()) {
    interrupted_result();
    return false;
  }
  if (!opened) {
    raise_runtime(opened.error());
    return false;
  }
  out.wal = std::move(opened->wal);
  LoggingReceiver logging("quarl.python");
  trace::ReceiverScope scope(logging.get());
  if (trace::enabled(trace::Level::Info)) {
    struct stat st;
    bool snapshot = ::stat(join_path(dir, kSnapshotFileName).c_str(), &st) == 0;
    std::string message = "PyGraph opened from " + dir;
    trace::event("quarl::python", trace::Level::Info, message,
                 {{"snapshot", snapshot}, {"replayed", opened->replay.replayed}});
  }
  if (interrupt_requested()) {  // a signal met while the event was logged
    interrupted_result();
    return false;
  }
  return true;
}

PyObject* checkpoint_graph(PyGraph& g) {
  if (!g.wal) {
    raise_runtime("Graph was not opened with Graph.open(); no WAL attached");
    return nullptr;
  }
  if (g.wal->forked()) {
    raise_runtime(kForkedText);
    return nullptr;
  }
  // Stopped while the snapshot is written: the old snapshot and log stay.
  PythonInterrupts interrupts;
  auto done = checkpoint_durable_graph(g.store, *g.wal);
  if (interrupt_requested()) return interrupted_result();
  if (!done) {
    raise_runtime(done.error());
    return nullptr;
  }
  return Py_BuildValue("(nn)", static_cast<Py_ssize_t>(g.store.node_count()),
                       static_cast<Py_ssize_t>(g.store.relationship_count()));
}

PyObject* execute_on_graph(PyGraph& g, std::string_view text, ValueMap params) {
  if (!g.wal) return run_query(g.store, text, std::move(params));
  WriteAheadLog& wal = *g.wal;
  PyObject* rows = run_query(g.store, text, std::move(params), [&](const QueryRun<PropertyGraph>& run) {
    try {
      QueryRecords records(run.undo(), g.store);
      if (records.empty()) return true;
      if (!writable(wal)) return false;
      WalBatch batch(wal);
      records.write(batch);
      auto written = batch.commit();
      if (!written) {
        raise_write_failure(written.error());
        return false;
      }
      return true;
    } catch (const std::bad_alloc&) {
      set_out_of_memory();
      return false;
    }
  });
  if (rows) automatic_checkpoint(g);
  return rows;
}

bool building_allowed(PyGraph& g) { return !g.wal || writable(*g.wal); }

bool log_building(PyGraph& g, std::span<const NodeId> nodes, std::span<const RelId> rels) {
  if (!g.wal || (nodes.empty() && rels.empty())) return true;
  std::optional<ExecutorError> failure;
  bool stopped = false;
  try {
    WalBatch batch(*g.wal);
    // Writing a large call's records takes a while: a stop meanwhile gives
    // the batch up, and the call makes nothing.
    for (NodeId id : nodes) {
      if ((stopped = interrupted())) break;
      const NodeRecord* n = g.store.get_node(id);
      batch.create_node(id, n->labels, n->properties);
    }
    for (RelId id : rels) {
      if (stopped || (stopped = interrupted())) break;
      const RelationshipRecord* r = g.store.get_relationship(id);
      auto ends = g.store.relationship_endpoints(id);
      batch.create_relationship(id, ends->start, ends->end, r->rel_type.view(), r->properties.map());
    }
    if (stopped || (stopped = check_interrupt_now())) {
      batch.cancel();
    } else {
      auto written = batch.commit();
      if (!written) failure = std::move(written).error();
    }
  } catch (const std::bad_alloc&) {
    failure = ExecutorError::Internal("out of memory");
  }
  if (stopped) report_stopped_building(nodes.size(), rels.size());
  if (failure || stopped) {
    // Undone newest first, so each freed slot is where it was taken from.
    for (std::size_t i = rels.size(); i-- > 0;) (void)g.store.delete_relationship(rels[i]);
    for (std::size_t i = nodes.size(); i-- > 0;) (void)g.store.delete_node(nodes[i]);
    if (stopped)
      interrupted_result();
    else if (failure->kind() == ExecutorErrorKind::Internal && failure->text() == "out of memory")
      set_out_of_memory();
    else
      raise_write_failure(*failure);
    return false;
  }
  automatic_checkpoint(g);
  return true;
}

}  // namespace quarl::py
