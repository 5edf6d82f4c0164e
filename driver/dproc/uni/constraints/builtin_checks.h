// Constraints that live in code rather than in the constraint file:
// finishing positions against the binding edge, posters and booklets that
// need the spooler's EMF path or the host's layout, host overlays and
// password copy on printers reached through a server, large custom paper
// against the output size, and the colour of the copy-protect stamp. The
// constraint pass calls them to refuse a change, to list the settings that
// must change with it, and to make the changes made without asking.
#pragma once

#include <cstddef>

#include "constraints/constraints.h"
#include "constraints/rule_actions.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "oemdev.h"
#include "plat/types.h"
#include "plat/user.h"

// The pass's context (ConstraintPassContext) and the change records
// (ForcedChange) come from the pass.
// Records a change list has room for, its ending record included.
inline constexpr int kForcedChangeListRecords = kForcedChangeCapacity + 1;

// Finishing list records: three groups of four values (change allowed,
// conflict message, forced value, change message), one per binding edge
// 15, 16 and 17.
enum : int { kEdgeGroupAllowed, kEdgeGroupConflictMsg, kEdgeGroupForced, kEdgeGroupChangeMsg, kEdgeGroupSize };

// Conflicts with the changed control: 1 when a message (CstMessageStr) was
// added to text. With collect 0 the first two checks add nothing; without a
// text nothing is added and the checks only mark forbidden options.
int CheckBuiltInConflicts(HWND dialog, UINT controlId, LPWSTR text, size_t capacity, int collect);
// Settings that must change with the changed control: change messages
// (ChgMessageStr) into text and the records into list (room for
// kForcedChangeListRecords; it always ends, with no records when nothing
// must change); *hasRecords set when it has records. 1 when messages were
// added and showMessages is set.
int CollectBuiltInChanges(HWND dialog, UINT controlId, ForcedChange* list, LPWSTR text, size_t capacity,
                          int showMessages, int* hasRecords);
// Changes made in every pass without asking, into list (room for
// kForcedChangeListRecords); *hasRecords set when it has records.
void CollectSilentChanges(HWND dialog, UINT controlId, ForcedChange* list, int* hasRecords);

// The staple (control 1047), punch (1050) or per-page staple (1610) setting
// against the binding edge: 1 when the header and the edge's conflict
// message were added.
int CheckFinishingEdgeConflict(HWND dialog, const OEMDEV* settings, UINT controlId, ModelMessageTableId table,
                               LPWSTR text, size_t capacity);
// The conflict message of a staple mode at a binding edge; 0 when none.
INT32 GetStapleEdgeMessage(const ModelTable* mt, INT32 mode, INT32 edge);
// The change message of a staple mode or punch value at a binding edge,
// with the value it must take in *forced (0 when none); 0 when none.
INT32 GetStapleEdgeChange(const ModelTable* mt, INT32 mode, INT32 edge, INT32* forced, const void* page,
                          UINT controlId);
INT32 GetPunchEdgeChange(const ModelTable* mt, INT32 punch, INT32 edge, INT32* forced, const void* page,
                         UINT controlId);
// The staple mode of a per-page staple value; 1 when it has one.
int MapPerPageStapleMode(INT32 value, INT32* mode);
// 1 when the job punches: on the page, or on a row of the per-page list in use.
int IsPunchInUse(const void* page);
// 1 when the paper is a registered custom paper or the user size of the
// large-paper class.
int IsLargeCustomPaper(const ModelTable* mt, const OEMDEV* settings);
// 1 for the controls whose change can move the binding edge, unless the
// model has its four-edge binding.
int HasBuiltInChangeCheck(HWND dialog, UINT controlId);
