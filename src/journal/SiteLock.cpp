/*
 * Opens a site's lock file, takes the kernel's lock on it and leaves the run's process id and
 * command line there for others to quote. Take goes from the real root to the store, then to the
 * site's folder and the lock file, and writes to the file only once the lock is held. A run that
 * finds it held reads those lines through HolderOf, and Held builds the error from them. With
 * `make` false, a missing store or site folder gives a SiteLock that holds nothing instead of an
 * error.
 */
#include "journal/SiteLock.h"

#include <unistd.h>

#include <cerrno>

#include "journal/Store.h"
#include "platform/Entries.h"
#include "platform/Files.h"
#include "platform/OpenFiles.h"
#include "platform/PathText.h"

namespace journal {

using platform::Error;
using platform::Op;
using platform::Result;
using platform::Status;

namespace {

constexpr size_t kMostHolderBytes = 4096;

// The command line as a message may show it: control bytes as "?".
std::string Shown(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      c = '?';
  return text;
}

// "process 123: quillbrook-cli lowercase ~/site", from the holder's two lines; "" when the
// holder has not written them yet (or wrote something else).
std::string HolderOf(int fd, const std::string& shown) {
  Result<std::string> bytes = platform::ReadOpenFile(fd, kMostHolderBytes, shown);
  if (!bytes)
    return {};
  const std::string& text = bytes.value();
  const size_t end = text.find('\n');
  // The first byte that is not a digit must be the first line break: "123\nquillbrook-cli\n"
  // passes with `end` 3, while "12x\n" and a leading break give "".
  if (end == std::string::npos || end == 0 || text.find_first_not_of("0123456789") != end)
    return {};
  const size_t command_end = text.find('\n', end + 1);
  const std::string command = text.substr(
      end + 1, command_end == std::string::npos ? std::string::npos : command_end - end - 1);
  return "process " + text.substr(0, end) + ": " + Shown(command);
}

// HeldByAnotherRun knows the error by this text, so Held must keep it at the start of `why`.
constexpr std::string_view kHeldText = "another run is changing the site ";

Error Held(const std::string& root, const std::string& holder, const std::string& shown) {
  return Error{
      Op::kOpen,
      shown,
      0,
      std::string(kHeldText) + root + (holder.empty() ? std::string() : " (" + holder + ")"),
      {}};
}

Result<platform::Fd> OpenSiteFolder(int store, const std::string& site, const std::string& shown,
                                    bool make) {
  if (make) {
    if (Status made = platform::MakeFolderEntry(store, site, 0700, shown, true); !made)
      return made.error();
  }
  return platform::OpenFolderEntry(store, site, shown);
}

}  // namespace

Result<SiteLock> SiteLock::Take(const std::string& store, const std::string& root,
                                const std::string& command, bool wait, bool make) {
  // The folder's name is made from the root, so two paths to one site must come to the same text
  // or they would take different locks.
  Result<std::string> real_root = platform::CanonicalPath(root);
  if (!real_root)
    return real_root.error();
  if (!make && !platform::Exists(store))
    return SiteLock();
  Result<platform::Fd> store_fd = OpenStore(store);
  if (!store_fd)
    return store_fd.error();
  const std::string site = SiteFolderName(real_root.value());
  const std::string site_folder = platform::Join(store, site);
  Result<platform::Fd> site_fd = OpenSiteFolder(store_fd.value().get(), site, site_folder, make);
  if (!site_fd) {
    if (!make && site_fd.error().code == ENOENT)
      return SiteLock();
    return site_fd.error();
  }
  const std::string shown = platform::Join(site_folder, "lock");
  Result<platform::Fd> fd =
      platform::OpenOrMakeFileEntry(site_fd.value().get(), "lock", 0600, shown);
  if (!fd)
    return fd.error();
  Result<platform::FileStamp> st = platform::StampOfOpenFile(fd.value().get(), shown);
  if (!st)
    return st.error();
  // Checked on the open descriptor and before anything is written, so a file that fails the check
  // is left as it was.
  if (platform::KindOf(st.value()) != platform::FileKind::kFile || st.value().uid != ::geteuid())
    return Error{
        Op::kOpen, shown, 0, "the lock must be a regular file of the user running this", {}};
  if (Status locked = platform::LockOpenFile(fd.value().get(), wait, shown); !locked) {
    if (locked.error().code == EWOULDBLOCK)
      return Held(real_root.value(), HolderOf(fd.value().get(), shown), shown);
    return locked.error();
  }
  // Only the holder writes: what it writes is for the message of a run that finds it held.
  (void)platform::RewriteOpenFile(fd.value().get(),
                                  std::to_string(::getpid()) + "\n" + Shown(command) + "\n", shown);
  return SiteLock(std::move(fd).value(), site_folder);
}

SiteLock::~SiteLock() {
  // The holder's lines go with the lock, so that a message never names a run that has ended.
  if (fd_)
    (void)platform::RewriteOpenFile(fd_.get(), "", "lock");
}

// Other refusals of Take also carry code 0, such as a lock file of another user, so the text has
// to tell them apart.
bool HeldByAnotherRun(const platform::Error& e) {
  return e.code == 0 && e.why.starts_with(kHeldText);
}

}  // namespace journal
