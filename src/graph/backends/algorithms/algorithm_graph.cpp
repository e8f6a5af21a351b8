// The store-independent half of AlgorithmGraph (see algorithm_graph.hpp):
// the counting sorts that make the lists, the edge ranks and the id lookup.
#include "graph/backends/algorithms/algorithm_graph.hpp"

#include <numeric>

namespace quarl {

namespace {

// Offsets (n + 1) of the lists of n nodes, from each edge's list owner.
using Offsets = AlgorithmGraph::Array<std::uint64_t>;
using Owners = AlgorithmGraph::Array<std::uint32_t>;

// Packs a graph's edges into flat neighbour lists: offsets_of counts the edges of each owner and
// sums the counts, then place writes each edge into its owner's range. AlgorithmGraph::make runs
// this by source node for the out lists and by target node for the in lists. Neighbours, weights
// and ranks are parallel arrays, so one position describes the same edge in each. missing tells
// which parts a set of needs still lacks, make builds just those, and view hands out pointers to
// them. view and index_of read base_ without a test, so the base must be there first.
Offsets offsets_of(std::uint32_t n, const Owners& owner) {
  Offsets off(std::size_t{n} + 1, 0);
  // Counts go one place to the right so that the sums become list starts. For 3 nodes and owners
  // 2, 0, 2 the counts are 0, 1, 0, 2 and the offsets 0, 1, 1, 3; node 1 has an empty range.
  for (std::uint32_t x : owner) ++off[x + 1];
  for (std::uint32_t i = 0; i < n; ++i) off[i + 1] += off[i];
  return off;
}

// Puts each edge's values at its place in its owner's list, the edges
// taken in the order given so that each list keeps that order: f(edge,
// place) for every edge.
template <class F>
void place(const Offsets& off, const Owners& owner, F&& f) {
  // A working copy of the list starts, one cursor per node, because the offsets themselves must
  // stay as they are. With offsets 0, 1, 1, 3 and owners 2, 0, 2 the edges land at places 1, 0 and
  // 2.
  Offsets fill(off.begin(), off.end() - 1);
  for (std::size_t e = 0; e < owner.size(); ++e) f(e, fill[owner[e]]++);
}

}  // namespace

// The base is needed whatever is asked for. In weights count as missing only when weights and in
// lists are both wanted.
AlgorithmGraph::Missing AlgorithmGraph::missing(algo::FlatNeeds needs) const {
  return {!base_, needs.weights && !out_w_, needs.in_lists && !in_,
          needs.weights && needs.in_lists && !in_w_, needs.edge_order && !order_};
}

bool AlgorithmGraph::has(algo::FlatNeeds needs) const { return !missing(needs).any(); }

// A call that adds parts to an existing base must get the same edges in the same order as the one
// that made it. Places are worked out afresh each time, and another order would pair weights or
// ranks with the wrong neighbours.
void AlgorithmGraph::make(Missing todo, Edges& edges, Base* base) {
  const std::size_t m = edges.u.size();
  // While the base is being made, base_ may still be null, so the node count comes from the
  // argument. This function fills *base but doesn't assign base_.
  const std::uint32_t n =
      static_cast<std::uint32_t>(base ? base->node_ids.size() : base_->node_ids.size());
  if (base) {
    auto& ids = base->node_ids;
    // The sorted pairs are made only when the ids are out of order. index_of takes an empty by_id
    // to mean that node_ids itself can be searched.
    if (!std::is_sorted(ids.begin(), ids.end())) {
      base->by_id.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) base->by_id.emplace_back(ids[i], i);
      std::sort(base->by_id.begin(), base->by_id.end());
    }
    base->out.offsets = offsets_of(n, edges.u);
    base->out.nb.resize(m);
  }
  // Each edge's rank by relationship id (the edges come in slot order).
  Array<std::uint32_t> rank;
  // For ids 30, 10, 20 the sorted edge order is 1, 2, 0 and the ranks are 2, 0, 1. When the ids
  // already ascend, rank stays empty and the edge's position serves as its rank below.
  if (todo.order && !edges.ids_ascending) {
    Array<std::uint32_t> by_id(m);
    std::iota(by_id.begin(), by_id.end(), 0u);
    std::sort(by_id.begin(), by_id.end(),
              [&](std::uint32_t a, std::uint32_t b) { return edges.ids[a] < edges.ids[b]; });
    rank.resize(m);
    for (std::uint32_t r = 0; r < m; ++r) rank[by_id[r]] = r;
  }
  auto out_w = todo.out_w ? std::make_shared<Weights>(m) : nullptr;
  auto order = todo.order ? std::make_shared<Ranks>(m) : nullptr;
  if (todo.base || out_w || order) {
    const Lists& out = base ? base->out : base_->out;
    place(out.offsets, edges.u, [&](std::size_t e, std::uint64_t at) {
      if (base) base->out.nb[at] = edges.v[e];
      if (out_w) (*out_w)[at] = edges.w[e];
      if (order) (*order)[at] = rank.empty() ? static_cast<std::uint32_t>(e) : rank[e];
    });
  }
  // Members are set only once their arrays are full, because missing() takes a non-null pointer to
  // mean that the part is ready.
  if (out_w) out_w_ = std::move(out_w);
  if (order) order_ = std::move(order);
  if (todo.in || todo.in_w) {
    std::shared_ptr<Lists> in;
    if (todo.in) {
      in = std::make_shared<Lists>();
      in->offsets = offsets_of(n, edges.v);
      in->nb.resize(m);
    }
    auto in_w = todo.in_w ? std::make_shared<Weights>(m) : nullptr;
    // The roles swap here: the target owns the list and the source is the neighbour. If only the
    // weights are missing, the existing in offsets give the same places again.
    place(in ? in->offsets : in_->offsets, edges.v, [&](std::size_t e, std::uint64_t at) {
      if (in) in->nb[at] = edges.u[e];
      if (in_w) (*in_w)[at] = edges.w[e];
    });
    if (in) in_ = std::move(in);
    if (in_w) in_w_ = std::move(in_w);
  }
}

