// The current folder changed for one test, and changed back whatever happens.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

class CurrentFolderScope {
 public:
  explicit CurrentFolderScope(const std::string& to) : back_(std::filesystem::current_path()) {
    std::filesystem::current_path(to);
  }
  ~CurrentFolderScope() { std::filesystem::current_path(back_); }
  CurrentFolderScope(const CurrentFolderScope&) = delete;
  CurrentFolderScope& operator=(const CurrentFolderScope&) = delete;

 private:
  std::filesystem::path back_;
};

}  // namespace testing_support
