// What the save tests share: a save made in the steps of a batch, and the temporary files that
// saves left behind.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "TempDir.h"
#include "platform/FolderHandles.h"
#include "platform/PathText.h"
#include "platform/SafeSave.h"
#include "platform/TempFiles.h"

namespace testing_support {

// A save as the replace run makes it in a batch: the new file prepared, flushed and committed in
// folders opened once for the run, then its folder flushed. `meanwhile` runs between writing
// the new file and committing it.
inline platform::Result<platform::SaveNotes> SaveInSteps(
    const std::string& path, std::string_view bytes, platform::SaveOptions options,
    platform::FolderHandles& folders, const std::function<void()>& meanwhile = {}) {
  options.folders = &folders;
  platform::Result<platform::PreparedSave> save = platform::PrepareSave(path, bytes, options);
  if (!save)
    return save.error();
  if (meanwhile)
    meanwhile();
  if (platform::Status flushed = platform::FlushPrepared(save.value()); !flushed)
    return flushed.error();
  const std::string folder = save.value().Folder();
  platform::Result<platform::SaveNotes> done = platform::Commit(save.value());
  platform::SyncFolder(folder, &folders);
  return done;
}

// The temporary files under `dir`: none is left by a save, whether it succeeded or failed.
inline std::vector<std::string> Leftovers(const TempDir& dir) {
  std::vector<std::string> left;
  for (const std::string& name : dir.List()) {
    if (platform::IsTemporaryName(platform::NameOf(name)))
      left.push_back(name);
  }
  return left;
}

}  // namespace testing_support
