// The threads that work on pages ahead of the one reported: a page whose work throws is handed
// to its slot as a failure, and the workers go on with the pages after it.
#include "rewrite/PageWorkers.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Work {
  int page = -1;
  std::string failure;
};

std::string WhatOf(std::exception_ptr thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "something else";
  }
}

TEST(PageWorkersTest, APageWhoseWorkThrowsFailsAloneInItsSlot) {
  struct Case {
    int jobs;  // 0: the reporting thread works on each page itself
  };
  for (const Case& c : {Case{0}, Case{1}, Case{4}}) {
    constexpr int kPages = 12;
    rewrite::PageWorkers<Work> workers(
        c.jobs, kPages, 3, 1 << 20,
        {[](int) -> size_t { return 1; },
         [](int i, Work& w) -> size_t {
           if (i == 2)
             throw std::bad_alloc();
           if (i == 7)
             throw std::runtime_error("page 7 broke");
           if (i == 9)
             throw 9;
           w.page = i;
           return 1;
         },
         [](int, Work& w, std::exception_ptr thrown) { w.failure = WhatOf(thrown); }});
    std::vector<std::string> seen;
    for (int i = 0; i < kPages; ++i) {
      Work& w = workers.Wait(i);
      seen.push_back(w.failure.empty() ? std::to_string(w.page) : w.failure);
      workers.Release(i);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"0", "1", "out of memory", "3", "4", "5", "6",
                                              "page 7 broke", "8", "something else", "10", "11"}))
        << c.jobs << " jobs";
  }
}

}  // namespace
