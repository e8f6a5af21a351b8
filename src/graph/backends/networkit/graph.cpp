/*
 * Keeps a multigraph as per-node entry lists in which an edge owns two entries: a forward one in
 * the source's out-list and a second one in the target's in-list, or in the target's out-list with
 * the mirror flag when undirected. Additions meet in append_edge; removals go through locate_out,
 * then remove_at. Both steps, and graph_put_edge_back, keep loc_ agreeing with the lists, since
 * removal by id trusts those positions. Node indexes are recycled through a stack whose entries
 * count only while the matching deleted bit is set, so an index keeps its number for as long as it
 * lives.
 */
#include "graph/backends/networkit/graph.hpp"

#include "support/room.hpp"

#include <algorithm>
#include "support/hash_tables.hpp"

namespace quarl {

AdjacencyGraph::AdjacencyGraph(bool weighted, bool directed, bool edges_indexed)
    : weighted_(weighted), directed_(directed), edges_indexed_(edges_indexed) {}

std::uint64_t AdjacencyGraph::graph_add_node() {
  while (!free_stack_.empty()) {
    std::uint64_t idx = free_stack_.back();
    free_stack_.pop_back();
    // The same index can sit on the stack twice: restored while buried, then deleted again. The
    // first copy popped clears the bit, so the later copy is skipped here and one index is not
    // handed out twice.
    if (!deleted_bits_[idx]) continue;  // stale: restored since it was freed
    deleted_bits_[idx] = false;
    --deleted_count_;
    ++live_node_count_;
    return idx;
  }
  // Room in every list first: running out of memory changes nothing.
  make_room(out_);
  if (directed_) make_room(in_);
  make_room(deleted_bits_);
  std::uint64_t idx = index_bound_++;
  out_.emplace_back();
  if (directed_) in_.emplace_back();
  deleted_bits_.push_back(false);
  ++live_node_count_;
  return idx;
}

void AdjacencyGraph::graph_make_room_to_remove_node() { make_room(free_stack_); }

bool AdjacencyGraph::graph_remove_node(std::uint64_t index) {
  if (!graph_has_node(index)) return false;
  // Incoming edges of a directed graph show only in the in-list, so both lists must be empty.
  if (!out_[index].empty() || (directed_ && !in_[index].empty())) return false;
  // Room for the free index before anything changes (grown geometrically).
  if (free_stack_.size() == free_stack_.capacity()) free_stack_.reserve(free_stack_.empty() ? 16 : 2 * free_stack_.size());
  out_[index].shrink_to_fit();
  if (directed_) in_[index].shrink_to_fit();
  deleted_bits_[index] = true;
  ++deleted_count_;
  free_stack_.push_back(index);
  --live_node_count_;
  return true;
}

bool AdjacencyGraph::graph_restore_node(std::uint64_t index) {
  // An index at or past index_bound_ also fails here, so restoring cannot extend the graph.
  if (!is_deleted(index)) return false;
  deleted_bits_[index] = false;
  --deleted_count_;
  ++live_node_count_;
  // Undoing the latest deletion finds its index on top and pops it. Otherwise the entry stays
  // behind as stale, and the sweep waits for a clear surplus: with 10 indexes still deleted it
  // runs from 85 entries on.
  if (!free_stack_.empty() && free_stack_.back() == index) {
    free_stack_.pop_back();
  } else if (free_stack_.size() > 2 * deleted_count_ + 64) {
    // Drop stale entries now and then so repeated restores cannot grow the stack.
    std::erase_if(free_stack_, [&](std::uint64_t i) { return !deleted_bits_[i]; });
  }
  return true;
}

void AdjacencyGraph::note_pos(const AdjacencyEntry& e, bool second, std::uint32_t pos) {
  if (!edges_indexed_) return;
  std::uint64_t id = e.raw_edge_id();
  // An entry without an id carries the largest 64-bit value, so this bound check drops it too.
  if (id >= loc_.size()) return;
  // In an undirected graph the mirror entry is the second one wherever it sits.
  bool is_second = directed_ ? second : e.mirror();
  if (is_second)
    loc_[id].in_pos = pos;
  else
    loc_[id].out_pos = pos;
}

// The list must not be empty, or size() - 1 wraps. Removing position 1 from [a, b, c, d] gives [a,
// d, c], with d now recorded at 1. When the last entry itself goes, nothing moves and no position
// is noted.
void AdjacencyGraph::swap_remove(std::vector<AdjacencyEntry>& list, std::size_t pos, bool second) {
  std::size_t last = list.size() - 1;
  if (pos != last) {
    list[pos] = list[last];
    note_pos(list[pos], second, static_cast<std::uint32_t>(pos));
  }
  list.pop_back();
}

bool AdjacencyGraph::graph_add_edge(std::uint64_t u, std::uint64_t v, std::optional<double> weight) {
  if (u >= index_bound_ || deleted_bits_[u] || v >= index_bound_ || deleted_bits_[v]) return false;
  std::optional<std::uint64_t> id;
  if (edges_indexed_) id = next_edge_id_++;
  append_edge(u, v, weight, id);
  return true;
}

bool AdjacencyGraph::graph_add_edge_with_id(std::uint64_t u, std::uint64_t v,
                                            std::optional<double> weight, std::uint64_t edge_id) {
  // kNoEdgeId marks an absent id, and raising the counter past it would wrap to 0.
  if (!edges_indexed_ || edge_id == AdjacencyEntry::kNoEdgeId) return false;
  if (u >= index_bound_ || deleted_bits_[u] || v >= index_bound_ || deleted_bits_[v]) return false;
  // A set out_pos means that the id belongs to a present edge; remove_at resets it, which frees
  // the id for use again.
  if (edge_id < loc_.size() && loc_[edge_id].out_pos != kNoPos) return false;
  if (next_edge_id_ <= edge_id) next_edge_id_ = edge_id + 1;
  append_edge(u, v, weight, edge_id);
  return true;
}

void AdjacencyGraph::append_edge(std::uint64_t u, std::uint64_t v, std::optional<double> weight,
                                 std::optional<std::uint64_t> id) {
  // Room in both lists and the position table first: running out of memory
  // changes nothing.
  make_room(out_[u]);
  // An undirected self-loop puts both of its entries into the same list, hence room for two.
  make_room(second_list(v), u == v && !directed_ ? 2 : 1);
  if (id && loc_.size() <= *id) loc_.resize(*id + 1);
  out_[u].emplace_back(v, weight, id, false);
  std::uint32_t out_pos = static_cast<std::uint32_t>(out_[u].size() - 1);
  std::vector<AdjacencyEntry>& second = second_list(v);
  second.emplace_back(u, weight, id, !directed_);
  std::uint32_t in_pos = static_cast<std::uint32_t>(second.size() - 1);
  // Counts out-list entries only, so it equals the summed length of out_: one per directed edge,
  // two per undirected edge.
  entry_count_ += directed_ ? 1 : 2;
  if (id) {
    if (loc_.size() <= *id) loc_.resize(*id + 1);
    loc_[*id] = EdgeLoc{out_pos, in_pos};
  }
}

std::optional<std::size_t> AdjacencyGraph::find_entry(const std::vector<AdjacencyEntry>& list,
                                                      std::uint64_t nb, std::uint64_t edge_id,
                                                      bool want_mirror) const {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const AdjacencyEntry& e = list[i];
    if (e.neighbour() != nb || e.raw_edge_id() != edge_id) continue;
    // In an undirected self-loop both entries share neighbour and id, and only the flag tells them
    // apart. Directed lists are already separate, so the flag is ignored there.
    if (!directed_ && e.mirror() != want_mirror) continue;
    return i;
  }
  return std::nullopt;
}

