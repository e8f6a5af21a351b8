// Fuzz target: running queries. The input is query text, then (after the
// first NUL byte) a parameter map in the encoding of ParamReader below. The
// query runs on the same small graph in each of the four stores, as Python's
// execute would run it, within a budget of allocations, live bytes and time
// (run_budget.hpp) that ends an over-long run as a failed query. Checked:
//   - a run returns rows or an error: no crash, leak, hang or escaping
//     exception other than std::bad_alloc (which Python turns into a
//     MemoryError);
//   - a failed run leaves the graph as it was: its saved document equals the
//     fresh graph's apart from the "created_at" line, and its adjacency,
//     degrees and label index are the fresh graph's;
//   - a successful run leaves a consistent store (each relationship in its
//     end nodes' lists, the label index as the labels say);
//   - unless a run was cut or the query reads the clock (rand, timestamp):
//     the three table stores, which promise the same ids and orders, give
//     the same outcome (rows or error text); the NetworKit store, which
//     orders adjacency its own way, gives their outcome when the query
//     neither matches, merges, deletes, calls a procedure nor uses a pattern.
// Inputs over 4 KiB or whose text is not UTF-8 (Python's str always is) are
// refused.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ast/builder.hpp"
#include "ast/fmt.hpp"
#include "executor/functions/clock.hpp"
#include "executor/pipeline/pipeline.hpp"
#include "fuzz_check.hpp"
#include "graph/all_stores.hpp"
#include "persistence/snapshot_store.hpp"
#include "persistence/wal_replay.hpp"
#include "run_budget.hpp"

using namespace quarl;

namespace {

constexpr std::size_t kMaxInput = 4096;
constexpr std::size_t kMaxRowTexts = 200;     // rows compared between stores
constexpr std::size_t kMaxCheckedNodes = 2000;  // store checks after a success
constexpr std::size_t kMaxRenderedWeight = 20000;  // elements and bytes of a value shown in full

// The graph every run starts from: labelled and unlabelled nodes, parallel
// relationships, a self loop, properties of most kinds.
constexpr std::string_view kFixedGraph =
    "CREATE (a:Person:Admin {name: 'Ann', age: 31, score: 1.5, tags: ['a', 'b'], ok: true}), "
    "(b:Person {name: 'Bob', age: 25, born: date('1999-02-03')}), "
    "(c:Person {name: 'Cy', x: -0.0, k: 0}), "
    "(d:City {name: 'Oslo', pop: 700000, at: localdatetime('2020-01-02T03:04:05')}), "
    "(e:City:Capital {name: 'Rome', since: duration('P3Y2M'), w: [1.5, 2.5]}), "
    "(f {k: -1, x: 2.5e-3, s: '', t: time('12:00+01:00')}), "
    "(a)-[:KNOWS {since: 2010, w: 0.5}]->(b), (b)-[:KNOWS {since: 2015}]->(c), (c)-[:KNOWS]->(a), "
    "(a)-[:LIVES_IN {from: 2001}]->(d), (b)-[:LIVES_IN]->(e), "
    "(a)-[:LIKES {w: 2}]->(e), (a)-[:LIKES {w: 3}]->(e), (f)-[:SELF {name: 'loop'}]->(f)";

// ---- Parameters ------------------------------------------------------------------

// Decodes a parameter map from bytes, deterministically and within bounds:
//   map   := (name value)*            at most 8 entries, until the bytes end
//   name  := len:u8%16 bytes[len]     not UTF-8 bytes become '?'
//   value := tag:u8 payload, by tag % 10:
//     0 null, 1 false, 2 true, 3 i8, 4 i64 LE, 5 f64 LE,
//     6 string (len:u8, bytes), 7 list (count:u8%33, values),
//     8 map (count:u8%9, name value pairs), 9 f64 of i8 / 4
// Bytes missing at the end read as zeros. Lists and maps nest at most 4
// deep (deeper ones are empty) and the map holds at most 256 values.
class ParamReader {
 public:
  explicit ParamReader(std::string_view bytes) : in_(bytes) {}

  ValueMap read() {
    ValueMap out;
    for (int i = 0; i < 8 && !in_.empty(); ++i) {
      std::string name = text(byte() % 16);
      out.insert_or_assign(name, value(0));
    }
    return out;
  }

