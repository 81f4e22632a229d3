// An operator new that counts, and fails when told to, for the allocation sweep; and the delete
// that goes with it. In a file of its own so that the compiler never sees malloc and free meet
// the program's new and delete.
#include <cstdlib>
#include <new>

long allocations = -1;
long failAt = 0;

void* operator new(std::size_t size) {
  if (allocations >= 0 && ++allocations == failAt) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
