// PropertyValue: the value kept in node and relationship properties and
// written to the log and snapshots (15 kinds; no entities).
//
// Same representation as Value (16 bytes, shared immutable payloads); string
// and temporal payloads are shared between the two, so reading a stored
// string into a query value is a reference bump.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result/value.hpp"

namespace quarl {

// Stored values may nest a little deeper than query values: converting an
// entity adds up to three map/list levels.
inline constexpr std::uint32_t kMaxPropertyDepth = kMaxValueDepth + 3;

enum class PropertyKind : std::uint8_t {
  Null = 0,
  Bool,
  Integer,
  Float,
  String,
  List,
  Map,
  Date,
  Time,
  LocalTime,
  DateTime,
  LocalDateTime,
  Duration,
  ExtendedDate,
  ExtendedLocalDateTime,
};
inline constexpr int kPropertyKindCount = 15;

// Kind names in declared order ("Null", "Bool", ..., "ExtendedLocalDateTime").
std::string_view property_kind_name(PropertyKind k);

class PropertyValue;
using PropertyMap = OrderedMap<PropertyValue>;

namespace detail {
template <>
inline constexpr PayloadType kPayloadTypeOf<std::vector<PropertyValue>> = PayloadType::PropertyList;
template <>
inline constexpr PayloadType kPayloadTypeOf<PropertyMap> = PayloadType::PropertyMap;
}  // namespace detail

class PropertyValue {
 public:
  PropertyValue() noexcept : bits_(0), kind_(PropertyKind::Null) {}
  static PropertyValue null() { return PropertyValue(); }
  static PropertyValue boolean(bool b) { return PropertyValue(PropertyKind::Bool, std::uint64_t(b)); }
  static PropertyValue integer(std::int64_t i) {
    return PropertyValue(PropertyKind::Integer, std::uint64_t(i));
  }
  static PropertyValue floating(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    return PropertyValue(PropertyKind::Float, u);
  }
  static PropertyValue string(std::string_view s);
  static PropertyValue string(const std::string& s) { return string(std::string_view(s)); }
  static PropertyValue string(const char* s) { return string(std::string_view(s)); }

  // Fail with "Invalid argument: value nested deeper than 1000 levels" when
  // the result would nest deeper than kMaxPropertyDepth. (Stored values
  // are not refused for their size: they come from checked query values,
  // checked Python input, or files this engine wrote.)
  static Result<PropertyValue, ExecutorError> make_list(std::vector<PropertyValue> items);
  static Result<PropertyValue, ExecutorError> make_map(PropertyMap entries);
  // Without the check, for callers whose depth is bounded by construction.
  static PropertyValue list_unchecked(std::vector<PropertyValue> items);
  static PropertyValue map_unchecked(PropertyMap entries);
  // The same with the shape measured while the elements were made (see
  // Value::add_to_shape).
  static PropertyValue list_unchecked(std::vector<PropertyValue>&& items, const detail::Shape& s) {
    return make_composite<std::vector<PropertyValue>>(PropertyKind::List, s, std::move(items));
  }
  static PropertyValue map_unchecked(PropertyMap&& entries, const detail::Shape& s) {
    return make_composite<PropertyMap>(PropertyKind::Map, s, std::move(entries));
  }
  static void add_to_shape(detail::Shape& s, const PropertyValue& e) {
    if (e.is_composite()) {
      const auto* h = static_cast<const detail::CompositeHeader*>(e.heap());
      if (h->depth + 1u > s.depth) s.depth = h->depth + 1u;
      s.size = detail::size_add(s.size, 1 + std::uint64_t(h->size));
      s.flags |= h->flags;
      if (e.kind_ == PropertyKind::Map) s.flags |= detail::kHoldsUnordered;
    } else {
      s.size += s.size != 0xFFFFFFFFu;
      if (e.kind_ == PropertyKind::Null || (e.kind_ == PropertyKind::Float && e.as_float() != e.as_float()))
        s.flags |= detail::kHoldsNullOrNaN;
    }
  }

  static PropertyValue date(const DateValue& v);
  static PropertyValue time(const TimeValue& v);
  static PropertyValue local_time(const LocalTimeValue& v);
  static PropertyValue date_time(DateTimeValue v);
  static PropertyValue local_date_time(const LocalDateTimeValue& v);
  static PropertyValue duration(const DurationValue& v);
  static PropertyValue extended_date(const MaybeExtendedDate& v);
  static PropertyValue extended_local_date_time(const MaybeExtendedLocalDateTime& v);

