// Value: the query value (18 kinds), and the entity records it carries.
//
// A Value is 16 bytes: an 8-byte slot and a kind tag. Null, Boolean,
// Integer, Float, Date and LocalTime live in the slot; everything else is a
// shared immutable payload (see result/heap.hpp): copying is a reference
// bump, changing goes through copy-on-write. Lists, maps and entities record
// their nesting depth and their logical size; building one deeper than
// kMaxValueDepth or larger than kMaxValueSize fails, so every recursive walk
// over a value stays within a bounded stack and a bounded number of steps,
// however often the value holds the same payload.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "result/error.hpp"
#include "result/extended_temporal.hpp"
#include "result/heap.hpp"
#include "result/literal.hpp"
#include "result/temporal.hpp"
#include "support/ordered_map.hpp"
#include "support/result.hpp"

namespace quarl {

// Deepest nesting of lists and maps a query may build.
inline constexpr std::uint32_t kMaxValueDepth = 1000;
// Largest logical size of a value a query may build: the number of values
// it holds, a nested list, map or entity counting one plus its own size.
inline constexpr std::uint32_t kMaxValueSize = 100000000;

enum class ValueKind : std::uint8_t {
  Null = 0,
  Boolean,
  Integer,
  Float,
  String,
  List,
  Map,
  Node,
  Relationship,
  Path,
  Date,
  Time,
  LocalTime,
  DateTime,
  LocalDateTime,
  Duration,
  ExtendedDate,
  ExtendedLocalDateTime,
};
inline constexpr int kValueKindCount = 18;

class Value;
struct NodeValue;
struct RelationshipValue;
struct PathValue;
using ValueMap = OrderedMap<Value>;

namespace detail {
template <>
inline constexpr PayloadType kPayloadTypeOf<std::vector<Value>> = PayloadType::ValueList;
template <>
inline constexpr PayloadType kPayloadTypeOf<ValueMap> = PayloadType::ValueMap;
template <>
inline constexpr PayloadType kPayloadTypeOf<NodeValue> = PayloadType::Node;
template <>
inline constexpr PayloadType kPayloadTypeOf<RelationshipValue> = PayloadType::Relationship;
template <>
inline constexpr PayloadType kPayloadTypeOf<PathValue> = PayloadType::Path;
// The release loop and the structural hash reach into payloads through it.
struct PayloadAccess;
}  // namespace detail

class Value {
 public:
  // ---- Construction ----------------------------------------------------------
  Value() noexcept : bits_(0), kind_(ValueKind::Null) {}
  static Value null() { return Value(); }
  static Value boolean(bool b) { return Value(ValueKind::Boolean, std::uint64_t(b)); }
  static Value integer(std::int64_t i) { return Value(ValueKind::Integer, std::uint64_t(i)); }
  static Value floating(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    return Value(ValueKind::Float, u);
  }
  static Value string(std::string_view s);
  static Value string(const std::string& s) { return string(std::string_view(s)); }
  static Value string(const char* s) { return string(std::string_view(s)); }
  // A string of `n` bytes that `fill(char*)` writes in place: one allocation
  // and no intermediate buffer. `fill` writes all n bytes and does not throw.
  // A size that cannot be allocated throws std::bad_alloc.
  template <class F>
  static Value string_filled(std::size_t n, F&& fill) {
    if (n > std::size_t(PTRDIFF_MAX) - sizeof(detail::StringBox)) throw std::bad_alloc();
    void* mem = ::operator new(sizeof(detail::StringBox) + n);
    auto* b = new (mem) detail::StringBox();
    b->size_word = n;
    fill(b->data());
    return Value(ValueKind::String,
                 reinterpret_cast<std::uint64_t>(static_cast<detail::HeapHeader*>(b)));
  }

  // Lists and maps: fail with "Invalid argument: value nested deeper than
  // 1000 levels" when the result would nest deeper than kMaxValueDepth, and
  // with "Invalid argument: Value too large: more than 100000000 elements"
  // when its logical size would exceed kMaxValueSize.
  static Result<Value, ExecutorError> make_list(std::vector<Value> items);
  static Result<Value, ExecutorError> make_map(ValueMap entries);
  // Adds an element to the shape of the list or map being made of it, for
  // a maker that measures the shape while it makes the elements (still in
  // cache) instead of reading them again (see list_unchecked).
  static void add_to_shape(detail::Shape& s, const Value& e) {
    if (e.is_composite()) {
      const detail::CompositeHeader* h = e.composite();
      if (h->depth + 1u > s.depth) s.depth = h->depth + 1u;
      s.size = detail::size_add(s.size, 1 + std::uint64_t(h->size));
      s.flags |= h->flags;
      if (e.kind_ != ValueKind::List) s.flags |= detail::kHoldsUnordered;
      if (e.kind_ != ValueKind::List && e.kind_ != ValueKind::Map) s.flags |= detail::kHoldsEntity;
    } else {
      s.size += s.size != 0xFFFFFFFFu;
      if (e.kind_ == ValueKind::Null || (e.kind_ == ValueKind::Float && e.as_float() != e.as_float()))
        s.flags |= detail::kHoldsNullOrNaN;
    }
  }
  // A list of strings (labels, keys): never too deep.
  static Value string_list(std::vector<std::string> items);
  // A list of at most kMaxValueSize plain scalars (no Null, no NaN, no
  // composite), whose shape needs no pass over them.
  static Value scalar_list(std::vector<Value> items);
  static Value empty_list();
  static Value empty_map();

