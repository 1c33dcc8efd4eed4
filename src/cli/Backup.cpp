#include "cli/Backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ReadFile.h"
#include "vcl/core/Classes.h"

namespace cli {

void BackUpPage(const std::string& page, const std::string& backup,
                const platform::SaveOptions& save) {
  platform::Result<std::string> bytes = platform::ReadFileBytes(page);
  if (!bytes)
    vcl::RaiseFileError(bytes.error());
  bool created = false;
  struct stat st;
  if (::stat(page.c_str(), &st) == 0) {
    int fd = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    st.st_mode & 0777);
    if (fd >= 0) {
      created = true;
      ::close(fd);
    }
  }
  platform::Status saved = platform::WriteFileSafely(backup, bytes.value(), save);
  if (!saved) {
    if (created)
      ::unlink(backup.c_str());
    vcl::RaiseFileError(saved.error());
  }
}

}  // namespace cli
