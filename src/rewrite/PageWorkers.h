// Pages worked on by several threads ahead of the one that reports them. Workers take the pages
// in list order and each fills a slot of a small ring; the reporting thread waits for the slots
// one by one, in list order, so whatever it does with a page happens in the same order, and
// with the same outcome, as in a run with one thread. A worker never runs more than the ring's
// size ahead of the reporting thread, nor holds more bytes of pages not yet released than a
// bound allows.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Resources.h"

namespace rewrite {

template <typename Work>
class PageWorkers {
 public:
  // What the workers are given. `bytes_of(i)` guesses the bytes page i will hold, before it
  // is worked on, and may not throw; `work(i, slot)` fills the slot and returns the bytes the
  // page holds. Should `work` throw, `failed(i, slot, exception)` puts the failure in the slot
  // for the reporting thread, and the worker goes on with the next page: nothing leaves a
  // worker thread.
  struct Tasks {
    std::function<size_t(int)> bytes_of;
    std::function<size_t(int, Work&)> work;
    std::function<void(int, Work&, std::exception_ptr)> failed = nullptr;
  };

  // Starts `jobs` threads that work on pages 0 … pages − 1, each in a slot of a ring of `ring`
  // slots reused once the reporting thread has released it. A page starts only when the pages
  // before it have started and what they hold, with its own guess, stays within `max_bytes`;
  // a page alone may hold more.
  PageWorkers(int jobs, int pages, int ring, size_t max_bytes, Tasks tasks)
      : pages_(pages),
        max_bytes_(max_bytes),
        slots_(static_cast<size_t>(ring)),
        tasks_(std::move(tasks)) {
    for (size_t k = 0; k < slots_.size(); ++k)
      slots_[k].turn = static_cast<int>(k);
    // Where the system has no room for another thread (under a limit of address space, say),
    // the run goes on with those it has, and with none the reporting thread works on each page
    // as it waits for it.
    for (int j = 0; j < jobs; ++j) {
      if (!platform::StartThread(threads_, [this] { WorkUntilDone(); }))
        break;
    }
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
    room_.notify_all();
    for (std::thread& t : threads_)
      t.join();
  }

  // Page i's finished work. Pages must be asked for in list order, each released before the
  // next is asked for.
  Work& Wait(int i) {
    if (threads_.empty())
      WorkOnNext();
    Slot& slot = SlotOf(i);
    std::unique_lock<std::mutex> lock(mutex_);
    work_done_.wait(lock, [&] { return slot.done; });
    return slot.work;
  }

  // Hands page i's slot, emptied, to page i + ring, and its bytes to the pages waiting.
  void Release(int i) {
    Slot& slot = SlotOf(i);
    Work emptied;  // what the page still holds goes when this returns, outside the lock
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::swap(emptied, slot.work);
      slot.done = false;
      slot.turn = i + static_cast<int>(slots_.size());
      held_ -= slot.bytes;
      slot.bytes = 0;
    }
    room_.notify_all();
  }

 private:
  struct Slot {
    Work work;
    int turn = 0;  // the page this slot is for
    bool done = false;
    size_t bytes = 0;  // counted in held_ until the page is released
  };

  Slot& SlotOf(int i) { return slots_[static_cast<size_t>(i) % slots_.size()]; }

  // Whether page i, guessed at `bytes`, may start: the pages before it have, and it fits.
  bool MayStart(int i, size_t bytes) const {
    return started_ == i && (held_ == 0 || held_ + bytes <= max_bytes_);
  }

  // The work on page i, whose failure, should it throw, goes to its slot.
  size_t WorkOn(int i, Work& work) noexcept {
    try {
      return tasks_.work(i, work);
    } catch (...) {
      try {
        if (tasks_.failed)
          tasks_.failed(i, work, std::current_exception());
      } catch (...) {  // the failure could not be said: the page is left as the work left it
      }
    }
    return 0;
  }

  void WorkUntilDone() {
    while (WorkOnNext()) {
    }
  }

  // Works on the next page no worker has taken; false when there is none, or the workers stop.
  bool WorkOnNext() {
    int i = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (stopping_ || next_ >= pages_)
        return false;
      i = next_++;
      Slot& slot = SlotOf(i);
      room_.wait(lock, [&] { return stopping_ || slot.turn == i; });
      if (stopping_)
        return false;
    }
    // The slot is this worker's alone until it is marked done.
    Slot& slot = SlotOf(i);
    const size_t guess = tasks_.bytes_of(i);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [&] { return stopping_ || MayStart(i, guess); });
      if (stopping_)
        return false;
      ++started_;
      held_ += guess;
      slot.bytes = guess;
    }
    room_.notify_all();  // the next page may start now
    const size_t bytes = WorkOn(i, slot.work);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ = held_ - slot.bytes + bytes;
      slot.bytes = bytes;
      slot.done = true;
    }
    work_done_.notify_all();
    return true;
  }

  const int pages_;
  const size_t max_bytes_;
  std::vector<Slot> slots_;
  Tasks tasks_;
  std::mutex mutex_;
  std::condition_variable room_, work_done_;
  int next_ = 0;     // the next page a worker takes
  int started_ = 0;  // the pages that have started, in list order
  size_t held_ = 0;  // the bytes of the pages started and not released
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace rewrite
