#include "platform/Attributes.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/Fd.h"

namespace platform {

namespace {

constexpr std::string_view kAclName = "system.posix_acl_access";

Error WriteError(int code) {
  return ErrorOf(Op::kWrite, {}, code);
}

// Errors that say the file system cannot hold an attribute, rather than that we may not.
bool Unsupported(int err) {
  return err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS || err == EPERM;
}

// The names of a file's extended attributes, from a list of NUL-terminated names.
std::vector<std::string> Names(const std::vector<char>& list) {
  std::vector<std::string> names;
  for (size_t at = 0; at < list.size();) {
    std::string name(list.data() + at);
    at += name.size() + 1;
    names.push_back(std::move(name));
  }
  return names;
}

// The names that `list` (a listxattr call bound to one file) gives; none when it fails, and
// then `unsupported`, when given, tells whether the file system holds no attributes at all.
template <class List>
std::vector<std::string> ListNames(List list, bool* unsupported = nullptr) {
  std::vector<char> buffer(1024);
  for (;;) {
    ssize_t n = list(buffer.data(), buffer.size());
    if (n >= 0) {
      buffer.resize(static_cast<size_t>(n));
      return Names(buffer);
    }
    if (errno != ERANGE) {
      if (unsupported != nullptr)
        *unsupported = Unsupported(errno);
      return {};
    }
    buffer.resize(buffer.size() * 4);
  }
}

bool Has(const std::vector<std::string>& names, std::string_view name) {
  for (const std::string& n : names) {
    if (n == name)
      return true;
  }
  return false;
}

bool IsCopied(const std::string& name) {
  return name.starts_with("user.") || name == "security.selinux";
}

void CopyExtendedAttribute(int fd, const std::string& from, const std::string& name,
                           bool& dropped) {
  std::vector<char> value(256);
  ssize_t n;
  while ((n = ::lgetxattr(from.c_str(), name.c_str(), value.data(), value.size())) < 0 &&
         errno == ERANGE) {
    value.resize(value.size() * 4);
  }
  if (n < 0 || ::fsetxattr(fd, name.c_str(), value.data(), static_cast<size_t>(n), 0) != 0) {
    // A label the policy will not let us set is the system's to give; any other loss is
    // reported.
    if (name != "security.selinux")
      dropped = true;
  }
}

// The access ACL of the file at `from`, read from the file opened with no link followed at its
// name, so that a link swapped in meanwhile never lends its target's ACL. Only a file we may
// not open for reading is asked by its path. Null with errno set on failure.
acl_t AclOf(const char* from) {
  Fd fd(::open(from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd)
    return errno == EACCES ? ::acl_get_file(from, ACL_TYPE_ACCESS) : nullptr;
  acl_t acl = ::acl_get_fd(fd.get());
  const int err = errno;
  fd.Reset();
  errno = err;  // the failure of acl_get_fd, if any, not of the close
  return acl;
}

// Sets the file's access ACL: the one of `from`, or, without `from`, the bare one of `mode`.
Status SetAcl(int fd, const char* from, mode_t mode, bool& dropped) {
  acl_t acl = from != nullptr ? AclOf(from) : ::acl_from_mode(mode);
  if (acl == nullptr) {
    if (Unsupported(errno)) {
      dropped = true;
      return {};
    }
    return WriteError(errno);
  }
  const int set = ::acl_set_fd(fd, acl);
  const int err = errno;
  ::acl_free(acl);
  if (set == 0)
    return {};
  if (Unsupported(err)) {
    dropped = true;
    return {};
  }
  return WriteError(err);
}

Status SetMode(int fd, mode_t mode, bool& dropped) {
  if (::fchmod(fd, mode) == 0)
    return {};
  if (Unsupported(errno)) {
    dropped = true;
    return {};
  }
  return WriteError(errno);
}

mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

Status CopyAttributes(int fd, const struct stat& now, const struct stat& old,
                      const std::string& from, bool& dropped, bool may_inherit_acl,
                      bool from_has_none) {
  // The owner goes first because changing it clears the set-user-ID bit. A user who may not
  // give the file away still keeps the group where allowed.
  const bool owner_differs = now.st_uid != old.st_uid || now.st_gid != old.st_gid;
  if (owner_differs && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // Not a member of the group: the new file keeps ours.
    }
  }
  if (owner_differs || (now.st_mode & 07777) != (old.st_mode & 07777)) {
    if (Status s = SetMode(fd, old.st_mode & 07777, dropped); !s)
      return s;
  }
  // A file system without attributes (FAT) holds no owner or mode of its own either, though
  // the new file may already show the ones it gives every file.
  bool unsupported = false;
  const std::vector<std::string> names =
      from_has_none ? std::vector<std::string>()
                    : ListNames([&](char* list,
                                    size_t size) { return ::llistxattr(from.c_str(), list, size); },
                                &unsupported);
  if (unsupported)
    dropped = true;
  const auto inherited = [fd, may_inherit_acl] {
    if (!may_inherit_acl)
      return std::vector<std::string>();
    return ListNames([fd](char* list, size_t size) { return ::flistxattr(fd, list, size); });
  };
  // The new file may have inherited a folder's default ACL, which would add readers: it gets
  // the old file's ACL, or none beyond its mode. Only a folder with a default ACL gives one.
  if (Has(names, kAclName) || Has(inherited(), kAclName)) {
    if (Status s = SetAcl(fd, Has(names, kAclName) ? from.c_str() : nullptr, old.st_mode, dropped);
        !s)
      return s;
  }
  for (const std::string& name : names) {
    if (IsCopied(name))
      CopyExtendedAttribute(fd, from, name, dropped);
  }
  return {};
}

Status SetCreateMode(int fd, bool& dropped) {
  const mode_t mode = 0666 & ~CurrentUmask();
  if (Status s = SetMode(fd, mode, dropped); !s)
    return s;
  return {};
}

}  // namespace platform
