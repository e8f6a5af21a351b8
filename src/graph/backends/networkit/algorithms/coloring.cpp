// Greedy colourings (see coloring.hpp), once per graph view.
#include "graph/backends/networkit/algorithms/coloring.hpp"

#include <algorithm>
#include <functional>
#include <limits>

#include "support/interrupt.hpp"
#include "support/hash_tables.hpp"

namespace quarl::algo {

namespace {

// Marks a node or pair that has no colour yet.
constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

// The smallest colour not marked with `stamp`.
class FreeColour {
 public:
  // A colour counts as taken only while its slot holds the current stamp, so a new stamp frees all
  // colours without clearing. Stamps must start above 0, the value of fresh slots.
  void mark(std::uint64_t colour, std::uint64_t stamp) {
    if (colour >= marks_.size()) marks_.resize(colour + 1, 0);
    marks_[colour] = stamp;
  }
  // With colours 0 and 2 marked the result is 1; when every slot is marked it is the first colour
  // past the end.
  std::uint64_t smallest(std::uint64_t stamp) const {
    std::uint64_t c = 0;
    while (c < marks_.size() && marks_[c] == stamp) ++c;
    return c;
  }

 private:
  std::vector<std::uint64_t> marks_;
};

// Gives the nodes in order, one by one, the smallest colour free among their out- and
// in-neighbours. A self-loop blocks nothing, as u has no colour yet when its lists are read.
template <GraphView G>
NodeColours colour_in_order(const G& g, const std::vector<std::uint64_t>& order) {
  std::vector<std::uint64_t> colour(g.bound(), kNone);
  FreeColour free;
  std::uint64_t stamp = 0;
  for (std::uint64_t u : order) {
    // Nodes not reached before an interrupt have no colour and are left out of the result.
    if (interrupted(g.out_degree(u) + 1)) break;
    ++stamp;
    for (const auto& e : g.out(u))
      if (colour[e.neighbour()] != kNone) free.mark(colour[e.neighbour()], stamp);
    for (const auto& e : g.in(u))
      if (colour[e.neighbour()] != kNone) free.mark(colour[e.neighbour()], stamp);
    colour[u] = free.smallest(stamp);
  }
  NodeColours out;
  for (std::uint64_t u = 0; u < g.bound(); ++u)
    if (colour[u] != kNone) out.emplace_back(u, colour[u]);
  return out;
}

}  // namespace

template <GraphView G>
NodeColours node_coloring(const G& g) {
  return colour_in_order(g, live_nodes(g));
}

template <GraphView G>
NodeColours greedy_coloring(const G& g, unsigned strategy) {
  std::vector<std::uint64_t> order = live_nodes(g);
  if (strategy == 1) {
    std::stable_sort(order.begin(), order.end(), [&](std::uint64_t a, std::uint64_t b) {
      return g.out_degree(a) > g.out_degree(b);
    });
  } else if (strategy != 0) {
    // Smallest-last: remove the node with the fewest out-entries to nodes
    // still present, again and again; colour in reverse removal order.
    const std::uint64_t n = g.bound();
    std::vector<std::uint64_t> count(n, 0);
    // Deleted indexes stay marked as gone; the loop over order below clears the mark for live
    // nodes.
    std::vector<std::uint8_t> gone(n, 1);
    using MinHeap = std::vector<std::uint64_t>;
    std::vector<MinHeap> buckets;
    // Files u under its current count. Older entries for u stay in their buckets and are dropped
    // when popped; std::greater makes each bucket a min-heap, so the smallest index comes out
    // first.
    auto put = [&](std::uint64_t u) {
      if (count[u] >= buckets.size()) buckets.resize(count[u] + 1);
      buckets[count[u]].push_back(u);
      std::push_heap(buckets[count[u]].begin(), buckets[count[u]].end(), std::greater<>());
    };
    for (std::uint64_t u : order) {
      gone[u] = 0;
      count[u] = g.out_degree(u);
    }
    for (std::uint64_t u : order) put(u);
    std::vector<std::uint64_t> removed;
    removed.reserve(order.size());
    // No node still present has a count below lo, so the search for the next node can start there.
    std::uint64_t lo = 0;
    while (removed.size() < order.size()) {
      if (interrupted()) break;
      MinHeap& b = buckets[lo];
      if (b.empty()) {
        ++lo;
        continue;
      }
      std::pop_heap(b.begin(), b.end(), std::greater<>());
      const std::uint64_t x = b.back();
      b.pop_back();
      if (gone[x] || count[x] != lo) continue;  // an out-of-date entry
      gone[x] = 1;
      removed.push_back(x);
      // The in-neighbours are the nodes with an out-entry to x, so theirs are the counts that
      // fall, once per parallel edge. A self-loop is skipped because x is already gone.
      for (const auto& e : g.in(x)) {
        const std::uint64_t w = e.neighbour();
        if (gone[w]) continue;
        --count[w];
        put(w);
        // A count can fall below the current bucket, so lo has to step back, or that node would be
        // passed over.
        lo = std::min(lo, count[w]);
      }
    }
    // For 0->1->2 the counts start at 1, 1, 0; removal goes 2, 1, 0, so colouring goes 0, 1, 2.
    order.assign(removed.rbegin(), removed.rend());
  }
  return colour_in_order(g, order);
}

template <GraphView G>
std::uint64_t chromatic_number(const G& g) {
  std::uint64_t best = kNone;
  for (unsigned strategy : {0u, 1u, 2u}) {
    NodeColours c = greedy_coloring(g, strategy);
    std::uint64_t used = 1;
    // Colours start at 0, so the number used is the highest plus one.
    for (const auto& [u, colour] : c) used = std::max(used, colour + 1);
    best = std::min(best, used);
  }
  return best;
}

// Numbers the distinct pairs, stores the pair number of each list entry in flat arrays, then
// colours the out-entries in turn against the coloured pairs at both ends.
template <GraphView G>
std::vector<EdgeColour> edge_coloring(const G& g) {
  const std::uint64_t n = g.bound();
  // Pair ids of every out- and in-entry, pairs numbered as first met.
  FlatHashMap<std::uint64_t, std::uint32_t> pair_id;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  // Both indexes must fit in 32 bits, or different pairs would share a key.
  auto key = [](std::uint64_t u, std::uint64_t v) { return (u << 32) | v; };
  std::vector<std::uint64_t> out_off(n + 1, 0), in_off(n + 1, 0);
  for (std::uint64_t u = 0; u < n; ++u) {
    out_off[u + 1] = out_off[u] + (g.is_live(u) ? g.out(u).size() : 0);
    in_off[u + 1] = in_off[u] + (g.is_live(u) ? g.in(u).size() : 0);
  }
  std::vector<std::uint32_t> out_pair(out_off[n]), in_pair(in_off[n]);
  for (std::uint64_t u = 0; u < n; ++u) {
    if (!g.is_live(u)) continue;
    std::uint64_t at = out_off[u];
    for (const auto& e : g.out(u)) {
      auto [it, fresh] = pair_id.try_emplace(key(u, e.neighbour()), pairs.size());
      if (fresh) pairs.emplace_back(u, e.neighbour());
      out_pair[at++] = it->second;
    }
  }
  for (std::uint64_t u = 0; u < n; ++u) {
    if (!g.is_live(u)) continue;
    std::uint64_t at = in_off[u];
    // An in-entry of u is the edge neighbour->u, which the out-pass has already numbered; this
    // relies on both lists holding the same edges.
    for (const auto& e : g.in(u)) in_pair[at++] = pair_id.at(key(e.neighbour(), u));
  }
  std::vector<std::uint64_t> colour(pairs.size(), kNone);
  FreeColour free;
  std::uint64_t stamp = 0;
  // Marks the colours of the coloured pairs that leave or enter x.
  auto mark_at = [&](std::uint64_t x) {
    for (std::uint64_t i = out_off[x]; i < out_off[x + 1]; ++i)
      if (colour[out_pair[i]] != kNone) free.mark(colour[out_pair[i]], stamp);
    for (std::uint64_t i = in_off[x]; i < in_off[x + 1]; ++i)
      if (colour[in_pair[i]] != kNone) free.mark(colour[in_pair[i]], stamp);
  };
  for (std::uint64_t u = 0; u < n; ++u) {
    if (!g.is_live(u)) continue;
    for (std::uint64_t i = out_off[u]; i < out_off[u + 1]; ++i) {
      const std::uint64_t v = pairs[out_pair[i]].second;
      // An interrupt gives an empty list, not a partial colouring.
      if (interrupted(out_off[u + 1] - out_off[u] + in_off[u + 1] - in_off[u] + 1)) return {};
      ++stamp;
      mark_at(u);
      mark_at(v);
      // For 0->1 and 1->2 the first pair gets 0 and the second, meeting it at node 1, gets 1. A
      // parallel edge finds its own pair's colour marked too and so moves the pair to another one.
      colour[out_pair[i]] = free.smallest(stamp);
    }
  }
  std::vector<EdgeColour> out;
  out.reserve(pairs.size());
  for (std::size_t p = 0; p < pairs.size(); ++p)
    out.push_back({pairs[p].first, pairs[p].second, colour[p]});
  return out;
}

#define QUARL_ALGO_COLORING_INSTANTIATE(G)                                 \
  template NodeColours node_coloring<G>(const G&);                        \
  template NodeColours greedy_coloring<G>(const G&, unsigned);            \
  template std::uint64_t chromatic_number<G>(const G&);                   \
  template std::vector<EdgeColour> edge_coloring<G>(const G&);
QUARL_ALGO_COLORING_INSTANTIATE(AdjacencyView)
QUARL_ALGO_COLORING_INSTANTIATE(FlatGraph)

}  // namespace quarl::algo