  static Value node(NodeValue n);
  static Value relationship(RelationshipValue r);
  static Value path(PathValue p);

  static Value date(const DateValue& v);
  static Value time(const TimeValue& v);
  static Value local_time(const LocalTimeValue& v);
  static Value date_time(DateTimeValue v);
  static Value local_date_time(const LocalDateTimeValue& v);
  static Value duration(const DurationValue& v);
  static Value extended_date(const ExtendedDateValue& v);
  static Value extended_local_date_time(const ExtendedLocalDateTimeValue& v);

  Value(const Value& o) noexcept : bits_(o.bits_), kind_(o.kind_) {
    if (o.on_heap()) detail::retain(o.heap());
  }
  Value(Value&& o) noexcept : bits_(o.bits_), kind_(o.kind_) {
    o.kind_ = ValueKind::Null;
    o.bits_ = 0;
  }
  Value& operator=(const Value& o) noexcept {
    if (this != &o) {
      Value tmp(o);
      swap(tmp);
    }
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      Value tmp(std::move(o));
      swap(tmp);
    }
    return *this;
  }
  ~Value() {
    if (on_heap()) drop();
  }
  void swap(Value& o) noexcept {
    std::swap(bits_, o.bits_);
    std::swap(kind_, o.kind_);
  }

  // ---- Inspection ------------------------------------------------------------
  ValueKind kind() const { return kind_; }
  bool is_null() const { return kind_ == ValueKind::Null; }
  bool is(ValueKind k) const { return kind_ == k; }
  bool is_number() const { return kind_ == ValueKind::Integer || kind_ == ValueKind::Float; }

  // Accessors: the kind must match (checked only by assertions).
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
  const std::vector<Value>& as_list() const { return box<std::vector<Value>>().v; }
  const ValueMap& as_map() const { return box<ValueMap>().v; }
  const NodeValue& as_node() const;
  const RelationshipValue& as_relationship() const;
  const PathValue& as_path() const;
  DateValue as_date() const { return load_inline<DateValue>(); }
  const TimeValue& as_time() const { return box<TimeValue>().v; }
  LocalTimeValue as_local_time() const { return load_inline<LocalTimeValue>(); }
  const DateTimeValue& as_date_time() const { return box<DateTimeValue>().v; }
  const LocalDateTimeValue& as_local_date_time() const { return box<LocalDateTimeValue>().v; }
  const DurationValue& as_duration() const { return box<DurationValue>().v; }
  const ExtendedDateValue& as_extended_date() const { return box<ExtendedDateValue>().v; }
  const ExtendedLocalDateTimeValue& as_extended_local_date_time() const {
    return box<ExtendedLocalDateTimeValue>().v;
  }

  // Nesting depth: 0 for scalars, 1 + the deepest element for lists, maps
  // and entities (an entity counts its property map's values).
  std::uint32_t depth() const { return on_heap() ? heap()->depth : 0; }

  // Lists, maps, entities and paths: the composite kinds, whose payloads
  // record a logical size and keep a structural hash.
  bool is_composite() const { return (kCompositeKinds >> unsigned(kind_)) & 1u; }
  // Logical size: 0 for scalars; for a composite the number of values it
  // holds (a list its elements, a map its values, a node its labels and
  // property values, a path its nodes and relationships), each nested
  // composite counting 1 plus its own size. Saturates.
  std::uint32_t logical_size() const { return is_composite() ? composite()->size : 0; }
  // What the value adds to the logical size of a composite holding it.
  std::uint64_t weight() const { return is_composite() ? 1 + std::uint64_t(composite()->size) : 1; }
  // True when the value is, or holds at any depth, a Null or a NaN float:
  // only a value without either is sure to equal itself.
  bool holds_null_or_nan() const {
    if (is_composite()) return composite()->flags & detail::kHoldsNullOrNaN;
    return kind_ == ValueKind::Null || (kind_ == ValueKind::Float && as_float() != as_float());
  }
  // True when a composite holds, at any depth, a map, node, relationship
  // or path (which the comparison operators cannot order).
  bool holds_unordered() const {
    return is_composite() && (composite()->flags & detail::kHoldsUnordered);
  }
  // True when a list or map holds, at any depth, a node, relationship or
  // path.
  bool holds_entity() const {
    return (kind_ == ValueKind::List || kind_ == ValueKind::Map) && (composite()->flags & detail::kHoldsEntity);
  }
  // True when both copies share one payload (and so are the same value).
  bool same_payload(const Value& o) const { return on_heap() && bits_ == o.bits_ && kind_ == o.kind_; }

