// Ends through std::terminate, as its argument says: "throw" (a std::exception nothing catches),
// "throw-int" (something else nothing catches) or "terminate" (no exception at all).
#include <exception>
#include <stdexcept>
#include <string_view>

int main(int argc, char** argv) {
  std::string_view how = argc > 1 ? argv[1] : "";
  if (how == "throw") throw std::runtime_error("the probe's own failure");
  if (how == "throw-int") throw 7;
  if (how == "terminate") std::terminate();
  return 2;
}
