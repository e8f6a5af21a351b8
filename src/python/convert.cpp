#include "python/convert.hpp"

#include "python/binding.hpp"
#include "python/interrupts.hpp"
#include "support/hash_tables.hpp"
#include "support/large_buffer.hpp"
#include "support/stack_guard.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace quarl::py {
namespace {

constexpr const char kTooDeep[] = "value nested deeper than 1000 levels";

// A list or map may nest only as deep as the limit and the thread's stack allow.
bool may_nest(std::uint32_t level) {
  if (level + 1 > kMaxValueDepth) {
    PyErr_SetString(PyExc_ValueError, kTooDeep);
    return false;
  }
  if (stack_exhausted()) {
    PyErr_SetString(PyExc_RecursionError, "value nested too deeply to convert");
    return false;
  }
  return true;
}

// A trial conversion failed: its error is discarded so that the next one
// is tried, unless it must reach the caller (true: it stays pending).
bool keep_trial_error() {
  if (must_pass_through()) return true;
  PyErr_Clear();
  return false;
}

// A poll between elements stopped the conversion: the handler's exception
// is pending.
template <class T>
std::optional<T> stopped() {
  interrupted_result();
  return std::nullopt;
}

bool attr_equals(PyObject* type, const char* attr, const char* expected) {
  PyRef v = PyRef::steal(PyObject_GetAttrString(type, attr));
  if (!v || !PyUnicode_Check(v.get())) {
    PyErr_Clear();
    return false;
  }
  const char* s = PyUnicode_AsUTF8(v.get());
  if (s == nullptr) {
    PyErr_Clear();
    return false;
  }
  return std::strcmp(s, expected) == 0;
}

// numpy's boolean scalar, recognised by its type's module and name so that
// numpy need not be imported.
bool is_numpy_bool_type(PyTypeObject* type) {
  auto* t = reinterpret_cast<PyObject*>(type);
  if (!attr_equals(t, "__module__", "numpy")) return false;
  return attr_equals(t, "__name__", "bool_") || attr_equals(t, "__name__", "bool");
}

// One conversion for both targets: Value for query parameters,
// PropertyValue for stored properties (the seven kinds Python input can
// produce are the same in both).
template <class V>
struct Target;

// True when a list or map of this shape is within the logical-size bound
// of values; else false with ValueError (the engine's text).
bool within_size(const detail::Shape& s) {
  if (s.size <= kMaxValueSize) return true;
  PyErr_SetString(PyExc_ValueError, value_too_large_error().text().c_str());
  return false;
}

template <>
struct Target<Value> {
  using Map = ValueMap;
  static Value null() { return Value(); }
  static Value boolean(bool b) { return Value::boolean(b); }
  static Value integer(std::int64_t i) { return Value::integer(i); }
  static Value floating(double d) { return Value::floating(d); }
  static Value string(std::string_view s) { return Value::string(s); }
  static void add(detail::Shape& s, const Value& e) { Value::add_to_shape(s, e); }
  // (The depth was checked on the way down.)
  static std::optional<Value> list(std::vector<Value>&& v, const detail::Shape& s) {
    if (!within_size(s)) return std::nullopt;
    return Value::list_unchecked(std::move(v), s);
  }
  static std::optional<Value> map(ValueMap&& m, const detail::Shape& s) {
    if (!within_size(s)) return std::nullopt;
    return Value::map_unchecked(std::move(m), s);
  }
};

template <>
struct Target<PropertyValue> {
  using Map = PropertyMap;
  static PropertyValue null() { return PropertyValue(); }
  static PropertyValue boolean(bool b) { return PropertyValue::boolean(b); }
  static PropertyValue integer(std::int64_t i) { return PropertyValue::integer(i); }
  static PropertyValue floating(double d) { return PropertyValue::floating(d); }
  static PropertyValue string(std::string_view s) { return PropertyValue::string(s); }
  static void add(detail::Shape& s, const PropertyValue& e) { PropertyValue::add_to_shape(s, e); }
  static std::optional<PropertyValue> list(std::vector<PropertyValue>&& v, const detail::Shape& s) {
    if (!within_size(s)) return std::nullopt;
    return PropertyValue::list_unchecked(std::move(v), s);
  }
  static std::optional<PropertyValue> map(PropertyMap&& m, const detail::Shape& s) {
    if (!within_size(s)) return std::nullopt;
    return PropertyValue::map_unchecked(std::move(m), s);
  }
};

// One conversion's memory of the lists and dicts it has converted. A
// Python value may hold one list many times over (`[a, a]`, nested): each
// is converted once and its payload shared, so the conversion costs one
// step per distinct list, like the value it makes. Only exact lists and
// dicts held more than once are remembered, and only while no Python code
// has run (a hook could change or free one, and another could take its
// address): the first step that may run a hook forgets everything.
//
// A small list or dict of scalars (fewer than kRememberedSize elements)
// goes to a small cache by address instead, where a later one may take its
// place: rows of parameters are mostly such dicts, each held once here but
// also by the caller's list (a slice of it, say), and a table entry for
// each cost more than converting them. `[row] * n` and the like still make
// one payload. Every list or dict holding a container is remembered for
// good, so a small one is converted at most once per place in a distinct
// container: the work stays linear in what the caller passed.
inline constexpr std::uint32_t kRememberedSize = 16;
inline constexpr std::size_t kRecentSlots = 8;  // slot() takes the top three bits of a product

template <class V>
struct Conversion {
  struct Recent {
    PyObject* obj = nullptr;
    V value;
  };
  FlatHashMap<PyObject*, V> done;
  std::array<Recent, kRecentSlots> recent;
  bool python_may_run = false;

