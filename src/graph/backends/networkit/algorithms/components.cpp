// Connected and strongly connected components (see components.hpp).
//
// Tarjan's search keeps its own stack of frames (node, next out-list entry)
// instead of recursing, visiting nodes and entries in the same order as the
// recursive form, so a long chain cannot exhaust the call stack.
#include "graph/backends/networkit/algorithms/components.hpp"

#include <algorithm>
#include <limits>

#include "support/interrupt.hpp"

namespace quarl::algo {

namespace {

// Both searches give every live node a component number, and group_labels then turns the label
// array into member lists. The weak search floods from each unlabelled node through out- and
// in-lists; the strong one follows out-lists only and numbers a component when its first-entered
// node is finished. The value below marks an index without a number: one not yet visited, or one
// that is not live and so ends up in no group.
constexpr std::uint32_t kNoComponent = std::numeric_limits<std::uint32_t>::max();

// Members of each label, ascending by index.
Groups group_labels(const std::vector<std::uint32_t>& label, std::uint32_t count) {
  std::vector<std::uint64_t> sizes(count, 0);
  for (std::uint32_t l : label)
    if (l != kNoComponent) ++sizes[l];
  Groups out(count);
  for (std::uint32_t c = 0; c < count; ++c) out[c].reserve(sizes[c]);
  for (std::uint64_t i = 0; i < label.size(); ++i)
    if (label[i] != kNoComponent) out[label[i]].push_back(i);
  return out;
}

}  // namespace

template <GraphView G>
Groups connected_components(const G& g) {
  const std::uint64_t n = g.bound();
  std::vector<std::uint32_t> label(n, kNoComponent);
  std::vector<std::uint64_t> queue;
  queue.reserve(n);
  std::uint32_t count = 0;
  for (std::uint64_t s = 0; s < n; ++s) {
    if (!g.is_live(s) || label[s] != kNoComponent) continue;
    const std::uint32_t c = count++;
    label[s] = c;
    queue.clear();
    queue.push_back(s);
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::uint64_t u = queue[head];
      if (interrupted(g.out_degree(u) + 1)) return {};
      for (const auto& e : g.out(u))
        if (label[e.neighbour()] == kNoComponent) {
          // The label is set on joining the queue, not on leaving it, so a node met over several
          // entries is queued once.
          label[e.neighbour()] = c;
          queue.push_back(e.neighbour());
        }
      for (const auto& e : g.in(u))
        if (label[e.neighbour()] == kNoComponent) {
          label[e.neighbour()] = c;
          queue.push_back(e.neighbour());
        }
    }
  }
  return group_labels(label, count);
}

template <GraphView G>
Groups strongly_connected_components(const G& g) {
  const std::uint64_t n = g.bound();
  std::vector<std::uint32_t> index(n, kNoComponent), low(n, kNoComponent), label(n, kNoComponent);
  std::vector<std::uint8_t> on_stack(n, 0);
  std::vector<std::uint64_t> stack;
  struct Frame {
    std::uint64_t v;
    std::size_t next;
  };
  std::vector<Frame> frames;
  std::uint32_t next_index = 0, next_label = 0;
  for (std::uint64_t root = 0; root < n; ++root) {
    if (!g.is_live(root) || index[root] != kNoComponent) continue;
    auto enter = [&](std::uint64_t v) {
      index[v] = low[v] = next_index++;
      stack.push_back(v);
      on_stack[v] = 1;
      frames.push_back({v, 0});
    };
    enter(root);
    while (!frames.empty()) {
      Frame& f = frames.back();
      const std::uint64_t v = f.v;
      const auto out = g.out(v);
      if (f.next < out.size()) {
        // The position moves on before enter() runs, because enter() grows frames and may leave f
        // dangling; v is a copy for the same reason.
        const std::uint64_t w = out[f.next++].neighbour();
        if (index[w] == kNoComponent) {
          if (interrupted(out.size())) return {};
          enter(w);
        } else if (on_stack[w]) {
          // Only a node still on the stack can share v's component. An entry into a finished
          // component must not lower low[v], or v would never be seen as the root of its own.
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      // Nothing below v leads to an earlier node still on the stack, so v and all stacked above it
      // form one component. With 0 -> 1 -> 2 -> 1, low[2] falls to index 1, node 1 pops {2, 1} as
      // component 0, and node 0 follows as component 1.
      if (low[v] == index[v]) {
        std::uint64_t w;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = 0;
          label[w] = next_label;
        } while (w != v);
        ++next_label;
      }
      frames.pop_back();
      // This stands in for the step after a recursive call returns. If v has just closed a
      // component, low[v] is its own index, which is above the parent's, so nothing changes.
      if (!frames.empty()) {
        const std::uint64_t parent = frames.back().v;
        low[parent] = std::min(low[parent], low[v]);
      }
    }
  }
  return group_labels(label, next_label);
}

#define QUARL_ALGO_COMPONENTS_INSTANTIATE(G)                \
  template Groups connected_components<G>(const G&);       \
  template Groups strongly_connected_components<G>(const G&);
QUARL_ALGO_COMPONENTS_INSTANTIATE(AdjacencyView)
QUARL_ALGO_COMPONENTS_INSTANTIATE(FlatGraph)

}  // namespace quarl::algo
