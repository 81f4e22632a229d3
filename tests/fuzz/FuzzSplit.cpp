// The command-line splitter against a second reading of its rules, written here from them
// afresh: the two must agree on every line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "System.h"

namespace {

// The rules as a user reads them:
// - the line ends at its end or at its first NUL character;
// - characters 1 to 32 (space, tab, every control character) separate arguments, every other
//   character belongs to one;
// - before each argument, separators and any pair of double quotes at its start are skipped,
//   so an empty quoted argument is never counted;
// - inside an argument a double quote opens a quoted run that takes every character, separators
//   included, up to the next double quote or the end of the line; the quotes are dropped and the
//   argument goes on after the closing one;
// - the first item is the program's name.
std::vector<std::string> ReadRules(std::string_view line) {
  line = line.substr(0, line.find('\0'));
  auto separator = [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
  };
  std::vector<std::string> arguments;
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && (separator(line[i]) || line.substr(i, 2) == "\"\""))
      i += separator(line[i]) ? 1 : 2;
    if (i == line.size()) return arguments;
    std::string argument;
    bool quoted = false;
    for (; i < line.size() && (quoted || !separator(line[i])); ++i) {
      if (line[i] == '"')
        quoted = !quoted;
      else
        argument += line[i];
    }
    arguments.push_back(argument);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  if (SplitCommandLine(line) != ReadRules(line)) __builtin_trap();
  return 0;
}
