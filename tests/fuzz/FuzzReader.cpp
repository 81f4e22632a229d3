// The form description reader, on any text, into the program's own form: it reads the text or
// refuses it with an error naming the line; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Unit1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  TForm1 form(nullptr);
  try {
    TReader(text, "TFORM1").ReadRootComponent(form);
  } catch (const Exception& e) {
    std::string_view message = e.what();
    if (message.substr(0, 12) != "TFORM1 line ") __builtin_trap();  // every error names its line
  }
  return 0;
}
