// The My Tab page (template 800) and its child (template 802): the child
// holds copies of controls of the other document pages (clones, with the
// source control ids) laid out in two scrolling columns, and hands the
// messages of those controls to the source pages' own procedures, so each
// page initialises, refreshes and handles its clones as on its own page.
// The edit dialog (template 820) composes the arrangement; the waiting
// window (template 840) shows while the child is laid out again.
#pragma once

#include <string>

#include "mytab/mytab_context.h"
#include "plat/commctrl.h"
#include "plat/types.h"
#include "plat/user.h"

ZEMRA_EXPORT INT_PTR Prc_DocMyTabProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR Prc_DocMyTabChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR Prc_DocMyTabWaitingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ZEMRA_EXPORT INT_PTR MyTabEditDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Control ids of the My Tab page and its child.
inline constexpr int kMyTabEditButton = 811, kMyTabScrollBar = 836, kMyTabPlaceholder = 1878,
                     kMyTabDefault = 1032, kMyTabMoreInfo = 813, kMyTabNoMoreInfo = 814;

// The child of the page: created (create), laid out again in place with the
// sheet's unsaved lists kept (rebuild), or destroyed (neither).
void UpdateMyTabChild(HWND page, const void* ctx, BOOL rebuild, BOOL create);
// Scrolls the child to the wanted position (pixels, clamped to 0 ...
// scroll maximum - page size) and sets the scroll bar.
void ScrollMyTabChild(HWND page, HWND scrollBar, mytab::Context* context, INT32 position);
// Passes one message to every source page's procedure with the child as
// its window; the clones are plain controls meanwhile. The last result.
INT_PTR DispatchToMyTabPages(HWND child, UINT message, WPARAM wParam, LPARAM lParam, const void* ctx);
// The layout of the clones in dialog units of the child, as computed by the
// last build (for diagnostics and tests): the content height.
INT32 MyTabContentHeight(const mytab::Context* context);

// The edit dialog's list moves: copies (source 822), moves or removes the
// selected entry; 1 when something changed.
BOOL MoveMyTabListItem(HWND dialog, int source, int target, int step);
// Makes the control a child of the new parent without moving it on screen.
void ReparentKeepPlace(HWND control, HWND parent);
// A push button with an icon of the dialog-template library: owner-drawn,
// and custom-drawn from the icon's left edge (the caller returns
// CDRF_SKIPDEFAULT).
void DrawIconButton(HWND dialog, int controlId, const DRAWITEMSTRUCT* item, int icon);
BOOL DrawIconButtonCustom(const NMCUSTOMDRAW* draw, int iconLeft, int icon);
// The name of an available group in the edit dialog's lists; empty when
// the group has none.
std::u16string MyTabGroupName(INT32 groupId);