 private:
  std::uint8_t byte() {
    if (in_.empty()) return 0;
    auto b = static_cast<std::uint8_t>(in_[0]);
    in_.remove_prefix(1);
    return b;
  }
  std::uint64_t word() {
    std::uint64_t w = 0;
    for (int i = 0; i < 8; ++i) w |= std::uint64_t(byte()) << (8 * i);
    return w;
  }
  // The next n bytes as UTF-8: a byte that starts no valid sequence
  // becomes '?'.
  std::string text(std::size_t n) {
    std::string raw(in_.substr(0, n));
    in_.remove_prefix(std::min(n, in_.size()));
    std::string out;
    for (std::size_t i = 0; i < raw.size();) {
      auto c = static_cast<unsigned char>(raw[i]);
      std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (i + len <= raw.size() && is_valid_utf8(std::string_view(raw).substr(i, len))) {
        out.append(raw, i, len);
        i += len;
      } else {
        out += '?';
        ++i;
      }
    }
    return out;
  }
  Value value(int depth) {
    if (values_ >= 256) return Value();
    ++values_;
    switch (byte() % 10) {
      case 0: return Value();
      case 1: return Value::boolean(false);
      case 2: return Value::boolean(true);
      case 3: return Value::integer(static_cast<std::int8_t>(byte()));
      case 4: return Value::integer(static_cast<std::int64_t>(word()));
      case 5: {
        std::uint64_t w = word();
        double d;
        std::memcpy(&d, &w, 8);
        return Value::floating(d);
      }
      case 6: return Value::string(text(byte()));
      case 7: {
        std::size_t n = depth < 4 ? byte() % 33 : 0;
        std::vector<Value> items;
        for (std::size_t i = 0; i < n; ++i) items.push_back(value(depth + 1));
        return std::move(Value::make_list(std::move(items))).value();
      }
      case 8: {
        std::size_t n = depth < 4 ? byte() % 9 : 0;
        ValueMap m;
        for (std::size_t i = 0; i < n; ++i) {
          std::string k = text(byte() % 16);
          m.insert_or_assign(k, value(depth + 1));
        }
        return std::move(Value::make_map(std::move(m))).value();
      }
      default: return Value::floating(static_cast<std::int8_t>(byte()) / 4.0);
    }
  }

