// The built-in procedures over a store, and call_procedure; included by the
// per-store instantiation units through stores/instantiate.hpp. See
// procedures.hpp.
//
// The listings walk the stored nodes and relationships at the time of the
// call (not any index), de-duplicate through a hash set of views into the
// store, and sort only the distinct texts.
#pragma once

#include "support/hash_tables.hpp"

#include "executor/procedures/procedures.hpp"

namespace quarl {
namespace procedure_detail {

using Records = Result<std::vector<Record>, ExecutorError>;

template <GraphBackend S>
Records labels(const ProcedureContext<S>& cx) {
  FlatHashSet<std::string_view> seen;
  for (const NodeRecord& n : cx.store.all_nodes())
    for (const Symbol& l : n.labels) seen.insert(l.view());
  return sorted_text_records({seen.begin(), seen.end()}, "label");
}

template <GraphBackend S>
Records relationship_types(const ProcedureContext<S>& cx) {
  FlatHashSet<std::string_view> seen;
  for (IncidentRel r : cx.store.all_relationships()) seen.insert(r.rel->rel_type.view());
  return sorted_text_records({seen.begin(), seen.end()}, "relationshipType");
}

template <GraphBackend S>
Records property_keys(const ProcedureContext<S>& cx) {
  FlatHashSet<std::string_view> seen;
  for (const NodeRecord& n : cx.store.all_nodes())
    for (const auto& [key, value] : n.properties) seen.insert(key.view());
  for (IncidentRel r : cx.store.all_relationships())
    for (const auto& [key, value] : r.rel->properties) seen.insert(key.view());
  return sorted_text_records({seen.begin(), seen.end()}, "propertyKey");
}

template <GraphBackend S>
Records procedures(const ProcedureContext<S>&) {
  return procedure_listing(builtin_procedure_signatures());
}

// In the order of builtin_procedure_signatures().
template <GraphBackend S>
using ProcedureFn = Records (*)(const ProcedureContext<S>&);
template <GraphBackend S>
inline constexpr ProcedureFn<S> kBuiltins[] = {labels<S>, relationship_types<S>, property_keys<S>,
                                               procedures<S>};

}  // namespace procedure_detail

template <GraphBackend S>
Result<std::vector<Record>, ExecutorError> call_procedure(std::string_view name,
                                                          std::span<const Value> arguments,
                                                          const S& store) {
  auto signatures = builtin_procedure_signatures();
  static_assert(std::size(procedure_detail::kBuiltins<S>) == 4);
  for (std::size_t i = 0; i < signatures.size(); ++i)
    if (signatures[i].name == name)
      return procedure_detail::kBuiltins<S>[i](ProcedureContext<S>{arguments, store});
  return err(ExecutorError::ProcedureNotFound(std::string(name)));
}

}  // namespace quarl
