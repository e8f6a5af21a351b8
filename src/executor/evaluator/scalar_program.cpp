// Compiling and running scalar programs; see scalar_program.hpp.
#include "executor/evaluator/scalar_program.hpp"

#include <cmath>
#include <limits>
#include <new>

#include "executor/evaluator/bindings.hpp"
#include "executor/evaluator/operators.hpp"
#include "executor/evaluator/query_state.hpp"
#include "support/stack_guard.hpp"

namespace quarl {

namespace {

using E = Expression;
using Code = ProgramStep::Code;

// Turns an expression tree into a flat list of steps in postfix order and runs that list on a
// fixed-size operand stack. compile_scalar walks the tree with Compiler, which emits the steps of
// the operands before the step of their operator and gives up on the whole tree when it meets a
// node it cannot compile. run_scalar then executes the steps by index, jumping only forward, past
// the right side of a decided AND or OR. The depth counted while compiling is what bounds the
// stack at run time, since the run does not check for overflow.
struct Compiler {
  ScalarProgram p;
  std::uint32_t depth = 0;
  std::uint32_t max_depth = 0;

  void emit(Code c, std::uint8_t op = 0, std::uint32_t arg = 0, std::uint32_t name = 0) {
    p.steps.push_back(ProgramStep{c, op, ProgramStep::Operand::Stack, arg, name});
  }
  // The right operand of an operator just compiled: a single literal or
  // variable is read in place by the operator's step instead of pushed.
  void fuse_right(ProgramStep& op_step, std::size_t right_start) {
    // True only when the right side compiled to one step, followed by the operator. For a + 1 the
    // steps are Variable a, Constant 1, Binary with right_start 1 and size 3; they become Variable
    // a, Binary with the constant's index in arg. TakeVariable and Parameter leaves are not fused
    // and stay on the stack.
    if (p.steps.size() != right_start + 2) return;
    ProgramStep& leaf = p.steps[right_start];
    if (leaf.code == Code::Constant) op_step.operand = ProgramStep::Operand::Constant;
    else if (leaf.code == Code::Variable) op_step.operand = ProgramStep::Operand::Variable;
    else return;
    op_step.arg = leaf.arg;
    op_step.name = leaf.name;
    // The operator takes the leaf's place, so a jump out of the left side, which lands on
    // right_start, still reaches the next step to run. The pop then destroys the step op_step
    // refers to; callers must fetch steps.back() again.
    leaf = op_step;
    p.steps.pop_back();
  }
  // Counts a value the step leaves on the stack and fails the compile past kMaxProgramStack.
  // Leaves are counted before they are fused, so the bound can exceed what the run uses: a + 1
  // counts two slots and fills one.
  bool push() {
    if (++depth > max_depth) max_depth = depth;
    return depth <= kMaxProgramStack;
  }
  std::uint32_t name(const std::string& n) {
    p.names.push_back(n);
    return std::uint32_t(p.names.size() - 1);
  }

  bool binary_pair(const E& l, const E& r) { return expr(l) && expr(r); }

