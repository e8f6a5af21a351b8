// Tracing events into Python's logging; see trace_sink.hpp.
#include "python/trace_sink.hpp"

#include <algorithm>
#include <string>

#include "python/interrupts.hpp"

namespace quarl::py {
namespace {

PyObject* get_logger(std::string_view name) {
  PyRef logging = PyRef::steal(PyImport_ImportModule("logging"));
  if (!logging) return nullptr;
  return PyObject_CallMethod(logging.get(), "getLogger", "s#", name.data(),
                             static_cast<Py_ssize_t>(name.size()));
}

PyObject* field_value(const trace::Field& f) {
  if (auto* u = std::get_if<std::uint64_t>(&f.value)) return PyLong_FromUnsignedLongLong(*u);
  if (auto* b = std::get_if<bool>(&f.value)) return PyBool_FromLong(*b);
  auto s = std::get<std::string_view>(f.value);
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
}

bool put_fields(PyObject* extra, std::span<const trace::Field> fields) {
  for (const trace::Field& f : fields) {
    PyRef v = PyRef::steal(field_value(f));
    std::string key(f.name);
    if (!v || PyDict_SetItemString(extra, key.c_str(), v.get()) < 0) return false;
  }
  return true;
}

void deliver(void*, std::string_view target, trace::Level level, std::string_view message,
             const trace::Span* span, std::span<const trace::Field> fields) {
  // Logging must never change the outcome of the call: its errors are
  // dropped, but a signal met while a handler ran is not.
  SavedError saved = SavedError::fetch();
  std::string name = target == "quarl::python" ? "quarl.python" : "quarl";
  PyRef logger = PyRef::steal(get_logger(name));
  PyRef extra = PyRef::steal(PyDict_New());
  bool ok = logger && extra;
  if (ok && span) {
    PyRef sn = PyRef::steal(PyUnicode_FromStringAndSize(span->name.data(),
                                                        static_cast<Py_ssize_t>(span->name.size())));
    ok = sn && PyDict_SetItemString(extra.get(), "span", sn.get()) == 0 &&
         put_fields(extra.get(), span->fields);
  }
  ok = ok && put_fields(extra.get(), fields);
  if (ok) {
    PyRef msg = PyRef::steal(PyUnicode_DecodeUTF8(message.data(),
                                                  static_cast<Py_ssize_t>(message.size()), "replace"));
    PyRef lvl = PyRef::steal(PyLong_FromLong(static_cast<long>(level)));
    PyRef meth = PyRef::steal(PyObject_GetAttrString(logger.get(), "log"));
    PyRef args = msg && lvl ? PyRef::steal(PyTuple_Pack(2, lvl.get(), msg.get())) : PyRef();
    PyRef kwargs = PyRef::steal(PyDict_New());
    if (meth && args && kwargs && PyDict_SetItemString(kwargs.get(), "extra", extra.get()) == 0) {
      PyRef r = PyRef::steal(PyObject_Call(meth.get(), args.get(), kwargs.get()));
    }
  }
  settle_side_call(saved);
}

}  // namespace

namespace {

// The logger objects, fetched once: `logging.getLogger` returns the same
// object for a name for the life of the process.
PyObject* cached_logger(const char* name) {
  static PyObject* quarl_logger = nullptr;
  static PyObject* python_logger = nullptr;
  PyObject*& slot = std::string_view(name) == "quarl" ? quarl_logger : python_logger;
  if (!slot) slot = get_logger(name);
  return slot;
}

// Attribute names as interned strings, made once: a lookup by an interned
// name hits the type's attribute cache, one by a fresh C string walks the
// class hierarchy every time.
struct Names {
  PyObject* level = PyUnicode_InternFromString("level");
  PyObject* parent = PyUnicode_InternFromString("parent");
  PyObject* disabled = PyUnicode_InternFromString("disabled");
  PyObject* manager = PyUnicode_InternFromString("manager");
  PyObject* disable = PyUnicode_InternFromString("disable");
  PyObject* cache = PyUnicode_InternFromString("_cache");
  // Our entry in a logger's decision cache (logging's own keys are levels).
  PyObject* threshold_key = PyUnicode_InternFromString("quarl.threshold");
  bool ok() const { return level && parent && disabled && manager && disable && cache && threshold_key; }
};

const Names& names() {
  static const Names n;
  return n;
}

long int_attr(PyObject* o, PyObject* name) {
  PyRef v = PyRef::steal(PyObject_GetAttr(o, name));
  if (!v) return -1;
  long l = PyLong_AsLong(v.get());
  return (l == -1 && PyErr_Occurred()) ? -1 : l;
}

// The logger's effective level as logging computes it (the first level set
// on the way up its parents), raised past `logging.disable`'s level; -1
// when unknown.
long effective_level(PyObject* logger) {
  const Names& n = names();
  if (!n.ok()) return -1;
  PyRef disabled = PyRef::steal(PyObject_GetAttr(logger, n.disabled));
  if (disabled && PyObject_IsTrue(disabled.get()) == 1) return 1 << 20;
  long level = 0;
  PyRef cur = PyRef::borrow(logger);
  while (cur && cur.get() != Py_None) {
    level = int_attr(cur.get(), n.level);
    if (level != 0) break;
    cur = PyRef::steal(PyObject_GetAttr(cur.get(), n.parent));
  }
  if (level < 0) return -1;
  PyRef manager = PyRef::steal(PyObject_GetAttr(logger, n.manager));
  long disable = manager ? int_attr(manager.get(), n.disable) : 0;
  if (disable >= level) level = disable + 1;
  return level;
}

// The same, kept in the logger's own cache of level decisions (`_cache`),
// which logging empties whenever a level changes anywhere (setLevel,
// logging.disable): it is worked out again exactly when logging's own
// answers would be. `disabled` is read every time, as logging does.
long cached_effective_level(PyObject* logger) {
  const Names& n = names();
  if (!n.ok()) return -1;
  PyRef disabled = PyRef::steal(PyObject_GetAttr(logger, n.disabled));
  if (!disabled) return -1;
  if (PyObject_IsTrue(disabled.get()) == 1) return 1 << 20;
  PyRef cache = PyRef::steal(PyObject_GetAttr(logger, n.cache));
  if (!cache || !PyDict_CheckExact(cache.get())) {
    PyErr_Clear();
    return effective_level(logger);
  }
  PyObject* hit = PyDict_GetItemWithError(cache.get(), n.threshold_key);
  if (hit && PyLong_CheckExact(hit)) {
    long l = PyLong_AsLong(hit);
    if (!(l == -1 && PyErr_Occurred())) return l;
  }
  PyErr_Clear();
  long l = effective_level(logger);
  if (l >= 0) {
    PyRef v = PyRef::steal(PyLong_FromLong(l));
    if (v) PyDict_SetItem(cache.get(), n.threshold_key, v.get());
  }
  return l;
}

}  // namespace

LoggingReceiver::LoggingReceiver(const char* logger_name) {
  receiver_.deliver = deliver;
  SavedError saved = SavedError::fetch();
  PyObject* logger = cached_logger(logger_name);
  long l = logger ? cached_effective_level(logger) : -1;
  if (l >= 0) receiver_.threshold = l < 10 ? 10 : int(std::min<long>(l, 1 << 20));
  settle_side_call(saved);
}

}  // namespace quarl::py
