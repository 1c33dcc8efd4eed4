// How the platform layer reports a failure: a value, never an exception. Every operation on a
// file returns a Result that holds either what it made or an Error naming the file, what was
// being done to it, and why it failed.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace platform {

// What was being done when a file operation failed. It chooses the message the user sees
// (vcl::MessageOf words it).
enum class Op {
  kOpen,
  kCreate,
  kWrite,
  kRename,
  kRelink,  // a symbolic link re-pointed
  kRemove,
};

struct Error {
  Op op = Op::kOpen;
  std::string path;    // the file the operation was on
  int code = 0;        // the errno of the failure; 0 when `why` says it all
  std::string why;     // our own reason, where the system gave none (or a better one)
  std::string detail;  // said after the path, as in ": several files match it ..."

  // The reason: `why` when set, else the system's text for `code`, else "".
  std::string Reason() const;
};

Error ErrorOf(Op op, const std::string& path, int code);

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T& value() const& { return std::get<0>(v_); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace platform
