/* The window library: native frames, the cursor and direct-rendering
   surfaces, as the back end binds them by name at run time. Every entry is
   plain C; every call answers XP_Success (0) or an error code unless said
   otherwise.

   Frames. A frame is made with a size and a depth and starts off screen; a
   stacking change puts it on screen. Its backing image is handed out by
   xp_lock_window and is inaccessible while the frame is unlocked (drawing
   outside a lock bracket faults). What is on screen changes only when marked
   boxes are flushed (xp_flush_window, or xp_unlock_window with flush) or by
   xp_copy_window, which moves pixels on screen too.

   Events. After xp_init, xp_select_events names a callback that the library
   calls on a thread of its own, never on the caller's, for the event kinds in
   its mask: XP_EVENT_DISPLAY_CHANGED (no data), XP_EVENT_WINDOW_STATE (two
   words: frame id, new state), XP_EVENT_SURFACE_DESTROYED and
   XP_EVENT_SURFACE_CHANGED (one word: surface id), XP_EVENT_WINDOW_MOVED (one
   word: frame id). Data are native 32-bit words; the size is in bytes.

   Frame decorations (xp_frame_get_rect, xp_frame_hit_test, xp_frame_draw)
   use one fixed geometry, in the coordinates of the boxes passed in: a title
   bar XP_FRAME_TITLE_HEIGHT high along the top of the outer box; three
   buttons (close, minimise, zoom) XP_FRAME_BUTTON_SIZE square, the first
   XP_FRAME_BUTTON_LEFT from the outer box's left edge and
   XP_FRAME_BUTTON_TOP from its top, each XP_FRAME_BUTTON_STEP right of the
   one before; a grow box XP_FRAME_GROW_SIZE square in the inner box's
   bottom-right corner. The title is drawn in the system font at
   XP_FRAME_TITLE_PIXEL_SIZE pixels, its rendered line centred in the title
   bar (the left edge rounded down, then never left of the buttons' right
   edge plus XP_FRAME_BUTTON_LEFT; cut at the bar's right edge), in
   XP_FRAME_TITLE_COLOUR (XP_FRAME_TITLE_INACTIVE_COLOUR when the frame is
   not active) blended over the bar by the text's coverage. */
#ifndef HW_PLATFORM_XPLUGIN_H
#define HW_PLATFORM_XPLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t xp_resource_id;
typedef xp_resource_id xp_window_id;
typedef xp_resource_id xp_surface_id;
typedef uint32_t xp_client_id;
typedef int xp_error;
typedef int xp_bool;

enum {
  XP_Success = 0,
  XP_BadValue = 1,   /* an argument out of range */
  XP_BadWindow = 2,  /* no such frame */
  XP_BadSurface = 3, /* no such surface */
  XP_BadState = 4,   /* not initialised, or not locked */
  XP_NoMemory = 5,
  XP_Unsupported = 6 /* a composite the caller must do itself */
};

/* A box: x1 <= x < x2, y1 <= y < y2. */
typedef struct xp_box {
  int16_t x1, y1, x2, y2;
} xp_box;

/* The changes of xp_create_window, xp_configure_window and
   xp_configure_surface; `mask` says which fields are read. */
typedef struct xp_window_changes {
  int32_t x, y;             /* XP_ORIGIN: global desktop position */
  uint32_t width, height;   /* XP_SIZE */
  uint32_t bit_gravity;     /* XP_SIZE: corner kept, XP_GRAVITY_* */
  int32_t shape_nrects;     /* XP_SHAPE: -1 removes the shape */
  const xp_box* shape_rects;
  int32_t shape_tx, shape_ty;
  int32_t stack_mode;       /* XP_STACKING: XP_UNMAPPED, XP_MAPPED_ABOVE, XP_MAPPED_BELOW */
  xp_window_id sibling;     /* XP_STACKING with XP_MAPPED_BELOW: directly beneath it */
  uint32_t depth;           /* XP_DEPTH: XP_DEPTH_* */
  uint32_t reserved[2];
  int32_t window_level;     /* XP_WINDOW_LEVEL */
  xp_window_id transient_for; /* XP_TRANSIENT_FOR: 0 none */
} xp_window_changes;