  bool expr(const E& e) {
    if (stack_exhausted()) return false;  // too deep to compile here: the walk takes it
    switch (e.kind()) {
      case E::Kind::Literal:
        p.constants.push_back(literal_value(e.as<Literal>()));
        emit(Code::Constant, 0, std::uint32_t(p.constants.size() - 1));
        return push();
      case E::Kind::Variable: {
        auto& v = e.as<E::Variable>();
        if (v.symbol == kUnresolved) return false;
        emit(v.take ? Code::TakeVariable : Code::Variable, 0, v.symbol, name(v.name));
        return push();
      }
      case E::Kind::Parameter: {
        auto& x = e.as<E::Parameter>();
        // Only an unresolved slot stops the compile. A parameter the query lacks is reported by
        // the step itself, so it raises no error when an AND or OR skips it.
        if (x.index == kUnresolved) return false;
        emit(Code::Parameter, 0, x.index, name(x.name));
        return push();
      }
      case E::Kind::Parenthesized:
        return expr(*e.as<E::Parenthesized>().inner);
      case E::Kind::UnaryOp: {
        auto& u = e.as<E::UnaryOp>();
        if (!expr(*u.operand)) return false;
        // A unary step replaces the top value in place, so depth does not change.
        emit(Code::Unary, std::uint8_t(u.op));
        return true;
      }
      case E::Kind::NullPredicate: {
        auto& n = e.as<E::NullPredicate>();
        if (!expr(*n.subject)) return false;
        emit(Code::NullTest, n.is_null ? 1 : 0);
        return true;
      }
      case E::Kind::StringPredicate: {
        auto& s = e.as<E::StringPredicate>();
        if (!binary_pair(*s.left, *s.right)) return false;
        emit(Code::StringTest, std::uint8_t(s.op));
        // Two operands become one result. The same adjustment follows each two-operand step and
        // keeps depth equal to the run's stack height.
        --depth;
        return true;
      }
      case E::Kind::InPredicate: {
        auto& x = e.as<E::InPredicate>();
        if (!binary_pair(*x.element, *x.list)) return false;
        emit(Code::In);
        --depth;
        return true;
      }
      case E::Kind::List: {
        auto& l = e.as<E::List>();
        for (const E& x : l.elements)
          if (!expr(x)) return false;
        emit(Code::MakeList, 0, std::uint32_t(l.elements.size()));
        // The elements leave the stack and the list takes one slot: three elements raise depth by
        // 3, then it drops by 3 and rises by 1. An empty list only adds the one. A list with more
        // elements than kMaxProgramStack has already failed in push.
        depth -= std::uint32_t(l.elements.size());
        return push();
      }
      case E::Kind::BinaryOp: {
        auto& b = e.as<E::BinaryOp>();
        if (!expr(*b.left)) return false;
        if (b.op == BinaryOperator::And || b.op == BinaryOperator::Or) {
          const bool is_and = b.op == BinaryOperator::And;
          // Kept as an index, not a reference, because compiling the right side can reallocate the
          // step vector.
          std::size_t test = p.steps.size();
          emit(is_and ? Code::AndTest : Code::OrTest);
          if (!expr(*b.right)) return false;
          emit(is_and ? Code::AndJoin : Code::OrJoin);
          // The jump target is the step after the join. For a AND b the steps are 0 Variable a, 1
          // AndTest, 2 Variable b, 3 AndJoin, and the test's arg becomes 4. Both ways leave one
          // value there: the decided left, or the joined result.
          p.steps[test].arg = std::uint32_t(p.steps.size());
          --depth;
          return true;
        }
        const std::size_t right_start = p.steps.size();
        if (!expr(*b.right)) return false;
        if (b.op == BinaryOperator::RegexMatch) emit(Code::RegexMatch);
        else emit(Code::Binary, std::uint8_t(b.op));
        p.steps.back().handle = b.regex;
        // Must come before the fast code is chosen, since that code depends on the operand place
        // set here. The handle is set earlier still so that it moves along with the fused step.
        fuse_right(p.steps.back(), right_start);
        if (has_fast_binary(b.op)) p.steps.back().code = fast_binary(b.op, p.steps.back().operand);
        --depth;
        return true;
      }
      // One node of another kind rejects the whole tree; no partial program is kept.
      default:
        return false;
    }
  }
};

// The operand stack: raw storage, values constructed as they are pushed, so
// a run costs nothing for the slots it does not use. The values left on it
// when a run stops early are destroyed here.
struct Stack {
  alignas(Value) unsigned char buf[kMaxProgramStack * sizeof(Value)];
  Value* base() { return std::launder(reinterpret_cast<Value*>(buf)); }
};

struct StackGuard {
  Value* base;
  // A reference to the run's own top, so the destructor sees the height at the moment of exit,
  // whichever return was taken.
  Value*& top;  // one past the last value
  ~StackGuard() {
    for (Value* v = base; v != top; ++v) v->~Value();
  }
};

constexpr std::int64_t kIntMin = std::numeric_limits<std::int64_t>::min();

// Integer arithmetic is done on unsigned bits because signed overflow is undefined in C++. The
// largest integer plus 1 thus wraps to kIntMin.
std::int64_t wrap_int(std::uint64_t u) { return static_cast<std::int64_t>(u); }
std::uint64_t int_bits(std::int64_t i) { return static_cast<std::uint64_t>(i); }

// Integer op Integer; false when the pair needs the general operator (^).
inline bool int_binary(BinaryOperator op, std::int64_t a, std::int64_t d, Value& out) {
  switch (op) {
    case BinaryOperator::Add: out = Value::integer(wrap_int(int_bits(a) + int_bits(d))); return true;
    case BinaryOperator::Subtract: out = Value::integer(wrap_int(int_bits(a) - int_bits(d))); return true;
    case BinaryOperator::Multiply: out = Value::integer(wrap_int(int_bits(a) * int_bits(d))); return true;
    case BinaryOperator::Divide:
      // A zero divisor gives Null; the one overflowing quotient wraps to itself.
      if (d == 0) out = Value();
      else if (a == kIntMin && d == -1) out = Value::integer(kIntMin);
      else out = Value::integer(a / d);
      return true;
    // The remainder takes the sign of the dividend: -7 % 2 is -1. A divisor of -1 is answered
    // without dividing, because kIntMin % -1 is undefined in C++ although the remainder by -1 is 0
    // for every dividend.
    case BinaryOperator::Modulo:
      if (d == 0) out = Value();
      else if (d == -1) out = Value::integer(0);
      else out = Value::integer(a % d);
      return true;
    case BinaryOperator::Equal: out = Value::boolean(a == d); return true;
    case BinaryOperator::NotEqual: out = Value::boolean(a != d); return true;
    case BinaryOperator::LessThan: out = Value::boolean(a < d); return true;
    case BinaryOperator::LessThanOrEqual: out = Value::boolean(a <= d); return true;
    case BinaryOperator::GreaterThan: out = Value::boolean(a > d); return true;
    case BinaryOperator::GreaterThanOrEqual: out = Value::boolean(a >= d); return true;
    default: return false;
  }
}

// Float op Float; false when the pair needs the general operator.
inline bool float_binary(BinaryOperator op, double a, double d, Value& out) {
  switch (op) {
    case BinaryOperator::Add: out = Value::floating(a + d); return true;
    case BinaryOperator::Subtract: out = Value::floating(a - d); return true;
    case BinaryOperator::Multiply: out = Value::floating(a * d); return true;
    // Unlike the integer case, a zero divisor does not give Null here: IEEE division yields an
    // infinity or NaN.
    case BinaryOperator::Divide: out = Value::floating(a / d); return true;
    // NaN makes every ordering false and = false, <> true.
    case BinaryOperator::Equal: out = Value::boolean(a == d); return true;
    case BinaryOperator::NotEqual: out = Value::boolean(!(a == d)); return true;
    case BinaryOperator::LessThan: out = Value::boolean(a < d); return true;
    case BinaryOperator::LessThanOrEqual: out = Value::boolean(a <= d); return true;
    case BinaryOperator::GreaterThan: out = Value::boolean(a > d); return true;
    case BinaryOperator::GreaterThanOrEqual: out = Value::boolean(a >= d); return true;
    // Modulo lands here too, so the remainder of two floats is left to the general operator.
    default: return false;
  }
}

}  // namespace

std::optional<ScalarProgram> compile_scalar(const Expression& e) {
  // Only an operator at the root starts a program. A parenthesized root is refused as well, though
  // parentheses inside the tree are compiled through.
  if (!e.is<E::BinaryOp>() && !e.is<E::UnaryOp>()) return std::nullopt;
  Compiler c;
  if (!c.expr(e) || c.max_depth > kMaxProgramStack) return std::nullopt;
  return std::move(c.p);
}

// The step switch lists the fast operator codes, which lie past the named
// enumerators by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wswitch"
Result<Value, ExecutorError> run_scalar(const ScalarProgram& p, const Bindings& b,
                                        const ValueMap& parameters, RegexCache& regexes) {
  using Operand = ProgramStep::Operand;
  Stack storage;
  Value* const base = storage.base();
  Value* top = base;  // one past the last value
  StackGuard guard{base, top};
  // No bounds check: the program must come from a compile that kept its depth within
  // kMaxProgramStack.
  auto push = [&](Value v) { new (top++) Value(std::move(v)); };
  auto pop = [&] { (--top)->~Value(); };
  const Value* constants = p.constants.data();
  // The right operand of a binary step (null: an unbound variable).
  auto right_operand = [&](Operand m, const ProgramStep& st) -> const Value* {
    switch (m) {
      case Operand::Stack:
        return top - 1;
      case Operand::Constant:
        return &constants[st.arg];
      default:
        return b.lookup(st.arg);
    }
  };
  const ProgramStep* steps = p.steps.data();
  const std::size_t n = p.steps.size();
  for (std::size_t pc = 0; pc < n; ++pc) {
    const ProgramStep& st = steps[pc];
    switch (st.code) {
      case Code::Constant:
        push(constants[st.arg]);
        break;
      case Code::Variable:
        if (const Value* v = b.lookup(st.arg)) {
          // Copied, because the binding can be read again by later steps or other expressions.
          push(*v);
          break;
        }
        return err(ExecutorError::VariableNotFound(p.names[st.name]));
      case Code::TakeVariable: {
        // The one read of a reduce accumulator, as the walk does it.
        bool taken = false;
        // The first overlay with the name wins, and its value is moved out, so the accumulator can
        // be changed without first copying it. If no overlay has the name, the ordinary lookup
        // below copies instead.
        for (const Overlay* o = b.overlays; o; o = o->next)
          if (o->name == st.arg) {
            push(std::move(*o->value));
            taken = true;
            break;
          }
        if (taken) break;
        if (const Value* v = b.lookup(st.arg)) {
          push(*v);
          break;
        }
        return err(ExecutorError::VariableNotFound(p.names[st.name]));
      }
      case Code::Parameter: {
        // Parameters carried by the bindings take precedence over the ones passed in; the index is
        // then checked against the size of the map chosen.
        const ValueMap* params = b.parameters ? b.parameters : &parameters;
        if (st.arg != kMissingParameter && st.arg < params->size()) {
          push(params->at(st.arg).second);
          break;
        }
        return err(ExecutorError::VariableNotFound("parameter $" + p.names[st.name]));
      }
// Expands each operator into three cases, one per operand place. With MODE constant in each, the
// left operand is top[-2] when the right was pushed and top[-1] when it is read in place, and only
// the pushed form pops. QUARL_BINARY_STEP can be defined below because it is expanded only where
// this macro is used.
#define QUARL_INT_CASES(OP)                                                        \
  case fast_binary(BinaryOperator::OP, Operand::Stack):                               \
    QUARL_BINARY_STEP(BinaryOperator::OP, Operand::Stack);                         \
    break;                                                                         \
  case fast_binary(BinaryOperator::OP, Operand::Constant):                            \
    QUARL_BINARY_STEP(BinaryOperator::OP, Operand::Constant);                      \
    break;                                                                         \
  case fast_binary(BinaryOperator::OP, Operand::Variable):                            \
    QUARL_BINARY_STEP(BinaryOperator::OP, Operand::Variable);                      \
    break;
      // One case per operator and operand place, so that a step costs one
      // dispatch: its Integer and Float fast cases are compiled in place.
#define QUARL_BINARY_STEP(OP, MODE)                                                \
  {                                                                                \
    const Value* r = right_operand(MODE, st);                                      \
    if (!r) return err(ExecutorError::VariableNotFound(p.names[st.name]));         \
    Value& l = MODE == Operand::Stack ? top[-2] : top[-1];                         \
    const ValueKind lk = l.kind(), rk = r->kind();                                 \
    if (!((lk == ValueKind::Integer && rk == ValueKind::Integer &&                 \
           int_binary(OP, l.as_int(), r->as_int(), l)) ||                          \
          (lk == ValueKind::Float && rk == ValueKind::Float &&                     \
           float_binary(OP, l.as_float(), r->as_float(), l)))) {                   \
      Value right = MODE == Operand::Stack ? std::move(*const_cast<Value*>(r)) : *r; \
      l = QUARL_TRY(apply_binary_operator(OP, std::move(l), std::move(right), regexes)); \
    }                                                                              \
    if (MODE == Operand::Stack) pop();                                             \
  }
      QUARL_INT_CASES(Add)
      QUARL_INT_CASES(Subtract)
      QUARL_INT_CASES(Multiply)
      QUARL_INT_CASES(Divide)
      QUARL_INT_CASES(Modulo)
      QUARL_INT_CASES(Equal)
      QUARL_INT_CASES(NotEqual)
      QUARL_INT_CASES(LessThan)
      QUARL_INT_CASES(LessThanOrEqual)
      QUARL_INT_CASES(GreaterThan)
      QUARL_INT_CASES(GreaterThanOrEqual)
#undef QUARL_INT_CASES
#undef QUARL_BINARY_STEP
      case Code::Binary:
      case Code::RegexMatch: {
        const Value* r = right_operand(st.operand, st);
        if (!r) return err(ExecutorError::VariableNotFound(p.names[st.name]));
        Value& l = st.operand == Operand::Stack ? top[-2] : top[-1];
        if (st.code == Code::Binary) {
          const auto op = BinaryOperator(st.op);
          if (l.is(ValueKind::Boolean) && r->is(ValueKind::Boolean) && op == BinaryOperator::Xor) {
            l = Value::boolean(l.as_bool() != r->as_bool());
          } else {
            // A pushed operand is moved since its slot is popped next; a constant or variable is
            // copied, because the program and the bindings must keep theirs.
            Value right = st.operand == Operand::Stack ? std::move(*const_cast<Value*>(r)) : *r;
            l = QUARL_TRY(apply_binary_operator(op, std::move(l), std::move(right), regexes));
          }
        } else if (l.is_null() || r->is_null()) {
          // Null on either side answers before the pattern is looked at, so an invalid pattern
          // raises no error against a Null subject.
          l = Value();
        } else {
          l = QUARL_TRY(regex_match_operator(l, *r, regexes, st.handle));
        }
        if (st.operand == Operand::Stack) pop();
        break;
      }
      case Code::Unary: {
        Value& v = top[-1];
        const auto op = UnaryOperator(st.op);
        if (op == UnaryOperator::Not && v.is(ValueKind::Boolean)) {
          v = Value::boolean(!v.as_bool());
          break;
        }
        if (op == UnaryOperator::Negate && v.is(ValueKind::Integer)) {
          // Subtracting from zero in unsigned arithmetic makes kIntMin negate to itself instead of
          // overflowing.
          v = Value::integer(wrap_int(0ull - int_bits(v.as_int())));
          break;
        }
        v = QUARL_TRY(apply_unary_operator(op, std::move(v)));
        break;
      }
      case Code::AndTest: {
        Value& l = top[-1];
        // A false left, or a non-null one that is not truthy, decides the AND. Null does not,
        // because the right side can still make the result false.
        if (l.is(ValueKind::Boolean) ? !l.as_bool() : !l.is_null() && !is_truthy(l)) {
          l = Value::boolean(false);
          // One less than the target, since the loop's ++pc follows: with arg 4, pc becomes 3 and
          // step 4 runs next. The right side is never evaluated, so its errors do not surface.
          pc = st.arg - 1;
        }
        break;
      }
      case Code::OrTest: {
        Value& l = top[-1];
        // Only a truthy left decides an OR; false and Null both go on to the right side.
        if (is_truthy(l)) {
          l = Value::boolean(true);
          pc = st.arg - 1;
        }
        break;
      }
      case Code::AndJoin:
      case Code::OrJoin: {
        Value& l = top[-2];
        Value& r = top[-1];
        if (l.is(ValueKind::Boolean) && r.is(ValueKind::Boolean)) {
          // The left did not decide alone, so it is true for AND, false for OR.
          l = r;
        } else {
          // Reached when a side is not Boolean, Null included. The result is built apart first, as
          // both operands are references into the stack.
          Value out = st.code == Code::AndJoin ? and_values(l, r) : or_values(l, r);
          l = std::move(out);
        }
        pop();
        break;
      }
      case Code::NullTest: {
        Value& v = top[-1];
        // op is 1 for IS NULL and 0 for IS NOT NULL. A null value compares true with op != 0,
        // giving true for 1 and false for 0.
        v = Value::boolean(v.is_null() == (st.op != 0));
        break;
      }
      case Code::StringTest: {
        // Computed before the pop, which destroys the right operand; after it top[-1] is the left
        // operand's slot, where the result goes.
        Value out = string_predicate(StringOperator(st.op), top[-2], top[-1]);
        pop();
        top[-1] = std::move(out);
        break;
      }
      case Code::In: {
        // If this fails, both operands are still on the stack and the guard destroys them on
        // return.
        Value out = QUARL_TRY(in_predicate(top[-2], top[-1]));
        pop();
        top[-1] = std::move(out);
        break;
      }
      case Code::MakeList: {
        std::vector<Value> items(st.arg);
        // Filled from the back because the last element is on top: for [1, 2, 3], items[2] gets 3
        // first. With arg 0 the loop does not run and an empty list is pushed.
        for (std::uint32_t i = st.arg; i-- > 0;) {
          items[i] = std::move(top[-1]);
          pop();
        }
        push(QUARL_TRY(Value::make_list(std::move(items))));
        break;
      }
    }
  }
  // A compiled program leaves exactly one value. It is moved into the result before the guard
  // runs, which then destroys the emptied slot.
  return std::move(top[-1]);
}
#pragma GCC diagnostic pop

}  // namespace quarl
