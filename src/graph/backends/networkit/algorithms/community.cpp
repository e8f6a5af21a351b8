// Community detection (see community.hpp), once per graph view.
#include "graph/backends/networkit/algorithms/community.hpp"

#include <algorithm>

#include "support/interrupt.hpp"
#include "support/hash_tables.hpp"

namespace quarl::algo {

// Sums, over the communities, the share of weight inside minus the share expected from the out-
// and in-totals. Labels index arrays of size n, so each must be below the bound or kNoLabel.
template <GraphView G>
double modularity(const G& g, const Partition& p) {
  const std::uint64_t n = g.bound();
  if (n == 0) return 0.0;
  // Per community: the weight inside it, and its out- and in-degree totals.
  std::vector<double> inside(n, 0.0), out_total(n, 0.0), in_total(n, 0.0);
  std::vector<std::uint8_t> used(n, 0);
  double total = 0.0;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (!g.is_live(i)) continue;
    const std::uint64_t c = p[i];
    if (c != kNoLabel) used[c] = 1;
    for (const auto& e : g.out(i)) {
      const double w = e.weight_or_one();
      const std::uint64_t d = p[e.neighbour()];
      // Edges of unlabelled nodes still count in the total, though they add to no community's
      // inside weight.
      total += w;
      if (c != kNoLabel) out_total[c] += w;
      if (d != kNoLabel) in_total[d] += w;
      if (c != kNoLabel && d == c) inside[c] += w;
    }
  }
  // Without weight the shares below would divide by zero.
  if (total == 0.0) return 0.0;
  double sum = 0.0;
  // Edges 0->1, 1->0, 2->3, 3->2 of weight 1 with communities {0, 1} and {2, 3} give 2/4 -
  // (2/4)(2/4) = 0.25 each, 0.5 in all.
  for (std::uint64_t c = 0; c < n; ++c)
    if (used[c]) sum += inside[c] / total - (out_total[c] / total) * (in_total[c] / total);
  return sum;
}

// Renumbers the labels 0, 1, 2 and so on by their first member in index order: labels 5, 2, 5
// become 0, 1, 0. Deleted and unlabelled nodes are left out, and member lists come out ascending.
template <GraphView G>
CommunityResult community_result(const G& g, const Partition& p) {
  CommunityResult r;
  const std::uint64_t n = g.bound();
  std::vector<std::uint64_t> number(n, kNoLabel);
  Partition renumbered(n, kNoLabel);
  for (std::uint64_t i = 0; i < n; ++i) {
    if (!g.is_live(i) || p[i] == kNoLabel) continue;
    // A reference into number, so the new number set below is remembered for later members with
    // the same label.
    std::uint64_t& c = number[p[i]];
    if (c == kNoLabel) {
      c = r.communities.size();
      r.communities.emplace_back();
    }
    renumbered[i] = c;
    r.node_to_community.emplace_back(i, c);
    r.communities[c].push_back(i);
  }
  r.modularity = modularity(g, renumbered);
  return r;
}