enum {
  XP_ORIGIN = 0x1,
  XP_SIZE = 0x2,
  XP_SHAPE = 0x4,
  XP_STACKING = 0x8,
  XP_DEPTH = 0x10,
  XP_WINDOW_LEVEL = 0x40,
  XP_TRANSIENT_FOR = 0x80
};
enum { XP_UNMAPPED = 0, XP_MAPPED_ABOVE = 1, XP_MAPPED_BELOW = 2 };
/* 0 (or any other value) gives 32-bit ARGB pixels. */
enum { XP_DEPTH_24 = 1, XP_DEPTH_15 = 2, XP_DEPTH_8 = 4 };
enum { XP_GRAVITY_NONE = 0, XP_GRAVITY_TOP_LEFT = 1, XP_GRAVITY_TOP_RIGHT = 2, XP_GRAVITY_BOTTOM_RIGHT = 3,
       XP_GRAVITY_BOTTOM_LEFT = 4 };

enum {
  XP_EVENT_DISPLAY_CHANGED = 1,
  XP_EVENT_WINDOW_STATE = 2,
  XP_EVENT_SURFACE_DESTROYED = 8,
  XP_EVENT_SURFACE_CHANGED = 16,
  XP_EVENT_WINDOW_MOVED = 32
};
typedef void xp_event_fun(unsigned int kind, const void* data, unsigned int size, void* closure);

/* xp_composite_pixels function codes: operation << 24 | source format << 16
   | mask format << 8 | destination format. */
enum { XP_COMPOSITE_COPY = 0, XP_COMPOSITE_OVER = 1 };
enum { XP_COMPOSITE_NONE = 0, XP_COMPOSITE_ARGB32 = 1, XP_COMPOSITE_A8 = 2 };

enum { XP_FRAME_RECT_TITLEBAR = 1, XP_FRAME_RECT_TRACKING = 2, XP_FRAME_RECT_GROWBOX = 3 };
enum { XP_FRAME_HIT_NONE = 0, XP_FRAME_HIT_TITLEBAR = 1, XP_FRAME_HIT_CLOSE = 2, XP_FRAME_HIT_MINIMIZE = 3,
       XP_FRAME_HIT_ZOOM = 4, XP_FRAME_HIT_GROWBOX = 5, XP_FRAME_HIT_CONTENT = 6 };
enum { XP_FRAME_ATTR_ACTIVE = 0x1 };
enum { XP_FRAME_TITLE_HEIGHT = 22, XP_FRAME_BUTTON_SIZE = 14, XP_FRAME_BUTTON_LEFT = 7, XP_FRAME_BUTTON_TOP = 4,
       XP_FRAME_BUTTON_STEP = 20, XP_FRAME_GROW_SIZE = 15, XP_FRAME_TITLE_PIXEL_SIZE = 13 };
#define XP_FRAME_TITLE_COLOUR 0xff1a1a1au
#define XP_FRAME_TITLE_INACTIVE_COLOUR 0xff7a7a7au

/* Starts the library (again: harmless). */
xp_error xp_init(unsigned int options);
/* A null callback stops the events. */
xp_error xp_select_events(unsigned int mask, xp_event_fun* callback, void* closure);

xp_error xp_create_window(unsigned int mask, const xp_window_changes* values, xp_window_id* id);
xp_error xp_destroy_window(xp_window_id id);
xp_error xp_configure_window(xp_window_id id, unsigned int mask, const xp_window_changes* values);
/* The whole backing image: base address and bytes per row. `in_rect` and
   `clip` (the part wanted) may be null; `out_rect`, when given, receives the
   frame's box in its own coordinates. */
xp_error xp_lock_window(xp_window_id id, const xp_box* in_rect, const xp_box* clip, void** bits,
                        unsigned int* rowbytes, xp_box* out_rect);
