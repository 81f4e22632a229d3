/*
 * Turns BMP resources and pixels read back from a screen into pictures and GoogleTest results that
 * say how they differ.
 */
#include "Picture.h"

#include "Process.h"

namespace support {

Picture LoadBmp(const std::string& name) {
  std::string why;
  auto p = ReadBmp(std::string(POCKLEWIT_RESOURCES) + "/" + name, why);
  // Records a failure without ending the case, so the caller goes on with an empty picture.
  if (!p) ADD_FAILURE() << why;
  return p.value_or(Picture{});
}

testing::AssertionResult SamePixels(const std::optional<Picture>& got, const Picture& want) {
  if (!got) return testing::AssertionFailure() << "could not read the window's pixels";
  std::string difference = Difference(*got, want);
  if (difference.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << difference;
}

testing::AssertionResult Shows(Display* dpy, Window w, const Picture& want) {
  // Compares at least once, and at the deadline returns the last comparison's message.
  for (auto until = Clock::now() + milliseconds(1500);; Sleep(5)) {
    testing::AssertionResult same = SamePixels(Pixels(dpy, w), want);
    if (same || Clock::now() >= until) return same;
  }
}

}  // namespace support
