// A count of work done (characters looked at, steps taken) that a library keeps in the test
// trees only, so that a test can hold the work on a hostile input to a bound instead of timing
// it. Built with Kept false (the deliverables), it keeps nothing and costs nothing.
#pragma once

#include <atomic>
#include <cstddef>

namespace win {

template <bool Kept>
class WorkCounter {
 public:
  // By any thread.
  void Add(std::size_t count) { m_count.fetch_add(count, std::memory_order_relaxed); }
  unsigned long long Get() const { return m_count.load(std::memory_order_relaxed); }
  void Reset() { m_count.store(0, std::memory_order_relaxed); }

 private:
  std::atomic<unsigned long long> m_count{0};
};

template <>
class WorkCounter<false> {
 public:
  void Add(std::size_t) {}
  unsigned long long Get() const { return 0; }
  void Reset() {}
};

}  // namespace win
