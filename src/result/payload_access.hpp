// Inside access to value payloads for the code of result/ that builds,
// hashes and frees them: the shape an element adds to its composite, the
// cached structural hash, and handing a dying composite's children to the
// release loop. Not for use outside result/.
#pragma once

#include <algorithm>
#include <cmath>

#include "result/property_value.hpp"
#include "result/value.hpp"

namespace quarl::detail {

struct PayloadAccess {
  // Adds an element to the shape of the composite that holds it.
  [[gnu::always_inline]] static void add(Shape& s, const Value& c) { Value::add_to_shape(s, c); }
  [[gnu::always_inline]] static void add(Shape& s, const PropertyValue& c) { PropertyValue::add_to_shape(s, c); }

  static const CompositeHeader* header(const Value& v) { return v.composite(); }
  static const CompositeHeader* header(const PropertyValue& v) {
    return static_cast<const CompositeHeader*>(v.heap());
  }

  // Drops the reference a dying composite holds on a child and leaves the
  // child Null (so the composite's destructor touches nothing). A composite
  // child that dies with it is chained onto `dying`; a leaf is freed now.
  static void take(Value& c, CompositeHeader*& dying) noexcept {
    if (!c.on_heap()) return;
    HeapHeader* h = c.heap();
    const ValueKind k = c.kind_;
    const bool composite = c.is_composite();
    c.bits_ = 0;
    c.kind_ = ValueKind::Null;
    if (!drop_ref(h)) return;
    // A composite holding no composite frees leaves only: at once.
    if (composite && (h->depth > 1 || k == ValueKind::Path))
      chain(static_cast<CompositeHeader*>(h), dying);
    else
      Value::free_payload(k, h);
  }
  static void take(PropertyValue& c, CompositeHeader*& dying) noexcept {
    if (!c.on_heap()) return;
    HeapHeader* h = c.heap();
    const PropertyKind k = c.kind_;
    c.bits_ = 0;
    c.kind_ = PropertyKind::Null;
    if (!drop_ref(h)) return;
    if ((k == PropertyKind::List || k == PropertyKind::Map) && h->depth > 1)
      chain(static_cast<CompositeHeader*>(h), dying);
    else
      PropertyValue::free_payload(k, h);
  }

 private:
  static void chain(CompositeHeader* h, CompositeHeader*& dying) {
    h->set_next_dying(dying);
    dying = h;
  }
};

}  // namespace quarl::detail