  // True when this copy is the only owner of its payload.
  bool is_unique() const { return !on_heap() || detail::is_unique(heap()); }

  // ---- Change (copy-on-write) ----------------------------------------------
  // Move the content out (without copying when this is the only owner); the
  // value is left Null.
  std::vector<Value> take_list() &&;
  ValueMap take_map() &&;
  std::string take_string() &&;
  NodeValue take_node() &&;
  RelationshipValue take_relationship() &&;
  PathValue take_path() &&;

  // Appends text to a string: in place when this copy is the only owner and
  // its payload has room, else into a new payload with room to spare, so
  // repeated appends to an unshared string take amortised linear time.
  void string_append(std::string_view tail);

  // Appends to a list / inserts into a map in place (copying a shared
  // payload first); fails when the result would nest too deep.
  Status<ExecutorError> list_push_back(Value item);
  Status<ExecutorError> map_insert(std::string key, Value v);
  // Removes a map key keeping the order of the others; false when absent.
  bool map_erase(std::string_view key);

 private:
  friend class PropertyValue;
  friend struct detail::PayloadAccess;

  Value(ValueKind k, std::uint64_t bits) : bits_(bits), kind_(k) {}

  static constexpr std::uint32_t kCompositeKinds =
      (1u << int(ValueKind::List)) | (1u << int(ValueKind::Map)) | (1u << int(ValueKind::Node)) |
      (1u << int(ValueKind::Relationship)) | (1u << int(ValueKind::Path));

  static constexpr std::uint32_t kHeapKinds =
      (1u << int(ValueKind::String)) | (1u << int(ValueKind::List)) | (1u << int(ValueKind::Map)) |
      (1u << int(ValueKind::Node)) | (1u << int(ValueKind::Relationship)) |
      (1u << int(ValueKind::Path)) | (detail::kInlinePayload<DateValue> ? 0u : 1u << int(ValueKind::Date)) |
      (1u << int(ValueKind::Time)) |
      (detail::kInlinePayload<LocalTimeValue> ? 0u : 1u << int(ValueKind::LocalTime)) |
      (1u << int(ValueKind::DateTime)) | (1u << int(ValueKind::LocalDateTime)) |
      (1u << int(ValueKind::Duration)) | (1u << int(ValueKind::ExtendedDate)) |
      (1u << int(ValueKind::ExtendedLocalDateTime));
  static_assert(detail::kInlinePayload<DateValue> && detail::kInlinePayload<LocalTimeValue>,
                "Date and LocalTime payloads are expected to fit the inline slot");

  bool on_heap() const { return (kHeapKinds >> unsigned(kind_)) & 1u; }
  detail::HeapHeader* heap() const { return reinterpret_cast<detail::HeapHeader*>(bits_); }
  detail::CompositeHeader* composite() const {
    return static_cast<detail::CompositeHeader*>(heap());
  }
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
  static Value make_inline(ValueKind k, const T& t) {
    std::uint64_t u = 0;
    std::memcpy(&u, &t, sizeof(T));
    return Value(k, u);
  }
  template <class T, class... A>
  static Value make_boxed(ValueKind k, A&&... a) {
    auto* b = new detail::Box<T>(std::forward<A>(a)...);
    return Value(k, reinterpret_cast<std::uint64_t>(static_cast<detail::HeapHeader*>(b)));
  }
  template <class T, class... A>
  static Value make_composite(ValueKind k, const detail::Shape& s, A&&... a) {
    auto* b = new detail::Box<T>(std::forward<A>(a)...);
    b->depth = detail::depth_word(s.depth);
    b->size = s.size;
    b->flags = s.flags;
    return Value(k, reinterpret_cast<std::uint64_t>(static_cast<detail::HeapHeader*>(b)));
  }
  // Makes the payload unique (copying it when shared) and returns it; its
  // cached hash is forgotten, as the caller is about to change it.
  template <class T>
  detail::Box<T>& unique_box();
  void drop() noexcept;
  static void free_payload(ValueKind k, detail::HeapHeader* h) noexcept;

