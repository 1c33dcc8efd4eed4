#include "journal/Undo.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>

#include "journal/Leftovers.h"
#include "journal/PutBack.h"
#include "journal/Records.h"
#include "platform/Entries.h"
#include "platform/PathText.h"
#include "platform/Place.h"
#include "platform/PlacedFiles.h"
#include "platform/Renames.h"
#include "platform/SafeSave.h"
#include "text/Printable.h"
#include "vcl/core/Classes.h"

namespace journal {

using platform::Error;
using platform::FileStamp;
using platform::Place;
using platform::Result;
using platform::Status;

namespace {

// Whether a failure with the errno `code` may pass with time or the user's help, rather than
// say that the change can never be taken back.
bool MayPass(int code) {
  switch (code) {
    case ENOSPC:
    case EDQUOT:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case EIO:
    case EROFS:
    case EAGAIN:
    case EINTR:
    case EBUSY:
    case ETXTBSY:
    case EACCES:
    case EPERM:
      return true;
    default:
      return false;
  }
}

// Takes a run's records back, one at a time, each as its kind says.
class Undoer {
 public:
  Undoer(std::shared_ptr<const platform::Folder> run, const UndoOptions& o, const UndoTold& told,
         UndoOutcome& out)
      : run_(std::move(run)), o_(o), told_(told), out_(out), reach_(o.sync && !o.dry_run) {}

  platform::Status OpenRoot(const std::string& root) { return reach_.Open(root); }

  // Whether the last refusal was of a failure that may pass (a full disk, a file the user may
  // not write for now...): the change is then tried again by the next undo, forced or not.
  bool RefusalMayPass() const { return may_pass_; }

  // Undoes one record: true when it is taken back (or there was nothing to take back).
  bool Undo(const Record& record) {
    return std::visit([this](const auto& r) { return UndoRecord(r); }, record);
  }

  // Puts the folders written in on disk (those let go on the way were flushed then).
  void SyncFolders() {
    if (!o_.dry_run)
      reach_.SyncWritten();
  }

 private:
  bool Refuse(const std::string& path, const std::string& why) {
    out_.refused.push_back(path + ": " + why);
    if (told_.refused)
      told_.refused(out_.refused.back());
    may_pass_ = false;
    return false;
  }
  bool Refuse(const Error& e) {
    Refuse(e.path, vcl::Describe(e));
    may_pass_ = MayPass(e.code);
    return false;
  }
  void Did(const std::string& path, const std::string& what, long long& count) {
    const std::string line = path + ": " + what;
    out_.done.push_back(line);
    if (told_.done)
      told_.done(line);
    ++count;
  }

  // The bytes of the kept file K, to be written into the site (`to_write`) or compared.
  Result<std::string> Kept(std::int64_t k, bool to_write = true) const {
    return ReadKept(run_, k, to_write);
  }

  // Whether the file at `at` holds the bytes of the kept file K already: an undo cut short
  // put them back by a copy, and this one finds its work done.
  bool HoldsKept(const Place& at, std::int64_t k) const {
    std::string bytes;
    Result<std::string> kept = Kept(k, false);
    return kept && platform::ReadPlaced(at, bytes) && bytes == kept.value();
  }

  // Whether the file now at `path` is the one the run left there, or one this undo wrote.
  bool Ours(const std::string& path, const FileStamp& now, const RecordedVersion& left) const {
    if (IsVersion(now, left))
      return true;
    auto it = written_.find(path);
    return it != written_.end() && it->second.SameFileAs(now) && it->second.size == now.size;
  }

  // Puts the old file K back over the file at `at`, which is `now`: the kept file itself where
  // it can, else its bytes saved safely.
  bool PutBackKept(const Place& at, const FileStamp& now, std::int64_t k, long long& count,
                   const char* what, bool link_allowed = false) {
    if (!o_.dry_run)
      (void)DropStrayLinks(*run_, k, at);
    if (!o_.dry_run && LinkKeptOver(*run_, k, at, now, link_allowed)) {
      reach_.WroteIn(at);
      Did(at.path, what, count);
      return true;
    }
    if (link_allowed && o_.dry_run) {
      if (Result<FileStamp> kept = KeptStamp(*run_, k, true);
          kept && platform::KindOf(kept.value()) == platform::FileKind::kLink) {
        Did(at.path, what, count);
        return true;
      }
    }
    Result<std::string> bytes = Kept(k);
    if (!bytes)
      return Refuse(bytes.error());
    return PutBack(at, &now, bytes.value(), count, what);
  }

