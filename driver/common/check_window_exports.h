// The export of the fax kit's cover-sheet check window library (ZEMRAS_Z),
// which the settings library's cover-sheet dialog binds by name.
#pragma once

#include "plat/gdi.h"
#include "plat/types.h"

// Shows `picture` (an enhanced metafile the caller keeps) in a window modal
// to `owner`, with zoom and scrolling and the image position (`imageX`,
// `imageY`, 1 to 100; `imageOn` is kept and not used) in its bottom bar.
// 0 at once for a null picture or when the window cannot be made; 1 after
// the user closed it.
ZEMRA_EXPORT int DispCheckFcsWindow(HWND owner, HENHMETAFILE picture, int imageOn, int imageX, int imageY);
