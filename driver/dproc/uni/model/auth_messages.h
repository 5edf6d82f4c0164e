// The table that turns a device login result into a message of MessageStr.
#pragma once

#include "model_data_file.h"
#include "plat/types.h"

#pragma pack(push, 1)
struct AuthResultMessage {
  DWORD dwMatch;         // bit 0: the code must match; bit 1: the detail name must match
  INT32 nResult;
  const char* pszDetail;
  INT32 nMessage;        // slot of MessageStr
  DWORD reserved;
  WCHAR* pszText;        // loaded text (580-byte block), null until loaded
};
#pragma pack(pop)
static_assert(sizeof(AuthResultMessage) == 32);

inline constexpr int kAuthResultRows = 28;
extern AuthResultMessage AuthResultMessageTable[kAuthResultRows];

BOOL LoadAuthResultMessages(ModelDataFile* f);
void FreeAuthResultMessages();
// The text for a login result and the device's error-detail name (may be
// null); null when no text was loaded.
const WCHAR* GetAuthResultMessage(INT32 result, const char* detail);
// The loaded text of the row that carries message number n (the box caption
// 8 and the lines 442 and 350 among them); null when the model has none.
const WCHAR* GetAuthMessageText(INT32 n);

// The texts of messages a and b of table "MessageStr" (each entry's number
// is the first run of digits in its key), into two slots of
// kMessageSlotUnits characters; reading stops when both are found. A slot
// whose message the model lacks is left empty. FALSE without the table.
BOOL ReadMessagePair(ModelDataFile* f, INT32 a, INT32 b, WCHAR* slotA, WCHAR* slotB);
