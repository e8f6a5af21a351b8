// Rows of a running query: interned names, layouts and slot rows.
//
// Every name a query binds (variables, aliases, hidden columns such as
// "__sort_0__") is interned once per query into a NameId, a small integer.
// A Layout is an ordered list of names, the columns of a row in insertion
// order; layouts are canonical per query (each one is reached from the empty
// layout by appending its names in order), so two rows have the same
// columns in the same order exactly when they share a Layout pointer, and
// the rows of one shape share one layout. A Row is a layout and one value
// per slot: reading a variable is an array index, never a hash.
//
// Absent and Null differ: a name the layout lacks is absent; a slot always
// holds a value, Null included.
#pragma once

#include <cstdint>
#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/hash_tables.hpp"
#include <absl/container/inlined_vector.h>

#include "result/record.hpp"
#include "result/value.hpp"

namespace quarl {

using NameId = std::uint32_t;
inline constexpr NameId kNoName = 0xFFFFFFFFu;

// Room for an object made on first use and destroyed by its owner: inline
// storage that costs nothing to make or destroy while unused.
template <class T>
union LazySlot {
  LazySlot() {}
  ~LazySlot() {}
  T value;
};

class NameTable {
 public:
  NameTable() = default;
  ~NameTable();
  // Not copied or moved: the index holds views into the entries.
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;

  NameId intern(std::string_view name);
  // kNoName when the name was never interned.
  NameId find(std::string_view name) const;
  const std::string& name(NameId s) const { return entry(s).text; }
  std::size_t size() const { return size_; }
  // Names beginning with "__" are hidden columns.
  bool is_hidden(NameId s) const { return entry(s).hidden; }

 private:
  struct Entry {
    std::string text;
    bool hidden = false;
  };
  // Most queries name a handful of things: the first names live in the
  // table itself and are found by a scan, so a small query allocates
  // nothing here; the hash index is built once they overflow. Later names
  // go in fixed blocks, so entries never move.
  static constexpr std::size_t kInline = 8;
  static constexpr std::size_t kBlock = 64;
  const Entry& entry(NameId s) const {
    return s < kInline ? first_[s].value : blocks_[(s - kInline) / kBlock][(s - kInline) % kBlock];
  }
  Entry& entry(NameId s) {
    return s < kInline ? first_[s].value : blocks_[(s - kInline) / kBlock][(s - kInline) % kBlock];
  }
  std::array<LazySlot<Entry>, kInline> first_;
  std::size_t built_ = 0;  // inline entries made
  std::vector<std::unique_ptr<Entry[]>> blocks_;
  std::size_t size_ = 0;
  FlatHashMap<std::string_view, NameId> ids_;  // views into the entries; empty while all are inline
};

class Layout {
 public:
  std::size_t size() const { return size_; }
  NameId name_at(std::size_t slot) const { return names_data_[slot]; }
  std::span<const NameId> names() const { return {names_data_, size_}; }
  // The slot of a name, or -1 when the layout lacks it.
  int slot_of(NameId s) const { return s < slot_count_ ? slot_data_[s] : -1; }
  bool contains(NameId s) const { return slot_of(s) >= 0; }
  // True when some column is hidden.
  bool has_hidden() const { return hidden_count_ != 0; }

 private:
  friend class LayoutTable;
  // Inline for the few columns and names of most queries.
  absl::InlinedVector<NameId, 4> names_;
  absl::InlinedVector<std::int32_t, 8> slot_of_;
  // Their data and sizes, read on every row without the small vectors'
  // inline-or-heap test (a layout never moves once made).
  const NameId* names_data_ = nullptr;
  const std::int32_t* slot_data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t slot_count_ = 0;
  std::uint32_t hidden_count_ = 0;
  // The layouts made by appending one name to this one: the first inline
  // (most layouts of a query get one), the others hashed.
  mutable NameId first_child_name_ = kNoName;
  mutable const Layout* first_child_ = nullptr;
  mutable FlatHashMap<NameId, const Layout*> children_;
};

// The layouts of one query. Layouts live as long as the table.
class LayoutTable {
 public:
  explicit LayoutTable(const NameTable& names);
  ~LayoutTable();
  LayoutTable(const LayoutTable&) = delete;
  LayoutTable& operator=(const LayoutTable&) = delete;