// Starts with each live node alone and moves single nodes to the neighbouring community with the
// highest gain, pass after pass, until a pass moves nothing or max_passes is reached. Communities
// are not merged into larger nodes in between.
template <GraphView G>
CommunityResult louvain_communities(const G& g, std::optional<double> resolution,
                                    std::uint32_t max_passes) {
  const std::uint64_t n = g.bound();
  // Weighted out- and in-degrees, and the total weight.
  std::vector<double> k_out(n, 0.0), k_in(n, 0.0);
  double total = 0.0;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (!g.is_live(i)) continue;
    for (const auto& e : g.out(i)) {
      const double w = e.weight_or_one();
      k_out[i] += w;
      k_in[e.neighbour()] += w;
      total += w;
    }
  }
  if (g.edge_entries() == 0 || total == 0.0) {
    // Nothing to gain: every node alone.
    CommunityResult r;
    for (std::uint64_t i = 0; i < n; ++i)
      if (g.is_live(i)) {
        r.node_to_community.emplace_back(i, r.communities.size());
        r.communities.push_back({i});
      }
    return r;
  }
  // A larger resolution weighs the degree totals more in the gain, which favours smaller
  // communities.
  const double gamma = resolution.value_or(1.0);
  Partition label(n, kNoLabel);
  // Per community: totals of its members' out- and in-degrees.
  std::vector<double> sum_out(n, 0.0), sum_in(n, 0.0);
  {
    // Start labels run without gaps over the live nodes, so they stay below n and can index the
    // per-community arrays.
    std::uint64_t next = 0;
    for (std::uint64_t i = 0; i < n; ++i)
      if (g.is_live(i)) {
        label[i] = next;
        sum_out[next] = k_out[i];
        sum_in[next] = k_in[i];
        ++next;
      }
  }
  // The weight between u and each community met, both directions.
  std::vector<double> link(n, 0.0);
  // A separate flag, because a link weight of zero does not show whether the community was met.
  std::vector<std::uint8_t> met(n, 0);
  std::vector<std::uint64_t> cands;
  for (std::uint32_t pass = 0; pass < max_passes; ++pass) {
    bool moved = false;
    for (std::uint64_t u = 0; u < n; ++u) {
      if (!g.is_live(u)) continue;
      // Labels and totals agree at this point, before u is taken out, so the labels so far make a
      // usable result.
      if (interrupted(g.out(u).size() + g.in(u).size() + 1)) return community_result(g, label);
      const std::uint64_t c_old = label[u];
      // Communities in the order first met, the node's own first.
      cands.assign(1, c_old);
      met[c_old] = 1;
      auto meet = [&](std::uint64_t v, double w) {
        if (v == u) return;  // a self-loop links u to no community
        const std::uint64_t c = label[v];
        if (!met[c]) {
          met[c] = 1;
          cands.push_back(c);
        }
        link[c] += w;
      };
      for (const auto& e : g.out(u)) meet(e.neighbour(), e.weight_or_one());
      for (const auto& e : g.in(u)) meet(e.neighbour(), e.weight_or_one());
      // Takes u out of its community before comparing, so that staying is judged like joining any
      // other and u's own degrees do not count against it.
      sum_out[c_old] -= k_out[u];
      sum_in[c_old] -= k_in[u];
      // The gain of joining c, times W squared: the same order, and exact
      // where the weights are whole numbers.
      auto gain = [&](std::uint64_t c) {
        // For 0->1, 1->0, 2->3, 3->2 of weight 1, total is 4. Node 0 joining node 1 gives 2 * 4 -
        // (1 * 1 + 1 * 1) = 6, while staying alone gives 0, so it moves.
        return link[c] * total - gamma * (k_out[u] * sum_in[c] + k_in[u] * sum_out[c]);
      };
      std::uint64_t best = c_old;
      double best_gain = gain(c_old);
      for (std::size_t i = 1; i < cands.size(); ++i) {
        const double x = gain(cands[i]);
        // Only a strictly better gain wins: a tie leaves u where it is, or with the candidate met
        // earlier, so equal gains cannot send nodes back and forth.
        if (x > best_gain) {
          best = cands[i];
          best_gain = x;
        }
      }
      // Clears just the entries this node touched, leaving both arrays zero for the next node
      // without a full sweep.
      for (std::uint64_t c : cands) {
        link[c] = 0.0;
        met[c] = 0;
      }
      // Also needed when u stays, since its degrees were taken out above.
      sum_out[best] += k_out[u];
      sum_in[best] += k_in[u];
      if (best != c_old) {
        label[u] = best;
        moved = true;
      }
    }
    if (!moved) break;
  }
  return community_result(g, label);
}

