#include "platform/KeptCopies.h"

#include <algorithm>
#include <utility>

#include "platform/SaveSteps.h"
#include "text/Ascii.h"

namespace platform {

KeptCopies::~KeptCopies() {
  (void)SettleAll();
}

void KeptCopies::Hold(const Folder* folder, const std::string& file, const std::string& name,
                      PreparedSave copy) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto at = Find(folder, file); at != held_.end())
    (void)SettleLocked(at);
  held_.push_back({folder, file, name, std::move(copy)});
  any_.store(true);
}

Status KeptCopies::SettleCopyOf(const Folder* folder, const std::string& file) {
  if (!any_.load())
    return {};
  std::lock_guard<std::mutex> lock(mutex_);
  auto at = Find(folder, file);
  return at == held_.end() ? Status() : SettleLocked(at);
}

Status KeptCopies::BeforeReplacing(const Folder* folder, const std::string& file) {
  if (!any_.load() || folder == nullptr)
    return {};
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto at = Find(folder, file); at != held_.end()) {
    if (Status s = SettleLocked(at); !s)
      return s;
  }
  auto unsynced = std::find_if(unsynced_.begin(), unsynced_.end(),
                               [&](const auto& f) { return f.get() == folder; });
  if (unsynced != unsynced_.end()) {
    SyncFolder(**unsynced);
    unsynced_.erase(unsynced);
  }
  StillAny();
  return {};
}

void KeptCopies::SettleBeforeReading(const Folder& folder, const std::string& name) {
  if (Waits(folder, name))
    (void)SettleAll();
}

void KeptCopies::SettleBeforeFinding(std::string_view name) {
  if (WaitsNamed(name))
    (void)SettleAll();
}

Status KeptCopies::SettleAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  Status first;
  while (!held_.empty()) {
    Status s = SettleLocked(held_.begin());
    if (!s && first)
      first = s;
  }
  for (const std::shared_ptr<const Folder>& folder : unsynced_)
    SyncFolder(*folder);
  unsynced_.clear();
  any_.store(false);
  return first;
}

bool KeptCopies::Waits(const Folder& folder, const std::string& name) {
  if (!any_.load())
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(held_.begin(), held_.end(), [&](const HeldCopy& h) {
    return h.name == name && (h.folder == &folder || h.folder->path() == folder.path());
  });
}

bool KeptCopies::WaitsNamed(std::string_view name) {
  if (!any_.load())
    return false;
  const std::string lowered = text::LowerCase(name);
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(held_.begin(), held_.end(),
                     [&](const HeldCopy& h) { return text::EqualsIgnoringCase(h.name, lowered); });
}

std::vector<KeptCopies::HeldCopy>::iterator KeptCopies::Find(const Folder* folder,
                                                             const std::string& file) {
  return std::find_if(held_.begin(), held_.end(),
                      [&](const HeldCopy& h) { return h.folder == folder && h.file == file; });
}

// Flushes the copy and puts it in place (its folder noted), or removes it on failure.
Status KeptCopies::SettleLocked(std::vector<HeldCopy>::iterator at) {
  PreparedSave copy = std::move(at->copy);
  held_.erase(at);
  std::shared_ptr<const Folder> folder = copy.OpenFolder();
  Status done = SaveSteps::Flush(copy);
  if (done) {
    Result<SaveNotes> put = SaveSteps::Commit(copy);
    if (!put)
      done = put.error();
    else if (folder && std::find(unsynced_.begin(), unsynced_.end(), folder) == unsynced_.end())
      unsynced_.push_back(std::move(folder));
  }
  SaveSteps::Abandon(copy);  // nothing once committed
  settled_.fetch_add(1);
  StillAny();
  return done;
}

void KeptCopies::StillAny() {
  any_.store(!held_.empty() || !unsynced_.empty());
}

Status SettleKeptCopies(KeptCopies* kept) {
  return kept != nullptr ? kept->SettleAll() : Status();
}

}  // namespace platform
