// The run-time library: the command line and the pseudo-random generator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Splits a raw command line the way the run-time library always has: characters 1 to 32
// separate arguments; before each argument separators and pairs of double quotes are skipped;
// inside one a double quote opens a run that takes everything up to the next double quote or
// the end, the quotes themselves dropped. The first item is the program's name.
std::vector<std::string> SplitCommandLine(std::string_view CommandLine);

// Argument `Index` of the command line (0 is the program's name); "" past the last.
std::string ParamStr(int Index);

// The generator's state, seeded by Randomize from the UTC time of day in milliseconds.
extern std::uint32_t RandSeed;
void Randomize();
// A uniform integer in [0, Range); 0 for an empty range.
int Random(int Range);