  PropertyValue(const PropertyValue& o) noexcept : bits_(o.bits_), kind_(o.kind_) {
    if (o.on_heap()) detail::retain(o.heap());
  }
  PropertyValue(PropertyValue&& o) noexcept : bits_(o.bits_), kind_(o.kind_) {
    o.kind_ = PropertyKind::Null;
    o.bits_ = 0;
  }
  PropertyValue& operator=(const PropertyValue& o) noexcept {
    if (this != &o) {
      PropertyValue tmp(o);
      swap(tmp);
    }
    return *this;
  }
  PropertyValue& operator=(PropertyValue&& o) noexcept {
    if (this != &o) {
      PropertyValue tmp(std::move(o));
      swap(tmp);
    }
    return *this;
  }
  ~PropertyValue() {
    if (on_heap()) drop();
  }
  void swap(PropertyValue& o) noexcept {
    std::swap(bits_, o.bits_);
    std::swap(kind_, o.kind_);
  }

  PropertyKind kind() const { return kind_; }
  bool is_null() const { return kind_ == PropertyKind::Null; }
  bool is(PropertyKind k) const { return kind_ == k; }

  bool as_bool() const { return bits_ != 0; }
  std::int64_t as_int() const { return std::int64_t(bits_); }
  double as_float() const {
    double d;
    std::memcpy(&d, &bits_, 8);
    return d;
  }
  std::string_view as_string() const {
    return static_cast<const detail::StringBox*>(heap())->view();
  }
  const std::vector<PropertyValue>& as_list() const { return box<std::vector<PropertyValue>>().v; }
  const PropertyMap& as_map() const { return box<PropertyMap>().v; }
  DateValue as_date() const { return load_inline<DateValue>(); }
  const TimeValue& as_time() const { return box<TimeValue>().v; }
  LocalTimeValue as_local_time() const { return load_inline<LocalTimeValue>(); }
  const DateTimeValue& as_date_time() const { return box<DateTimeValue>().v; }
  const LocalDateTimeValue& as_local_date_time() const { return box<LocalDateTimeValue>().v; }
  const DurationValue& as_duration() const { return box<DurationValue>().v; }
  const MaybeExtendedDate& as_extended_date() const { return box<MaybeExtendedDate>().v; }
  const MaybeExtendedLocalDateTime& as_extended_local_date_time() const {
    return box<MaybeExtendedLocalDateTime>().v;
  }

  std::uint32_t depth() const { return on_heap() ? heap()->depth : 0; }
  // Logical size as for Value: 0 for scalars, the values a list or map
  // holds (nested ones counting 1 plus their own size). Saturates.
  std::uint32_t logical_size() const {
    return is_composite() ? static_cast<const detail::CompositeHeader*>(heap())->size : 0;
  }
  bool is_composite() const { return kind_ == PropertyKind::List || kind_ == PropertyKind::Map; }
  // True when both copies share one payload.
  bool same_payload(const PropertyValue& o) const {
    return on_heap() && bits_ == o.bits_ && kind_ == o.kind_;
  }

  std::vector<PropertyValue> take_list() &&;
  PropertyMap take_map() &&;
  std::string take_string() &&;

 private:
  friend class Value;
  friend struct detail::PayloadAccess;
  friend Value property_value_to_value(PropertyValue p);
  friend PropertyValue value_to_property_value(Value v);

  PropertyValue(PropertyKind k, std::uint64_t bits) : bits_(bits), kind_(k) {}

  static constexpr std::uint32_t kHeapKinds =
      (1u << int(PropertyKind::String)) | (1u << int(PropertyKind::List)) |
      (1u << int(PropertyKind::Map)) | (1u << int(PropertyKind::Time)) |
      (1u << int(PropertyKind::DateTime)) | (1u << int(PropertyKind::LocalDateTime)) |
      (1u << int(PropertyKind::Duration)) | (1u << int(PropertyKind::ExtendedDate)) |
      (1u << int(PropertyKind::ExtendedLocalDateTime));

