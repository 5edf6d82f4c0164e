// Graphics-driver interface: the engine objects and handles that a printer
// graphics driver receives from the engine, and the engine services it calls.
//
// Layouts follow the 64-bit driver interface: the objects are created by the
// engine (here: by the graphics-driver host) and read by the driver.
#pragma once

#include "plat/types.h"

// Engine and driver handles.
ZEMRA_DECLARE_HANDLE(HDEV);
ZEMRA_DECLARE_HANDLE(HSURF);
ZEMRA_DECLARE_HANDLE(DHSURF);
ZEMRA_DECLARE_HANDLE(DHPDEV);

// Bitmap formats (SURFOBJ::iBitmapFormat).
#define BMF_1BPP 1L
#define BMF_4BPP 2L
#define BMF_8BPP 3L
#define BMF_16BPP 4L
#define BMF_24BPP 5L
#define BMF_32BPP 6L
#define BMF_4RLE 7L
#define BMF_8RLE 8L
#define BMF_JPEG 9L
#define BMF_PNG 10L

// SURFOBJ::fjBitmap.
#define BMF_TOPDOWN 0x0001
#define BMF_NOZEROINIT 0x0002
#define BMF_DONTCACHE 0x0004
#define BMF_USERMEM 0x0008
#define BMF_KMSECTION 0x0010

// Surface kinds (SURFOBJ::iType).
#define STYPE_BITMAP 0
#define STYPE_DEVICE 1
#define STYPE_DEVBITMAP 3

// A drawing surface. pvScan0 points at the first scan line as displayed; a
// negative lDelta means the rows are stored bottom-up.
typedef struct _SURFOBJ {
  DHSURF dhsurf;
  HSURF hsurf;
  DHPDEV dhpdev;
  HDEV hdev;
  SIZEL sizlBitmap;
  ULONG cjBits;
  PVOID pvBits;
  PVOID pvScan0;
  LONG lDelta;
  ULONG iUniq;
  ULONG iBitmapFormat;
  USHORT iType;
  USHORT fjBitmap;
} SURFOBJ;
static_assert(sizeof(SURFOBJ) == 80);
static_assert(offsetof(SURFOBJ, sizlBitmap) == 32);
static_assert(offsetof(SURFOBJ, pvBits) == 48);
static_assert(offsetof(SURFOBJ, lDelta) == 64);

// Clip complexity (CLIPOBJ::iDComplexity).
#define DC_TRIVIAL 0
#define DC_RECT 1
#define DC_COMPLEX 3

// Clip shape complexity (CLIPOBJ::iFComplexity).
#define FC_RECT 1
#define FC_RECT4 2
#define FC_COMPLEX 3

// CLIPOBJ::iMode.
#define TC_RECTANGLES 0
#define TC_PATHOBJ 2

// CLIPOBJ::fjOptions.
#define OC_BANK_CLIP 1

// The clip region of a drawing call; rclBounds bounds it, exclusive on the
// right and bottom.
typedef struct _CLIPOBJ {
  ULONG iUniq;
  RECTL rclBounds;
  BYTE iDComplexity;
  BYTE iFComplexity;
  BYTE iMode;
  BYTE fjOptions;
} CLIPOBJ;
static_assert(sizeof(CLIPOBJ) == 24);
