/*
 * Splits the command line into arguments and makes pseudo-random numbers. ParamStr asks the
 * backend for the command line on each call and splits it only if it comes in one piece. Random
 * advances the shared RandSeed, which Randomize sets from the clock.
 */
#include "System.h"

#include <chrono>

#include "Backend.h"

std::vector<std::string> SplitCommandLine(std::string_view CommandLine) {
  // Gives 0 past the end, so looking ahead needs no check; a zero byte in the text ends it too.
  auto at = [&](std::size_t i) -> unsigned char {
    return i < CommandLine.size() ? static_cast<unsigned char>(CommandLine[i]) : 0;
  };
  std::vector<std::string> params;
  std::size_t p = 0;
  for (;;) {
    for (;;) {
      while (at(p) != 0 && at(p) <= ' ') ++p;
      if (at(p) == '"' && at(p + 1) == '"')
        p += 2;
      else
        break;
    }
    if (at(p) == 0) return params;
    std::string param;
    // Quoted runs join what surrounds them: a"b c"d is the one argument ab cd.
    while (at(p) > ' ') {
      if (at(p) == '"') {
        for (++p; at(p) != 0 && at(p) != '"'; ++p) param += static_cast<char>(at(p));
        if (at(p) != 0) ++p;
      } else {
        param += static_cast<char>(at(p++));
      }
    }
    params.push_back(std::move(param));
  }
}

std::string ParamStr(int Index) {
  backend::Backend::CommandLine line = backend::GetBackend().Command();
  std::vector<std::string> args = std::holds_alternative<std::string>(line)
                                      ? SplitCommandLine(std::get<std::string>(line))
                                      : std::get<std::vector<std::string>>(line);
  if (Index < 0 || static_cast<std::size_t>(Index) >= args.size()) return "";
  return args[Index];
}

std::uint32_t RandSeed = 0;

void Randomize() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  RandSeed = static_cast<std::uint32_t>(ms % (24LL * 60 * 60 * 1000));
}

int Random(int Range) {
  // Wraps modulo 2^32, and moves on even for an empty range.
  RandSeed = RandSeed * 0x08088405u + 1;
  if (Range <= 0) return 0;
  // Scales the state by its high bits: 0x80000000 with a Range of 10 gives 5.
  return static_cast<int>((static_cast<std::uint64_t>(RandSeed) * Range) >> 32);
}
