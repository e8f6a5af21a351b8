// Record: one row of a query: its column names and an insertion-ordered map
// from name to value. Names beginning with "__" are hidden columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "result/value.hpp"

namespace quarl {

struct Record {
  std::vector<std::string> columns;
  ValueMap values;

  // A new name is appended to columns and values; a present name keeps its
  // place and takes the value.
  void insert(std::string name, Value value);
  // Inserts every entry of other.values in its order; other.columns is not read.
  void extend(Record other);
  // Removes the name: the last entry of values takes its place; every
  // occurrence leaves columns, the others keeping their order.
  void remove(std::string_view name);

  const Value* get(std::string_view name) const { return values.find(name); }
  bool contains(std::string_view name) const { return values.contains(name); }
};

// Record { columns: ["a"], values: {"a": Integer(1)} }
std::string fmt_record(const Record& r);
void append_record_debug(std::string& out, const Record& r);

// Identity of rows (equal exactly when fmt_record texts are equal), hidden
// columns included.
bool record_identity_equal(const Record& a, const Record& b);
std::size_t record_identity_hash(const Record& r);
struct RecordIdentityHash {
  std::size_t operator()(const Record& r) const { return record_identity_hash(r); }
};
struct RecordIdentityEq {
  bool operator()(const Record& a, const Record& b) const { return record_identity_equal(a, b); }
};

// Drops every row identical to an earlier one; the first of each group
// stays, in input order.
std::vector<Record> distinct_rows(std::vector<Record> rows);

}  // namespace quarl
