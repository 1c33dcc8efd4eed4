/*
 * Reads a folder's owner from its open descriptor, and the process's effective user from the
 * kernel.
 */
#include "platform/Owner.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Folder.h"

namespace platform {

std::optional<uid_t> OwnerOf(const Folder& folder) {
  struct stat st;
  if (::fstat(folder.fd(), &st) != 0)
    return std::nullopt;
  return st.st_uid;
}

uid_t EffectiveUser() {
  return ::geteuid();
}

}  // namespace platform
