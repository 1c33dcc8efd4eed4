// The access rights and extended attributes a new file takes over from the file it replaces.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/Result.h"

namespace platform {

// Gives the open file `fd`, whose status is `now`, the owner, group and mode of `old` (each
// set only where it differs), and the POSIX ACL and the user.* and security.selinux
// attributes of the file at `from`. Where the file system cannot hold one of these, the rest
// is still done and `dropped` is set. `may_inherit_acl` false says that the new file's folder
// has no default ACL, so that the new file has none to be asked about. `from_has_none` says
// that the file at `from` is known to have no extended attributes (no ACL), which are then
// not asked for.
Status CopyAttributes(int fd, const struct stat& now, const struct stat& old,
                      const std::string& from, bool& dropped, bool may_inherit_acl = true,
                      bool from_has_none = false);

// Gives a newly created file the mode that a plain create would: 0666 less the umask, and no
// ACL inherited beyond it.
Status SetCreateMode(int fd, bool& dropped);

}  // namespace platform
