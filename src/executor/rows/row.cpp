// Interned names, layouts and slot rows; see row.hpp.
#include "executor/rows/row.hpp"

#include "support/interrupt.hpp"

#include "support/hash_tables.hpp"
#include <absl/hash/hash.h>

namespace quarl {

// Turns the names a query binds into small ids and its column lists into shared Layout objects, so
// that growing or comparing a row is mostly integer and pointer work. Names enter through intern,
// Row::insert asks LayoutTable::extend for the next layout when a name is new, and row_to_record
// turns ids back into names. LayoutTable reads hidden flags through a reference to the NameTable,
// so an id must be interned there before a layout takes it. Rows hold bare pointers into the
// LayoutTable and must not be used after it is gone.
NameTable::~NameTable() {
  // LazySlot's destructor does nothing, so the entries made by placement new are destroyed by
  // hand. The bound is built_ and not size_, because a failed intern can leave one entry made but
  // not counted.
  for (std::size_t i = 0; i < built_; ++i) first_[i].value.~Entry();
}

// Ids count up from 0 in order of first use. A repeated name gets its earlier id and changes
// nothing.
NameId NameTable::intern(std::string_view name) {
  const NameId found = find(name);
  if (found != kNoName) return found;
  const NameId s = NameId(size_);
  // Makes each inline entry just once. If the text assignment below throws, built_ is one ahead of
  // size_, and the next intern reuses that entry instead of constructing over it.
  if (s < kInline && s == built_) {
    ::new (static_cast<void*>(&first_[s].value)) Entry();
    ++built_;
  }
  // Id 8 needs the first block (0 <= 0) and id 72 the second (64 <= 64). A block left by a failed
  // call makes the test false and is used then.
  if (s >= kInline && blocks_.size() * kBlock <= s - kInline) blocks_.push_back(std::make_unique<Entry[]>(kBlock));
  Entry& e = entry(s);
  e.text.assign(name);
  e.hidden = name.size() >= 2 && name[0] == '_' && name[1] == '_';
  if (s >= kInline) {
    // The ninth name (id 8) first brings the eight inline names into the index, since find stops
    // scanning once size_ passes kInline. Repeating this after a failed attempt is harmless:
    // emplace leaves keys that are already there.
    if (s == kInline)
      for (std::size_t i = 0; i < kInline; ++i) ids_.emplace(std::string_view(first_[i].value.text), NameId(i));
    ids_.emplace(std::string_view(e.text), s);
  }
  // Counted last: a failed allocation above leaves the table as it was.
  ++size_;
  return s;
}

NameId NameTable::find(std::string_view name) const {
  if (size_ > kInline) {
    auto it = ids_.find(name);
    return it == ids_.end() ? kNoName : it->second;
  }
  for (std::size_t i = 0; i < size_; ++i)
    if (first_[i].value.text == name) return NameId(i);
  return kNoName;
}

LayoutTable::LayoutTable(const NameTable& names) : names_(names) {}

LayoutTable::~LayoutTable() {
  for (std::size_t i = 0; i < built_; ++i) first_[i].value.~Layout();
}

// Looks at the first child, then the hashed children, and makes a layout only when both lack `s`.
// That keeps one pointer per column list, on which row comparison relies. `s` must be a real id:
// kNoName would match the mark of a layout without children and return null.
const Layout* LayoutTable::extend(const Layout* l, NameId s) {
  if (l->first_child_name_ == s) return l->first_child_;
  if (!l->children_.empty()) {
    auto it = l->children_.find(s);
    if (it != l->children_.end()) return it->second;
  }
  // As in NameTable::intern, a slot is constructed once. used_ moves on only after the layout is
  // filled, so a slot left by a throwing call is overwritten by the next.
  if (used_ < kInline && used_ == built_) {
    ::new (static_cast<void*>(&first_[used_].value)) Layout();
    ++built_;
  }
  // Past the inline slots each layout gets its own heap object, so growth of layouts_ moves the
  // owning pointers and not the layouts that rows, parents and cached data pointers refer to.
  Layout& n = used_ < kInline ? first_[used_].value : *layouts_.emplace_back(std::make_unique<Layout>());
  n.names_ = l->names_;
  n.names_.push_back(s);
  n.slot_of_ = l->slot_of_;
  // slot_of_ is indexed by name id, with -1 for absent names. Appending id 5 to a layout of just
  // id 2 grows it from 3 to 6 entries: -1, -1, 0, -1, -1, 1.
  if (n.slot_of_.size() <= s) n.slot_of_.resize(std::size_t(s) + 1, -1);
  n.slot_of_[s] = std::int32_t(l->size());
  n.hidden_count_ = l->hidden_count_ + (names_.is_hidden(s) ? 1 : 0);
  // Taken only now that both vectors have their final size, since growing either could move its
  // data.
  n.names_data_ = n.names_.data();
  n.slot_data_ = n.slot_of_.data();
  n.size_ = n.names_.size();
  n.slot_count_ = n.slot_of_.size();
  if (used_ < kInline) ++used_;
  // Linking the child into its parent is what lets the next call with the same `s` find it. The
  // fields are mutable because callers hold layouts as const.
  if (l->first_child_ == nullptr) {
    l->first_child_name_ = s;
    l->first_child_ = &n;
  } else {
    l->children_.emplace(s, &n);
  }
  return &n;
}

const Layout* LayoutTable::of(std::span<const NameId> names) {
  const Layout* l = root_;
  for (NameId s : names) l = extend(l, s);
  return l;
}

// Rebuilds from the root, so the result is the same pointer that appending the visible names alone
// would give. Slots close up: for a, __sort_0__, b the slot of b goes from 2 to 1, so a row's
// values have to be dropped to match.
const Layout* LayoutTable::without_hidden(const Layout* l) {
  if (!l->has_hidden()) return l;
  const Layout* out = root_;
  for (NameId s : l->names())
    if (!names_.is_hidden(s)) out = extend(out, s);
  return out;
}

void Row::insert(LayoutTable& layouts, NameId s, Value v) {
  // A name already present keeps its slot, so the row's layout pointer stays as it is.
  if (Value* slot = find(s)) {
    *slot = std::move(v);
    return;
  }
  push_new(layouts, s, std::move(v));
}

// Values are copied and `other` wins on shared names: a=1, b=2 extended by b=7, c=3 becomes a=1,
// b=7, c=3.
void Row::extend(LayoutTable& layouts, const Row& other) {
  for (std::size_t i = 0; i < other.size(); ++i) insert(layouts, other.name_at(i), other.at(i));
}

// Both rows must take their layouts from the same LayoutTable, or equal columns would have
// different pointers. The layout test also comes first so that the loop can index both rows by one
// size.
bool row_identity_equal(const Row& a, const Row& b) {
  if (a.layout() != b.layout()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!value_identity_equal(a.at(i), b.at(i))) return false;
  return true;
}

// Starts from the layout's address, so the hash has meaning only while that layout lives and must
// not be stored beyond the query.
std::size_t row_identity_hash(const Row& r) {
  std::size_t h = absl::HashOf(reinterpret_cast<std::uintptr_t>(r.layout()));
  for (const Value& v : r.values()) h = absl::HashOf(h, value_identity_hash(v));
  return h;
}

std::vector<Row> distinct_rows(std::vector<Row> rows) {
  std::vector<Row> kept;
  kept.reserve(rows.size());
  struct Hash {
    // Points at the vector and not at its elements. The set holds only indices into it, so each
    // kept row is stored once.
    const std::vector<Row>* rows;
    using is_transparent = void;
    std::size_t operator()(std::size_t i) const { return row_identity_hash((*rows)[i]); }
    std::size_t operator()(const Row* r) const { return row_identity_hash(*r); }
  };
  struct Eq {
    const std::vector<Row>* rows;
    using is_transparent = void;
    bool operator()(std::size_t a, std::size_t b) const {
      return row_identity_equal((*rows)[a], (*rows)[b]);
    }
    bool operator()(const Row* a, std::size_t b) const { return row_identity_equal(*a, (*rows)[b]); }
    bool operator()(std::size_t a, const Row* b) const { return row_identity_equal((*rows)[a], *b); }
  };
  QueryHashSet<std::size_t, Hash, Eq> seen(0, Hash{&kept}, Eq{&kept});
  for (Row& r : rows) {
    if (interrupted()) break;  // the statement fails at its end
    // The lookup goes by pointer, through the transparent overloads, before the row is moved. The
    // push must then precede the insert, because hashing an index reads that element of kept.
    if (seen.contains(&r)) continue;
    kept.push_back(std::move(r));
    seen.insert(kept.size() - 1);
  }
  return kept;
}

// Hidden columns are carried over too; a caller that doesn't want them has to remove them first.
Record row_to_record(const NameTable& names, const Row& row) {
  Record rec;
  rec.columns.reserve(row.size());
  for (std::size_t i = 0; i < row.size(); ++i) {
    const std::string& name = names.name(row.name_at(i));
    rec.columns.push_back(name);
    rec.values.push_back_unique(name, row.at(i));
  }
  return rec;
}

// Columns follow the order of record.values, not of record.columns. Names new to the query are
// interned on the way, so the name table can grow.
Row record_to_row(NameTable& names, LayoutTable& layouts, const Record& record) {
  Row row(layouts.empty());
  for (const auto& [name, value] : record.values) row.insert(layouts, names.intern(name), value);
  return row;
}

std::vector<Row> initial_rows(const LayoutTable& layouts) {
  std::vector<Row> rows;
  // The row needs the empty layout and not the default constructor, since find and push_new read
  // through the layout pointer.
  rows.emplace_back(layouts.empty());
  return rows;
}

}  // namespace quarl
