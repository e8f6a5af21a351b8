// The memory check of limits.hpp: physical memory as the system reports it.
#include "graph/backends/networkit/algorithms/limits.hpp"

#include <unistd.h>

namespace quarl::algo {

bool fits_in_memory(double bytes) {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page <= 0) return true;
  return bytes < static_cast<double>(pages) * static_cast<double>(page) * 0.75;
}

}  // namespace quarl::algo
