// Counts the blocks that this test program gives back through operator delete while a count is
// on: a test can so tell a read that frees memory while it builds from one that gives all back
// at its end, without timing it. The program's operator delete is replaced for that (HeapFrees.cpp).
#pragma once

class HeapFreeCount {
 public:
  HeapFreeCount();  // counts from here, on every thread
  ~HeapFreeCount();
  HeapFreeCount(const HeapFreeCount&) = delete;
  HeapFreeCount& operator=(const HeapFreeCount&) = delete;

  // Blocks freed since this count began.
  unsigned long long Frees() const;

 private:
  unsigned long long m_start;
};
