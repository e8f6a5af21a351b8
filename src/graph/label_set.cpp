// The cold half of LabelSet (graph/label_set.hpp): the indexed form and
// putting a label back, kept out of line so that the hot tests and walks
// stay small where they are inlined.
#include "graph/label_set.hpp"

namespace quarl {

// Puts a label back right after place.before, or at the front when place.first; if that neighbour
// is gone, it goes to the end. A label already present keeps its position.
void LabelSet::insert_at(const Place& place, Symbol name) {
  if (contains(name.view())) return;
  // Counts the label about to be added, so the switch comes before the small form reaches
  // kIndexedLabels.
  if (!is_indexed() && size() + 1 >= kIndexedLabels) make_indexed();
  if (is_indexed()) {
    Indexed* x = indexed();
    std::uint32_t after = x->tail;
    if (place.first) {
      after = kNone;
    } else if (auto it = x->index.find(place.before.view()); it != x->index.end()) {
      after = it->second;
    }
    indexed_link(after, std::move(name));
    return;
  }
  std::size_t pos = size();
  if (place.first) {
    pos = 0;
  } else if (auto i = small_find(place.before.view())) {
    pos = *i + 1;
  }
  push(std::move(name));
  Symbol* d = data();
  // Walks the new last label down to pos: with a, b, c and before = a, pos is 1 and two swaps give
  // a, new, b, c.
  for (std::size_t k = size() - 1; k > pos && k > 0; --k) std::swap(d[k], d[k - 1]);
}

void LabelSet::make_indexed() {
  auto* x = new Indexed();
  try {
    x->entries.reserve(2 * kIndexedLabels);
    for (const Symbol& s : *this) indexed_link_in(*x, x->tail, s);
  } catch (...) {
    delete x;
    throw;
  }
  // The small form is released only now: the loop above reads it, and a throw there must leave it
  // intact.
  release();
  rep_.one.~Symbol();
  rep_.tagged = reinterpret_cast<std::uintptr_t>(x) | 3u;
}

void LabelSet::indexed_link_in(Indexed& x, std::uint32_t after, Symbol name) {
  std::uint32_t slot = x.free;
  if (slot == kNone) {
    slot = static_cast<std::uint32_t>(x.entries.size());
    x.entries.emplace_back();
  } else {
    x.free = x.entries[slot].next;
  }
  Indexed::Entry& e = x.entries[slot];
  e.name = std::move(name);
  try {
    x.index.emplace(e.name.view(), slot);
  } catch (...) {
    // The slot goes to the free list; the order links and live are still untouched.
    e.name = Symbol();
    e.next = x.free;
    x.free = slot;
    throw;
  }
  // Read before relinking. kNone stands for either end, so the first entry becomes both head and
  // tail.
  const std::uint32_t next = after == kNone ? x.head : x.entries[after].next;
  e.prev = after;
  e.next = next;
  (after == kNone ? x.head : x.entries[after].next) = slot;
  (next == kNone ? x.tail : x.entries[next].prev) = slot;
  ++x.live;
}

// Unlinks a label and returns the Place that insert_at takes: erasing b from a, b, c gives {a,
// false}.
std::optional<LabelSet::Place> LabelSet::indexed_erase(std::string_view name) {
  Indexed& x = *indexed();
  auto it = x.index.find(name);
  if (it == x.index.end()) return std::nullopt;
  const std::uint32_t slot = it->second;
  x.index.erase(it);
  Indexed::Entry& e = x.entries[slot];
  Place place{e.prev == kNone ? Symbol() : x.entries[e.prev].name, e.prev == kNone};
  (e.prev == kNone ? x.head : x.entries[e.prev].next) = e.next;
  (e.next == kNone ? x.tail : x.entries[e.next].prev) = e.prev;
  e.name = Symbol();
  e.prev = kNone;
  e.next = x.free;
  x.free = slot;
  --x.live;
  return place;
}

void LabelSet::delete_indexed(Indexed* x) noexcept { delete x; }

bool LabelSet::indexed_contains(std::string_view name) const { return indexed()->index.contains(name); }

}  // namespace quarl
