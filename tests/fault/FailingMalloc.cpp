// Preloaded into the program (LD_PRELOAD), makes one of its allocations fail: every malloc,
// calloc, realloc and aligned allocation is counted from the first, and the one numbered
// POCKLEWIT_FAIL_AT returns nothing, as when memory runs out; with POCKLEWIT_FAIL_FROM instead,
// that one and every one after it, as when memory stays out. Without either nothing fails. The
// count so far goes to the file POCKLEWIT_ALLOCATIONS names at a normal exit and on SIGUSR1; when
// the allocation fails, the calls that led to it go to the file POCKLEWIT_FAIL_TRACE names, and
// where the process then ends by a signal (a crash, an abort, or SIGQUIT sent to one that hangs)
// the calls it was in go to that name with ".end" added.
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

long count = 0;
char endPath[4096];     // the ".end" file, made at start: a signal handler cannot build it
long failAt = -2;       // -2: not read yet; -1: nothing fails
bool failFrom = false;  // every one from failAt on
bool tracing = false;

// Whether this allocation is the one to fail. Reads the settings at the first call, with
// nothing that allocates.
bool Fails() {
  if (failAt == -2) {
    const char* at = std::getenv("POCKLEWIT_FAIL_AT");
    const char* from = std::getenv("POCKLEWIT_FAIL_FROM");
    failFrom = from && !at;
    failAt = at ? std::atol(at) : from ? std::atol(from) : -1;
  }
  ++count;
  if (failAt < 0 || count < failAt || (count > failAt && !failFrom)) return false;
  if (const char* path = std::getenv("POCKLEWIT_FAIL_TRACE"); path && !tracing && count == failAt) {
    tracing = true;  // backtrace may allocate once, to load its unwinder
    void* frames[32];
    int n = backtrace(frames, 32);
    if (int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644); fd >= 0) {
      backtrace_symbols_fd(frames, n, fd);
      close(fd);
    }
    tracing = false;
  }
  errno = ENOMEM;
  return true;
}

// The count, for the run that nothing fails; safe in a signal handler.
void WriteCount() {
  const char* path = std::getenv("POCKLEWIT_ALLOCATIONS");
  if (!path) return;
  char text[24];
  char* end = text + sizeof text;
  char* p = end;
  *--p = '\n';
  long n = count;
  do *--p = static_cast<char>('0' + n % 10), n /= 10;
  while (n);
  if (int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644); fd >= 0) {
    if (write(fd, p, end - p) != end - p) _exit(125);
    close(fd);
  }
}

// Where the process is as it ends by `sig`; then ends by it as it would have.
void WriteEnd(int sig) {
  void* frames[64];
  int n = backtrace(frames, 64);
  if (int fd = open(endPath, O_WRONLY | O_CREAT | O_TRUNC, 0644); fd >= 0) {
    backtrace_symbols_fd(frames, n, fd);
    close(fd);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

__attribute__((constructor)) void Start() {
  if (std::getenv("POCKLEWIT_ALLOCATIONS")) signal(SIGUSR1, [](int) { WriteCount(); });
  // The unwinder loaded now, while memory is still to be had, and its allocations not counted:
  // runs with and without a trace count alike.
  tracing = true;
  void* frames[1];
  backtrace(frames, 1);
  tracing = false;
  const char* trace = std::getenv("POCKLEWIT_FAIL_TRACE");
  if (!trace || std::strlen(trace) + 5 > sizeof endPath) return;
  std::strcpy(endPath, trace);
  std::strcat(endPath, ".end");
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT}) signal(sig, WriteEnd);
}
__attribute__((destructor)) void End() { WriteCount(); }

}  // namespace

extern "C" {

void* malloc(size_t size) { return tracing || !Fails() ? __libc_malloc(size) : nullptr; }
void* calloc(size_t n, size_t size) {
  return tracing || !Fails() ? __libc_calloc(n, size) : nullptr;
}
void* realloc(void* p, size_t size) { return Fails() ? nullptr : __libc_realloc(p, size); }
void* memalign(size_t alignment, size_t size) {
  return Fails() ? nullptr : __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** p, size_t alignment, size_t size) {
  void* q = memalign(alignment, size);
  if (!q) return ENOMEM;
  *p = q;
  return 0;
}

}  // extern "C"
