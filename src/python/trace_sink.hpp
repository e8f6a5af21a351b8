// Delivery of the engine's tracing events to Python's `logging`: target
// "quarl" to the logger "quarl", "quarl::python" to "quarl.python". The
// message is the record's message; the fields, the span's name (`span`)
// and the span's fields become record attributes. The threshold is read
// from the logger once per call, so disabled levels build nothing.
#pragma once

#include "python/pyref.hpp"
#include "support/trace.hpp"

namespace quarl::py {

class LoggingReceiver {
 public:
  // Reads the effective level of the named logger ("quarl" or "quarl.python").
  explicit LoggingReceiver(const char* logger_name);
  const trace::Receiver* get() const { return receiver_.threshold > 50 ? nullptr : &receiver_; }

 private:
  trace::Receiver receiver_;
};

}  // namespace quarl::py