  // Saves `bytes` over the file at `at`, which is `now` (null: there is none, and the file is
  // made anew).
  bool PutBack(const Place& at, const FileStamp* now, const std::string& bytes, long long& count,
               const char* what) {
    if (!o_.dry_run) {
      platform::SaveOptions save;
      save.sync = o_.sync;
      save.read_as = now;
      save.at = &at;
      Result<platform::SaveNotes> saved = platform::WriteFileSafely(at.path, bytes, save);
      if (!saved)
        return Refuse(saved.error());
      written_[at.path] = saved.value().saved_as;
      reach_.WroteIn(at);
    }
    Did(at.path, what, count);
    return true;
  }

  bool Remove(const Place& at, const FileStamp& now, const char* what) {
    if (!o_.dry_run) {
      if (Status s = platform::RemovePlacedIfStill(at, now); !s)
        return Refuse(s.error());
      reach_.WroteIn(at);
    }
    Did(at.path, what, out_.removed);
    return true;
  }

  // The file a record names, reached as Reach reaches it, and the file at its name now (none
  // when the name is free). Nothing, with the record refused, when it cannot be reached.
  struct Found {
    Place at;
    std::optional<FileStamp> now;
  };
  std::optional<Found> Find(const std::string& path) {
    Result<Place> at = reach_.PlaceOf(path);
    if (!at) {
      Refuse(at.error());
      return std::nullopt;
    }
    Result<std::optional<FileStamp>> now = platform::RegularFileAtPlace(at.value());
    if (!now) {
      Refuse(now.error());
      return std::nullopt;
    }
    return Found{std::move(at).value(), now.value()};
  }

  // The records that change nothing: the journal's header and its end.
  bool UndoRecord(const HeaderRecord&) { return true; }
  bool UndoRecord(const RootRecord&) { return true; }
  bool UndoRecord(const CommandRecord&) { return true; }
  bool UndoRecord(const StartedRecord&) { return true; }
  bool UndoRecord(const FinishedRecord&) { return true; }
  bool UndoRecord(const TempsRecord&) { return true; }  // its files go after (Leftovers.h)

  bool UndoRecord(const ReplaceRecord& r) {
    std::optional<Found> file = Find(r.path);
    if (!file)
      return false;
    Result<FileStamp> kept = KeptStamp(*run_, r.kept);
    if (!kept)
      return Refuse(kept.error());
    if (!file->now) {
      if (!o_.force)
        return Refuse(r.path, "it is gone since the run; left as it is (--force writes it anew)");
    } else if (file->now->SameFileAs(kept.value())) {
      ++out_.not_made;  // the run ended before this page was replaced
      return true;
    } else if (!Ours(r.path, *file->now, r.now) && HoldsKept(file->at, r.kept)) {
      return true;  // put back by an undo cut short
    } else if (!o_.force && !Ours(r.path, *file->now, r.now)) {
      return Refuse(r.path,
                    "changed since the run; left as it is (--force undoes it all the same)");
    }
    if (file->now)
      return PutBackKept(file->at, *file->now, r.kept, out_.restored, "restored");
    Result<std::string> bytes = Kept(r.kept);
    if (!bytes)
      return Refuse(bytes.error());
    return PutBack(file->at, nullptr, bytes.value(), out_.restored, "written anew");
  }

  bool UndoRecord(const CreateRecord& r) {
    std::optional<Found> file = Find(r.path);
    if (!file)
      return false;
    if (!file->now) {
      ++out_.not_made;
      return true;
    }
    if (!o_.force && !Ours(r.path, *file->now, r.now))
      return Refuse(r.path, "changed since the run; left as it is (--force removes it)");
    return Remove(file->at, *file->now, "removed");
  }

  bool UndoRecord(const BackupRecord& r) {
    std::optional<Found> file = Find(r.path);
    if (!file)
      return false;
    if (!file->now) {
      if (!r.previous) {
        ++out_.not_made;
        return true;
      }
      return Refuse(r.path,
                    "the backup is gone since the run, and the one before it is not put back");
    }
    Result<std::string> made = Kept(r.kept, false);
    if (!made)
      return Refuse(made.error());
    std::string bytes;
    const bool same = platform::ReadPlaced(file->at, bytes) && bytes == made.value();
    if (!same && r.previous && HoldsKept(file->at, *r.previous))
      return true;  // put back by an undo cut short
    if (!same && !o_.force)
      return Refuse(r.path, "the backup changed since the run; left as it is");
    if (!r.previous)
      return Remove(file->at, *file->now, "backup removed");
    return PutBackKept(file->at, *file->now, *r.previous, out_.restored, "earlier backup restored",
                       true);
  }