 public:
  // Builders without the depth and size checks, for conversions whose
  // depth is bounded by construction (stored values, entity records). Not
  // for query code.
  static Value list_unchecked(std::vector<Value> items);
  static Value map_unchecked(ValueMap entries);
  // The same with the shape measured while the elements were made (see
  // add_to_shape); the caller has checked it (or needs no check).
  static Value list_unchecked(std::vector<Value>&& items, const detail::Shape& s) {
    return make_composite<std::vector<Value>>(ValueKind::List, s, std::move(items));
  }
  static Value map_unchecked(ValueMap&& entries, const detail::Shape& s) {
    return make_composite<ValueMap>(ValueKind::Map, s, std::move(entries));
  }

 private:
  std::uint64_t bits_;
  ValueKind kind_;
};

static_assert(sizeof(Value) == 16);

// ---- Entity records ---------------------------------------------------------

struct NodeValue {
  std::uint64_t id = 0;
  std::vector<std::string> labels;
  ValueMap properties;
};

struct RelationshipValue {
  std::uint64_t id = 0;
  std::string rel_type;
  std::uint64_t start_node_id = 0;
  std::uint64_t end_node_id = 0;
  ValueMap properties;
};

struct PathValue {
  std::vector<NodeValue> nodes;
  std::vector<RelationshipValue> relationships;
};

inline const NodeValue& Value::as_node() const { return box<NodeValue>().v; }
inline const RelationshipValue& Value::as_relationship() const {
  return box<RelationshipValue>().v;
}
inline const PathValue& Value::as_path() const { return box<PathValue>().v; }

// ---- Operations ----------------------------------------------------------------

// A copy (a reference bump; values are immutable, so this is the deep copy).
inline Value clone_value(const Value& v) { return v; }

// Upper-case type names used in messages: "NULL", "BOOLEAN", ..., "LOCAL DATE TIME".
std::string_view type_name(ValueKind k);
inline std::string_view type_name(const Value& v) { return type_name(v.kind()); }

bool is_truthy(const Value& v);

// Boolean, Integer, Float and String give the literal of the same kind; all
// other kinds give the Null literal.
Literal value_to_literal(const Value& v);

// Debug texts: the engine's identity of values and rows.
std::string fmt_value_debug(const Value& v);
void append_value_debug(std::string& out, const Value& v);
// Float rule of the debug text: "1.0", "1e16", "1.5e-5", "NaN", "inf", "-0.0".
void append_float_debug(std::string& out, double d);
std::string fmt_float_debug(double d);
// A string payload: quoted and escaped.
void append_string_debug(std::string& out, std::string_view s);
void append_node_debug(std::string& out, const NodeValue& n);
void append_relationship_debug(std::string& out, const RelationshipValue& r);
void append_path_debug(std::string& out, const PathValue& p);

// Identity of values as DISTINCT, grouping and UNION see it: two values are
// identical exactly when their debug texts are equal, and identical values
// hash alike. No text is built.
bool value_identity_equal(const Value& a, const Value& b);
std::size_t value_identity_hash(const Value& v);
// Hash and equality functors for hash containers keyed by identity.
struct ValueIdentityHash {
  std::size_t operator()(const Value& v) const { return value_identity_hash(v); }
};
struct ValueIdentityEq {
  bool operator()(const Value& a, const Value& b) const { return value_identity_equal(a, b); }
};
// Maps under the same identity (keys and values in their order).
bool value_map_identity_equal(const ValueMap& a, const ValueMap& b);
std::size_t value_map_identity_hash(const ValueMap& m);
// A list of values (e.g. grouping keys) under the same identity.
std::size_t values_identity_hash(const std::vector<Value>& vs);
bool values_identity_equal(const std::vector<Value>& a, const std::vector<Value>& b);
struct ValuesIdentityHash {
  std::size_t operator()(const std::vector<Value>& v) const { return values_identity_hash(v); }
};
struct ValuesIdentityEq {
  bool operator()(const std::vector<Value>& a, const std::vector<Value>& b) const {
    return values_identity_equal(a, b);
  }
};

// Two-valued equality: Null equals Null, 1 equals 1.0, NaN equals nothing.
bool values_equal(const Value& a, const Value& b);
// True when a and b are one payload that holds no Null and no NaN: then
// every equality operator says they are equal, without looking inside.
bool equals_itself(const Value& a, const Value& b);

// The total order for ORDER BY, min and max (kind rank first, then content).
// Not transitive across kinds that share a rank: sort with
// stable_merge_sort (support/merge_sort.hpp), never std::sort.
std::weak_ordering compare_values_for_order(const Value& a, const Value& b);
// Kind rank of the total order (0 = Map ... 13 = Null).
int order_rank(const Value& v);

// The order behind < <= > >=: none when the pair is not comparable.
enum class PartialOrder : std::uint8_t { Less, Equal, Greater, Incomparable };
PartialOrder partial_compare_values(const Value& a, const Value& b);

}  // namespace quarl
