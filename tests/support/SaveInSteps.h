// A save made in the steps of a batch, as the replace run makes it: the new file prepared,
// flushed and committed in folders opened once for the run, then its folder flushed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/FolderHandles.h"
#include "platform/SafeSave.h"

namespace testing_support {

// `meanwhile` runs between writing the new file and committing it.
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

}  // namespace testing_support
