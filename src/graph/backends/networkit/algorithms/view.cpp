// Building the per-call graph (see view.hpp): a stable counting sort of the
// given edges by source (out-lists) and by target (in-lists).
#include "graph/backends/networkit/algorithms/view.hpp"

#include <unistd.h>

#include "graph/backends/networkit/algorithms/limits.hpp"

namespace quarl::algo {

namespace {

// Counts each node's edges one place to the right, so the running sum turns counts into list
// starts. With n = 3 and edges 0->1, 2->0, 0->2, the out counts 0,2,0,1 become offsets 0,2,2,3 and
// nb becomes 1,2,0. Each endpoint must be below n, since it indexes the offsets directly.
template <bool kBySource>
void fill_lists(std::uint32_t n, const std::vector<FlatGraph::Edge>& edges, bool weights,
                FlatGraph::Lists& l) {
  l.offsets.assign(std::size_t{n} + 1, 0);
  for (const FlatGraph::Edge& e : edges) ++l.offsets[(kBySource ? e.u : e.v) + 1];
  for (std::uint32_t i = 0; i < n; ++i) l.offsets[i + 1] += l.offsets[i];
  l.nb.resize(edges.size());
  if (weights) l.w.resize(edges.size());
  // A separate cursor per list: advancing the offsets themselves would lose the list starts.
  std::vector<std::uint64_t> fill(l.offsets.begin(), l.offsets.end() - 1);
  for (const FlatGraph::Edge& e : edges) {
    std::uint64_t at = fill[kBySource ? e.u : e.v]++;
    l.nb[at] = kBySource ? e.v : e.u;
    if (weights) l.w[at] = e.w;
  }
}

}  // namespace

bool fits_in_memory(double bytes) {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page = sysconf(_SC_PAGE_SIZE);
  // An amount of memory the system cannot report does not block the build.
  if (pages <= 0 || page <= 0) return true;
  return bytes < static_cast<double>(pages) * static_cast<double>(page) * 0.75;
}

FlatGraph FlatGraph::from_edges(std::uint32_t n, const std::vector<Edge>& edges, FlatNeeds needs) {
  FlatGraph g;
  g.n_ = n;
  g.m_ = edges.size();
  fill_lists<true>(n, edges, needs.weights, g.out_);
  if (needs.in_lists) fill_lists<false>(n, edges, needs.weights, g.in_);
  return g;
}

}  // namespace quarl::algo
