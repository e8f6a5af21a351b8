// Kruskal's spanning forest (see spanning_tree.hpp), once per graph view.
//
// The candidates are taken in (weight, edge order key) order with NaN
// weights last, as a sort would give them, but sorted only as far as the
// forest needs. A weight maps to a 64-bit key whose unsigned order is that
// order; one pass spreads the candidates over buckets of consecutive key
// ranges, and each bucket is sorted when the scan reaches it. The scan ends once the forest is one tree, so the last
// buckets are often never sorted. Union-find by height with path halving
// joins the parts.
#include "graph/backends/networkit/algorithms/spanning_tree.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>

#include "support/interrupt.hpp"

namespace quarl::algo {

namespace {

constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
constexpr std::uint64_t kLast = ~std::uint64_t{0};

// The place of a weight in the order of the tree: the unsigned order of the
// keys is that of the weights, ascending (descending for the maximum tree),
// -0.0 and 0.0 one weight, NaN after everything.
std::uint64_t rank_key(double w, bool maximum) {
  if (std::isnan(w)) return kLast;
  if (w == 0.0) w = 0.0;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(w);
  const std::uint64_t k = (bits & kSign) ? ~bits : bits | kSign;
  // +infinity's key is the largest below all ones: ~k stays below kLast.
  return maximum ? ~k : k;
}

// The weight of a rank key, except for NaN and zero, whose sign and
// payload the key does not keep.
bool rank_is_exact(std::uint64_t r, bool maximum) {
  return r != kLast && r != (maximum ? ~kSign : kSign);
}
double weight_of(std::uint64_t r, bool maximum) {
  const std::uint64_t k = maximum ? ~r : r;
  return std::bit_cast<double>((k & kSign) ? k & ~kSign : ~k);
}

struct Candidate {
  std::uint64_t rank;  // rank_key of the weight
  std::uint64_t order;
  std::uint32_t u, v;
};

}  // namespace

template <GraphView G>
std::vector<TreeEdge> spanning_tree(const G& g, bool maximum) {
  const std::uint64_t n = g.bound();
  const std::size_t m = g.edge_entries();
  auto each = [&](auto&& f) {
    for (std::uint64_t u = 0; u < n; ++u) {
      if (!g.is_live(u)) continue;
      std::size_t k = 0;
      for (const auto& e : g.out(u)) f(u, e, k++);
    }
  };
  // The range of the ranks of the weights that are not NaN.
  std::uint64_t lo = kLast, hi = 0;
  each([&](std::uint64_t, const auto& e, std::size_t) {
    const std::uint64_t r = rank_key(e.weight_or_one(), maximum);
    if (r == kLast) return;
    lo = std::min(lo, r);
    hi = std::max(hi, r);
  });
  // Buckets of consecutive ranks, about eight candidates each; NaN
  // weights in one bucket after them all.
  const unsigned bucket_bits = std::clamp<unsigned>(std::bit_width(m / 8), 0, 18);
  const unsigned span_bits = lo <= hi ? std::bit_width(hi - lo) : 0;
  const unsigned shift = span_bits > bucket_bits ? span_bits - bucket_bits : 0;
  const std::size_t nan_bucket = lo <= hi ? ((hi - lo) >> shift) + 1 : 0;
  auto bucket = [&](std::uint64_t r) {
    return r == kLast ? nan_bucket : static_cast<std::size_t>((r - lo) >> shift);
  };
  std::vector<std::size_t> start(nan_bucket + 2, 0);
  each([&](std::uint64_t, const auto& e, std::size_t) {
    ++start[bucket(rank_key(e.weight_or_one(), maximum)) + 1];
  });
  for (std::size_t b = 0; b + 1 < start.size(); ++b) start[b + 1] += start[b];
  // Left uninitialised: every slot is written below.
  std::unique_ptr<Candidate[]> cand(new Candidate[m]);
  {
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    each([&](std::uint64_t u, const auto& e, std::size_t k) {
      const std::uint64_t r = rank_key(e.weight_or_one(), maximum);
      cand[fill[bucket(r)]++] = {r, g.edge_order(u, k), static_cast<std::uint32_t>(u),
                                 static_cast<std::uint32_t>(e.neighbour())};
    });
  }
  // The exact weight of a candidate whose key does not keep it.
  auto exact_weight = [&](const Candidate& c) {
    std::size_t k = 0;
    for (const auto& e : g.out(c.u))
      if (g.edge_order(c.u, k++) == c.order) return e.weight_or_one();
    return weight_of(c.rank, maximum);
  };
  std::vector<std::uint32_t> parent(n);
  std::vector<std::uint8_t> height(n, 0);
  for (std::uint64_t i = 0; i < n; ++i) parent[i] = static_cast<std::uint32_t>(i);
  auto find = [&](std::uint32_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  std::vector<TreeEdge> out;
  // Once the forest is one tree every later candidate closes a cycle.
  const std::size_t most = g.live_count() > 0 ? g.live_count() - 1 : 0;
  for (std::size_t b = 0; b + 1 < start.size() && out.size() < most; ++b) {
    Candidate* first = cand.get() + start[b];
    Candidate* last = cand.get() + start[b + 1];
    if (last - first > 1) {
      if (interrupted(static_cast<std::size_t>(last - first))) break;
      std::sort(first, last, [](const Candidate& x, const Candidate& y) {
        return x.rank != y.rank ? x.rank < y.rank : x.order < y.order;
      });
    }
    for (Candidate* c = first; c != last && out.size() < most; ++c) {
      std::uint32_t ru = find(c->u), rv = find(c->v);
      if (ru == rv) continue;
      if (height[ru] < height[rv]) std::swap(ru, rv);
      parent[rv] = ru;
      if (height[ru] == height[rv]) ++height[ru];
      out.push_back({c->u, c->v,
                     rank_is_exact(c->rank, maximum) ? weight_of(c->rank, maximum)
                                                     : exact_weight(*c)});
    }
  }
  return out;
}

template std::vector<TreeEdge> spanning_tree<AdjacencyView>(const AdjacencyView&, bool);
template std::vector<TreeEdge> spanning_tree<FlatGraph>(const FlatGraph&, bool);

}  // namespace quarl::algo
