#include "journal/Undo.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "journal/PutBack.h"
#include "journal/Records.h"
#include "platform/Entries.h"
#include "platform/PathText.h"
#include "platform/Place.h"
#include "platform/PlacedFiles.h"
#include "platform/Renames.h"
#include "platform/SafeSave.h"
#include "vcl/core/Classes.h"

namespace journal {

using platform::Error;
using platform::FileStamp;
using platform::Place;
using platform::Result;
using platform::Status;

namespace {

// Takes a run's records back, one at a time, each as its kind says.
class Undoer {
 public:
  Undoer(const RunInfo& run, const UndoOptions& o,
         const std::function<void(const std::string&)>& said, UndoOutcome& out)
      : run_(run), o_(o), said_(said), out_(out) {}

  // Undoes one record: true when it is taken back (or there was nothing to take back).
  bool Undo(const Record& record) {
    return std::visit([this](const auto& r) { return UndoRecord(r); }, record);
  }

  void SyncFolders() {
    if (!o_.sync || o_.dry_run)
      return;
    for (const auto& folder : reach_.Written())
      platform::SyncFolder(*folder);
  }

 private:
  bool Refuse(const std::string& path, const std::string& why) {
    out_.refused.push_back(path + ": " + why);
    return false;
  }
  bool Refuse(const Error& e) { return Refuse(e.path, vcl::Describe(e)); }
  void Did(const std::string& path, const std::string& what, long long& count) {
    const std::string line = path + ": " + what;
    out_.done.push_back(line);
    if (said_)
      said_(line);
    ++count;
  }

  Result<std::string> Kept(std::int64_t k) const {
    return platform::ReadFileBytes(KeptPath(run_.folder, k));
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
                   const char* what) {
    if (!o_.dry_run && LinkKeptOver(run_.folder, k, at, now)) {
      reach_.WroteIn(at);
      Did(at.path, what, count);
      return true;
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

  bool UndoRecord(const ReplaceRecord& r) {
    std::optional<Found> file = Find(r.path);
    if (!file)
      return false;
    Result<FileStamp> kept = platform::NameStamp(KeptPath(run_.folder, r.kept));
    if (!kept)
      return Refuse(kept.error());
    if (!file->now) {
      if (!o_.force)
        return Refuse(r.path, "it is gone since the run; left as it is (--force writes it anew)");
    } else if (file->now->SameFileAs(kept.value())) {
      ++out_.not_made;  // the run ended before this page was replaced
      return true;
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
    Result<std::string> made = Kept(r.kept);
    if (!made)
      return Refuse(made.error());
    std::string bytes;
    const bool same = platform::ReadPlaced(file->at, bytes) && bytes == made.value();
    if (!same && !o_.force)
      return Refuse(r.path, "the backup changed since the run; left as it is");
    if (!r.previous)
      return Remove(file->at, *file->now, "backup removed");
    return PutBackKept(file->at, *file->now, *r.previous, out_.restored, "earlier backup restored");
  }

  bool UndoRecord(const RemoveRecord& r) {
    std::optional<Found> file = Find(r.path);
    if (!file)
      return false;
    Result<FileStamp> kept = platform::NameStamp(KeptPath(run_.folder, r.kept));
    if (!kept)
      return Refuse(kept.error());
    if (file->now) {
      if (file->now->SameFileAs(kept.value())) {
        ++out_.not_made;
        return true;
      }
      return Refuse(r.path, "another file has taken its name since the run; left as it is");
    }
    if (!o_.dry_run) {
      if (Status s = LinkKeptBack(run_.folder, r, file->at, o_.sync); !s)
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
      reach_.Forget();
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

  const RunInfo& run_;
  const UndoOptions& o_;
  const std::function<void(const std::string&)>& said_;
  UndoOutcome& out_;
  Reach reach_;
  std::map<std::string, FileStamp> written_;  // the files this undo saved, by path
};

// The refusal of a journal with a line that is no record, or "" when every line is one.
std::string MalformedLine(const RunInfo& run, const std::vector<JournalLine>& lines) {
  for (const JournalLine& line : lines) {
    if (!line.decoded.record)
      return JournalPath(run.folder) + ":" + std::to_string(line.number + 1) + ": " +
             line.decoded.why + "; nothing of this run is undone";
  }
  return {};
}

}  // namespace

UndoOutcome UndoRun(const RunInfo& run, const UndoOptions& options,
                    const std::function<void(const std::string&)>& said) {
  UndoOutcome out;
  const std::vector<JournalLine> lines = ReadJournal(run.folder);
  // A journal that cannot be read whole cannot be trusted in part: none of it is undone, and
  // the run is not marked, so that it stays the one to undo once the journal is mended.
  if (std::string malformed = MalformedLine(run, lines); !malformed.empty()) {
    out.refused.push_back(std::move(malformed));
    return out;
  }
  bool whole = false;
  const std::vector<size_t> undone = UndoneRecords(run.folder, whole);
  Undoer undoer(run, options, said, out);
  std::vector<size_t> taken_back;
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (std::find(undone.begin(), undone.end(), line->number) != undone.end())
      continue;
    if (undoer.Undo(*line->decoded.record))
      taken_back.push_back(line->number);
  }
  undoer.SyncFolders();
  if (!options.dry_run) {
    if (Status marked = MarkUndone(run.folder, taken_back, out.refused.empty(), options.sync);
        !marked)
      out.not_marked = vcl::Describe(marked.error());
  }
  return out;
}

}  // namespace journal
