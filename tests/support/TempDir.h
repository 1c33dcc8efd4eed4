// A temporary folder for a test, removed with everything in it when the test ends, and the file
// helpers the tests share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class TempDir {
 public:
  enum class Reach {
    kOwner,   // under the system's temporary folder, for this user alone (mode 0700)
    kOthers,  // right under /tmp, mode 0755: for files that another user (nobody) works on
  };

  // The whole path is in lowercase, so that a path the program lowercases names the folder as
  // it is (a temporary folder whose own path has capitals gives way to /tmp).
  explicit TempDir(Reach reach = Reach::kOwner);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Writes a file (creating its folders) and returns its path.
  std::string Write(std::string_view name, std::string_view bytes) const;
  // The names in the folder (recursively, relative, sorted), to spot stray files.
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
// Writes a file, making its folders first.
void WriteFile(const std::string& path, std::string_view bytes);

// The names of the entries of one folder (not recursive), sorted; none when it cannot be read.
std::vector<std::string> Entries(const std::string& folder);

// Sets or clears the immutable attribute of a file. Returns "" or the system's reason.
std::string SetImmutable(const std::string& path, bool on);

}  // namespace testing_support