// Each node takes the label most frequent among its out- and in-neighbours. Labels change in
// place, so later nodes in a round already see the new ones.
template <GraphView G>
CommunityResult label_propagation_communities(const G& g, std::uint32_t max_rounds) {
  const std::uint64_t n = g.bound();
  Partition label(n, kNoLabel);
  std::vector<std::uint64_t> live;
  for (std::uint64_t i = 0; i < n; ++i)
    if (g.is_live(i)) {
      label[i] = i;
      live.push_back(i);
    }
  std::vector<std::uint64_t> count(n, 0), touched;
  for (std::uint32_t round = 0; round < max_rounds && !live.empty(); ++round) {
    bool changed = false;
    for (std::uint64_t u : live) {
      if (interrupted(2 * g.out_degree(u) + 1)) break;
      touched.clear();
      // A neighbour linked in both directions, or by parallel edges, is counted once per entry.
      // The first hit of a label puts it on the touched list.
      auto add = [&](std::uint64_t v) {
        const std::uint64_t l = label[v];
        if (count[l]++ == 0) touched.push_back(l);
      };
      for (const auto& e : g.out(u)) add(e.neighbour());
      for (const auto& e : g.in(u)) add(e.neighbour());
      // Stands only when u has no neighbours; such a node still has its own index as label, so
      // nothing changes.
      std::uint64_t best = u;
      std::uint64_t best_count = 0;
      for (std::uint64_t l : touched) {
        // Equal counts go to the smaller label, whatever u has now: label 3 twice, label 1 twice
        // and label 7 once give 1.
        if (count[l] > best_count || (count[l] == best_count && l < best)) {
          best = l;
          best_count = count[l];
        }
        count[l] = 0;
      }
      if (best != label[u]) {
        label[u] = best;
        changed = true;
      }
    }
    // The break on an interrupt above leaves only the node loop; this test ends the rounds too.
    if (!changed || interrupt_requested()) break;
  }
  CommunityResult r = community_result(g, label);
  // A graph without live nodes gives one empty community, not an empty list.
  if (r.communities.empty()) r.communities.emplace_back();
  return r;
}

