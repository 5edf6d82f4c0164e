// My Tab on the document pages: the groups of controls My Tab may show, the
// sheet's My Tab context, the registration of each ordinary page's control
// rectangles, the right-click menu that changes the arrangement from any
// page, and the services the page procedures call so that they work both on
// their own page and inside My Tab.
#pragma once

#include "mytab/mytab_context.h"
#include "plat/types.h"
#include "plat/user.h"

// The sheet's My Tab context, or null; without ctx, the window's page context.
mytab::Context* GetMyTabContext(HWND window, const void* ctx);
// Whether a page procedure now runs inside the live My Tab child.
BOOL IsInMyTab(const void* ctx);
// The sheet's My Tab present word; 0 when the window has no page context.
BOOL IsMyTabEnabled(HWND page);
// The row of the page table with the template id, or -1.
int FindMyTabPageIndex(INT32 templateId);
// A row of the page table (null outside it): the page's template id, its
// procedure and the section of its display strings.
struct MyTabSourcePage {
  INT32 templateId;
  INT_PTR (*proc)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  const char* dispTable;
};
const MyTabSourcePage* MyTabPageRow(int row);
// The static list of the groups My Tab may show (page id, its groups each
// ended by -1, -2 after each page, 0 at the end).
const INT32* MyTabControlList();
// The groups of the static list whose first control the sheet supports,
// and the arrangement buffer sized to them; once per context.
void BuildMyTabAvailableList(const void* ctx, mytab::Context* context);
// Frees what a build allocated (all of it unless a rebuild runs).
void FreeMyTabBuild(mytab::Context* context);
// The context the My Tab child makes when it first initialises: allocated
// when the sheet has none, its available list and its arrangement loaded;
// null without a UI state or memory. Close frees it and clears the sheet's
// pointer.
mytab::Context* OpenMyTabContext(const void* ctx);
void CloseMyTabContext(const void* ctx);
// The group id of the available group holding the control, or 0.
INT32 FindMyTabGroup(const mytab::Context* context, INT32 controlId);

// Records (and frees) the rectangles of the page's supported My Tab
// controls; only on a sheet with a My Tab page and outside My Tab.
void RegisterMyTabControl(HWND page, const void* ctx, INT32 templateId);
void UnregisterMyTabControls(HWND page, const void* ctx, INT32 templateId);

// The right-click on an ordinary page: 1 when the My Tab menu was shown, 0
// when the page shows its context help.
INT32 MyTabContextMenuProc(HWND page, INT32 templateId, HWND target, LPARAM point);
// The menu for the control at the screen point (-1: the keyboard); 1 when
// shown. A command that changes the arrangement saves it and asks the My
// Tab child to rebuild.
INT32 ShowMyTabContextMenu(HWND window, HWND control, LPARAM point);

// A page's activation while the sheet has My Tab: the stop-icon tool
// windows and the page's tooltip window anew (kept in *tooltip), the
// constraint pass, the hint, and the normalisers of the mask (1 poster, 2
// booklet, 4 binding, 8 page layout, 16 booklet order, 32 layout mode, 64
// staple mode, 128 punch count), each change marking the sheet and the
// preset, then the staple and punch options in step with the binding edge;
// nothing while a My Tab refresh pass runs. Returns 1.
BOOL RevalidatePageSettings(HWND page, const void* ctx, INT32 pageId, BOOL hintFirst, BOOL constrainAgain,
                            UINT normalisers, HWND* tooltip);
