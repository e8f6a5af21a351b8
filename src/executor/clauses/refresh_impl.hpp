// The refresh after an updating clause: every entity the clause changed is
// replaced, wherever a row holds it (directly, or at any depth inside
// lists, maps and paths), by the entity as the store now holds it, so one
// row never shows one node two ways. An entity the store no longer holds
// stays as the row held it.
//
// The walk keeps its own stack (values may nest deep) and goes only into
// lists and maps whose payload records that they hold an entity. A container payload is rebuilt at
// most once per refresher and every row holding it gets the same rebuilt
// payload, so rows that share one large list cost one walk of it.
#pragma once

#include <utility>
#include <vector>

#include "executor/clauses/updating_impl.hpp"

namespace quarl {
namespace refresh_detail {

// The payload's address, the identity of a shared list, map or path.
inline const void* payload_of(const Value& v) {
  switch (v.kind()) {
    case ValueKind::List: return &v.as_list();
    case ValueKind::Map: return &v.as_map();
    default: return &v.as_path();
  }
}

// Node or relationship `id` as the store holds it now; Null when the store
// no longer holds it.
template <GraphBackend S>
Value stored_entity(const S& store, std::uint64_t id, bool node) {
  if (node) {
    if (const NodeRecord* n = store.get_node(id)) return update_detail::node_value(*n);
  } else if (const RelationshipRecord* r = store.get_relationship(id)) {
    return update_detail::relationship_value(store, *r);
  }
  return Value();
}

}  // namespace refresh_detail

// One refresh against the store as it stands now: the entity values and
// the rebuilt containers it makes are kept for every later value it is
// given, so it must not outlive a change to the store.
template <GraphBackend S>
class Refresher {
 public:
  Refresher(const S& store, const Touched& touched) : store_(store), touched_(touched) {}

  void refresh(Value& v) {
    switch (v.kind()) {
      case ValueKind::Node:
      case ValueKind::Relationship:
        if (Value now = entity(v); !now.is_null()) v = std::move(now);
        return;
      case ValueKind::Path:
        v = path(v);
        return;
      case ValueKind::List:
      case ValueKind::Map:
        if (v.holds_entity()) v = container(v);
        return;
      default:
        return;
    }
  }
  void refresh(Row& row) {
    for (Value& v : row.mutable_values()) refresh(v);
  }
  // A stop leaves the rest as they were: the statement fails at its end.
  void refresh(std::vector<Row>& rows) {
    for (Row& row : rows) {
      if (poll_()) return;
      refresh(row);
    }
  }

 private:
  // The entity as stored now; Null when the clause did not change it or the
  // store no longer holds it.
  Value entity(const Value& v) {
    return v.is(ValueKind::Node) ? entity_of(v.as_node().id, true) : entity_of(v.as_relationship().id, false);
  }
  Value entity_of(std::uint64_t id, bool node) {
    if (!(node ? touched_.nodes : touched_.relationships).contains(id)) return Value();
    auto [it, fresh] = (node ? nodes_ : relationships_).try_emplace(id);
    if (fresh) it->second = refresh_detail::stored_entity(store_, id, node);
    return it->second;
  }

  Value path(const Value& v) {
    if (auto it = done_.find(refresh_detail::payload_of(v)); it != done_.end()) return it->second.second;
    const PathValue& old = v.as_path();
    std::optional<PathValue> fresh;
    for (std::size_t i = 0; i < old.nodes.size(); ++i) {
      Value now = entity_of(old.nodes[i].id, true);
      if (now.is_null()) continue;
      if (!fresh) fresh = old;
      fresh->nodes[i] = now.as_node();
    }
    for (std::size_t i = 0; i < old.relationships.size(); ++i) {
      Value now = entity_of(old.relationships[i].id, false);
      if (now.is_null()) continue;
      if (!fresh) fresh = old;
      fresh->relationships[i] = now.as_relationship();
    }
    Value out = fresh ? Value::path(std::move(*fresh)) : v;
    done_.emplace(refresh_detail::payload_of(v), std::pair{v, out});
    return out;
  }

