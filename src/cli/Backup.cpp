#include "cli/Backup.h"

#include "platform/ReadFile.h"
#include "vcl/core/Classes.h"

namespace cli {

void BackUpPage(const std::string& page, const std::string& backup,
                const platform::SaveOptions& save) {
  platform::Result<std::string> bytes = platform::ReadFileBytes(page);
  if (!bytes)
    vcl::RaiseFileError(bytes.error());
  // Written like a page, and given the page's access rights: a file or link that another
  // user planted at the backup's name is replaced, never written through.
  platform::SaveOptions copy = save;
  copy.copy_of = &page;
  if (auto saved = platform::WriteFileSafely(backup, bytes.value(), copy); !saved)
    vcl::RaiseFileError(saved.error());
}

}  // namespace cli
