// Pages worked on by several threads ahead of the one that reports them. Workers take the pages
// in list order and each fills a slot of a small ring; the reporting thread waits for the slots
// one by one, in list order, so whatever it does with a page happens in the same order, and
// with the same outcome, as in a run with one thread. A worker never runs more than the ring's
// size ahead of the reporting thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rewrite {

template <typename Work>
class PageWorkers {
 public:
  // Starts `jobs` threads that call `work(i, slot)` for i = 0 … pages − 1, each slot of a ring
  // of `ring` slots reused once the reporting thread has released it. `work` must not throw.
  PageWorkers(int jobs, int pages, int ring, std::function<void(int, Work&)> work)
      : pages_(pages), slots_(static_cast<size_t>(ring)), work_(std::move(work)) {
    for (size_t k = 0; k < slots_.size(); ++k)
      slots_[k].turn = static_cast<int>(k);
    for (int j = 0; j < jobs; ++j)
      threads_.emplace_back([this] { WorkUntilDone(); });
  }
  PageWorkers(const PageWorkers&) = delete;
  PageWorkers& operator=(const PageWorkers&) = delete;

  // Stops the workers after the page each is on, and waits for them. The slots, with
  // whatever the pages not reported hold, are destroyed with the object.
  ~PageWorkers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    slot_free_.notify_all();
    for (std::thread& t : threads_)
      t.join();
  }

  // Page i's finished work. Pages must be asked for in list order, each released before the
  // next is asked for.
  Work& Wait(int i) {
    Slot& slot = SlotOf(i);
    std::unique_lock<std::mutex> lock(mutex_);
    work_done_.wait(lock, [&] { return slot.done; });
    return slot.work;
  }

  // Hands page i's slot, emptied, to page i + ring.
  void Release(int i) {
    Slot& slot = SlotOf(i);
    Work emptied;  // what the page still holds goes when this returns, outside the lock
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::swap(emptied, slot.work);
      slot.done = false;
      slot.turn = i + static_cast<int>(slots_.size());
    }
    slot_free_.notify_all();
  }

 private:
  struct Slot {
    Work work;
    int turn = 0;  // the page this slot is for
    bool done = false;
  };

  Slot& SlotOf(int i) { return slots_[static_cast<size_t>(i) % slots_.size()]; }

  void WorkUntilDone() {
    for (;;) {
      int i = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopping_ || next_ >= pages_)
          return;
        i = next_++;
        Slot& slot = SlotOf(i);
        slot_free_.wait(lock, [&] { return stopping_ || slot.turn == i; });
        if (stopping_)
          return;
      }
      // The slot is this worker's alone until it is marked done.
      Slot& slot = SlotOf(i);
      work_(i, slot.work);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.done = true;
      }
      work_done_.notify_all();
    }
  }

  const int pages_;
  std::vector<Slot> slots_;
  std::function<void(int, Work&)> work_;
  std::mutex mutex_;
  std::condition_variable slot_free_, work_done_;
  int next_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace rewrite