xp_error xp_unlock_window(xp_window_id id, xp_bool flush);
xp_error xp_flush_window(xp_window_id id);
/* Boxes moved by (dx, dy) into frame coordinates. */
xp_error xp_mark_window(xp_window_id id, int count, const xp_box* boxes, int dx, int dy);
/* Scrolling inside one frame (src and dst the same): each box (frame
   coordinates) is filled from the box moved by (dx, dy), on screen too. */
xp_error xp_copy_window(xp_window_id src, xp_window_id dst, int count, const xp_box* boxes, int dx, int dy);

/* Block operations on memory. Row bytes may be negative (rows walked
   upwards); each row is moved as by memmove, so overlapping rows are safe
   when the rows are walked away from the overlap. */
void xp_copy_bytes(unsigned int width, unsigned int height, const void* src, int src_rowbytes, void* dst,
                   int dst_rowbytes);
/* `width` in bytes; the 32-bit value repeats along each row. */
void xp_fill_bytes(unsigned int width, unsigned int height, uint32_t value, void* dst, int dst_rowbytes);
/* 0 when done; XP_Unsupported for function codes other than Over (with an
   a8 mask or none) and Copy (no mask) of 32-bit ARGB onto 32-bit ARGB. A null
   `src_rowbytes` makes the source one pixel (a solid colour). Copy writes the
   colour channels and keeps the destination's alpha. Only the first of each
   pair of addresses and row bytes is used. */
int xp_composite_pixels(unsigned int width, unsigned int height, unsigned int function, void* src[2],
                        int src_rowbytes[2], void* mask, int mask_rowbytes, void* dst[2], int dst_rowbytes[2]);

/* Work sizes at or below which callers do the work themselves. */
extern unsigned int xp_copy_bytes_threshold;      /* bytes */
extern unsigned int xp_fill_bytes_threshold;      /* bytes */
extern unsigned int xp_composite_area_threshold;  /* pixels */
extern unsigned int xp_scroll_area_threshold;     /* pixels */

xp_error xp_get_native_window(xp_window_id id, unsigned int* window_number);
/* Non-zero when the window number is one of the library's frames. */
xp_bool xp_lookup_native_window(unsigned int window_number, xp_window_id* id);

/* The cursor image: rows of 32-bit pixels stored as the bytes alpha, red,
   green, blue, colours premultiplied. */
xp_error xp_set_cursor(unsigned int width, unsigned int height, unsigned int hot_x, unsigned int hot_y,
                       const void* argb, unsigned int rowbytes);
xp_error xp_show_cursor(void);
xp_error xp_hide_cursor(void);

/* Counted: the screen is not updated until every disable is matched. */
xp_error xp_disable_update(void);
xp_error xp_reenable_update(void);

xp_error xp_frame_get_rect(int type, int frame_class, const xp_box* outer, const xp_box* inner, xp_box* result);
xp_error xp_frame_hit_test(int frame_class, int x, int y, const xp_box* outer, const xp_box* inner, int* result);
/* Draws the title bar and buttons (outer and inner boxes in the frame's
   coordinates) into the frame and marks them. */
xp_error xp_frame_draw(xp_window_id id, int frame_class, unsigned int attributes, const xp_box* outer,
                       const xp_box* inner, unsigned int title_length, const uint8_t* title);
/* The process that stands for the application in the Dock (two halves). */
xp_error xp_set_dock_proxy(uint32_t high, uint32_t low);

/* A surface of a frame, or of none (id 0). */
xp_error xp_create_surface(xp_window_id id, xp_surface_id* surface);
xp_error xp_destroy_surface(xp_surface_id surface);
xp_error xp_configure_surface(xp_surface_id surface, unsigned int mask, const xp_window_changes* values);
xp_error xp_export_surface(xp_window_id id, xp_surface_id surface, xp_client_id client, unsigned int key[2]);

#ifdef __cplusplus
}
#endif

#endif
