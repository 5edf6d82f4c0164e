// The sheet's My Tab state: the context record of the My Tab page (one per
// property sheet, reached from the sheet's UI state) and the My Tab members
// of the UI state that the hosting pages read.
#pragma once

#include <cstddef>

#include "files/mytab_files.h"
#include "plat/types.h"
#include "plat/user.h"
#include "settings/sheet_context.h"

namespace mytab {

// "QZMT" while a page procedure runs inside the live My Tab child.
inline constexpr DWORD kMagic = 0x544D5A51;
// Context flags.
inline constexpr DWORD kFlagRebuild = 1, kFlagCommandPass = 2, kFlagPresetAsks = 4, kFlagContextMenu = 8,
                       kFlagActivatePass = 16;

// The group lists: a page template id, the page's groups (control ids, each
// group ended by kGroupEnd), -2, the next page; 0 ends the list.
inline constexpr INT32 kPageEnd = -2;
inline constexpr int kPageRows = 7;

// What a build of the My Tab child keeps. The template copies: a count, then
// one private copy of each source page's dialog template.
struct TemplateCopy {
  INT32 templateId;
  INT32 row;  // of the page table
  BYTE* bytes;
  DWORD size;
};
struct TemplateCopies {
  INT32 count;
  TemplateCopy copy[kPageRows];
};
// A clone row: the control id, its item in its page's template copy and
// what the preparation read from it: the class as a number (0x80 Button ...
// 0x85 ComboBox, 144 up-down, 145 trackbar, 146 progress bar, 147 status
// bar, 148 hot key; 0 not cloned), its class name, the place flags (1 the
// control starts a group, 2 the group stands in the right column), the
// page-table row of its page, its title, the item's style, place and size,
// and the clone's place.
struct CloneRow {
  INT32 id;
  const BYTE* item;
  INT32 classNumber;
  const char16_t* className;
  const char16_t* title;  // null for none or an ordinal
  INT32 place;
  INT32 row;
  DWORD style, exStyle;
  short x, y, cx, cy;
  RECT placed;  // where the layout put the clone, in pixels of the child unscrolled
};
struct CloneList {
  INT32 count;
  INT32 capacity;
  CloneRow rows[1];  // capacity rows
};
// The page rows: the page-table rows of the source pages, in the order their
// groups first appear in the arrangement (Context::pageCount of them).
struct PageRows {
  INT32 row[kPageRows];
};

// The user's My Tab permission: the live open and edit values of the user's
// kind (0 administrator, 1 user, 2 client).
#pragma pack(push, 1)
struct Permission {
  BYTE open;
  BYTE edit;
  BYTE kind;
};

struct Context {
  DWORD magic;
  DWORD flags;
  HWND child;
  INT32 cloneCount;
  INT32 pageCount;
  INT32 scrollPos;
  INT32 scrollMax;
  INT32 pageStep;
  INT32 pageSize;
  INT32 contentHeight;
  INT32 changed;  // a hosted page's Default button or command changed a setting
  INT32 busy;     // a modal dialog runs
  TemplateCopies* templates;
  PageRows* pageRows;
  INT32* available;    // the groups this sheet offers (GPTR memory)
  INT32* arrangement;  // the arrangement shown (GPTR memory, `capacity` values)
  CloneList* clones;
  HWND* cloneWindows;
  WNDPROC* savedProcs;
  Permission* permission;
  // Ours: the number of values the arrangement buffer holds.
  INT32 capacity;
};
#pragma pack(pop)
static_assert(offsetof(Context, changed) == 44 && offsetof(Context, busy) == sheet::kMyTabBusy);

// The My Tab members of the UI state, after the context pointer: the My Tab
// present and My Tab only words the UI plug-in sets, the child's help pairs,
// the waiting window, the guide rectangle and one registration list per row
// of the page table.
inline constexpr size_t kUiPresent = sheet::kUiMyTabContext + 8, kUiOnly = sheet::kUiMyTabContext + 12,
                        kUiHelpPairs = sheet::kUiMyTabContext + 16, kUiWaitingWindow = sheet::kUiMyTabContext + 24,
                        kUiGuideRect = sheet::kUiMyTabContext + 32, kUiRegistrations = sheet::kUiMyTabContext + 48,
                        kUiMyTabEnd = kUiRegistrations + kPageRows * 8;

// A registered control of an ordinary page: its id and its rectangle in the
// page's client coordinates; a row with id 0 ends the list.
#pragma pack(push, 1)
struct Registration {
  INT32 id;
  RECT rect;
};
#pragma pack(pop)

}  // namespace mytab
