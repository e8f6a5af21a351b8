// Test procedures: table-driven procedures described wholly by data (inputs,
// outputs and a fixed table of rows). A call returns the rows whose input
// columns equal its arguments, reduced to the output columns.
//
// The process-wide table that CALL falls back to holds none: it is created
// empty on first use and nothing in the system adds to it, so it needs no
// lock and every lookup misses. The matching rules are kept for
// definitions made directly (the tests do).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "executor/procedures/procedures.hpp"
#include "result/record.hpp"
#include "result/value.hpp"

namespace quarl {

struct TestProcedureInput {
  std::string name;
  std::string type_name;
  std::uint8_t flag = 0;  // kept with the definition, never read
};

struct TestProcedure {
  std::string name;
  std::vector<std::string> notes;  // kept with the definition, never read
  std::vector<TestProcedureInput> inputs;
  std::vector<ProcedureOutput> outputs;
  std::vector<Record> rows;  // input and output values by column name
};

// The definition registered under exactly this name: always none.
const TestProcedure* find_test_procedure(std::string_view name);

// The rows matching the arguments (all rows when the definition has no
// inputs or the call no arguments), as records of the output columns.
std::vector<Record> call_test_procedure(const TestProcedure& def, std::span<const Value> arguments);

// Whether a row's value matches an argument. Numbers match across Integer
// and Float within an absolute 2^-52; strings by bytes; lists element by
// element; Null matches Null; maps, entities and temporal values never.
bool test_value_equal(const Value& row_value, const Value& argument);

// The output names the row has, in output order, with its values.
Record test_row_to_record(const Record& row, std::span<const std::string> output_names);

}  // namespace quarl