std::optional<std::pair<std::uint64_t, std::size_t>> AdjacencyGraph::locate_out(
    std::uint64_t u, std::uint64_t v, std::optional<std::uint64_t> edge_id) const {
  // Answers (source, position of the forward entry in the source's out-list).
  // In an undirected graph the edge may be named from either end.
  const std::vector<AdjacencyEntry>& outs = out_[u];
  if (edge_id) {
    if (!edges_indexed_ || *edge_id >= loc_.size() || loc_[*edge_id].out_pos == kNoPos)
      return std::nullopt;
    // The recorded positions are checked against u's list before use, so an id that belongs to
    // other endpoints is answered with nullopt.
    const EdgeLoc& l = loc_[*edge_id];
    auto matches = [&](std::size_t pos, bool mirror) {
      return pos < outs.size() && outs[pos].neighbour() == v && outs[pos].raw_edge_id() == *edge_id &&
             outs[pos].mirror() == mirror;
    };
    if (matches(l.out_pos, false)) return std::pair{u, std::size_t(l.out_pos)};
    // Here u holds the mirror entry, so v is the real source and out_pos refers to v's list.
    if (!directed_ && matches(l.in_pos, true)) return std::pair{v, std::size_t(l.out_pos)};
    return std::nullopt;
  }
  // Without an id the first entry leading to v decides which parallel edge is meant. If that entry
  // is a mirror, its forward partner is searched for in v's list.
  for (std::size_t i = 0; i < outs.size(); ++i) {
    if (outs[i].neighbour() != v) continue;
    if (!outs[i].mirror()) return std::pair{u, i};
    if (directed_) continue;
    auto fwd = find_entry(out_[v], u, outs[i].raw_edge_id(), false);
    if (fwd) return std::pair{v, *fwd};
  }
  return std::nullopt;
}

