// A reporter that keeps what a run tells it, each line marked with its kind, for tests of the
// runs without a face.
#pragma once

#include <string>
#include <string_view>

#include "runs/Reporter.h"

namespace testing_support {

class KeptReport final : public runs::Reporter {
 public:
  void Progress(int done, int total, const std::string& path) override {
    progress += std::to_string(done) + "/" + std::to_string(total) + " " + path + "\n";
  }
  void ProgressDone() override {}
  void Result(std::string_view text) override { Keep("result", text); }
  void ResultAsIs(std::string_view text) override { Keep("as is", text); }
  void Problem(std::string_view text) override { Keep("problem", text); }
  void Note(std::string_view text) override { Keep("note", text); }

  std::string lines;     // "kind: text\n" for each line said, in order
  std::string progress;  // "done/total path\n" for each step shown

 private:
  void Keep(const char* kind, std::string_view text) {
    lines += std::string(kind) + ": " + std::string(text) + "\n";
  }
};

}  // namespace testing_support
