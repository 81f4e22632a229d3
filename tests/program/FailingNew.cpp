// An operator new that counts, and fails when told to, for the allocation sweep. In a file of
// its own so that the compiler never sees the malloc behind it where the memory is freed.
#include <cstdlib>
#include <new>

long allocations = -1;
long failAt = 0;

// The library's own delete frees what this takes, as it frees what its own new takes.
void* operator new(std::size_t size) {
  if (allocations >= 0 && ++allocations == failAt) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
