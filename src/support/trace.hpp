// The tracing facade: structured events (a target, a level, a message and
// named fields) inside an optional span. The engine emits; whoever embeds
// it installs a receiver for the calling thread (the Python binding forwards
// to the `logging` module). With no receiver, or a level below the
// receiver's threshold, an event costs one load and one comparison and
// builds nothing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace quarl::trace {

enum class Level : int { Debug = 10, Info = 20, Warn = 30 };

struct Field {
  std::string_view name;
  std::variant<std::uint64_t, std::string_view, bool> value;
};

struct Span {
  std::string_view name;
  std::span<const Field> fields;
  const Span* parent = nullptr;
};

struct Receiver {
  // Lowest level delivered (events below it are not built).
  int threshold = 1 << 30;
  void (*deliver)(void* ctx, std::string_view target, Level level, std::string_view message,
                  const Span* span, std::span<const Field> fields) = nullptr;
  void* ctx = nullptr;
};

namespace detail {
inline thread_local const Receiver* receiver = nullptr;
inline thread_local const Span* span = nullptr;
}  // namespace detail

inline bool enabled(Level l) {
  const Receiver* r = detail::receiver;
  return r && int(l) >= r->threshold;
}

inline void event(std::string_view target, Level l, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  const Receiver* r = detail::receiver;
  if (!r || int(l) < r->threshold) return;
  r->deliver(r->ctx, target, l, message, detail::span, std::span<const Field>(fields.begin(), fields.size()));
}

// Installs a receiver for the calling thread for a scope.
class ReceiverScope {
 public:
  explicit ReceiverScope(const Receiver* r) : prev_(detail::receiver) { detail::receiver = r; }
  ~ReceiverScope() { detail::receiver = prev_; }
  ReceiverScope(const ReceiverScope&) = delete;
  ReceiverScope& operator=(const ReceiverScope&) = delete;

 private:
  const Receiver* prev_;
};

// Enters a span for a scope; its fields must outlive it.
class SpanScope {
 public:
  SpanScope(std::string_view name, std::span<const Field> fields)
      : span_{name, fields, detail::span}, prev_(detail::span) {
    detail::span = &span_;
  }
  ~SpanScope() { detail::span = prev_; }
  SpanScope(const SpanScope&) = delete;
  SpanScope& operator=(const SpanScope&) = delete;

 private:
  Span span_;
  const Span* prev_;
};

}  // namespace quarl::trace
