// The least an xcb client can do to put the button on the screen, to measure Pocklewit's start-up
// against: one connection, a 50 × 50 unmanaged window at 0, 0 whose background pixmap is the
// button picture, mapped in the same flush; nothing asked of the server, nothing awaited but the
// connection's set-up. It then waits for the end of its connection (the benchmark kills it).
// Its pixels are written as a 24-bit TrueColor screen with 32 bits a pixel and the server's byte
// order takes them, as on the benchmark's Xvfb.
//
// xcb is linked as Pocklewit links it (its static archives in the portable build); plain C calls
// only, so that it links no C++ run-time library.
#include <stdint.h>
#include <stdlib.h>
#include <xcb/xcb.h>

#include "ButtonPicture.h"

namespace {

const int kSize = 50;

}  // namespace

int main() {
  int screen_number = 0;
  xcb_connection_t* conn = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(conn)) return 1;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; i < screen_number; i++) xcb_screen_next(&it);
  const xcb_screen_t* scr = it.data;

  static uint32_t pixels[kSize * kSize];
  const unsigned char* bmp = ButtonRows();
  const int stride = (kSize * 3 + 3) & ~3;
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) {
      const unsigned char* s = bmp + (kSize - 1 - y) * stride + x * 3;
      pixels[y * kSize + x] = uint32_t(s[2]) << 16 | s[1] << 8 | s[0];
    }
  xcb_window_t w = xcb_generate_id(conn);
  xcb_pixmap_t pm = xcb_generate_id(conn);
  xcb_gcontext_t gc = xcb_generate_id(conn);
  xcb_create_pixmap(conn, scr->root_depth, pm, scr->root, kSize, kSize);
  xcb_create_gc(conn, gc, pm, 0, nullptr);
  xcb_put_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, pm, gc, kSize, kSize, 0, 0, 0, scr->root_depth,
                sizeof pixels, reinterpret_cast<const uint8_t*>(pixels));
  xcb_free_gc(conn, gc);
  uint32_t values[] = {pm, 1};
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, w, scr->root, 0, 0, kSize, kSize, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, scr->root_visual,
                    XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_free_pixmap(conn, pm);
  xcb_map_window(conn, w);
  xcb_flush(conn);
  while (xcb_generic_event_t* ev = xcb_wait_for_event(conn)) free(ev);
  xcb_disconnect(conn);
  return 0;
}