// Removes the pair with the highest edge betweenness, recomputed after each removal, until the
// graph falls into at least k components. With k at or below the starting number of components
// nothing is removed.
template <GraphView G>
CommunityResult girvan_newman_communities(const G& g, std::uint64_t k) {
  const std::uint64_t n = g.bound();
  // The edge set: one pair per distinct (source, target), numbered as met.
  FlatHashMap<std::uint64_t, std::uint32_t> pair_id;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  // Both indexes must fit in 32 bits for the key to be unique.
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
    // The edge neighbour->u was numbered in the out-pass, so both lists of an edge share one pair
    // and one alive flag.
    for (const auto& e : g.in(u)) in_pair[at++] = pair_id.at(key(e.neighbour(), u));
  }
  std::vector<std::uint8_t> alive(pairs.size(), 1);
  std::size_t alive_count = pairs.size();
  // Neighbours through live pairs: out-list first, then in-list.
  auto for_each_neighbour = [&](std::uint64_t u, auto&& f) {
    // The position must advance for removed pairs as well, or the pair numbers would no longer
    // line up with the list entries.
    std::uint64_t at = out_off[u];
    for (const auto& e : g.out(u))
      if (alive[out_pair[at++]]) f(e.neighbour());
    at = in_off[u];
    for (const auto& e : g.in(u))
      if (alive[in_pair[at++]]) f(e.neighbour());
  };
  // The pair that links v and w: v->w if it is alive, else w->v, which must then be the live one,
  // since w was reached from v.
  auto live_pair = [&](std::uint64_t v, std::uint64_t w) {
    auto it = pair_id.find(key(v, w));
    if (it != pair_id.end() && alive[it->second]) return it->second;
    return pair_id.at(key(w, v));
  };

  // Stays unlabelled until k components are found. An interrupt, or running out of pairs first,
  // therefore gives a result with no communities.
  Partition part(n, kNoLabel);
  std::vector<std::uint64_t> comp(n), queue;
  std::vector<double> between(pairs.size()), count(n, 0.0), dep(n, 0.0);
  std::vector<std::int64_t> dist(n, -1);
  std::vector<std::vector<std::uint32_t>> preds(n);
  for (;;) {
    // Components through the live pairs, in order of their first nodes.
    std::fill(comp.begin(), comp.end(), kNoLabel);
    std::uint64_t ncomp = 0;
    for (std::uint64_t s = 0; s < n; ++s) {
      if (!g.is_live(s) || comp[s] != kNoLabel) continue;
      comp[s] = ncomp;
      queue.assign(1, s);
      for (std::size_t h = 0; h < queue.size(); ++h)
        for_each_neighbour(queue[h], [&](std::uint64_t v) {
          if (comp[v] == kNoLabel) {
            comp[v] = ncomp;
            queue.push_back(v);
          }
        });
      ++ncomp;
    }
    if (ncomp >= k) {
      part = comp;
      break;
    }
    if (alive_count == 0) break;
    // Edge betweenness on the live pairs, taken as undirected.
    std::fill(between.begin(), between.end(), 0.0);
    // One search per live node: count holds the number of shortest paths and dep the share passed
    // back, as in betweenness centrality, but the shares also go to the pairs crossed.
    for (std::uint64_t s = 0; s < n; ++s) {
      if (!g.is_live(s)) continue;
      if (interrupted(alive_count + 1)) return community_result(g, part);
      queue.assign(1, s);
      dist[s] = 0;
      count[s] = 1.0;
      for (std::size_t h = 0; h < queue.size(); ++h) {
        const std::uint64_t u = queue[h];
        const std::int64_t d = dist[u];
        for_each_neighbour(u, [&](std::uint64_t w) {
          if (dist[w] < 0) {
            dist[w] = d + 1;
            queue.push_back(w);
          }
          if (dist[w] == d + 1) {
            count[w] += count[u];
            preds[w].push_back(static_cast<std::uint32_t>(u));
          }
        });
      }
      // Farthest nodes first, so dep[w] is final when it is split among its predecessors by their
      // path counts.
      for (std::size_t h = queue.size(); h-- > 0;) {
        const std::uint64_t w = queue[h];
        for (std::uint32_t v : preds[w]) {
          const double c = (count[v] / count[w]) * (1.0 + dep[w]);
          dep[v] += c;
          between[live_pair(v, w)] += c;
        }
      }
      // The next search needs these arrays in their starting state; only the nodes reached here
      // have changed.
      for (std::uint64_t v : queue) {
        dist[v] = -1;
        count[v] = 0.0;
        dep[v] = 0.0;
        preds[v].clear();
      }
    }
    // The greatest value; among equals the last met.
    std::size_t chosen = pairs.size();
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      if (!alive[p]) continue;
      // For 0->1->2 and k = 2 both pairs reach 4.0; the later one, 1->2, is removed, which leaves
      // {0, 1} and {2}. The value pairs.size() means none chosen yet, and a live pair exists here
      // because alive_count is not zero.
      if (chosen == pairs.size() || !(between[p] < between[chosen])) chosen = p;
    }
    alive[chosen] = 0;
    --alive_count;
  }
  // The modularity in the result is measured on the whole graph, removed pairs included.
  return community_result(g, part);
}

#define QUARL_ALGO_COMMUNITY_INSTANTIATE(G)                                                  \
  template double modularity<G>(const G&, const Partition&);                                \
  template CommunityResult community_result<G>(const G&, const Partition&);                 \
  template CommunityResult louvain_communities<G>(const G&, std::optional<double>,          \
                                                  std::uint32_t);                           \
  template CommunityResult label_propagation_communities<G>(const G&, std::uint32_t);       \
  template CommunityResult girvan_newman_communities<G>(const G&, std::uint64_t);
QUARL_ALGO_COMMUNITY_INSTANTIATE(AdjacencyView)
QUARL_ALGO_COMMUNITY_INSTANTIATE(FlatGraph)

}  // namespace quarl::algo
