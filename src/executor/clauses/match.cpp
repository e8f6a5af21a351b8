// The non-generic part of MATCH: the variables a pattern declares.
#include "executor/clauses/match.hpp"

namespace quarl {

std::vector<std::string> pattern_variables(const std::vector<PatternPart>& parts) {
  std::vector<std::string> out;
  for (const PatternPart& part : parts) {
    if (part.variable) out.push_back(*part.variable);
    const PatternElement* e = &part.element;
    while (e && e->kind() != PatternElement::Kind::Chain) e = e->inner();
    if (!e) continue;
    const PatternChain& c = std::get<PatternChain>(e->v);
    if (c.start.variable) out.push_back(*c.start.variable);
    for (const auto& [rel, node] : c.chain) {
      if (rel.variable) out.push_back(*rel.variable);
      if (node.variable) out.push_back(*node.variable);
    }
  }
  return out;
}

}  // namespace quarl
