// Conversion of query values to Python objects; see values_out.hpp.
#include "python/values_out.hpp"

#include <datetime.h>

#include "python/interrupts.hpp"
#include "support/stack_guard.hpp"
#include "result/extended_temporal.hpp"

namespace quarl::py {
namespace {

// `PyDateTimeAPI` is a static pointer of this source file, null until the import succeeds. A
// failed import leaves it null with an exception set, and the next call tries again. It must have
// succeeded before any of the date, time, offset or duration helpers below run.
bool datetime_ready() {
  if (PyDateTimeAPI == nullptr) PyDateTime_IMPORT;
  return PyDateTimeAPI != nullptr;
}

PyObject* str(std::string_view s) {
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

// Recurses into value_to_py for each value, whose stack check bounds the nesting. The counter is
// raised before the test, so maps shorter than the stride never poll.
PyObject* map_to_py(const ValueMap& m) {
  PyRef d = PyRef::steal(PyDict_New());
  if (!d) return nullptr;
  std::size_t i = 0;
  for (const auto& [k, v] : m) {
    if (++i % kConvertPollStride == 0 && interrupted(kConvertPollStride)) return interrupted_result();
    PyRef key = PyRef::steal(str(std::string_view(k)));
    if (!key) return nullptr;
    PyRef val = PyRef::steal(value_to_py(v));
    if (!val || PyDict_SetItem(d.get(), key.get(), val.get()) < 0) return nullptr;
  }
  return d.release();
}

// Takes over the reference to `value`, also on failure. A null `value` means its maker failed, and
// false then passes that exception on; this is what lets callers nest the constructors in the
// argument.
bool set(PyObject* d, const char* key, PyObject* value) {
  PyRef v = PyRef::steal(value);
  return v && PyDict_SetItemString(d, key, v.get()) == 0;
}

PyObject* node_to_py(const NodeValue& n) {
  PyRef d = PyRef::steal(PyDict_New());
  if (!d || !set(d.get(), "id", PyLong_FromUnsignedLongLong(n.id))) return nullptr;
  PyRef labels = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(n.labels.size())));
  if (!labels) return nullptr;
  for (std::size_t i = 0; i < n.labels.size(); ++i) {
    PyObject* s = str(n.labels[i]);
    if (!s) return nullptr;
    PyList_SET_ITEM(labels.get(), static_cast<Py_ssize_t>(i), s);
  }
  // `||` stops at the first failure, so the properties are not converted while an exception from
  // the labels is pending.
  if (!set(d.get(), "labels", labels.release()) || !set(d.get(), "properties", map_to_py(n.properties)))
    return nullptr;
  return d.release();
}

// The chain of `||` runs left to right and stops at the first false, so no Python object is made
// after an exception has been set.
PyObject* relationship_to_py(const RelationshipValue& r) {
  PyRef d = PyRef::steal(PyDict_New());
  if (!d || !set(d.get(), "id", PyLong_FromUnsignedLongLong(r.id)) ||
      !set(d.get(), "start_node_id", PyLong_FromUnsignedLongLong(r.start_node_id)) ||
      !set(d.get(), "end_node_id", PyLong_FromUnsignedLongLong(r.end_node_id)) ||
      !set(d.get(), "type", str(r.rel_type)) || !set(d.get(), "properties", map_to_py(r.properties)))
    return nullptr;
  return d.release();
}

// `f` must return a new reference, or null with an exception set; the list takes the reference
// over. The test for i > 0 is needed because 0 is a multiple of any stride, and without it even a
// list of one item would poll.
template <class T, class F>
PyObject* list_of(const std::vector<T>& items, F f) {
  PyRef l = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!l) return nullptr;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0 && i % kConvertPollStride == 0 && interrupted(kConvertPollStride)) return interrupted_result();
    PyObject* o = f(items[i]);
    if (!o) return nullptr;
    PyList_SET_ITEM(l.get(), static_cast<Py_ssize_t>(i), o);
  }
  return l.release();
}

// The offset is in seconds, and PyDelta_FromDSU normalises negative ones: -3600 becomes -1 day and
// 82800 seconds. Python accepts only offsets strictly within 24 hours either way and raises
// ValueError for others.
PyObject* offset_tz(std::int32_t offset) {
  PyRef delta = PyRef::steal(PyDelta_FromDSU(0, offset, 0));
  if (!delta) return nullptr;
  return PyTimeZone_FromOffset(delta.get());
}

// Python keeps microseconds, so the last three digits are cut, not rounded: 123456789 nanoseconds
// give 123456. `tz` is borrowed, and null makes a naive time.
PyObject* time_of(const TimeOfDay& t, PyObject* tz) {
  return PyDateTimeAPI->Time_FromTime(int(t.hour()), int(t.minute()), int(t.second()),
                                      int(t.nanos / 1000), tz ? tz : Py_None,
                                      PyDateTimeAPI->TimeType);
}

// `datetime` covers the years 1 to 9999 only. A CivilDateTime can lie outside them, and the
// constructor then raises ValueError and returns null.
PyObject* date_time_of(const CivilDateTime& dt, PyObject* tz) {
  return PyDateTimeAPI->DateTime_FromDateAndTime(
      dt.date.year, dt.date.month, dt.date.day, int(dt.time.hour()), int(dt.time.minute()),
      int(dt.time.second()), int(dt.time.nanos / 1000), tz ? tz : Py_None,
      PyDateTimeAPI->DateTimeType);
}

