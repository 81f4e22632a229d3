// Pictures as the tests compare them, as GoogleTest assertions: the program's BMP resources, and
// what was read back from a screen.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

// Xlib after GoogleTest: its macros (None, Bool, True) would break GoogleTest's headers.
#include "Screen.h"

namespace support {

using namespace harness;

// A 24-bit BMP of the program's resources, by file name; empty (and a failure) if it is not one.
Picture LoadBmp(const std::string& name);

// Pixels read back equal a picture; otherwise a message naming how many differ and the first.
testing::AssertionResult SamePixels(const std::optional<Picture>& got, const Picture& want);

// Whether the window shows `want` within a second and a half, looked at until it does: a new
// picture takes a moment to arrive (under Wine a window shows black for a while after it
// appears), and a moving window may be partly off the screen at a look.
testing::AssertionResult Shows(Display* dpy, Window w, const Picture& want);

}  // namespace support
