/*
 * Replaces the program's operator delete so that each non-null block freed while at least one
 * HeapFreeCount exists is added to a shared total. Each count notes the total when it is made and
 * reports the difference, which includes frees on other threads.
 */
#include "HeapFrees.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Number of live counts, so overlapping counts keep counting until the last one ends.
std::atomic<int> g_counting{0};
std::atomic<unsigned long long> g_frees{0};

void Free(void* block) noexcept {
  if (block == nullptr) return;
  if (g_counting.load(std::memory_order_relaxed) > 0) g_frees.fetch_add(1, std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

// The library's operator new takes its blocks from malloc, so these give them back to free.
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }

HeapFreeCount::HeapFreeCount() : m_start(g_frees.load()) { g_counting.fetch_add(1); }

HeapFreeCount::~HeapFreeCount() { g_counting.fetch_sub(1); }

unsigned long long HeapFreeCount::Frees() const { return g_frees.load() - m_start; }
