// The out-of-line part of the interrupt poll; see interrupt.hpp.
#include "support/interrupt.hpp"

namespace quarl {

InterruptState* current_interrupt_state() { return &detail::interrupt; }

}  // namespace quarl
