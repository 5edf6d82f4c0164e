// Control ids of the common dialogs' standard controls (a hook procedure
// finds the file dialog's controls by these).
#pragma once

#define chx1 0x0410
#define pshHelp 0x040e
#define stc2 0x0441
#define stc3 0x0442
#define stc4 0x0443
#define stc32 0x045f
#define lst1 0x0460
#define cmb1 0x0470
#define cmb2 0x0471
#define cmb13 0x047c
#define edt1 0x0480
