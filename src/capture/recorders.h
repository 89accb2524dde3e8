#pragma once

#include <cstdint>
#include <vector>

namespace capture {

struct Recorders {
  bool active = false;             ///< the process-table search listed at least one
  std::vector<std::int64_t> pids;  ///< the positive process ids it listed
};

/// Every process whose name contains the recorder's; a failed search finds none.
/// A recorder that has ended but was not reaped yet is left out.
Recorders findRecorders();

}  // namespace capture