  std::string_view in_;
  int values_ = 0;
};

// ---- The graph -------------------------------------------------------------------

// A private directory for the saved documents, in memory where the system
// offers it, removed at exit.
struct Scratch {
  std::string dir, saved;
  Scratch() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    std::string tmpl = std::string(base) + "/quarl-fuzz-execute-XXXXXX";
    if (!mkdtemp(tmpl.data())) fuzz::fail("cannot create a scratch directory");
    dir = tmpl;
    saved = dir + "/graph.json";
  }
  ~Scratch() {
    unlink(saved.c_str());
    rmdir(dir.c_str());
  }
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

// The fixed graph's records, made once by running kFixedGraph.
const GraphDump& fixed_dump() {
  static const GraphDump dump = [] {
    PropertyGraph g = PropertyGraph::new_store();
    QueryRun<PropertyGraph> run(g, {});
    auto r = run.run(kFixedGraph);
    if (!r.ok()) fuzz::fail("the fixed graph builds", fmt_query_error(r.error()));
    run.commit();
    GraphDump d;
    d.nodes = collect_snapshot_nodes(g);
    d.edges = collect_snapshot_edges(g);
    return d;
  }();
  return dump;
}

template <class S>
S fixed_graph() {
  S store = S::new_store();
  auto built = load_dump_renumbered(store, fixed_dump());
  if (!built.ok()) fuzz::fail("the fixed graph loads", fmt_executor_error(built.error()));
  return store;
}

// The document `save` writes, without its "created_at" line.
template <class S>
std::string saved_text(const S& store) {
  auto saved = save_graph_file(store, scratch().saved);
  if (!saved.ok()) fuzz::fail("a graph saves", saved.error());
  std::ifstream f(scratch().saved, std::ios::binary);
  std::ostringstream all;
  all << f.rdbuf();
  std::string text = all.str();
  std::size_t at = text.find("\"created_at\"");
  if (at == std::string::npos) fuzz::fail("a saved document has a created_at line", text);
  std::size_t begin = text.rfind('\n', at), end = text.find('\n', at);
  if (begin == std::string::npos || end == std::string::npos) fuzz::fail("created_at stands on a line of its own", text);
  text.erase(begin, end - begin);
  return text;
}

// The store's structure as the matcher sees it: each node's relationships
// in list order, its degrees, and the label index.
template <class S>
std::string structure_text(const S& store) {
  std::string out;
  std::vector<std::string> labels;
  for (const NodeRecord& n : store.all_nodes()) {
    out += "node " + std::to_string(n.id);
    for (const Symbol& l : n.labels) {
      out += " :" + std::string(l.view());
      if (std::find(labels.begin(), labels.end(), l.view()) == labels.end()) labels.emplace_back(l.view());
    }
    for (const AdjacentRel& a : store.outgoing_relationships(n.id))
      out += " -" + std::to_string(a.rel->id) + ":" + std::string(a.rel->rel_type.view()) + "->" +
             std::to_string(a.other);
    for (const AdjacentRel& a : store.incoming_relationships(n.id))
      out += " <-" + std::to_string(a.rel->id) + ":" + std::string(a.rel->rel_type.view()) + "-" +
             std::to_string(a.other);
    out += " degrees " + std::to_string(store.node_degree(n.id)) + " " + std::to_string(store.out_degree(n.id)) +
           " " + std::to_string(store.in_degree(n.id)) + "\n";
  }
  std::sort(labels.begin(), labels.end());
  for (const std::string& l : labels) {
    out += "label " + l + " " + std::to_string(store.count_nodes_with_label(l)) + ":";
    for (const NodeRecord* n : store.nodes_with_label(l)) out += " " + std::to_string(n->id);
    out += "\n";
  }
  out += "counts " + std::to_string(store.node_count()) + " " + std::to_string(store.relationship_count()) + "\n";
  return out;
}

template <class S>
struct Fresh {
  std::string saved, structure;
};

template <class S>
const Fresh<S>& fresh() {
  static const Fresh<S> f = [] {
    S store = fixed_graph<S>();
    return Fresh<S>{saved_text(store), structure_text(store)};
  }();
  return f;
}

// A store after a successful query: every relationship is in its end nodes'
// lists, every node in the index of each of its labels and nowhere else.
template <class S>
void check_consistent(const S& store) {
  if (store.node_count() > kMaxCheckedNodes) return;
  std::size_t nodes = 0, rels = 0;
  std::vector<std::string> labels;
  for (const NodeRecord& n : store.all_nodes()) {
    ++nodes;
    const NodeRecord* found = store.get_node(n.id);
    fuzz::check(found && found->id == n.id, "a node is found by its id");
    for (const Symbol& l : n.labels)
      if (std::find(labels.begin(), labels.end(), l.view()) == labels.end()) labels.emplace_back(l.view());
    fuzz::check(store.out_degree(n.id) == store.outgoing_relationships(n.id).size() &&
                    store.in_degree(n.id) == store.incoming_relationships(n.id).size(),
                "degrees count the lists");
  }
  for (IncidentRel r : store.all_relationships()) {
    ++rels;
    auto ends = store.relationship_endpoints(r.rel->id);
    fuzz::check(ends && ends->start == r.start && ends->end == r.end, "a relationship's end points");
    auto has = [&](const std::vector<AdjacentRel>& list, NodeId other) {
      return std::any_of(list.begin(), list.end(),
                         [&](const AdjacentRel& a) { return a.rel->id == r.rel->id && a.other == other; });
    };
    fuzz::check(has(store.outgoing_relationships(r.start), r.end), "a relationship is in its start's list");
    fuzz::check(has(store.incoming_relationships(r.end), r.start), "a relationship is in its end's list");
  }
  fuzz::check(nodes == store.node_count() && rels == store.relationship_count(), "counts match the records");
  for (const std::string& l : labels) {
    std::vector<NodeId> indexed, labelled;
    for (const NodeRecord* n : store.nodes_with_label(l)) indexed.push_back(n->id);
    for (const NodeRecord& n : store.all_nodes())
      if (n.labels.contains(l)) labelled.push_back(n.id);
    std::sort(indexed.begin(), indexed.end());
    fuzz::check(indexed == labelled && store.count_nodes_with_label(l) == labelled.size(),
                "the label index holds the labelled nodes");
  }
}

// ---- One run ---------------------------------------------------------------------

struct Outcome {
  bool ok = false;
  bool cut = false;   // the budget ended it
  std::string error;  // the error text of a failed run
  std::vector<std::string> rows;  // the columns, then the first rows
  std::size_t row_count = 0;

