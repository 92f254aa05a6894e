// Memory that runs out on purpose: the test binary's operator new, which can be told to throw
// std::bad_alloc at one chosen allocation, as a machine out of memory does.
#pragma once

#include <cstddef>

namespace talmor::testing {

// Makes the allocation `count` allocations from now (0: the next) throw std::bad_alloc, once;
// every other allocation is served.
void failAllocationAfter(std::size_t count);
// No allocation fails from now on.
void stopFailingAllocations();
// Whether the allocation chosen last has failed.
bool allocationFailed();

}  // namespace talmor::testing
