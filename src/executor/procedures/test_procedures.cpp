// Test procedures; see test_procedures.hpp.
#include "executor/procedures/test_procedures.hpp"

#include <cmath>

#include "support/hash_tables.hpp"

namespace quarl {
namespace {

// Runs a procedure that is described wholly by data: rows are filtered by comparing their input
// columns with the arguments, then cut down to the output columns. call_test_procedure drives
// this, using test_value_equal for the filter and test_row_to_record for the cut. Nothing is
// written to the definition, and results keep its row order.
constexpr double kEpsilon = 2.220446049250313e-16;

// The bound is absolute and strict: 0.0 and 1e-17 match, while 1.0 and the next double above it,
// exactly kEpsilon away, do not. NaN matches nothing.
bool close(double a, double b) { return std::fabs(a - b) < kEpsilon; }

}  // namespace

const TestProcedure* find_test_procedure(std::string_view name) {
  // Created on first use and never written afterwards.
  static const FlatHashMap<std::string, TestProcedure> table;
  auto it = table.find(std::string(name));
  return it == table.end() ? nullptr : &it->second;
}

bool test_value_equal(const Value& row_value, const Value& argument) {
  switch (row_value.kind()) {
    case ValueKind::Null:
      return argument.is_null();
    case ValueKind::Boolean:
      return argument.is(ValueKind::Boolean) && argument.as_bool() == row_value.as_bool();
    // Two Integers compare exactly, but a mixed pair compares as doubles: Integer 2^53 + 1 rounds
    // to 2^53 and so matches Float 2^53.
    case ValueKind::Integer:
      if (argument.is(ValueKind::Integer)) return argument.as_int() == row_value.as_int();
      return argument.is(ValueKind::Float) && close(double(row_value.as_int()), argument.as_float());
    case ValueKind::Float:
      if (argument.is(ValueKind::Integer)) return close(row_value.as_float(), double(argument.as_int()));
      return argument.is(ValueKind::Float) && close(row_value.as_float(), argument.as_float());
    case ValueKind::String:
      return argument.is(ValueKind::String) && argument.as_string() == row_value.as_string();
    case ValueKind::List: {
      if (!argument.is(ValueKind::List)) return false;
      const auto& a = row_value.as_list();
      const auto& b = argument.as_list();
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!test_value_equal(a[i], b[i])) return false;
      return true;
    }
    default:
      return false;
  }
}

Record test_row_to_record(const Record& row, std::span<const std::string> output_names) {
  Record out;
  // A name the row lacks is skipped rather than set to Null, so a record can have fewer columns
  // than there are outputs.
  for (const std::string& name : output_names)
    if (const Value* v = row.get(name)) out.insert(name, *v);
  return out;
}

std::vector<Record> call_test_procedure(const TestProcedure& def, std::span<const Value> arguments) {
  std::vector<const Record*> kept;
  if (!def.inputs.empty() && !arguments.empty()) {
    // Surplus arguments are ignored and missing ones leave their inputs unconstrained: with inputs
    // a and b and the single argument 1, each row whose a is 1 is kept. A row without a compared
    // column never matches.
    const std::size_t n = std::min(def.inputs.size(), arguments.size());
    for (const Record& row : def.rows) {
      bool match = true;
      for (std::size_t i = 0; match && i < n; ++i) {
        const Value* v = row.get(def.inputs[i].name);
        match = v && test_value_equal(*v, arguments[i]);
      }
      if (match) kept.push_back(&row);
    }
  } else {
    for (const Record& row : def.rows) kept.push_back(&row);
  }
  std::vector<std::string> names;
  names.reserve(def.outputs.size());
  for (const ProcedureOutput& o : def.outputs) names.push_back(o.name);
  std::vector<Record> out;
  out.reserve(kept.size());
  for (const Record* row : kept) out.push_back(test_row_to_record(*row, names));
  return out;
}

}  // namespace quarl
