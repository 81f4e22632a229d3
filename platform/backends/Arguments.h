// The command line of a Linux program, as exec passed it: kept by an initialiser at start, with
// nothing to read from a file that may be out of reach.
#pragma once

#include <string>
#include <vector>

namespace backend {

// The arguments as exec passed them, the program's name first; null-terminated.
char** StartArguments();
// The same with empty ones skipped: the Windows build's splitter never counts an empty
// argument, and both builds choose the same mode for the same typed command.
std::vector<std::string> Arguments();

}  // namespace backend