// A timedelta has no months and a month has no fixed number of days, so a duration with months
// keeps its four parts in a dict. Any other becomes a timedelta.
PyObject* duration_to_py(const DurationValue& d) {
  if (d.months != 0) {
    PyRef out = PyRef::steal(PyDict_New());
    if (!out || !set(out.get(), "months", PyLong_FromLongLong(d.months)) ||
        !set(out.get(), "days", PyLong_FromLongLong(d.days)) ||
        !set(out.get(), "seconds", PyLong_FromLongLong(d.seconds)) ||
        !set(out.get(), "nanoseconds", PyLong_FromLong(d.nanos)))
      return nullptr;
    return out.release();
  }
  // Division truncates toward zero, so the rest has the sign of the seconds: -90000 gives q = -1
  // and secs = -3600. PyDelta_FromDSU normalises such a rest, and its size below 86400 fits an
  // int.
  const std::int64_t q = d.seconds / 86400;
  const std::int64_t secs = d.seconds - q * 86400;
  const std::int64_t micros = d.nanos / 1000;
  // Summed in 128 bits, as two 64-bit day counts can overflow. The range test that follows is
  // timedelta's own limit and also makes the cast to int lossless.
  const __int128 days = static_cast<__int128>(d.days) + q;
  if (days >= -999999999 && days <= 999999999)
    return PyDelta_FromDSU(static_cast<int>(days), static_cast<int>(secs), static_cast<int>(micros));
  // Out of timedelta's range: let its constructor refuse the exact day count.
  PyRef a = PyRef::steal(PyLong_FromLongLong(d.days));
  PyRef b = PyRef::steal(PyLong_FromLongLong(q));
  // Added as Python integers, since the sum may not fit 64 bits.
  PyRef sum = a && b ? PyRef::steal(PyNumber_Add(a.get(), b.get())) : PyRef();
  PyRef s = PyRef::steal(PyLong_FromLongLong(secs));
  PyRef us = PyRef::steal(PyLong_FromLongLong(micros));
  if (!sum || !s || !us) return nullptr;
  PyRef args = PyRef::steal(PyTuple_Pack(3, sum.get(), s.get(), us.get()));
  if (!args) return nullptr;
  return PyObject_Call(reinterpret_cast<PyObject*>(PyDateTimeAPI->DeltaType), args.get(), nullptr);
}

}  // namespace

// Containers come back here for their elements, so the stack is tested at every level of nesting.
// The kinds are split over two switches so that plain values and graph values never import
// `datetime`.
PyObject* value_to_py(const Value& v) {
  if (stack_exhausted()) {
    PyErr_SetString(PyExc_RecursionError, "value nested too deeply to convert");
    return nullptr;
  }
  switch (v.kind()) {
    case ValueKind::Null:
      Py_RETURN_NONE;
    case ValueKind::Boolean:
      return PyBool_FromLong(v.as_bool());
    case ValueKind::Integer:
      return PyLong_FromLongLong(v.as_int());
    case ValueKind::Float:
      return PyFloat_FromDouble(v.as_float());
    case ValueKind::String:
      return str(v.as_string());
    case ValueKind::List:
      return list_of(v.as_list(), [](const Value& x) { return value_to_py(x); });
    case ValueKind::Map:
      return map_to_py(v.as_map());
    case ValueKind::Node:
      return node_to_py(v.as_node());
    case ValueKind::Relationship:
      return relationship_to_py(v.as_relationship());
    // Each step of the path is converted on its own: a node met twice gives two separate dicts.
    case ValueKind::Path: {
      const PathValue& p = v.as_path();
      PyRef d = PyRef::steal(PyDict_New());
      if (!d || !set(d.get(), "nodes", list_of(p.nodes, node_to_py)) ||
          !set(d.get(), "relationships", list_of(p.relationships, relationship_to_py)))
        return nullptr;
      return d.release();
    }
    default:
      break;
  }
  // Every kind not returned above passes here, the extended ones that end as text included.
  if (!datetime_ready()) return nullptr;
  switch (v.kind()) {
    case ValueKind::Date: {
      CivilDate d = v.as_date().date;
      return PyDateTimeAPI->Date_FromDate(d.year, d.month, d.day, PyDateTimeAPI->DateType);
    }
    case ValueKind::Time: {
      PyRef tz = PyRef::steal(offset_tz(v.as_time().offset));
      if (!tz) return nullptr;
      return time_of(v.as_time().time, tz.get());
    }
    case ValueKind::LocalTime:
      return time_of(v.as_local_time().time, nullptr);
    case ValueKind::DateTime: {
      const OffsetDateTime& dt = v.as_date_time().datetime;
      PyRef tz = PyRef::steal(offset_tz(dt.offset));
      if (!tz) return nullptr;
      return date_time_of(dt.local(), tz.get());
    }
    case ValueKind::LocalDateTime:
      return date_time_of(v.as_local_date_time().datetime, nullptr);
    case ValueKind::Duration:
      return duration_to_py(v.as_duration());
    case ValueKind::ExtendedDate:
      return str(fmt_extended_date_value(v.as_extended_date()));
    case ValueKind::ExtendedLocalDateTime:
      return str(fmt_extended_local_date_time_value(v.as_extended_local_date_time()));
    // A kind without a case in either switch comes out as None, with no exception to point at it;
    // a new ValueKind needs its own case.
    default:
      Py_RETURN_NONE;
  }
}

}  // namespace quarl::py