  bool UndoRecord(const RemoveRecord& r) {
    std::optional<Found> file = Find(r.path);
    if (!file)
      return false;
    Result<FileStamp> kept = KeptStamp(*run_, r.kept);
    if (!kept)
      return Refuse(kept.error());
    if (file->now) {
      if (file->now->SameFileAs(kept.value())) {
        ++out_.not_made;
        return true;
      }
      if (HoldsKept(file->at, r.kept))
        return true;  // put back by a copy, by an undo cut short
      return Refuse(r.path, "another file has taken its name since the run; left as it is");
    }
    if (!o_.dry_run) {
      if (Status s = LinkKeptBack(run_, r, file->at, o_.sync); !s)
        return Refuse(s.error());
      reach_.WroteIn(file->at);
    }
    Did(r.path, "put back", out_.restored);
    return true;
  }

  bool UndoRecord(const RenameRecord& r) {
    Result<Place> at = reach_.PlaceOf(r.to);
    if (!at)
      return Refuse(at.error());
    const platform::Folder& folder = *at.value().folder;
    const std::string from = platform::NameOf(r.from);
    if (!platform::EntryExists(folder.fd(), at.value().name) &&
        platform::EntryExists(folder.fd(), from)) {
      ++out_.not_made;
      return true;
    }
    if (!o_.dry_run) {
      if (Status s = platform::RenameInFolder(folder, at.value().name, from); !s)
        return Refuse(s.error());
      reach_.WroteIn(at.value());
      reach_.Renamed(r.to, r.from);
    }
    Did(r.to, "renamed back to " + from, out_.renamed);
    return true;
  }

  bool UndoRecord(const RelinkRecord& r) {
    Result<Place> at = reach_.PlaceOf(r.path);
    if (!at)
      return Refuse(at.error());
    Result<std::string> text = platform::ReadLinkAt(*at.value().folder, at.value().name);
    if (!text)
      return Refuse(text.error());
    if (text.value() == r.old_text) {
      ++out_.not_made;
      return true;
    }
    if (text.value() != r.new_text)
      return Refuse(r.path, "the link points elsewhere since the run; left as it is");
    if (!o_.dry_run) {
      if (Status s =
              platform::ReplaceLink(*at.value().folder, at.value().name, r.new_text, r.old_text);
          !s)
        return Refuse(s.error());
      reach_.WroteIn(at.value());
    }
    Did(r.path, "points at " + r.old_text + " again", out_.relinked);
    return true;
  }

  std::shared_ptr<const platform::Folder> run_;
  const UndoOptions& o_;
  const UndoTold& told_;
  UndoOutcome& out_;
  Reach reach_;
  std::map<std::string, FileStamp> written_;  // the files this undo saved, by path
  bool may_pass_ = false;
};

// The refusal of a journal with a line that is no record, or "" when every line is one.
std::string MalformedLine(const std::string& journal, const std::vector<JournalLine>& lines) {
  for (const JournalLine& line : lines) {
    if (!line.decoded.record)
      return journal + ":" + std::to_string(line.number + 1) + ": " + line.decoded.why +
             "; nothing of this run is undone";
  }
  return {};
}

// Whether `path` is an absolute path of names, none of them empty, "." or "..".
bool IsPlainPath(const std::string& path) {
  if (path.empty() || path[0] != '/')
    return false;
  if (path == "/")
    return true;
  size_t at = 1;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos)
      slash = path.size();
    const std::string_view name(path.data() + at, slash - at);
    if (name.empty() || name == "." || name == ".." || name.find('\0') != name.npos)
      return false;
    at = slash + 1;
  }
  return true;
}

// Whether `path` is a plain path strictly below the plain path `root`.
bool LiesBelow(const std::string& path, const std::string& root) {
  if (!IsPlainPath(path))
    return false;
  if (root == "/")
    return path.size() > 1;
  return path.size() > root.size() + 1 && path.starts_with(root) && path[root.size()] == '/';
}

