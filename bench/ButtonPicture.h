// The button's picture, a 24-bit bottom-up BMP, built into each of the bench's own programs as
// Pocklewit builds in its own (BUTTON_BMP names the file).
#pragma once

#ifdef _WIN32  // PE's read-only data; its assembler has no .previous
#define BENCH_PICTURE_SECTION ".section .rdata,\"dr\"\n"
#define BENCH_PICTURE_END ".text\n"
#else
#define BENCH_PICTURE_SECTION ".section .rodata\n"
#define BENCH_PICTURE_END ".previous\n"
#endif
asm(BENCH_PICTURE_SECTION
    "bench_button_bmp:\n"
    ".incbin \"" BUTTON_BMP "\"\n" BENCH_PICTURE_END);
#undef BENCH_PICTURE_SECTION
#undef BENCH_PICTURE_END
extern "C" const unsigned char button_bmp[] asm("bench_button_bmp");

// Its rows of pixels, the bottom one first: where its header says they start.
inline const unsigned char* ButtonRows() {
  const unsigned char* at = button_bmp + 10;
  return button_bmp + (at[0] | at[1] << 8 | at[2] << 16 | unsigned(at[3]) << 24);
}
