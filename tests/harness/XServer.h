// X servers of the harness's own, each on a free display that the server picks itself and
// reports (-displayfd), so that servers started side by side never race for a number.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Process.h"

namespace harness {

// Starts the X server `argv` (Xvfb, Xephyr, with its options) on a free display, nested on the
// display `on` if given; the display's name, or "" if it did not start within ten seconds. With
// `quiet`, what it says goes nowhere (notes on the displays it tried), else to our stderr.
std::string StartXServer(Child& server, std::vector<std::string> argv,
                         const std::optional<std::string>& on = std::nullopt, bool quiet = false);

// An Xvfb of that size and depth ("640x480x24"), the same way.
std::string StartXvfb(Child& server, const std::string& size, bool quiet = false);

}  // namespace harness
