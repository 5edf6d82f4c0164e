// Bitmaps and icons made from resource data (packed DIBs, icon images and
// icon directories), for the resource loaders.
#pragma once

#include <cstddef>

#include "plat/types.h"

namespace plat::gdi {

// A bitmap from a packed DIB (a bitmap resource, or a .bmp file without its
// 14-byte file header). Flags are the LR_ ones of LoadImageW: with
// LR_CREATEDIBSECTION a DIB section of the DIB's own depth, with
// LR_MONOCHROME a monochrome bitmap; otherwise a monochrome DIB stays
// monochrome and any other becomes a 32-bit bitmap. cx, cy other than 0
// stretch it to that size. Null for damaged or unsupported data.
HBITMAP BitmapFromDib(const BYTE* dib, size_t size, UINT flags, int cx = 0, int cy = 0);

// An icon from one icon image (RT_ICON, or an image of an .ico file): a
// packed DIB of twice the icon's height, the colour image followed by the
// 1-bit AND mask. cx, cy other than 0 stretch it to that size. Null for
// damaged or unsupported data.
HICON IconFromImage(const BYTE* data, size_t size, int cx, int cy);

// The image of an icon directory that fits cx x cy best (0 for either: the
// standard icon size): its index, or -1 when the directory is damaged or
// empty. A resource directory (RT_GROUP_ICON) has 14-byte entries, an .ico
// file 16-byte ones. *w, *h receive that image's size.
int BestIconImage(const BYTE* dir, size_t size, size_t entrySize, int cx, int cy, int* w, int* h);

// The shared system icons (IDI_APPLICATION ... IDI_SHIELD); null for any
// other number.
HICON SystemIcon(uintptr_t id);

}  // namespace plat::gdi
