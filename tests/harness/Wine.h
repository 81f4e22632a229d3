// Wine as the harness runs the Windows build: a prefix of our own (never the user's), made once,
// and its wineserver started and ended around the programs.
#pragma once

#include <string>

namespace harness {

// Points Wine at `prefix` (WINEPREFIX, no debug output, no offers to install add-ons) and makes
// it if it is not there yet (~10 s).
void UseWinePrefix(const std::string& prefix);
// Ends the prefix's wineserver and every Wine process on it, if any: a running wineserver keeps
// the screen of the X server it first met.
void StopWine();
// Starts a wineserver that stays through the gaps between programs, `seconds` long (0: until
// StopWine), and ends by itself if we are killed.
void KeepWineserver(int seconds);

}  // namespace harness
