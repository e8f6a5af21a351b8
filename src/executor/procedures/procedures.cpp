// The built-in procedures' descriptions and the store-independent parts of
// their results; see procedures.hpp.
#include "executor/procedures/procedures.hpp"

#include <algorithm>

namespace quarl {
namespace {

// Builds the fixed table of built-in procedure signatures, looks entries up in it and shapes
// listing results into records. The table is made on the first request and shared from then on, so
// lookups scan one copy. The parts of a CALL are joined into a dotted name, the form in which the
// table stores its names. The store walks hand their distinct texts to sorted_text_records, while
// dbms.procedures turns the table itself into rows.
ProcedureSignature listing(std::string name, std::string description, std::string column,
                           ProcedureMode mode) {
  ProcedureSignature s;
  s.name = std::move(name);
  s.description = std::move(description);
  s.outputs.push_back(ProcedureOutput{std::move(column), "STRING"});
  s.mode = mode;
  return s;
}

// The order matters: call_procedure uses a signature's position as the index into kBuiltins, so
// adding or moving an entry needs the same change there.
std::vector<ProcedureSignature> make_signatures() {
  std::vector<ProcedureSignature> out;
  out.push_back(listing("db.labels", "List all node labels in use", "label", ProcedureMode::Read));
  out.push_back(listing("db.relationshipTypes", "List all relationship types in use", "relationshipType",
                        ProcedureMode::Read));
  out.push_back(listing("db.propertyKeys", "List all property keys in use", "propertyKey",
                        ProcedureMode::Read));
  ProcedureSignature all =
      listing("dbms.procedures", "List all registered procedures", "name", ProcedureMode::Dbms);
  all.outputs.push_back(ProcedureOutput{"description", "STRING"});
  all.outputs.push_back(ProcedureOutput{"mode", "STRING"});
  out.push_back(std::move(all));
  return out;
}

}  // namespace

std::string_view procedure_mode_name(ProcedureMode m) {
  switch (m) {
    case ProcedureMode::Read:
      return "Read";
    case ProcedureMode::Write:
      return "Write";
    case ProcedureMode::Schema:
      return "Schema";
    case ProcedureMode::Dbms:
      return "Dbms";
  }
  return "Read";
}

std::span<const ProcedureSignature> builtin_procedure_signatures() {
  // Built once and never changed, so the pointers procedure_signature returns into it stay valid
  // after the call.
  static const std::vector<ProcedureSignature> table = make_signatures();
  return table;
}

const ProcedureSignature* procedure_signature(std::string_view name) {
  for (const ProcedureSignature& s : builtin_procedure_signatures())
    if (s.name == name) return &s;
  return nullptr;
}

std::string qualified_name(const ProcedureCall& call) {
  std::string out;
  // Namespace parts {"db"} with name "labels" give "db.labels"; with no namespace the bare name
  // comes out without a dot.
  for (const std::string& ns : call.namespace_) {
    out += ns;
    out += '.';
  }
  out += call.name;
  return out;
}

// std::string and std::string_view compare as unsigned bytes, shorter first
// on a common prefix: the byte order the listings promise.
std::vector<Record> sorted_text_records(std::vector<std::string_view> texts, std::string_view column) {
  std::sort(texts.begin(), texts.end());
  std::vector<Record> out;
  out.reserve(texts.size());
  for (std::string_view t : texts) {
    Record r;
    r.insert(std::string(column), Value::string(t));
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<Record> procedure_listing(std::span<const ProcedureSignature> signatures) {
  std::vector<const ProcedureSignature*> sorted;
  for (const ProcedureSignature& s : signatures) sorted.push_back(&s);
  // Sorts pointers, leaving the table order untouched. By bytes "db.relationshipTypes" comes
  // before "dbms.procedures", since '.' is less than 'm'.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ProcedureSignature* a, const ProcedureSignature* b) { return a->name < b->name; });
  std::vector<Record> out;
  out.reserve(sorted.size());
  for (const ProcedureSignature* s : sorted) {
    Record r;
    r.insert("name", Value::string(s->name));
    r.insert("description", Value::string(s->description));
    r.insert("mode", Value::string(procedure_mode_name(s->mode)));
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace quarl
