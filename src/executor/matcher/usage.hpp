// What the rest of a single query reads of the values a MATCH clause binds,
// so the matcher builds no more of them than that.
//
// A Node or Relationship value costs its labels and converted properties,
// a path or relationship list one value per element; a query that only
// counts its matches reads none of it. The reads are found on the syntax
// tree of the clause's own WHERE and of every clause after it, nested
// subqueries and patterns included, without regard to scope (a name read
// anywhere later counts as read): the answer can only err towards building
// too much. A MATCH may build a node with only the properties read of it by
// name: a node read only so is never seen whole, and an updating clause
// replaces the nodes it changes by the stored ones.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/hash_tables.hpp"

#include "ast/ast.hpp"

namespace quarl {

// How much of a value the reads need, from least to most.
enum class VarUse : std::uint8_t {
  None = 0,  // never read: the column can go
  Presence,  // only whether it is Null: count(v), v IS [NOT] NULL
  Identity,  // only which node it is: a bound node of a CREATE or later pattern
  Properties,  // that and properties read by name (v.key): the node holds those only
  Full,
};

struct MatchUsage {
  bool everything = false;  // a star (or a walk cut short) reads every column in full
  FlatHashMap<std::string, VarUse> names;
  // The keys read of a name noted Properties, each once.
  FlatHashMap<std::string, std::vector<std::string>> keys;
  // The reads of the clauses after it alone (without its WHERE), when it
  // has a WHERE.
  std::shared_ptr<const MatchUsage> without_where;

  VarUse of(const std::string& name) const {
    if (everything) return VarUse::Full;
    auto it = names.find(name);
    return it == names.end() ? VarUse::None : it->second;
  }
};

// The reads of `clause`'s WHERE and of the clauses after it (`rest`).
// `partial`: a node whose properties are read by name only is noted
// Properties, else it is read in full.
MatchUsage match_usage(const MatchClause& clause, std::span<const Clause> rest, bool partial = false);
// The same when the clauses `rest` are followed by expressions tested on
// their rows (`also`), then by the clauses `then`.
MatchUsage match_usage(const MatchClause& clause, std::span<const Clause> rest,
                       std::span<const Expression* const> also, std::span<const Clause> then, bool partial);

}  // namespace quarl
