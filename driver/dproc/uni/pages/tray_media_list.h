// The device's tray media list (list view 1844) that the Configure printer
// page and the tray media dialogs show: one row per paper source of the model
// but the automatic one, with the media each tray reported, read from the
// trays of the sheet's device option area.
#pragma once

#include "plat/types.h"
#include "plat/user.h"

// Prepares the list: header buttons off, the columns the model shows, the
// image list, no rows. listId is always 1844, flag always 1.
void InitTrayMediaListColumns(HWND dialog, int listId, int flag);
// Refills the rows from the device option area of the page context and
// writes each tray's key and source value into its tray record; the number
// of columns (0 when the model has no tray besides the automatic one).
int FillTrayMediaList(HWND dialog, const void* ctx, int listId);
// Draws one row of the owner-drawn list (WM_DRAWITEM).
void DrawTrayMediaListItem(HWND dialog, const DRAWITEMSTRUCT* item, int columns, int listId);