// Call it only when has(needs) is true, since each requested part is read through its pointer
// unchecked. The view gets raw pointers and owns nothing, so the arrays must outlive it.
algo::FlatGraph AlgorithmGraph::view(algo::FlatNeeds needs) const {
  algo::FlatArrays a;
  a.out_offsets = base_->out.offsets.data();
  a.out_nb = base_->out.nb.data();
  if (needs.weights) a.out_w = out_w_->data();
  if (needs.in_lists) {
    a.in_offsets = in_->offsets.data();
    a.in_nb = in_->nb.data();
    if (needs.weights) a.in_w = in_w_->data();
  }
  if (needs.edge_order) a.order = order_->data();
  return algo::FlatGraph(static_cast<std::uint32_t>(base_->node_ids.size()), base_->out.nb.size(),
                         a);
}

// Gives the node's position in node_ids, or nullopt for an unknown id. An empty graph takes the
// first branch and finds nothing.
std::optional<std::uint64_t> AlgorithmGraph::index_of(NodeId id) const {
  const Base& b = *base_;
  if (b.by_id.empty()) {
    auto it = std::lower_bound(b.node_ids.begin(), b.node_ids.end(), id);
    if (it == b.node_ids.end() || *it != id) return std::nullopt;
    return static_cast<std::uint64_t>(it - b.node_ids.begin());
  }
  // Index 0 is the smallest possible second member, so the search can't skip past a pair with this
  // id. For node ids 7, 3, 5 the pairs are (3,1), (5,2), (7,0), and id 5 gives 2.
  auto it = std::lower_bound(b.by_id.begin(), b.by_id.end(),
                             std::pair<NodeId, std::uint32_t>{id, 0});
  if (it == b.by_id.end() || it->first != id) return std::nullopt;
  return it->second;
}

// Counts capacity and not size, so room reserved but unused is included. The vector objects and
// their shared control blocks are left out.
std::size_t AlgorithmGraph::memory_bytes() const {
  auto bytes = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
  std::size_t total = 0;
  if (base_)
    total += bytes(base_->node_ids) + bytes(base_->by_id) + bytes(base_->out.offsets) +
             bytes(base_->out.nb);
  if (out_w_) total += bytes(*out_w_);
  if (in_) total += bytes(in_->offsets) + bytes(in_->nb);
  if (in_w_) total += bytes(*in_w_);
  if (order_) total += bytes(*order_);
  return total;
}

}  // namespace quarl
