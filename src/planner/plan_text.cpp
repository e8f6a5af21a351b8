// Plans as text; see planner.hpp.
#include <cmath>
#include <cstdio>

#include "planner/expression_text.hpp"
#include "planner/planner.hpp"

namespace quarl::plan {
namespace {

// An empty label list adds nothing, so the caller can run this on any node. Labels A and B come
// out as ":A:B", unlike the relationship types in step_text, which are joined by a bar.
void labels_text(std::string& out, const std::vector<std::string>& labels) {
  for (const std::string& l : labels) {
    out += ':';
    out += l;
  }
}

// Writes a leading space with the properties, so a null pointer leaves no stray blank before the
// closing bracket. A parameter comes out as " $name", a map as " {k: v, k2: v2}".
void properties_text(std::string& out, const PatternProperties* p) {
  if (!p) return;
  if (auto* param = std::get_if<PatternProperties::Parameter>(&p->v)) {
    out += " $";
    out += param->name;
    return;
  }
  out += " {";
  bool first = true;
  // std::get throws if the variant holds anything but a Map here, so a new alternative needs its
  // own branch above this loop.
  for (const auto& [k, v] : std::get<PatternProperties::Map>(p->v).entries) {
    if (!first) out += ", ";
    first = false;
    out += std::string_view(k);
    out += ": ";
    out += expression_text(v);
  }
  out += '}';
}

// An anonymous node has an empty var and still gets its brackets: "()" with nothing else, "(:A)"
// with one label.
void node_text(std::string& out, const std::string& var, const std::vector<std::string>& labels,
               const PatternProperties* props) {
  out += '(';
  out += var;
  labels_text(out, labels);
  properties_text(out, props);
  out += ')';
}

// Builds one step in pattern syntax from left to right, for example "(a)-[r:T|U*1..3]->(b)". The
// start node shows its variable alone, since its labels belong to the operator that bound it; the
// end node is written in full by node_text.
void step_text(std::string& out, const Step& s) {
  out += '(';
  out += s.from;
  // The arrow head is split over two places: Incoming puts it here, Outgoing puts it after the
  // closing bracket, and any other direction gets neither.
  out += s.direction == Direction::Incoming ? ")<-[" : ")-[";
  out += s.rel;
  for (std::size_t i = 0; i < s.types.size(); ++i) {
    out += i ? "|" : ":";
    out += s.types[i];
  }
  if (s.length) {
    out += '*';
    if (s.length->min) out += std::to_string(*s.length->min);
    // The dots appear as soon as one bound is set: min 2 alone gives "*2..", max 3 alone "*..3",
    // both "*2..3". With neither bound the star stands by itself.
    if (s.length->max || s.length->min) out += "..";
    if (s.length->max) out += std::to_string(*s.length->max);
  }
  properties_text(out, s.rel_properties);
  out += s.direction == Direction::Outgoing ? "]->" : "]-";
  node_text(out, s.to, s.to_labels, s.to_properties);
  // Marks a step whose end node already had a value, so that it checks for a connection instead of
  // finding new nodes.
  if (s.to_bound) out += " into bound " + s.to;
}

// Shows how the items are computed, expression first and alias after it; columns_text shows just
// the resulting names.
void items_text(std::string& out, const Projection& p) {
  bool first = true;
  if (p.items.has_star()) {
    out += '*';
    // The star counts as the first entry, so an item after it gets its comma: "*, n.age AS age".
    first = false;
  }
  for (const ProjectionItem& it : p.items.items()) {
    if (!first) out += ", ";
    first = false;
    out += expression_text(it.expression);
    if (it.alias) {
      out += " AS ";
      out += *it.alias;
    }
  }
}

void columns_text(std::string& out, const Projection& p) {
  bool first = true;
  if (p.items.has_star()) {
    out += '*';
    first = false;
  }
  for (const ProjectionItem& it : p.items.items()) {
    if (!first) out += ", ";
    first = false;
    // Picks the heading in order of preference: the alias, then the text as the query had it, then
    // the expression rendered again.
    out += it.alias ? *it.alias : it.original_text ? *it.original_text : expression_text(it.expression);
  }
}

void order_text(std::string& out, const Projection& p) {
  if (!p.order_by) return;
  bool first = true;
  for (const OrderItem& o : *p.order_by) {
    if (!first) out += ", ";
    first = false;
    out += expression_text(o.expression);
    // Ascending is left unmarked, so "a, b DESC" sorts by a upwards and b downwards.
    if (o.direction == SortDirection::Descending) out += " DESC";
  }
}

// Names the clause behind an Update operator. The empty string for other kinds makes line() print
// the operator name without a detail.
std::string clause_name(const Clause& c) {
  switch (c.kind()) {
    case Clause::Kind::Create: return "CREATE";
    case Clause::Kind::Merge: return "MERGE";
    case Clause::Kind::Delete: return c.get<Clause::Kind::Delete>().detach ? "DETACH DELETE" : "DELETE";
    case Clause::Kind::Set: return "SET";
    case Clause::Kind::Remove: return "REMOVE";
    case Clause::Kind::Foreach: return "FOREACH";
    default: return "";
  }
}

std::string estimate_text(double rows) {
  // A negative count stands for no estimate, and the plan line then ends without one.
  if (rows < 0) return "";
  char buf[32];
  // The precision follows the size: 0.5 prints as "0.5", 250 as "250", 12345 as "12.3k" and
  // 25000000 as "2.5e+07".
  if (rows < 10) std::snprintf(buf, sizeof buf, "%.2g", rows);
  else if (rows < 1e4) std::snprintf(buf, sizeof buf, "%.0f", rows);
  else if (rows < 1e7) std::snprintf(buf, sizeof buf, "%.1fk", rows / 1e3);
  else std::snprintf(buf, sizeof buf, "%.3g", rows);
  return std::string("  rows~") + buf;
}

// Joins the operator's name, its detail d and its estimate. The cases read different fields of Op,
// and several dereference a pointer without a test, so whoever builds an operator must fill the
// field its kind uses: step for the expands, projection for Sort, Top, Skip and Limit.
std::string line(const Op& op) {
  std::string out = op_name(op.kind);
  std::string d;
  switch (op.kind) {
    case OpKind::NodeScan:
    case OpKind::IndexSeek:
      node_text(d, op.variable, op.labels, op.properties);
      break;
    case OpKind::Expand:
    case OpKind::VarExpand:
      step_text(d, *op.step);
      break;
    case OpKind::HashJoin:
      if (!op.variable.empty()) d = "on " + op.variable;
      break;
    case OpKind::ShortestPath:
      if (op.part && op.part->variable) d = *op.part->variable;
      break;
    case OpKind::Filter:
      for (std::size_t i = 0; i < op.conjuncts.size(); ++i) {
        if (i) d += " AND ";
        d += expression_text(*op.conjuncts[i]);
      }
      for (const std::string& t : op.tests) {
        // Tests d itself and not an index, because conjuncts may already stand before the first
        // test.
        if (!d.empty()) d += " AND ";
        d += t;
      }
      break;
    case OpKind::Projection:
    case OpKind::Aggregation:
      if (op.projection) items_text(d, *op.projection);
      break;
    case OpKind::Produce:
      if (op.projection) columns_text(d, *op.projection);
      break;
    case OpKind::Sort:
      order_text(d, *op.projection);
      break;
    case OpKind::Top:
      // The rows SKIP passes over are among those kept.
      if (op.projection->skip) d = expression_text(*op.projection->skip) + " + ";
      // With SKIP 5 and LIMIT 10 ordered by n.age the detail reads "5 + 10 by n.age"; the sum is
      // written out, not computed, since either side may be an expression.
      d += expression_text(*op.projection->limit) + " by ";
      order_text(d, *op.projection);
      break;
    case OpKind::Skip:
      d = expression_text(*op.projection->skip);
      break;
    case OpKind::Limit:
      d = expression_text(*op.projection->limit);
      break;
    case OpKind::Unwind:
      d = expression_text(op.unwind->expression) + " AS " + op.unwind->variable;
      break;
    case OpKind::Call: {
      const ProcedureCall& p = op.clause->get<Clause::Kind::Call>().procedure;
      for (const std::string& n : p.namespace_) d += n + ".";
      d += p.name;
      break;
    }
    case OpKind::Update:
      d = clause_name(*op.clause);
      break;
    case OpKind::Union:
      if (op.all) d = "ALL";
      break;
    default:
      break;
  }
  // The separating space comes with the detail, so an operator without one prints as its bare
  // name.
  if (!d.empty()) out += ' ' + d;
  return out + estimate_text(op.rows);
}

// Follows inputs[0] in a loop and recurses just for the side inputs, so a long chain of operators
// costs neither indentation nor stack depth.
void print(std::string& out, const Op& op, int depth) {
  // The main input continues at the same depth; the others, indented.
  for (const Op* o = &op; o;) {
    out.append(std::size_t(depth) * 2, ' ');
    out += line(*o);
    out += '\n';
    if (o->kind == OpKind::Union) {
      // The parts one after the other, each headed by its number.
      for (std::size_t i = 0; i < o->inputs.size(); ++i) {
        out.append(std::size_t(depth + 1) * 2, ' ');
        out += "Part " + std::to_string(i + 1) + '\n';
        // Two levels deeper than the Union line, because the "Part" heading takes the level
        // between.
        print(out, *o->inputs[i], depth + 2);
      }
    } else {
      // A side input is printed whole before the main input goes on. An Optional over Start gives
      // "Optional", then its inner plan indented, then "Start" at the outer depth.
      for (std::size_t i = 1; i < o->inputs.size(); ++i) print(out, *o->inputs[i], depth + 1);
    }
    // A Union has no main input, as its parts were all printed above, so the walk ends there as it
    // does at an operator without inputs.
    o = o->kind != OpKind::Union && !o->inputs.empty() ? o->inputs[0].get() : nullptr;
  }
}

}  // namespace

std::string plan_text(const LogicalPlan& plan) {
  std::string out;
  // A plan without a root gives an empty string.
  if (plan.root) print(out, *plan.root, 0);
  return out;
}

}  // namespace quarl::plan
