// The tree's owner changing the tree while root runs a command on it.
#pragma once

#include <atomic>
#include <cstdint>

#include "Scene.h"

namespace mutate {

// Kept in memory shared with the parent, which reads it once the mutator is gone.
struct MutatorCounts {
  std::atomic<uint64_t> tried{0};
  std::atomic<uint64_t> done{0};  // the step that changes the tree succeeded
};

// Becomes OWNER for good (and dies with its parent). Returns "" or why it could not.
std::string BecomeOwner(Owner owner);

// Waits for a byte on GO_FD, then changes the tree until killed: rewrites pages, replaces
// them by rename, swaps pages and backups for links to root's files and folders for links to
// root's folder, swaps names with such links back and forth (RENAME_EXCHANGE), removes names
// and puts folders back. The choices follow SEED; their timing against the run does not.
[[noreturn]] void RunMutator(const Scene& scene, uint64_t seed, int go_fd, MutatorCounts& counts);

}  // namespace mutate
