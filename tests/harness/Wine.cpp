/*
 * Sets Wine's variables in our own environment, which the tools run here inherit, so UseWinePrefix
 * must come before the other two.
 */
#include "Wine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "Process.h"

namespace harness {

void UseWinePrefix(const std::string& prefix) {
  // Zero keeps a WINEDEBUG that is already set; the next two are overwritten.
  setenv("WINEDEBUG", "-all", 0);
  setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
  setenv("WINEPREFIX", prefix.c_str(), 1);
  if (access((prefix + "/system.reg").c_str(), R_OK) == 0) return;
  std::printf("Making the Wine prefix %s\n", prefix.c_str());
  RunTool({"wineserver", "-k"}, 10000);
  RunTool({"wineboot", "--init"}, 120000);
  // Waits until the wineserver has ended.
  RunTool({"wineserver", "-w"}, 60000);
}

void StopWine() {
  RunTool({"wineserver", "-k"}, 10000);
  RunTool({"wineserver", "-w"}, 10000);
}

void KeepWineserver(int seconds) {
  RunTool({"wineserver", seconds ? "-p" + std::to_string(seconds) : "-p"}, 10000);
}

}  // namespace harness