  // A list or map being walked: its next child, and its rebuilt content once
  // a child has changed.
  struct Frame {
    Value source;
    std::size_t next = 0;
    bool changed = false;
    std::vector<Value> items;
    ValueMap entries;

    std::size_t size() const {
      return source.is(ValueKind::List) ? source.as_list().size() : source.as_map().size();
    }
    const Value& child(std::size_t i) const {
      return source.is(ValueKind::List) ? source.as_list()[i] : source.as_map().at(i).second;
    }
    void put(std::size_t i, Value v) {
      if (!changed) {
        changed = true;
        if (source.is(ValueKind::List)) items = source.as_list();
        else entries = source.as_map();
      }
      if (source.is(ValueKind::List)) items[i] = std::move(v);
      else entries.at(i).second = std::move(v);
    }
    Value finish() {
      if (!changed) return source;
      return source.is(ValueKind::List) ? Value::list_unchecked(std::move(items))
                                        : Value::map_unchecked(std::move(entries));
    }
  };

  Value container(const Value& root) {
    if (auto it = done_.find(refresh_detail::payload_of(root)); it != done_.end())
      return it->second.second;
    std::vector<Frame> stack;
    stack.push_back(Frame{root});
    while (true) {
      Frame* f = &stack.back();
      bool descend = false;
      for (const std::size_t n = f->size(); f->next < n; ++f->next) {
        if (poll_()) return root;  // the statement fails at its end
        const Value& c = f->child(f->next);
        Value now;
        switch (c.kind()) {
          case ValueKind::Node:
          case ValueKind::Relationship:
            now = entity(c);
            break;
          case ValueKind::Path:
            now = path(c);
            break;
          case ValueKind::List:
          case ValueKind::Map:
            if (!c.holds_entity()) break;
            if (auto it = done_.find(refresh_detail::payload_of(c)); it != done_.end()) {
              now = it->second.second;
              break;
            }
            descend = true;
            break;
          default:
            break;
        }
        if (descend) break;
        if (!now.is_null() && !now.same_payload(c)) f->put(f->next, std::move(now));
      }
      if (descend) {
        Value c = f->child(f->next);
        stack.push_back(Frame{std::move(c)});
        continue;
      }
      Value out = f->finish();
      const void* key = refresh_detail::payload_of(f->source);
      done_.emplace(key, std::pair{std::move(f->source), out});
      stack.pop_back();
      if (stack.empty()) return out;
      Frame& parent = stack.back();
      if (!out.same_payload(parent.child(parent.next))) parent.put(parent.next, std::move(out));
      ++parent.next;
    }
  }

  const S& store_;
  const Touched& touched_;
  const Poll poll_;
  FlatHashMap<std::uint64_t, Value> nodes_, relationships_;
  // Each container or path walked: the payload (kept alive, so its address
  // is not reused while this lasts) and what it became.
  FlatHashMap<const void*, std::pair<Value, Value>> done_;
};

// A node or relationship of `touched` read from the store now; any other
// value (containers too) is left alone. For runners that refresh what a
// row holds directly between their own changes.
template <GraphBackend S>
void refresh_top_level(const S& store, const Touched& touched, Value& v) {
  const bool node = v.is(ValueKind::Node);
  if (!node && !v.is(ValueKind::Relationship)) return;
  const std::uint64_t id = node ? v.as_node().id : v.as_relationship().id;
  if (!(node ? touched.nodes : touched.relationships).contains(id)) return;
  if (Value now = refresh_detail::stored_entity(store, id, node); !now.is_null()) v = std::move(now);
}
template <GraphBackend S>
void refresh_top_level(const S& store, const Touched& touched, Row& row) {
  if (touched.empty()) return;
  for (Value& v : row.mutable_values()) refresh_top_level(store, touched, v);
}

// Every entity of `touched` in the rows, at any depth, as stored now.
template <GraphBackend S>
void refresh_rows(const S& store, const Touched& touched, std::vector<Row>& rows) {
  if (touched.empty()) return;
  Refresher<S>(store, touched).refresh(rows);
}

}  // namespace quarl