  static std::size_t slot(PyObject* obj) {
    return std::size_t((reinterpret_cast<std::uintptr_t>(obj) * 0x9E3779B97F4A7C15ull) >> 61);
  }

  // A remembered conversion of obj, or null.
  const V* find(PyObject* obj) const {
    if (python_may_run) return nullptr;
    const Recent& r = recent[slot(obj)];
    if (r.obj == obj) return &r.value;
    if (done.empty()) return nullptr;
    auto it = done.find(obj);
    return it == done.end() ? nullptr : &it->second;
  }
  // True for a list or dict held more than once: by its container (or the
  // caller) and by the conversion's reference to it, and by something else.
  static bool shared(PyObject* obj) { return Py_REFCNT(obj) > 2; }
  // `depth` is v's depth.
  void remember(PyObject* obj, const V& v, std::uint32_t depth) {
    if (python_may_run) return;
    if (depth > 1 || v.logical_size() >= kRememberedSize) {
      done.try_emplace(obj, v);
      return;
    }
    Recent& r = recent[slot(obj)];
    r.obj = obj;
    r.value = v;
  }
  void hook_may_run() {
    python_may_run = true;
    done.clear();
    recent = {};
  }
  // Polls for signals once per kConvertPollStride elements; true when the
  // conversion must stop. A handler that returns may have run Python code
  // (changed or freed a remembered list), so a poll that asks the check
  // forgets what was remembered.
  bool stopped_at_poll() {
    InterruptState& st = *current_interrupt_state();
    const bool asks = st.budget <= static_cast<std::int64_t>(kConvertPollStride);
    if (interrupted(kConvertPollStride)) return true;
    if (asks) {
      done.clear();
      recent = {};
    }
    return false;
  }
};

// `depth` receives the value's nesting depth (0 for a scalar).
template <class V>
std::optional<V> convert(Conversion<V>& cx, PyObject* obj, std::uint32_t level, std::uint32_t& depth);

// Values whose conversion runs no Python code (no hook can run).
bool runs_no_python(PyObject* obj) {
  return obj == Py_None || PyBool_Check(obj) || PyLong_CheckExact(obj) || PyFloat_CheckExact(obj) ||
         PyUnicode_CheckExact(obj);
}

// Entries of a dict in insertion order, straight from its storage. `level`
// is the number of containers enclosing the entries' values; `depth`
// receives the deepest value's depth, `shape` the shape of a map of them.
template <class V>
std::optional<typename Target<V>::Map> convert_dict(Conversion<V>& cx, PyObject* dict, std::uint32_t level,
                                                    std::uint32_t& depth, detail::Shape& shape) {
  depth = 0;
  std::uint32_t d = 0;
  typename Target<V>::Map out;
  const Py_ssize_t start_len = PyDict_Size(dict);
  out.reserve(static_cast<size_t>(start_len));
  PyObject* key;
  PyObject* item;
  Py_ssize_t pos = 0;
  Py_ssize_t seen = 0;
  bool exact_keys = true;  // every key so far an exact str
  bool replaced = false;
  for (;;) {
    // Polled before the next entry is read: a handler that returns may
    // have changed the dict (caught below like a hook's change).
    if (seen > 0 && seen % kConvertPollStride == 0 && cx.stopped_at_poll())
      return stopped<typename Target<V>::Map>();
    if (!PyDict_Next(dict, &pos, &key, &item)) break;
    if (!PyUnicode_Check(key)) {
      set_cast_error(key, "str");
      return std::nullopt;
    }
    Py_ssize_t len = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(key, &len);
    if (utf8 == nullptr) return std::nullopt;
    exact_keys = exact_keys && PyUnicode_CheckExact(key);
    if (exact_keys && runs_no_python(item) && PyDict_GET_SIZE(dict) == start_len) {
      // Nothing can change the dict meanwhile (but a signal handler at the
      // poll, which the size shows), and an exact str key differs from
      // every earlier exact one: appended as it is.
      std::optional<V> v = convert<V>(cx, item, level, d);
      if (!v) return std::nullopt;
      depth = std::max(depth, d);
      Target<V>::add(shape, *v);
      out.push_back_unique(std::string_view(utf8, static_cast<size_t>(len)), std::move(*v));
      ++seen;
      continue;
    }
    // Hooks run by the value's conversion may change the dict: hold our
    // references while converting.
    PyRef key_ref = PyRef::borrow(key);
    PyRef item_ref = PyRef::borrow(item);
    std::string key_text(utf8, static_cast<size_t>(len));
    std::optional<V> v = convert<V>(cx, item_ref.get(), level, d);
    if (!v) return std::nullopt;
    depth = std::max(depth, d);
    Target<V>::add(shape, *v);
    // A str subclass may repeat an earlier key's text: the value replaces
    // that key's, and the shape is measured again at the end.
    replaced = !out.insert_or_assign(std::move(key_text), std::move(*v)) || replaced;
    ++seen;
    if (PyDict_Size(dict) != start_len) {
      PyErr_SetString(fault_exception_type(), "dictionary changed size during iteration");
      return std::nullopt;
    }
    if (seen > start_len) {
      PyErr_SetString(fault_exception_type(), "dictionary keys changed during iteration");
      return std::nullopt;
    }
  }
  if (replaced) {
    shape = detail::Shape();
    for (const auto& e : out) Target<V>::add(shape, e.second);
  }
  return out;
}

// A list or dict (exact or not) and what it holds. `level` as for convert.
template <class V>
std::optional<V> convert_container(Conversion<V>& cx, PyObject* obj, std::uint32_t level,
                                   std::uint32_t& depth) {
  using T = Target<V>;
  if (PyList_Check(obj)) {
    if (!may_nest(level)) return std::nullopt;
    PyRef hold = PyRef::borrow(obj);
    const Py_ssize_t start_len = PyList_GET_SIZE(obj);
    std::vector<V> items;
    reserve_large(items, static_cast<size_t>(start_len));
    std::uint32_t deepest = 0, d = 0;
    detail::Shape shape;
    for (Py_ssize_t i = 0; i < start_len && i < PyList_GET_SIZE(obj); ++i) {
      if (i > 0 && i % kConvertPollStride == 0 && cx.stopped_at_poll()) return stopped<V>();
      PyObject* raw = PyList_GET_ITEM(obj, i);
      // An item whose conversion runs no Python code cannot lose its last
      // reference meanwhile; any other is held while it is converted.
      std::optional<V> v;
      if (runs_no_python(raw)) {
        v = convert<V>(cx, raw, level + 1, d);
      } else {
        PyRef item = PyRef::borrow(raw);
        v = convert<V>(cx, item.get(), level + 1, d);
      }
      if (!v) return std::nullopt;
      deepest = std::max(deepest, d);
      T::add(shape, *v);
      items.push_back(std::move(*v));
    }
    depth = deepest + 1;
    return T::list(std::move(items), shape);
  }
  if (PyDict_Check(obj)) {
    if (!may_nest(level)) return std::nullopt;
    PyRef hold = PyRef::borrow(obj);
    std::uint32_t deepest = 0;
    detail::Shape shape;
    auto m = convert_dict<V>(cx, obj, level + 1, deepest, shape);
    if (!m) return std::nullopt;
    depth = deepest + 1;
    return T::map(std::move(*m), shape);
  }
  return std::nullopt;
}

// An exact list or dict held more than once: converted once (see Conversion).
template <class V>
[[gnu::noinline]] std::optional<V> convert_shared(Conversion<V>& cx, PyObject* obj, std::uint32_t level,
                                                  std::uint32_t& depth) {
  if (const V* seen = cx.find(obj)) {
    depth = seen->depth();
    if (level + depth > kMaxValueDepth) {
      PyErr_SetString(PyExc_ValueError, kTooDeep);
      return std::nullopt;
    }
    return *seen;
  }
  std::optional<V> made = convert_container(cx, obj, level, depth);
  if (made) cx.remember(obj, *made, depth);
  return made;
}

// `level`: the number of containers enclosing the value (0 for the top value);
// a list or map at level 999 is 1000 deep, the limit.
template <class V>
std::optional<V> convert(Conversion<V>& cx, PyObject* obj, std::uint32_t level, std::uint32_t& depth) {
  using T = Target<V>;
  depth = 0;
  // Exact built-in types first: the same answers as the general steps below,
  // without their trial conversions.
  if (obj == Py_None) return T::null();
  if (PyBool_Check(obj)) return T::boolean(obj == Py_True);
  if (PyLong_CheckExact(obj)) {
    int overflow = 0;
    long long i = PyLong_AsLongLongAndOverflow(obj, &overflow);
    if (overflow == 0 && !(i == -1 && PyErr_Occurred())) return T::integer(i);
    PyErr_Clear();
    double d = PyLong_AsDouble(obj);
    if (!(d == -1.0 && PyErr_Occurred())) return T::floating(d);
    PyErr_Clear();
    set_unsupported_python_type_error(Py_TYPE(obj));
    return std::nullopt;
  }
  if (PyFloat_CheckExact(obj)) return T::floating(PyFloat_AS_DOUBLE(obj));
  // Exact lists and dicts have no integer or float conversion: skip the
  // trial conversions (each would raise and discard an error).
  const bool exact_container = PyList_CheckExact(obj) || PyDict_CheckExact(obj);
  if (PyUnicode_CheckExact(obj)) {
    Py_ssize_t len = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(obj, &len);
    if (utf8 != nullptr) return T::string(std::string_view(utf8, static_cast<size_t>(len)));
    if (keep_trial_error()) return std::nullopt;
    set_unsupported_python_type_error(Py_TYPE(obj));
    return std::nullopt;
  }

  if (exact_container) {
    // Asked before the conversion takes references of its own.
    if (Conversion<V>::shared(obj) && !cx.python_may_run) return convert_shared(cx, obj, level, depth);
    return convert_container(cx, obj, level, depth);
  }
  cx.hook_may_run();

  // General steps, in order; a failing step's error is discarded.
  if (is_numpy_bool_type(Py_TYPE(obj))) {
    PyNumberMethods* nm = Py_TYPE(obj)->tp_as_number;
    if (nm != nullptr && nm->nb_bool != nullptr) {
      int b = nm->nb_bool(obj);
      if (b >= 0) return T::boolean(b != 0);
      if (keep_trial_error()) return std::nullopt;
    }
  }
  {
    long long i = PyLong_AsLongLong(obj);
    if (!(i == -1 && PyErr_Occurred())) return T::integer(i);
    if (keep_trial_error()) return std::nullopt;
    double d = PyFloat_AsDouble(obj);
    if (!(d == -1.0 && PyErr_Occurred())) return T::floating(d);
    if (keep_trial_error()) return std::nullopt;
  }
  if (PyUnicode_Check(obj)) {
    Py_ssize_t len = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(obj, &len);
    if (utf8 != nullptr) return T::string(std::string_view(utf8, static_cast<size_t>(len)));
    if (keep_trial_error()) return std::nullopt;
  }
  if (PyList_Check(obj) || PyDict_Check(obj)) return convert_container(cx, obj, level, depth);
  set_unsupported_python_type_error(Py_TYPE(obj));
  return std::nullopt;
}

}  // namespace

void set_unsupported_python_type_error(PyTypeObject* type) {
  PyRef r = PyRef::steal(PyObject_Repr(reinterpret_cast<PyObject*>(type)));
  if (!r) return;
  PyErr_Format(PyExc_ValueError, "Unsupported Python type for Cypher value: %U", r.get());
}

std::optional<Value> py_to_value(PyObject* obj) {
  std::uint32_t depth = 0;
  Conversion<Value> cx;
  return convert<Value>(cx, obj, 0, depth);
}

std::optional<ValueMap> py_dict_to_value_map(PyObject* dict) {
  // Query parameters are not a value either: their values start at level 0.
  std::uint32_t depth = 0;
  Conversion<Value> cx;
  detail::Shape shape;
  return convert_dict<Value>(cx, dict, 0, depth, shape);
}

std::optional<PropertyMap> py_dict_to_properties(PyObject* dict) {
  // The property map is not a value itself: its values start at level 0.
  std::uint32_t depth = 0;
  Conversion<PropertyValue> cx;
  detail::Shape shape;
  return convert_dict<PropertyValue>(cx, dict, 0, depth, shape);
}

}  // namespace quarl::py
