#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/Backup.h"
#include "cli/Commands.h"
#include "cli/PageRun.h"
#include "platform/Files.h"
#include "platform/ReadFile.h"
#include "platform/SafeSave.h"
#include "text/Printable.h"
#include "vcl/core/Classes.h"

namespace cli {

namespace {

// Puts the newest backup of each page back over it, and removes that backup.
class RestoreRun {
 public:
  RestoreRun(PageRun& run, std::string suffix) : run_(run), suffix_(std::move(suffix)) {}

  void Page(int i) {
    run_.Starting(i);
    std::optional<std::string> page = run_.Find(i);
    if (page)
      Restore(i, *page);
  }

  int Finish() {
    run_.Finish();
    run_.Summary(Counted(run_.count(), "page", "pages") + ": " + text::Grouped(restored_) +
                 (run_.options().dry_run ? " to restore, " : " restored, ") +
                 text::Grouped(without_) + " with no backup, " + text::Grouped(run_.failures()) +
                 " failed");
    return run_.ExitCode();
  }

 private:
  void Restore(int i, const std::string& page) {
    const std::string& listed = run_.file(i).path;
    const std::string backup = NewestBackup(page, suffix_);
    if (backup.empty() || !platform::IsRegularFileNotLink(backup)) {
      ++without_;
      run_.progress().Err(kErrorPrefix +
                          WithListedPath(listed, page + ": no backup; left as it is"));
      return;
    }
    if (run_.options().dry_run) {
      ++restored_;
      run_.progress().Out(backup + " -> " + page);
      return;
    }
    platform::Result<std::string> bytes = platform::ReadFileBytes(backup);
    if (!bytes) {
      run_.Failed(listed, bytes.error().Describe(), i);
      return;
    }
    // Saved as a page is: the page keeps its owner, mode and ACL, and a link stays a link.
    if (auto saved = platform::WriteFileSafely(page, bytes.value()); !saved) {
      run_.Failed(listed, saved.error().Describe(), i);
      return;
    }
    if (platform::Status removed = platform::RemoveFile(backup); !removed) {
      run_.Failed(listed,
                  "restored, but its backup " + backup +
                      " could not be removed: " + removed.error().Reason(),
                  i);
      return;
    }
    ++restored_;
  }

  PageRun& run_;
  std::string suffix_;
  long long restored_ = 0, without_ = 0;
};

}  // namespace

CLI::App* AddRestoreCommand(CLI::App& app, RestoreOptions& o) {
  CLI::App* restore = app.add_subcommand(
      "restore",
      "Put the newest backup of every page (for a folder, every page under it) back over the "
      "page, and remove that backup");
  AddSuffixOption(*restore, o.suffix);
  AddCommonOptions(*restore, o.common);
  restore->footer("Example:\n  quillbrook-cli restore --dry-run ~/site");
  return restore;
}

int RunRestore(const RestoreOptions& o, const Streams& s) {
  if (!HasPaths(o.common, s, "restore"))
    return kUsage;
  std::optional<std::string> suffix = BackupSuffix(o.suffix, s);
  if (!suffix)
    return kUsage;
  FileList files;
  try {
    files = CollectFiles(o.common, s,
                         [&](const std::string& name) { return IsPageNotBackup(name, *suffix); });
  } catch (const vcl::EStreamError& e) {
    PrintLine(s.err, kErrorPrefix + e.Describe());
    return kUsage;
  }
  // Restore makes no backups of its own.
  PageRun run(s, {.quiet = o.common.quiet, .dry_run = o.common.dry_run, .backups = {}, .save = {}},
              std::move(files));
  RestoreRun restore(run, *suffix);
  for (int i = 0; i < run.count(); ++i)
    restore.Page(i);
  return restore.Finish();
}

}  // namespace cli
