// What an exception that nothing caught leaves behind: one line on stderr, then abort(); where no
// exception could even be made for want of memory, one line and exit code 1. The platform
// reports every failure it can catch; this is for the ones it cannot. It takes the place
// of the C++ run-time's own handler, which names the exception's type through the run-time's
// name demangler and so links that in (about 35 KiB); the program's link asks for this one by
// name so that the run-time's is never pulled in.
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  static bool terminating = false;
  if (!terminating) {  // what() that throws comes back here
    terminating = true;
    if (std::exception_ptr e = std::current_exception()) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        std::fprintf(stderr, "pocklewit: unhandled exception: %s\n", x.what());
      } catch (...) {
        std::fputs("pocklewit: unhandled exception\n", stderr);
      }
    } else if (void* room = std::malloc(1024)) {
      std::free(room);
      std::fputs("pocklewit: terminated\n", stderr);
    } else {
      // Nothing thrown, and no memory to be had: the run-time could not get the memory to throw
      // a failure (its reserve for that gone too). Memory has run out; the program has no fault.
      std::fputs("pocklewit: out of memory\n", stderr);
      std::_Exit(1);
    }
  }
  std::abort();
}

}  // namespace __gnu_cxx
