// Row estimates; see planner.hpp.
//
// Each operator's rows from its input's and the store's counts: a scan
// makes as many rows per input row as its label has nodes, a step as many
// as the relationships of its types per node (times the share of nodes
// carrying the far node's labels), a filter keeps a fixed share per
// conjunct. Coarse on purpose: they order the alternatives of a plan, they
// do not predict its time.
#include <algorithm>
#include <cmath>

#include "planner/planner.hpp"

namespace quarl::plan {
namespace {

// The share of rows a conjunct keeps when nothing better is known.
constexpr double kEstimateEqualShare = 0.1;
constexpr double kEstimateOtherShare = 0.5;
// A property map entry is an equality.
constexpr double kEstimateMapShare = kEstimateEqualShare;
// Items an UNWIND makes per row when the list is not written out.
constexpr double kUnwindItems = 10;

class Estimator {
 public:
  explicit Estimator(const Statistics& s) : s_(s) {}

  // `in`: rows entering the operator's first input when it is a Start of an
  // inner plan (one per outer row).
  double run(Op& op, double in) {
    double r = 0;
    switch (op.kind) {
      case OpKind::Start:
        r = in;
        break;
      case OpKind::NodeScan:
      case OpKind::IndexSeek:
        r = input(op, in) * nodes(op.labels) * map_share(op.properties);
        break;
      case OpKind::Expand:
      case OpKind::VarExpand:
        r = input(op, in) * fan_out(*op.step);
        break;
      case OpKind::ShortestPath:
        r = input(op, in);
        break;
      case OpKind::Filter:
        r = input(op, in);
        for (const Expression* c : op.conjuncts) r *= share(*c);
        break;
      case OpKind::Cartesian:
      case OpKind::HashJoin:
        r = input(op, in) * run(*op.inputs[1], 1);
        if (op.kind == OpKind::HashJoin) r = std::sqrt(r);
        break;
      case OpKind::Optional: {
        const double outer = input(op, in);
        r = std::max(outer, run(*op.inputs[1], outer));
        break;
      }
      case OpKind::Unwind:
        r = input(op, in) * unwind_items(*op.unwind);
        break;
      case OpKind::Aggregation: {
        const double rows = input(op, in);
        bool grouped = false;
        if (op.projection)
          for (const ProjectionItem& it : op.projection->items.items())
            grouped = grouped || !it.expression.is<FunctionCall>();
        r = grouped ? std::max(1.0, std::sqrt(rows)) : 1;
        break;
      }
      case OpKind::Distinct:
        r = std::max(1.0, input(op, in) * kEstimateOtherShare);
        break;
      case OpKind::Top:
      case OpKind::Limit:
        r = std::min(input(op, in), limit(op));
        break;
      case OpKind::Union:
        for (auto& part : op.inputs) r += run(*part, in);
        break;
      default:
        r = input(op, in);
        break;
    }
    op.rows = r;
    return r;
  }

 private:
  double input(Op& op, double in) { return op.inputs.empty() ? in : run(*op.inputs[0], in); }

  double nodes(const std::vector<std::string>& labels) const {
    double n = double(s_.node_count());
    for (const std::string& l : labels) n = std::min(n, double(s_.label_count(l)));
    return n;
  }

  static double map_share(const PatternProperties* p) {
    if (!p) return 1;
    if (auto* m = std::get_if<PatternProperties::Map>(&p->v)) return std::pow(kEstimateMapShare, double(m->entries.size()));
    return kEstimateMapShare;
  }

  // Rows a step makes per row it starts from.
  double fan_out(const Step& st) const {
    const double all = std::max(1.0, double(s_.node_count()));
    double rels = 0;
    if (st.types.empty()) rels = double(s_.relationship_count());
    for (const std::string& t : st.types) rels += double(s_.type_count(t));
    double per_node = rels / all * (st.direction == Direction::Both ? 2 : 1);
    double hops = per_node;
    if (st.length) {
      const std::uint32_t lo = st.length->min.value_or(1);
      const std::uint32_t hi = std::min<std::uint32_t>(st.length->max.value_or(lo + 3), lo + 3);
      hops = 0;
      for (std::uint32_t k = lo; k <= hi; ++k) hops += std::pow(per_node, double(k));
    }
    double r = hops * map_share(st.rel_properties) * map_share(st.to_properties);
    if (!st.to_labels.empty()) r *= nodes(st.to_labels) / all;
    if (st.to_bound) r /= all;
    return r;
  }

  static double share(const Expression& c) {
    if (auto* b = c.get_if<Expression::BinaryOp>(); b && b->op == BinaryOperator::Equal) return kEstimateEqualShare;
    return kEstimateOtherShare;
  }

  static double unwind_items(const UnwindClause& u) {
    if (auto* l = u.expression.get_if<Expression::List>()) return double(l->elements.size());
    return kUnwindItems;
  }

  static double limit(const Op& op) {
    if (op.projection && op.projection->limit)
      if (auto* l = op.projection->limit->get_if<Literal>(); l && l->kind() == Literal::Kind::Integer)
        return double(std::max<std::int64_t>(0, l->as_int()));
    return 1e300;
  }

  const Statistics& s_;
};

}  // namespace

void estimate_rows(LogicalPlan& plan, const Statistics& stats) {
  if (plan.root) Estimator(stats).run(*plan.root, 1);
}

}  // namespace quarl::plan