  const Layout* empty() const { return root_; }
  // `l` with `s` appended; `s` must be absent from `l`.
  const Layout* extend(const Layout* l, NameId s);
  // The layout of these columns, in this order (no name twice).
  const Layout* of(std::span<const NameId> names);
  // The layout without its hidden columns (same pointer when it has none).
  const Layout* without_hidden(const Layout* l);
  const NameTable& names() const { return names_; }

 private:
  const NameTable& names_;
  Layout root_layout_;
  // All but the root: the first few in the table itself (a small query
  // allocates nothing for its layouts), the others one by one.
  static constexpr std::size_t kInline = 4;
  std::array<LazySlot<Layout>, kInline> first_;
  std::size_t used_ = 0;
  std::size_t built_ = 0;  // inline layouts made (one may be left from a failed extend)
  std::vector<std::unique_ptr<Layout>> layouts_;
  const Layout* root_ = &root_layout_;
};

class Row {
 public:
  using Values = absl::InlinedVector<Value, 2>;

  Row() = default;  // no layout: only to be assigned to
  explicit Row(const Layout* layout) : layout_(layout) {}
  Row(const Layout* layout, Values values) : layout_(layout), values_(std::move(values)) {}
  // Every column of the layout, Null.
  Row(const Layout* layout, std::size_t n) : layout_(layout), values_(n) {}

  const Layout* layout() const { return layout_; }
  std::size_t size() const { return values_.size(); }
  std::span<const Value> values() const { return {values_.data(), values_.size()}; }
  Values& mutable_values() { return values_; }
  const Value& at(std::size_t slot) const { return values_[slot]; }
  Value& at(std::size_t slot) { return values_[slot]; }
  NameId name_at(std::size_t slot) const { return layout_->name_at(slot); }

  const Value* find(NameId s) const {
    int i = layout_->slot_of(s);
    return i < 0 ? nullptr : &values_[std::size_t(i)];
  }
  Value* find(NameId s) {
    int i = layout_->slot_of(s);
    return i < 0 ? nullptr : &values_[std::size_t(i)];
  }
  bool contains(NameId s) const { return layout_->contains(s); }

  // A present name takes the value in place; a new one is appended.
  void insert(LayoutTable& layouts, NameId s, Value v);
  // Appends a name known to be absent.
  void push_new(LayoutTable& layouts, NameId s, Value v) {
    layout_ = layouts.extend(layout_, s);
    values_.push_back(std::move(v));
  }
  // Inserts every entry of `other`, in its order.
  void extend(LayoutTable& layouts, const Row& other);

 private:
  const Layout* layout_ = nullptr;
  Values values_;
};

// Identity of rows as DISTINCT and UNION see it: same columns in the same
// order and identical values (value_identity_equal), hidden columns
// included. Agrees with the records' debug texts.
bool row_identity_equal(const Row& a, const Row& b);
std::size_t row_identity_hash(const Row& r);
struct RowIdentityHash {
  std::size_t operator()(const Row& r) const { return row_identity_hash(r); }
};
struct RowIdentityEq {
  bool operator()(const Row& a, const Row& b) const { return row_identity_equal(a, b); }
};
// Drops every row identical to an earlier one, keeping input order.
std::vector<Row> distinct_rows(std::vector<Row> rows);

// Conversions to and from the named form.
Record row_to_record(const NameTable& names, const Row& row);
Row record_to_row(NameTable& names, LayoutTable& layouts, const Record& record);

// One row with no columns: a clause applied to it runs once.
std::vector<Row> initial_rows(const LayoutTable& layouts);

// Takes a query's result rows as they are made, in order, so that they
// need not be stored first. take() false: that row and every later one are
// stored as usual instead. `taken` counts the rows taken.
class RowSink {
 public:
  virtual bool take(const Row& row) = 0;
  std::uint64_t taken = 0;

 protected:
  ~RowSink() = default;
};

}  // namespace quarl
