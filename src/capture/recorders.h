#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace capture {

struct Recorders {
  bool active = false;             ///< the process-table search listed at least one
  std::vector<std::int64_t> pids;  ///< the positive process ids it listed
};

/// Every process of ours whose name contains the recorder's; a failed search (or
/// one that takes over 5 s) finds none. A recorder that has ended but was not
/// reaped yet is left out.
Recorders findRecorders();

/// The lines of a process-id listing, less the processes of other users. A line
/// that names no process, or one whose owner can't be read, stays.
std::vector<std::string_view> ownProcessLines(std::string_view listing);

}  // namespace capture