EdgePlace AdjacencyGraph::remove_at(std::uint64_t u, std::uint64_t v, std::size_t out_pos) {
  std::vector<AdjacencyEntry>& outs = out_[u];
  // Copied, because swap_remove overwrites or drops this slot.
  const AdjacencyEntry e = outs[out_pos];
  std::uint64_t id = e.raw_edge_id();
  bool tracked = edges_indexed_ && id < loc_.size();
  EdgePlace place{u, v, static_cast<std::uint32_t>(out_pos), kNoPos, e.weight(), id};
  swap_remove(outs, out_pos, false);
  // Looked up after the first removal: in an undirected self-loop it may have moved.
  std::optional<std::size_t> in_pos;
  if (tracked && loc_[id].in_pos != kNoPos)
    in_pos = loc_[id].in_pos;
  else
    in_pos = find_entry(second_list(v), u, id, !directed_);
  if (in_pos) {
    place.in_pos = static_cast<std::uint32_t>(*in_pos);
    swap_remove(second_list(v), *in_pos, true);
  }
  if (tracked) loc_[id] = EdgeLoc{};
  entry_count_ -= directed_ ? 1 : 2;
  return place;
}

bool AdjacencyGraph::graph_remove_edge(std::uint64_t u, std::uint64_t v,
                                       std::optional<std::uint64_t> edge_id) {
  if (!graph_has_node(u) || !graph_has_node(v)) return false;
  auto at = locate_out(u, v, edge_id);
  if (!at) return false;
  // Reorders the endpoints as source and target. For an undirected edge added as (2, 5) but named
  // (5, 2), locate_out answers source 2, so the target passed on is 5.
  remove_at(at->first, at->first == u ? v : u, at->second);
  return true;
}

std::optional<EdgePlace> AdjacencyGraph::graph_take_edge(std::uint64_t u, std::uint64_t v,
                                                         std::uint64_t edge_id) {
  if (!graph_has_node(u) || !graph_has_node(v)) return std::nullopt;
  auto at = locate_out(u, v, edge_id);
  if (!at) return std::nullopt;
  return remove_at(at->first, at->first == u ? v : u, at->second);
}