  bool on_heap() const { return (kHeapKinds >> unsigned(kind_)) & 1u; }
  detail::HeapHeader* heap() const { return reinterpret_cast<detail::HeapHeader*>(bits_); }
  template <class T>
  const detail::Box<T>& box() const {
    return *static_cast<const detail::Box<T>*>(heap());
  }
  template <class T>
  T load_inline() const {
    T t;
    std::memcpy(static_cast<void*>(&t), &bits_, sizeof(T));
    return t;
  }
  template <class T>
  static PropertyValue make_inline(PropertyKind k, const T& t) {
    std::uint64_t u = 0;
    std::memcpy(&u, &t, sizeof(T));
    return PropertyValue(k, u);
  }
  template <class T, class... A>
  static PropertyValue make_boxed(PropertyKind k, A&&... a) {
    auto* b = new detail::Box<T>(std::forward<A>(a)...);
    return PropertyValue(k, reinterpret_cast<std::uint64_t>(static_cast<detail::HeapHeader*>(b)));
  }
  template <class T, class... A>
  static PropertyValue make_composite(PropertyKind k, const detail::Shape& s, A&&... a) {
    auto* b = new detail::Box<T>(std::forward<A>(a)...);
    b->depth = detail::depth_word(s.depth);
    b->size = s.size;
    b->flags = s.flags;
    return PropertyValue(k, reinterpret_cast<std::uint64_t>(static_cast<detail::HeapHeader*>(b)));
  }
  void drop() noexcept;
  static void free_payload(PropertyKind k, detail::HeapHeader* h) noexcept;
  // Move a shared payload between the two value types without copying it.
  static PropertyValue steal(Value& v, PropertyKind k);
  static Value steal(PropertyValue& p, ValueKind k);

  std::uint64_t bits_;
  PropertyKind kind_;
};

static_assert(sizeof(PropertyValue) == 16);

// A copy (reference bump: payloads are immutable).
inline PropertyValue clone_property_value(const PropertyValue& v) { return v; }

// Debug text: Bool(true), Integer(1), String("a"), List([...]), Map({...}),
// ExtendedDate(Standard(2024-01-02)) ...; keys the property indexes.
std::string fmt_property_value_debug(const PropertyValue& v);
void append_property_value_debug(std::string& out, const PropertyValue& v);

// Identity agreeing exactly with equality of debug texts (for the property
// indexes and unique constraints), without building texts.
bool property_identity_equal(const PropertyValue& a, const PropertyValue& b);
std::size_t property_identity_hash(const PropertyValue& v);
struct PropertyIdentityHash {
  std::size_t operator()(const PropertyValue& v) const { return property_identity_hash(v); }
};
struct PropertyIdentityEq {
  bool operator()(const PropertyValue& a, const PropertyValue& b) const {
    return property_identity_equal(a, b);
  }
};

// Stored to query value. Never fails.
Value property_value_to_value(PropertyValue p);
inline Value property_value_to_value_copy(const PropertyValue& p) {
  return property_value_to_value(PropertyValue(p));
}
// Query to stored value. Never fails. Entities become maps ("_id", "_labels",
// ... / "_nodes", "_relationships"); an ExtendedDate / ExtendedLocalDateTime
// that is a valid calendar date (and time) is kept as the stored extended
// kind, otherwise its toString text is stored as a String.
PropertyValue value_to_property_value(Value v);
PropertyMap value_map_to_property_map(ValueMap m);
ValueMap property_map_to_value_map(const PropertyMap& m);

// A NodeValue from a stored node: the labels in the order the set yields
// them, the properties converted in stored order.
NodeValue node_value_from_record(std::uint64_t id, std::vector<std::string> labels,
                                 const PropertyMap& properties);
template <class LabelSet>
NodeValue node_value_from_record(std::uint64_t id, const LabelSet& labels,
                                 const PropertyMap& properties) {
  std::vector<std::string> names;
  names.reserve(labels.size());
  for (const auto& l : labels) names.emplace_back(std::string_view(l));
  return node_value_from_record(id, std::move(names), properties);
}
RelationshipValue relationship_value_from_record(std::uint64_t id, std::string rel_type,
                                                 std::uint64_t start_node_id,
                                                 std::uint64_t end_node_id,
                                                 const PropertyMap& properties);

}  // namespace quarl
