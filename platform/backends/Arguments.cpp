#include "Arguments.h"

namespace backend {
namespace {

char* no_arguments[] = {nullptr};
char** saved_argv = no_arguments;
// The arguments as the C run-time hands them to initialisers at start.
void KeepArguments(int, char** argv, char**) {
  if (argv) saved_argv = argv;
}
[[gnu::section(".init_array"), gnu::used]] void (*keep_arguments)(int, char**,
                                                                  char**) = KeepArguments;

}  // namespace

char** StartArguments() { return saved_argv; }

std::vector<std::string> Arguments() {
  std::vector<std::string> args;
  for (int i = 0; saved_argv[i]; i++)
    if (i == 0 || *saved_argv[i]) args.emplace_back(saved_argv[i]);
  return args;
}

}  // namespace backend
