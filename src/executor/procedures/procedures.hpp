// Procedures for CALL: their self-descriptions, the static table of the four
// built-ins (db.labels, db.relationshipTypes, db.propertyKeys,
// dbms.procedures) and the lookup by qualified name.
//
// Like the function registry, the table is static and constant: nothing
// registers a procedure at run time, so every query sees the same four.
// A procedure reads the store it is given and returns records (one per
// result row, its output columns in signature order); the built-ins ignore
// their arguments. Lookup is exact and case-sensitive. The calls are
// generic over the store (procedures_impl.hpp); the descriptions are not.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.hpp"
#include "graph/graph_backend.hpp"
#include "result/error.hpp"
#include "result/record.hpp"
#include "result/value.hpp"

namespace quarl {

enum class ProcedureMode : std::uint8_t { Read = 0, Write, Schema, Dbms };
// "Read", "Write", "Schema", "Dbms".
std::string_view procedure_mode_name(ProcedureMode m);

struct ProcedureParameter {
  std::string name;
  std::string type_name;
  std::optional<Value> default_value;
};

struct ProcedureOutput {
  std::string name;
  std::string type_name;
};

struct ProcedureSignature {
  std::string name;  // the qualified name, e.g. "db.labels"
  std::string description;
  std::vector<ProcedureParameter> inputs;
  std::vector<ProcedureOutput> outputs;
  ProcedureMode mode = ProcedureMode::Read;
};

// The built-ins' signatures, in table order.
std::span<const ProcedureSignature> builtin_procedure_signatures();
// The signature registered under exactly this name, or null.
const ProcedureSignature* procedure_signature(std::string_view name);

// The name a CALL looks up: the namespace parts and the name joined with ".".
std::string qualified_name(const ProcedureCall& call);

// dbms.procedures: one record (name, description, mode) per signature,
// sorted by name bytes.
std::vector<Record> procedure_listing(std::span<const ProcedureSignature> signatures);
// One record per text, under `column`, sorted by bytes; the texts are
// distinct.
std::vector<Record> sorted_text_records(std::vector<std::string_view> texts, std::string_view column);

template <GraphBackend S>
struct ProcedureContext {
  std::span<const Value> arguments;
  const S& store;
};

// Runs the procedure registered under `name`; "Procedure not found: {name}"
// when there is none.
template <GraphBackend S>
Result<std::vector<Record>, ExecutorError> call_procedure(std::string_view name,
                                                          std::span<const Value> arguments,
                                                          const S& store);

}  // namespace quarl
