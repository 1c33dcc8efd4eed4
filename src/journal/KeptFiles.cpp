#include "journal/KeptFiles.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/Entries.h"
#include "platform/OpenFiles.h"
#include "platform/PathText.h"

namespace journal {

using platform::Error;
using platform::FileStamp;
using platform::Op;
using platform::Result;
using platform::Status;

namespace {

// What the journal compares to know a file again: the save of a file leaves its identity, size,
// modification time, owner and mode as written; its change time moves with every link and move.
bool SameContentVersion(const FileStamp& a, const FileStamp& b) {
  return a.SameVersionAs(b, FileStamp::Agreeing::kAndAccess);
}

bool OutOfResources(int code) {
  return code == EMFILE || code == ENFILE || code == ENOMEM;
}

}  // namespace

Error WriteError(const std::string& path, int code) {
  return Error{Op::kWrite,
               path,
               code,
               std::string(std::strerror(code)) + " (writing the journal " + path + ")",
               {}};
}

Result<std::int64_t> KeptFiles::Keep(const platform::Place& at, FileStamp& old) {
  const platform::FileId id = platform::IdOf(old);
  if (auto it = kept_.find(id); it != kept_.end()) {
    if (auto linked = linked_.find(id); linked != linked_.end())
      old = linked->second;
    return it->second;
  }
  const std::string name = std::string("k").append(std::to_string(next_++));
  // A file with other names may still be written in place through them: only a copy keeps
  // its bytes as they are now.
  if (links_work_ && old.links <= 1) {
    bool linked = false;
    Result<std::int64_t> kept = Link(at, old, name, linked);
    if (linked || !kept)
      return kept;
  }
  Result<std::int64_t> copied = Copy(at, old, name);
  if (copied)
    kept_[id] = copied.value();
  return copied;
}

// Keeps the file by a hard link; `linked` false (and nothing kept) when the link cannot be
// made here and a copy has to do.
Result<std::int64_t> KeptFiles::Link(const platform::Place& at, FileStamp& old,
                                     const std::string& name, bool& linked) {
  const std::string shown = platform::Join(folder_, name);
  if (Status made = platform::LinkEntry(at.folder->fd(), at.name, dir_, name, shown); !made) {
    const int err = made.error().code;
    if (err == EXDEV)
      links_work_ = false;
    if (err != EXDEV && err != EPERM && err != EMLINK)
      return made.error();
    return kChanged;
  }
  linked = true;
  Result<FileStamp> st = platform::EntryStamp(dir_, name, shown);
  if (!st || !SameContentVersion(st.value(), old)) {
    (void)platform::RemoveEntry(dir_, name, shown);
    return kChanged;
  }
  // The link moved the file's change time and count of links: nothing else changed it.
  FileStamp now = st.value();
  now.named_directly = old.named_directly;
  now.links = old.links;
  old = now;
  const platform::FileId id = platform::IdOf(old);
  linked_[id] = now;
  kept_[id] = next_ - 1;
  entries_changed_ = true;
  return next_ - 1;
}

Result<std::int64_t> KeptFiles::Copy(const platform::Place& at, const FileStamp& old,
                                     const std::string& name) {
  Result<platform::FileToCopy> opened = platform::FileToCopy::Open(at);
  if (!opened && OutOfResources(opened.error().code))
    return opened.error();  // no descriptor or memory left: not a change of the file
  if (!opened || !SameContentVersion(opened.value().stamp(), old))
    return kChanged;  // a link, nothing or another file at the name now
  platform::FileToCopy* in = &opened.value();
  const std::string shown = platform::Join(folder_, name);
  Result<platform::Fd> out = platform::CreateFileEntry(dir_, name, 0600, shown);
  if (!out)
    return out.error();
  Status copied = in->CopyBytesTo(out.value().get(), shown);
  if (!copied)
    copied = WriteError(shown, copied.error().code);
  // Undo may link the copy back in the file's place: it takes the file's owner, group, mode,
  // ACL, attributes and times, as far as this process may give them.
  if (copied)
    copied = in->GiveStatusTo(out.value().get(), platform::PathThroughFolder(at), shown);
  if (!copied) {
    out.value().Reset();
    (void)platform::RemoveEntry(dir_, name, shown);
    return copied.error();
  }
  unflushed_copies_.push_back(std::move(out).value());
  entries_changed_ = true;
  return next_ - 1;
}

Status KeptFiles::FlushCopies(bool sync) {
  while (!unflushed_copies_.empty()) {
    const platform::Fd copy = std::move(unflushed_copies_.front());
    unflushed_copies_.erase(unflushed_copies_.begin());
    if (sync) {
      if (Status s = platform::FlushData(copy.get(), folder_); !s)
        return WriteError(folder_, s.error().code);
    }
  }
  return {};
}

}  // namespace journal
