// Text helpers for paths, and the one case mapping the program uses.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Maps the bytes A to Z to a to z and leaves every other byte unchanged (Cyrillic included).
constexpr char LowerChar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

std::string LowerCase(std::string_view s);

// The folder part of a path: "." when it has no "/", "/" for a name in the root.
std::string FolderOf(const std::string& path);

// The name after the last "/".
std::string NameOf(const std::string& path);

// folder + "/" + name, with no doubled "/"; the name alone when the folder is empty.
std::string Join(const std::string& folder, const std::string& name);

// The bytes with every control byte (below 0x20, and 0x7f) written as an escape such as
// "\x1b", so that a hostile name cannot move the cursor or retitle a terminal.
std::string Printable(std::string_view bytes);

// The number with a comma between each group of three digits: "2,000", "1,234,567".
std::string Grouped(long long n);

// Whether something exists at the path itself: a symbolic link counts, dangling or not.
bool Exists(const std::string& path);

}  // namespace platform
