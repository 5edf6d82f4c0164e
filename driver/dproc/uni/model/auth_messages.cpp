#include "model/auth_messages.h"

#include <cstring>

#include "model/library_state.h"
#include "plat/kernel.h"

AuthResultMessage AuthResultMessageTable[kAuthResultRows] = {
    {1, 0, nullptr, 420, 0, nullptr},
    // Why the device could not be talked to, whatever the code: the library's
    // own reasons and the session's refusal come before the codes.
    {2, 0, "CertificateNotTrusted", 448, 0, nullptr},
    {2, 0, "TimedOut", 449, 0, nullptr},
    {2, 0, "SecureConnectionRequired", 450, 0, nullptr},
    {2, 0, "DeviceRefused", 451, 0, nullptr},
    {2, 0, "Cancelled", 452, 0, nullptr},
    {2, 0, "NoAnswer", 453, 0, nullptr},
    {1, 1, nullptr, 424, 0, nullptr},
    {1, 6, nullptr, 424, 0, nullptr},
    {2, 0, "AuthIllegalAccount", 425, 0, nullptr},
    {2, 0, "AuthAccessDenied", 426, 0, nullptr},
    {2, 0, "AuthIllegalPassword", 427, 0, nullptr},
    {2, 0, "AuthServerSettingError", 428, 0, nullptr},
    {2, 0, "AuthDnsServerError", 429, 0, nullptr},
    {2, 0, "AuthServerNotFound", 430, 0, nullptr},
    {2, 0, "AuthServerAuthFailure", 431, 0, nullptr},
    {2, 0, "AuthServerBusy", 433, 0, nullptr},
    {2, 0, "AuthServerError", 431, 0, nullptr},
    {2, 0, "AuthNotAllowedAuthSetting", 434, 0, nullptr},
    {2, 0, "AuthNotFoundTrack", 435, 0, nullptr},
    {2, 0, "AuthAccessDeniedTrack", 436, 0, nullptr},
    {2, 0, "AuthIllegalPasswordTrack", 437, 0, nullptr},
    {2, 0, "AuthNotAllowedFunctionTrack", 424, 0, nullptr},
    {2, 0, "AuthServerErrorTrack", 424, 0, nullptr},
    {0, 0, nullptr, 422, 0, nullptr},
    {0, 0, nullptr, 8, 0, nullptr},
    {0, 0, nullptr, 442, 0, nullptr},
    {0, 0, nullptr, 350, 0, nullptr},
};

void FreeAuthResultMessages() {
  for (AuthResultMessage& r : AuthResultMessageTable) {
    if (r.pszText) HeapFree(GetProcessHeap(), 0, r.pszText);
    r.pszText = nullptr;
  }
}

BOOL LoadAuthResultMessages(ModelDataFile* f) {
  if (!FindModelDataTable(f, "MessageStr")) {
    FreeAuthResultMessages();
    return FALSE;
  }
  bool failed = false;
  WalkModelTableChain(f, "MessageStr", [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    const char* p = key;
    while (*p && (*p < '0' || *p > '9')) ++p;
    const INT32 n = *p ? ParseDecimalInt(p) : 0;
    for (AuthResultMessage& r : AuthResultMessageTable) {
      if (r.nMessage != n) continue;
      auto* text = static_cast<WCHAR*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, kMessageSlotUnits * sizeof(WCHAR)));
      if (!text) {
        failed = true;
        return false;
      }
      ReadModelDataWideString(f, e.dwValue16, text, kMessageSlotUnits);
      // Backslash-n pairs become a space and a line feed.
      for (DWORD i = 0; i + 1 < kMessageSlotUnits && text[i]; ++i) {
        if (text[i] == u'\\' && text[i + 1] == u'n') {
          text[i] = u' ';
          text[i + 1] = u'\n';
        }
      }
      if (r.pszText) HeapFree(GetProcessHeap(), 0, r.pszText);  // a later entry replaces an earlier one
      r.pszText = text;
    }
    return true;
  });
  if (failed) {
    FreeAuthResultMessages();
    return FALSE;
  }
  return TRUE;
}

const WCHAR* GetAuthResultMessage(INT32 result, const char* detail) {
  for (const AuthResultMessage& r : AuthResultMessageTable) {
    if ((r.dwMatch & 1) && r.nResult != result) continue;
    if ((r.dwMatch & 2) && (!detail || !r.pszDetail || !ModelNameEquals(detail, r.pszDetail))) continue;
    if (r.pszText) return r.pszText;
    break;
  }
  for (const AuthResultMessage& r : AuthResultMessageTable)
    if (r.nMessage == 424) return r.pszText;
  return nullptr;
}

const WCHAR* GetAuthMessageText(INT32 n) {
  for (const AuthResultMessage& r : AuthResultMessageTable)
    if (r.nMessage == n) return r.pszText && r.pszText[0] ? r.pszText : nullptr;
  return nullptr;
}

BOOL ReadMessagePair(ModelDataFile* f, INT32 a, INT32 b, WCHAR* slotA, WCHAR* slotB) {
  if (slotA) slotA[0] = 0;
  if (slotB) slotB[0] = 0;
  if (!FindModelDataTable(f, "MessageStr")) return FALSE;
  bool haveA = false, haveB = false;
  WalkModelTableChain(f, "MessageStr", [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    const char* p = key;
    while (*p && (*p < '0' || *p > '9')) ++p;
    if (!*p) return true;
    const INT32 n = ParseDecimalInt(p);
    if (n == a && slotA) {
      ReadModelDataWideString(f, e.dwValue16, slotA, kMessageSlotUnits);
      haveA = true;
    } else if (n == b && slotB) {
      ReadModelDataWideString(f, e.dwValue16, slotB, kMessageSlotUnits);
      haveB = true;
    }
    return !(haveA && haveB);
  });
  return TRUE;
}