  std::string text() const {
    if (!ok) return "error: " + error;
    std::string t = std::to_string(row_count) + " rows\n";
    for (const std::string& r : rows) t += r + "\n";
    return t;
  }
};

// Whether a value is small enough to render: its list elements, map
// entries and string bytes, counted up to the limit. A query may return a
// value of millions of elements within its budget; rendering it four times
// under the sanitizers would take the fuzzer's whole time limit.
bool small_enough(const Value& v) {
  std::size_t weight = 0;
  std::vector<const Value*> todo{&v};
  while (!todo.empty()) {
    const Value* x = todo.back();
    todo.pop_back();
    if (x->is(ValueKind::List)) {
      weight += x->as_list().size();
      if (weight > kMaxRenderedWeight) return false;
      for (const Value& e : x->as_list()) todo.push_back(&e);
    } else if (x->is(ValueKind::Map)) {
      weight += x->as_map().size();
      if (weight > kMaxRenderedWeight) return false;
      for (const auto& e : x->as_map()) todo.push_back(&e.second);
    } else if (x->is(ValueKind::String)) {
      weight += x->as_string().size();
    } else if (x->is(ValueKind::Node)) {
      for (const auto& e : x->as_node().properties) todo.push_back(&e.second);
    } else if (x->is(ValueKind::Relationship)) {
      for (const auto& e : x->as_relationship().properties) todo.push_back(&e.second);
    } else if (x->is(ValueKind::Path)) {
      const PathValue& path = x->as_path();
      weight += path.nodes.size() + path.relationships.size();
      for (const NodeValue& n : path.nodes)
        for (const auto& e : n.properties) todo.push_back(&e.second);
      for (const RelationshipValue& r : path.relationships)
        for (const auto& e : r.properties) todo.push_back(&e.second);
    }
    if (weight > kMaxRenderedWeight) return false;
  }
  return true;
}

// The debug text of a value, or for a large one its kind, size and
// identity hash (which agrees with the debug text).
std::string value_text(const Value& v) {
  if (small_enough(v)) return fmt_value_debug(v);
  std::size_t size = v.is(ValueKind::List)  ? v.as_list().size()
                     : v.is(ValueKind::Map) ? v.as_map().size()
                     : v.is(ValueKind::String) ? v.as_string().size()
                                               : 0;
  return "(large value of size " + std::to_string(size) + ", hash " + std::to_string(value_identity_hash(v)) + ")";
}

template <class S>
std::vector<std::string> row_texts(const QueryRun<S>& run) {
  const StatementResult& r = run.result();
  std::vector<std::string> out;
  std::string header;
  for (NameId c : r.columns) header += run.state().names.name(c) + " | ";
  out.push_back(header);
  for (std::size_t i = 0; i < r.rows.size() && i < kMaxRowTexts; ++i) {
    std::string t;
    for (NameId c : r.columns) {
      int slot = r.rows[i].layout()->slot_of(c);
      t += slot < 0 ? "(absent)" : value_text(r.rows[i].at(std::size_t(slot)));
      t += " | ";
    }
    out.push_back(std::move(t));
  }
  return out;
}

template <class S>
Outcome run_on(std::string_view text, const ValueMap& params) {
  const Fresh<S>& before = fresh<S>();
  S store = fixed_graph<S>();
  Outcome out;
  bool touched = true;  // the run may have changed the store
  {
    QueryRun<S> run(store, params);
    std::optional<Status<QueryError>> status;
    {
      fuzz::budget::Armed armed;
      try {
        status.emplace(run.run(text));
      } catch (const std::bad_alloc&) {
        // Python turns this into a MemoryError; the store is as the run
        // left it.
        out.error = "std::bad_alloc";
      } catch (const std::exception& e) {
        armed.disarm();
        fuzz::fail("only std::bad_alloc escapes a query", e.what());
      }
      out.cut = armed.disarm();
    }
    if (status && status->ok()) {
      out.ok = true;
      out.rows = row_texts(run);
      out.row_count = run.result().rows.size();
      run.commit();
    } else if (status) {
      out.error = fmt_query_error(status->error());
      touched = status->error().is_executor();
    }
  }
  if (out.ok) {
    check_consistent(store);
  } else if (touched) {
    fuzz::check_same(structure_text(store), before.structure, "a failed query leaves the store's structure");
    fuzz::check_same(saved_text(store), before.saved, "a failed query leaves the saved graph");
  }
  return out;
}

// ---- Comparing the stores --------------------------------------------------------

// The structural text of the query's statements, or none when it does not
// parse (then every store gives the same parse error).
std::optional<std::string> tree_text(std::string_view text) {
  auto statements = parse_statements(text);
  if (!statements.ok()) return std::nullopt;
  std::string out;
  for (const Statement& s : *statements) out += fmt_statement(s) + "\n";
  return out;
}

bool mentions(std::string_view haystack, std::initializer_list<std::string_view> needles) {
  for (std::string_view n : needles)
    if (haystack.find(n) != std::string_view::npos) return true;
  return false;
}

// rand() and timestamp() read the clock at each call (the temporal
// functions read the pinned statement clock).
bool reads_clock(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return mentions(lower, {"rand", "timestamp"});
}

void compare(std::string_view text, const Outcome& pg, const Outcome& nk, const Outcome& rw, const Outcome& gr) {
  if (pg.cut || nk.cut || rw.cut || gr.cut) return;
  const bool table_agree = rw.text() == gr.text() && pg.text() == rw.text();
  const bool networkit_agrees = nk.ok == pg.ok && (nk.ok || nk.error == pg.error);
  if (table_agree && networkit_agrees) return;
  if (reads_clock(text)) return;
  std::optional<std::string> tree = tree_text(text);
  std::string_view t = tree ? std::string_view(*tree) : std::string_view();
  if (rw.text() != gr.text()) fuzz::fail("the table stores agree (RustworkxCore, Graphrs)", rw.text(), gr.text());
  // An index hands PropertyGraph its nodes by id rather than in slot order.
  if (pg.text() != rw.text() && !mentions(t, {"CreateIndex"}))
    fuzz::fail("the table stores agree (PropertyGraph, RustworkxCore)", pg.text(), rw.text());
  if (!networkit_agrees && !mentions(t, {"MatchClause", "MergeClause", "DeleteClause", "CallClause",
                                         "RelationshipPattern", "PatternComprehension(", "PatternPredicate(",
                                         "ExistsSubquery(", "ShortestPath"}))
    fuzz::fail("NetworKit agrees where the order is the same", nk.text(), pg.text());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The temporal functions' "now": the same instant in every run.
  pin_statement_clock(CivilDateTime{CivilDate{2024, 5, 15}, TimeOfDay{12 * 3600 + 34 * 60 + 56, 789000000}});
  (void)scratch();
  (void)fixed_dump();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return -1;
  std::string_view input = fuzz::as_text(data, size);
  std::size_t nul = input.find('\0');
  std::string_view text = input.substr(0, nul);
  if (!is_valid_utf8(text)) return -1;
  ValueMap params = nul == std::string_view::npos ? ValueMap() : ParamReader(input.substr(nul + 1)).read();

  Outcome pg = run_on<PropertyGraph>(text, params);
  Outcome nk = run_on<NetworKitBackend>(text, params);
  Outcome rw = run_on<RustworkxCoreBackend>(text, params);
  Outcome gr = run_on<GraphrsBackend>(text, params);
  // QUARL_FUZZ_SHOW=1 prints what each store gave (to look at an input).
  static const bool show = std::getenv("QUARL_FUZZ_SHOW") != nullptr;
  if (show) {
    const char* names[] = {"PropertyGraph", "NetworKit", "RustworkxCore", "Graphrs"};
    const Outcome* all[] = {&pg, &nk, &rw, &gr};
    for (int i = 0; i < 4; ++i)
      std::fprintf(stderr, "%s%s: %s\n", names[i], all[i]->cut ? " (cut)" : "", all[i]->text().c_str());
  }
  compare(text, pg, nk, rw, gr);
  return 0;
}
