// A dialog service that answers from a script and records what was shown, so that the window
// can be driven without ever waiting on a modal box.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vcl/gui/Dialogs.h"

namespace testing_support {

class ScriptedDialogs : public vcl::TDialogService {
 public:
  struct Box {
    bool error = false;
    std::string title;
    std::string text;
    bool question = false;
  };

  std::vector<Box> boxes;
  // Called as each box is shown, to look at the window at that moment.
  std::function<void(const Box&)> on_box;

  // The answers for the next showings of the open-file dialog, in order; nullopt is a cancel.
  std::deque<std::optional<vcl::TOpenAnswer>> answers;
  std::vector<vcl::TOpenRequest> requests;

  void Choose(std::vector<std::string> files, int filter_index = 1) {
    answers.push_back(vcl::TOpenAnswer{std::move(files), filter_index});
  }
  void Cancel() { answers.push_back(std::nullopt); }

  // The replies to the next questions, in order: true is "Yes".
  std::deque<bool> replies;

  void MessageBox(const std::string& title, const std::string& text) override {
    Show({false, title, text});
  }
  void ErrorBox(const std::string& title, const std::string& text) override {
    Show({true, title, text});
  }
  bool QuestionBox(const std::string& title, const std::string& text) override {
    Show({false, title, text, true});
    if (replies.empty()) {
      ADD_FAILURE() << "a question was asked without a scripted reply: " << text;
      return false;
    }
    const bool yes = replies.front();
    replies.pop_front();
    return yes;
  }
  bool OpenFiles(const vcl::TOpenRequest& request, vcl::TOpenAnswer& answer) override {
    requests.push_back(request);
    if (answers.empty()) {
      ADD_FAILURE() << "the open-file dialog was shown without a scripted answer";
      return false;
    }
    std::optional<vcl::TOpenAnswer> next = std::move(answers.front());
    answers.pop_front();
    if (!next)
      return false;
    answer = *next;
    return true;
  }

 private:
  void Show(const Box& box) {
    boxes.push_back(box);
    if (on_box)
      on_box(box);
  }
};

}  // namespace testing_support
