// Freeing composite payloads without recursion and without allocating.
//
// The last reference to a list, map, entity or path may be the last to
// everything inside it, nested as deep as the value goes. Freeing by
// destructors would recurse once per level; a queue would have to allocate,
// which may fail exactly when memory runs out and a failed query's values
// are being dropped. Instead each dying composite gives up its children one
// by one: a leaf is freed at once, a composite that dies too is chained
// through its own header, and the loop frees the chain until it is empty.
#include "result/payload_access.hpp"

namespace quarl::detail {

namespace {

template <class T>
Box<T>* box_of(CompositeHeader* h) {
  return static_cast<Box<T>*>(static_cast<HeapHeader*>(h));
}

template <class Map>
void take_values(Map& m, CompositeHeader*& dying) noexcept {
  for (auto& e : m) PayloadAccess::take(e.second, dying);
}

}  // namespace

void release_composite(CompositeHeader* h) noexcept {
  h->set_next_dying(nullptr);
  CompositeHeader* dying = h;
  while (dying != nullptr) {
    CompositeHeader* p = dying;
    dying = p->next_dying();
    switch (p->type) {
      case PayloadType::ValueList: {
        auto* b = box_of<std::vector<Value>>(p);
        for (Value& c : b->v) PayloadAccess::take(c, dying);
        delete b;
        break;
      }
      case PayloadType::ValueMap: {
        auto* b = box_of<ValueMap>(p);
        take_values(b->v, dying);
        delete b;
        break;
      }
      case PayloadType::Node: {
        auto* b = box_of<NodeValue>(p);
        take_values(b->v.properties, dying);
        delete b;
        break;
      }
      case PayloadType::Relationship: {
        auto* b = box_of<RelationshipValue>(p);
        take_values(b->v.properties, dying);
        delete b;
        break;
      }
      case PayloadType::Path: {
        auto* b = box_of<PathValue>(p);
        for (NodeValue& n : b->v.nodes) take_values(n.properties, dying);
        for (RelationshipValue& r : b->v.relationships) take_values(r.properties, dying);
        delete b;
        break;
      }
      case PayloadType::PropertyList: {
        auto* b = box_of<std::vector<PropertyValue>>(p);
        for (PropertyValue& c : b->v) PayloadAccess::take(c, dying);
        delete b;
        break;
      }
      case PayloadType::PropertyMap: {
        auto* b = box_of<PropertyMap>(p);
        take_values(b->v, dying);
        delete b;
        break;
      }
      case PayloadType::Leaf: break;  // never chained
    }
  }
}

}  // namespace quarl::detail