bool AdjacencyGraph::graph_put_edge_back(const EdgePlace& p) {
  if (!graph_has_node(p.source) || !graph_has_node(p.target)) return false;
  std::optional<std::uint64_t> id;
  if (edges_indexed_ && p.edge_id != AdjacencyEntry::kNoEdgeId) {
    id = p.edge_id;
    if (p.edge_id < loc_.size() && loc_[p.edge_id].out_pos != kNoPos) return false;  // present
    if (loc_.size() <= p.edge_id) loc_.resize(p.edge_id + 1);
    if (next_edge_id_ <= p.edge_id) next_edge_id_ = p.edge_id + 1;
  }
  // Reverse of the swap-removal: the entry now at pos goes back to the end.
  auto put = [&](std::vector<AdjacencyEntry>& list, std::uint32_t pos, AdjacencyEntry e,
                 bool second) -> std::uint32_t {
    // A position past the end, including kNoPos for a second entry that was not found, becomes an
    // append.
    if (pos >= list.size()) {
      list.push_back(e);
      return static_cast<std::uint32_t>(list.size() - 1);
    }
    // Putting b back at 1 in [a, d, c] sends d to the end, giving [a, b, c, d] with d recorded at
    // 3.
    list.push_back(list[pos]);
    note_pos(list.back(), second, static_cast<std::uint32_t>(list.size() - 1));
    list[pos] = e;
    return pos;
  };
  // Room in both lists first: running out of memory changes nothing.
  make_room(second_list(p.target));
  make_room(out_[p.source], p.source == p.target && !directed_ ? 2 : 1);
  // Undo in the reverse order of remove_at: the second entry first.
  std::uint32_t in_pos = put(second_list(p.target), p.in_pos,
                             AdjacencyEntry(p.source, p.weight, id, !directed_), true);
  // Must be stored before the forward entry goes in. With a lone undirected self-loop the mirror
  // lands at 0, then putting the forward entry at 0 pushes it to 1 and note_pos records that; a
  // later store would bring back the outdated 0.
  if (id) loc_[*id].in_pos = in_pos;
  std::uint32_t out_pos =
      put(out_[p.source], p.out_pos, AdjacencyEntry(p.target, p.weight, id, false), false);
  if (id) loc_[*id].out_pos = out_pos;
  entry_count_ += directed_ ? 1 : 2;
  return true;
}

std::vector<std::uint64_t> AdjacencyGraph::graph_node_indexes() const {
  std::vector<std::uint64_t> out;
  out.reserve(live_node_count_);
  for (std::uint64_t i = 0; i < index_bound_; ++i)
    if (!deleted_bits_[i]) out.push_back(i);
  return out;
}

std::optional<AdjacencyEdge> AdjacencyGraph::EdgeIterator::graph_edges_next() {
  while (node_ < g_->index_bound_) {
    if (!g_->deleted_bits_[node_]) {
      const auto& list = g_->out_[node_];
      if (pos_ < list.size()) {
        // Advancing pos_ before returning lets the next call resume behind this entry. Mirror
        // entries are not filtered, so an undirected edge is yielded once from each end.
        const AdjacencyEntry& e = list[pos_++];
        return AdjacencyEdge{node_, e.neighbour(), e.weight(), e.edge_id()};
      }
    }
    ++node_;
    pos_ = 0;
  }
  return std::nullopt;
}

std::vector<std::tuple<double, std::uint64_t, std::uint64_t>> AdjacencyGraph::collect_edge_triples()
    const {
  std::vector<std::tuple<double, std::uint64_t, std::uint64_t>> out;
  // entry_count_ matches the out-list total, so this is the exact size needed.
  out.reserve(entry_count_);
  for (std::uint64_t u = 0; u < index_bound_; ++u) {
    if (deleted_bits_[u]) continue;
    for (const AdjacencyEntry& e : out_[u]) out.emplace_back(e.weight_or_one(), u, e.neighbour());
  }
  return out;
}

FlatHashMap<std::uint64_t, double> AdjacencyGraph::fold_out_degrees(
    const FlatHashMap<std::uint64_t, std::uint64_t>& positions) const {
  FlatHashMap<std::uint64_t, double> out;
  out.reserve(positions.size());
  // An index outside the graph yields degree 0, and an undirected self-loop adds 2. If two indexes
  // share a position number, the one visited last wins.
  for (const auto& [index, pos] : positions)
    out[pos] = static_cast<double>(graph_out_degree(index));
  return out;
}

}  // namespace quarl