// The paths a record names.
struct PathsOf {
  std::vector<std::string> operator()(const ReplaceRecord& r) const { return {r.path}; }
  std::vector<std::string> operator()(const CreateRecord& r) const { return {r.path}; }
  std::vector<std::string> operator()(const BackupRecord& r) const { return {r.path}; }
  std::vector<std::string> operator()(const RemoveRecord& r) const { return {r.path}; }
  std::vector<std::string> operator()(const RenameRecord& r) const { return {r.from, r.to}; }
  std::vector<std::string> operator()(const RelinkRecord& r) const { return {r.path}; }
  template <class Other>
  std::vector<std::string> operator()(const Other&) const {
    return {};
  }
};

// Why the record may not be acted on under `root`, or "".
std::string OutsideRoot(const Record& record, const std::string& root) {
  for (const std::string& path : std::visit(PathsOf{}, record))
    if (!LiesBelow(path, root))
      return text::Printable(path) + " does not lie below the run's root " + text::Printable(root);
  if (const auto* r = std::get_if<RenameRecord>(&record);
      r != nullptr && platform::FolderOf(r->from) != platform::FolderOf(r->to))
    return "a rename from " + text::Printable(r->from) + " to another folder";
  return {};
}

// The run's root as its journal says, checked against its site's: the refusal, or "".
std::string RootRefusal(const RunInfo& run, const std::string& journal,
                        const std::vector<JournalLine>& lines, std::string& root) {
  for (const JournalLine& line : lines)
    if (const auto* r = std::get_if<RootRecord>(&*line.decoded.record)) {
      root = r->path;
      if (!IsPlainPath(root) || (!run.root.empty() && root != run.root))
        return journal + ":" + std::to_string(line.number + 1) + ": the root " +
               text::Printable(root) + " is not the site's " + text::Printable(run.root) +
               "; nothing of this run is undone";
      return {};
    }
  return journal + ": it names no root; nothing of this run is undone";
}

// The refusal of the first record whose paths do not lie below `root`, or "".
std::string RecordOutsideRoot(const std::string& journal, const std::vector<JournalLine>& lines,
                              const std::string& root) {
  for (const JournalLine& line : lines)
    if (std::string why = OutsideRoot(*line.decoded.record, root); !why.empty())
      return journal + ":" + std::to_string(line.number + 1) + ": " + why +
             "; nothing of this run is undone";
  return {};
}

// The marks an undo adds as it goes, put on disk in batches, each after the changes it marks.
class Marks {
 public:
  Marks(const platform::Folder& run, const UndoOptions& o, UndoOutcome& out)
      : run_(run), o_(o), out_(out) {}

  // `rename`: the record marked is a rename.
  void Done(size_t n, bool rename) {
    Add(DoneMarks({n}));
    others_pending_ = others_pending_ || !rename;
  }
  // `kind`: "declined" or "refused".
  void Refused(size_t n, const char* kind) {
    Add(DoneMarks({n}, kind));
    others_pending_ = true;
  }
  // Whether changes other than renames wait to be marked. A rename taken back moves the names
  // the records after it in the journal name: those must be marked as done before it, or an
  // undo cut short there would look for them under names that are gone. (A rename itself is
  // known to be taken back by the names it finds.)
  bool OthersPending() const { return others_pending_; }

  // Puts the marks on disk, once the folders written in are: `sync_folders` does that.
  template <class SyncFolders>
  void Flush(SyncFolders&& sync_folders, const std::string& last = {}) {
    pending_ += last;
    if (o_.dry_run || pending_.empty() || !out_.not_marked.empty())
      return;
    sync_folders();
    if (Status marked = AddMarks(run_, pending_, o_.sync); !marked)
      out_.not_marked = vcl::Describe(marked.error());
    pending_.clear();
    count_ = 0;
    others_pending_ = false;
  }
  bool Full() const { return count_ >= kBatch; }

 private:
  static constexpr size_t kBatch = 256;
  void Add(const std::string& line) {
    pending_ += line;
    ++count_;
  }
  const platform::Folder& run_;
  const UndoOptions& o_;
  UndoOutcome& out_;
  std::string pending_;
  size_t count_ = 0;
  bool others_pending_ = false;
};

bool IsChangeRecord(const Record& r) {
  return !std::holds_alternative<HeaderRecord>(r) && !std::holds_alternative<RootRecord>(r) &&
         !std::holds_alternative<CommandRecord>(r) && !std::holds_alternative<StartedRecord>(r) &&
         !std::holds_alternative<FinishedRecord>(r) && !std::holds_alternative<TempsRecord>(r);
}

