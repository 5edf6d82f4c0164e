// A stand-in for the user-interface procedure library's print-start entry
// points (device web-service session, device talk and the two print-start
// dialogs), for the UI plug-in's document-event tests. The dialogs are
// message boxes, so a test answers them through plat::ui::OnModal; the
// device's answers are set with FakeUi_SetVerify.
#include <cstring>

#include "devtalk/bidi_exports.h"
#include "devtalk/credential_dialogs.h"
#include "pages/form_file_dialog.h"
#include "plat/types.h"
#include "plat/user.h"

namespace {
DWORD g_verify = 0;   // what the verification answers (0 = logged in)
DWORD g_sessions = 0;  // sessions open
}  // namespace

ZEMRA_EXPORT void FakeUi_SetVerify(DWORD code) { g_verify = code; }
ZEMRA_EXPORT DWORD FakeUi_OpenSessions() { return g_sessions; }

ZEMRA_EXPORT DeviceServiceComBlock* PVRACom_Create() {
  ++g_sessions;
  return reinterpret_cast<DeviceServiceComBlock*>(new BYTE[64]());
}
ZEMRA_EXPORT BOOL PVRACom_Delete(DeviceServiceComBlock* block) {
  --g_sessions;
  delete[] reinterpret_cast<BYTE*>(block);
  return TRUE;
}
ZEMRA_EXPORT DWORD Bidi_PrintStart_GetAuthCapability(HANDLE, LPCWSTR, DeviceServiceComBlock*, DevOptionArea*, LPSTR out,
                                                     DWORD size) {
  if (out && size) std::memset(out, 0, size);
  return 0;
}
ZEMRA_EXPORT DWORD Bidi_PrintStart_IsCommunicate(HANDLE, DevOptionArea*, DeviceServiceComBlock*, LPCSTR,
                                                 DWORD* capability) {
  if (capability) *capability = 2;
  return 1;
}
ZEMRA_EXPORT DWORD Bidi_PrintStart_VerifyAndEncryptKey(HANDLE, LPCSTR, DeviceServiceComBlock*, OEMDEV*, DevOptionArea*,
                                                       LPSTR, DWORD, DWORD) {
  return g_verify;
}
// The device's job-data key: the key switch on and a four-byte key.
ZEMRA_EXPORT DWORD Bidi_PrintStart_GetEncryptionKey(HANDLE, LPCSTR, DeviceServiceComBlock*, OEMDEV*,
                                                    DevOptionArea* options) {
  if (!options) return 1;
  auto* area = reinterpret_cast<BYTE*>(options);
  const INT16 on = 1, length = 4;
  std::memcpy(area + 480, &on, 2);
  std::memcpy(area + 482, "KEY!", 4);
  std::memcpy(area + 556, &length, 2);
  return 0;
}
ZEMRA_EXPORT DWORD Popup_UserAuthenticDlg(UserAuthPopupArgs*) {
  return MessageBoxW(nullptr, u"User authentication", u"Print", MB_OKCANCEL) == IDOK ? 1 : 2;
}
ZEMRA_EXPORT DWORD Popup_UserSettingSecurityDlg(SecurePrintPopupArgs*) {
  return MessageBoxW(nullptr, u"Secure print", u"Print", MB_OKCANCEL) == IDOK ? 1 : 2;
}
// Device talk at create-DC time: counted.
namespace {
DWORD g_createDc = 0;
}
ZEMRA_EXPORT DWORD Bidi_DocumentEvent_CreateDC(HANDLE, LPCWSTR, DevOptionArea*) { return ++g_createDc, 0; }
ZEMRA_EXPORT DWORD FakeUi_CreateDcCalls() { return g_createDc; }
// The middle-server authentication dialog: a message box of its own.
ZEMRA_EXPORT DWORD Popup_MiddleServerAuthenticDlg(MiddleServerPopupArgs*) {
  return MessageBoxW(nullptr, u"Middle server authentication", u"Print", MB_OKCANCEL) == IDOK ? 1 : 2;
}
// The overlay form file dialog: OK chooses the file set with
// FakeUi_SetFormFile (path and form name).
namespace {
char16_t g_formPath[260] = u"C:\\Forms\\Letterhead.frm";
char16_t g_formName[64] = u"Letterhead";
}  // namespace
ZEMRA_EXPORT void FakeUi_SetFormFile(const char16_t* path, const char16_t* name) {
  std::memset(g_formPath, 0, sizeof g_formPath);
  std::memset(g_formName, 0, sizeof g_formName);
  for (int i = 0; path[i] && i < 259; ++i) g_formPath[i] = path[i];
  for (int i = 0; name[i] && i < 63; ++i) g_formName[i] = name[i];
}
ZEMRA_EXPORT INT32 GetFormFileName(FormFileRequest* request) {
  if (!request || MessageBoxW(nullptr, u"Create an overlay form", u"Print", MB_OKCANCEL) != IDOK) return FALSE;
  std::memcpy(request->path, g_formPath, sizeof g_formPath);
  std::memcpy(request->formName, g_formName, sizeof g_formName);
  return TRUE;
}
// The length check of texts: answers as FakeUi_SetLimitCheck says and keeps
// what it was last asked ("field|text|limit").
namespace {
BOOL g_limitAnswer = TRUE;
char16_t g_limitAsked[128] = {};
}  // namespace
ZEMRA_EXPORT void FakeUi_SetLimitCheck(BOOL answer) {
  g_limitAnswer = answer;
  g_limitAsked[0] = 0;
}
ZEMRA_EXPORT const char16_t* FakeUi_LimitAsked() { return g_limitAsked; }
ZEMRA_EXPORT BOOL Prc_TBLimit_CheckString(LPCSTR field, LPCWSTR text, INT32 limit) {
  int n = 0;
  for (; field && *field && n < 60; ++field) g_limitAsked[n++] = char16_t(*field);
  g_limitAsked[n++] = u'|';
  for (; text && *text && n < 110; ++text) g_limitAsked[n++] = *text;
  g_limitAsked[n++] = u'|';
  for (const char c : {char('0' + limit / 10 % 10), char('0' + limit % 10)}) g_limitAsked[n++] = char16_t(c);
  g_limitAsked[n] = 0;
  return g_limitAnswer;
}
