#include "support/failing_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace talmor::testing {

namespace {

// Allocations to go before the one that fails; -1 when none is to fail.
std::atomic<long long> allocationsBeforeFailure{-1};
std::atomic<bool> failed{false};

void* allocate(std::size_t size) {
  if (allocationsBeforeFailure.load(std::memory_order_relaxed) >= 0 &&
      allocationsBeforeFailure.fetch_sub(1) == 0) {
    failed = true;
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void failAllocationAfter(std::size_t count) {
  failed = false;
  allocationsBeforeFailure = static_cast<long long>(count);
}

void stopFailingAllocations() { allocationsBeforeFailure = -1; }

bool allocationFailed() { return failed; }

}  // namespace talmor::testing

// Every form of the plain operators, so that what one allocates another frees, sanitizers or
// not.
void* operator new(std::size_t size) { return talmor::testing::allocate(size); }
void* operator new[](std::size_t size) { return talmor::testing::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return talmor::testing::allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return talmor::testing::allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
