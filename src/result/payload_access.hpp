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
  static void add(Shape& s, const Value& c) {
    if (c.is_composite()) {
      add_composite(s, c.composite());
      if (c.kind_ != ValueKind::List) s.flags |= kHoldsUnordered;
    } else {
      s.size = size_add(s.size, 1);
      if (c.kind_ == ValueKind::Null || (c.kind_ == ValueKind::Float && std::isnan(c.as_float())))
        s.flags |= kHoldsNullOrNaN;
    }
  }
  static void add(Shape& s, const PropertyValue& c) {
    if (c.kind_ == PropertyKind::List || c.kind_ == PropertyKind::Map) {
      add_composite(s, static_cast<const CompositeHeader*>(c.heap()));
      if (c.kind_ == PropertyKind::Map) s.flags |= kHoldsUnordered;
    } else {
      s.size = size_add(s.size, 1);
      if (c.kind_ == PropertyKind::Null ||
          (c.kind_ == PropertyKind::Float && std::isnan(c.as_float())))
        s.flags |= kHoldsNullOrNaN;
    }
  }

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
    if (composite)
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
    if (k == PropertyKind::List || k == PropertyKind::Map)
      chain(static_cast<CompositeHeader*>(h), dying);
    else
      PropertyValue::free_payload(k, h);
  }

 private:
  static void add_composite(Shape& s, const CompositeHeader* h) {
    s.depth = std::max<std::uint32_t>(s.depth, h->depth + 1u);
    s.size = size_add(s.size, 1 + std::uint64_t(h->size));
    s.flags |= h->flags;
  }
  static void chain(CompositeHeader* h, CompositeHeader*& dying) {
    h->set_next_dying(dying);
    dying = h;
  }
};

}  // namespace quarl::detail