// Why nothing of the run is undone ("" when it may be): its folder, its journal and its marks
// read, each the user's own; every line a record below the run's root.
std::string CheckRun(const RunInfo& run, std::shared_ptr<const platform::Folder>& dir,
                     std::vector<JournalLine>& lines, UndoneMarks& marks, std::string& root) {
  const std::string nothing = "; nothing of this run is undone";
  if (!run.refused.empty())
    return run.refused + nothing;
  Result<platform::Folder> opened = OpenRunFolder(run);
  if (!opened)
    return opened.error().path + ": " + opened.error().Reason() + nothing;
  dir = std::make_shared<const platform::Folder>(std::move(opened).value());
  Result<std::vector<JournalLine>> read = ReadJournalIn(*dir);
  if (!read)
    return read.error().path + ": " + read.error().Reason() + nothing;
  lines = std::move(read).value();
  const std::string journal = JournalPath(run.folder);
  if (std::string malformed = MalformedLine(journal, lines); !malformed.empty())
    return malformed;
  if (std::string refused = RootRefusal(run, journal, lines, root); !refused.empty())
    return refused;
  if (std::string refused = RecordOutsideRoot(journal, lines, root); !refused.empty())
    return refused;
  Result<UndoneMarks> read_marks = ReadMarksIn(*dir);
  if (!read_marks)
    return read_marks.error().path + ": " + read_marks.error().Reason() + nothing;
  marks = std::move(read_marks).value();
  return {};
}

}  // namespace

UndoOutcome UndoRun(const RunInfo& run, const UndoOptions& options, const UndoTold& told) {
  UndoOutcome out;
  std::shared_ptr<const platform::Folder> dir;
  std::vector<JournalLine> lines;
  UndoneMarks marks;
  std::string root;
  // A journal that cannot be trusted whole is not trusted in part: none of it is undone, and
  // the run is not marked, so that it stays the one to undo once it is mended.
  if (std::string refused = CheckRun(run, dir, lines, marks, root); !refused.empty()) {
    out.refused.push_back(std::move(refused));
    if (told.refused)
      told.refused(out.refused.back());
    return out;
  }
  Undoer undoer(dir, options, told, out);
  if (Status opened = undoer.OpenRoot(root); !opened) {
    out.refused.push_back(opened.error().path + ": " + opened.error().Reason() +
                          "; nothing of this run is undone");
    if (told.refused)
      told.refused(out.refused.back());
    return out;
  }
  for (const std::string& path : FinishHalfDoneRenames(lines, options.dry_run, out.refused)) {
    out.done.push_back(path + ": given the name a rename the run left half way was to give");
    if (told.done)
      told.done(out.done.back());
  }
  Marks adding(*dir, options, out);
  auto sync_folders = [&] { undoer.SyncFolders(); };
  bool left = false;
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    const Record& record = *line->decoded.record;
    if (!IsChangeRecord(record) || marks.done.contains(line->number) ||
        marks.refused.contains(line->number) ||
        (marks.declined.contains(line->number) && !options.force))
      continue;
    const bool rename = std::holds_alternative<RenameRecord>(record);
    if (rename && adding.OthersPending())
      adding.Flush(sync_folders);
    if (undoer.Undo(record)) {
      adding.Done(line->number, rename);
    } else if (undoer.RefusalMayPass()) {
      left = true;  // tried again by the next undo
    } else {
      // Told already: the next undo goes on to the run before this one, and --force tries a
      // change left as it is again, once.
      adding.Refused(line->number, options.force ? "refused" : "declined");
    }
    if (adding.Full())
      adding.Flush(sync_folders);
  }
  const size_t refused_before = out.refused.size();
  for (const std::string& path : RemoveLeftovers(lines, options.dry_run, out.refused)) {
    out.done.push_back(path + ": removed (a temporary file the run left)");
    if (told.done)
      told.done(out.done.back());
  }
  for (size_t i = refused_before; i < out.refused.size() && told.refused; ++i)
    told.refused(out.refused[i]);
  left = left || out.refused.size() > refused_before;
  adding.Flush(sync_folders, left ? "" : "whole\n");
  undoer.SyncFolders();
  return out;
}

Status SkipRun(const RunInfo& run, bool sync) {
  Result<platform::Folder> dir = OpenRunFolder(run);
  if (!dir)
    return dir.error();
  return AddMarks(dir.value(), "skipped\n", sync);
}

}  // namespace journal
