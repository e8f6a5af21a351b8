/*
 * Keeps a row's column list and value map in step and gives rows an identity for dropping repeats.
 * New names enter through insert, which extend also uses, so a name reaches both parts together;
 * remove takes it out of both. Identity equality and hash read both parts, and distinct_rows feeds
 * them to a hash set of row indexes.
 */
#include "result/record.hpp"

#include <algorithm>

#include "absl/hash/hash.h"
#include "support/hash_tables.hpp"

namespace quarl {

void Record::insert(std::string name, Value value) {
  // A present name leaves columns alone, so overwriting never lists a column twice.
  if (Value* slot = values.find(name)) {
    *slot = std::move(value);
    return;
  }
  // The name is copied here and moved only on the next line, which still needs it; the failed find
  // above is what makes it unique.
  columns.push_back(name);
  values.push_back_unique(std::move(name), std::move(value));
}

void Record::extend(Record other) {
  for (auto& [name, value] : other.values) insert(name.str(), std::move(value));
}

void Record::remove(std::string_view name) {
  // A name that values does not hold ends the call here, even if columns lists it.
  if (!values.erase_swap(name)) return;
  columns.erase(std::remove(columns.begin(), columns.end(), name), columns.end());
}

void append_record_debug(std::string& out, const Record& r) {
  out += "Record { columns: [";
  for (std::size_t i = 0; i < r.columns.size(); ++i) {
    if (i) out += ", ";
    append_string_debug(out, r.columns[i]);
  }
  out += "], values: {";
  bool first = true;
  for (const auto& [k, v] : r.values) {
    if (!first) out += ", ";
    first = false;
    append_string_debug(out, k);
    out += ": ";
    append_value_debug(out, v);
  }
  out += "} }";
}

std::string fmt_record(const Record& r) {
  std::string s;
  append_record_debug(s, r);
  return s;
}

bool record_identity_equal(const Record& a, const Record& b) {
  return a.columns == b.columns && value_map_identity_equal(a.values, b.values);
}

std::size_t record_identity_hash(const Record& r) {
  // The column list almost always names exactly the map's keys, which the
  // map hash covers; its length is enough here (equality compares it all).
  return value_map_identity_hash(r.values) ^ (r.columns.size() * 0x9E3779B97F4A7C15ull);
}

std::vector<Record> distinct_rows(std::vector<Record> rows) {
  // Indexes into `rows`; the set compares the rows themselves, no texts.
  struct Hash {
    const std::vector<Record>* rows;
    std::size_t operator()(std::size_t i) const { return record_identity_hash((*rows)[i]); }
  };
  struct Eq {
    const std::vector<Record>* rows;
    bool operator()(std::size_t i, std::size_t j) const {
      return record_identity_equal((*rows)[i], (*rows)[j]);
    }
  };
  // Hash and Eq read rows through a pointer, so no row may be moved out until the last insert is
  // done. That is why keep records the choice and a second loop does the moving.
  FlatHashSet<std::size_t, Hash, Eq> seen(rows.size(), Hash{&rows}, Eq{&rows});
  std::vector<bool> keep(rows.size());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (seen.insert(i).second) keep[i] = true, ++kept;
  if (kept == rows.size()) return rows;
  std::vector<Record> out;
  out.reserve(kept);
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (keep[i]) out.push_back(std::move(rows[i]));
  return out;
}

}  // namespace quarl
