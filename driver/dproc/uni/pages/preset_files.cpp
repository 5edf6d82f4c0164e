// The preset file dialogs: import checks the file's identity against this
// driver before the open dialog ends; export shows the preset read-only.
#include "pages/preset_files.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "files/dialog_lists.h"
#include "files/preset_store.h"
#include "files/settings_exports.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "plat/commdlg.h"
#include "plat/kernel.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "settings/text_box_entry.h"
#include "settings/user_key.h"

namespace {

// Runs the system open or save dialog with an added panel for a preset's name and comment.
// RunPresetFileDialog hands the caller's request to the hook through lCustData, and the hook keeps
// it in DWLP_USER for later notifications. On import, each new selection refills the two boxes
// from the file, and OK passes through AcceptImport before KeepChoice writes the result into the
// request. On export, OK goes straight to KeepChoice, which stores the path alone.
constexpr int kName = 1901, kComment = 1906;
constexpr int kNameChars = 30, kCommentChars = 255;
constexpr INT32 kFileTemplate = 169;
constexpr char16_t kDefaultExtension[] = u"XDV";

// Messages of the import check.
constexpr INT32 kMsgUnreadable = 89, kMsgNoName = 30, kMsgNameTaken = 31, kMsgOtherModel = 256,
                kMsgOtherPlatform = 87, kMsgOtherVersion = 88;

// Stops at the first zero or after units characters, so a fixed array filled to its end needs no
// terminator.
std::u16string Field(const WCHAR* f, size_t units) {
  size_t n = 0;
  while (n < units && f[n]) ++n;
  return std::u16string(f, n);
}

// The buffer has one unit more than asked for the terminating zero; longer text is cut to units,
// and an empty box gives an empty string.
std::u16string ItemText(HWND dialog, int id, int units) {
  std::u16string text(size_t(units) + 1, u'\0');
  GetDlgItemTextW(dialog, id, text.data(), units + 1);
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

// Null until WM_INITDIALOG has stored the request, so callers must test the result.
PresetFileRequest* RequestOf(HWND hook) {
  return reinterpret_cast<PresetFileRequest*>(GetWindowLongPtrW(hook, DWLP_USER));
}

// The file the dialog names now; "." and the default extension appended
// when the path without it names no file.
std::u16string ChosenPath(HWND hook) {
  WCHAR path[260] = {};
  // The hook window is a child of the file dialog, so the query goes to its parent.
  SendMessageW(GetParent(hook), CDM_GETFILEPATH, 260, reinterpret_cast<LPARAM>(path));
  std::u16string p = Field(path, 259);
  if (!p.empty() && GetFileAttributesW(p.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const std::u16string withExtension = p + u"." + kDefaultExtension;
    // Path and terminator must fit 260 units: a 255-unit path grows to 259 and is taken, while one
    // of 256 would reach 260 and stays as typed.
    if (withExtension.size() < 260) p = withExtension;
  }
  return p;
}

// A warning of the message table with the file dialog's caption as title.
int Warn(HWND hook, INT32 message, UINT style, const std::u16string& one = {}, const std::u16string& two = {}) {
  WCHAR title[128] = {};
  GetWindowTextW(GetParent(hook), title, 128);
  WCHAR format[600] = {};
  GetModelMessageText(message, format, 600);
  const std::u16string text = plat::CheckedFormatW(format, {plat::FormatArg(one), plat::FormatArg(two)});
  return MessageBoxW(hook, text.c_str(), title, style);
}

// Folds only A to Z, so the result does not depend on the system locale; other letters must match
// exactly.
bool SameText(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The checks of an import before the open dialog may end; false keeps it open.
bool AcceptImport(HWND hook, PresetFileRequest* request) {
  const std::u16string path = ChosenPath(hook);
  PresetHeader file{};
  if (!ReadPresetIdentity(path.c_str(), &file)) {
    Warn(hook, kMsgUnreadable, MB_OK | MB_ICONWARNING);
    return false;
  }
  // The name comes from the box, not from the file, so the user can rename a preset on import to
  // get past a clash.
  const std::u16string name = ItemText(hook, kName, 31);
  if (name.empty()) {
    Warn(hook, kMsgNoName, MB_OK | MB_ICONWARNING);
    return false;
  }
  // Walks the owner's list until it returns no item. Only user-stored presets block a name, and
  // the comparison is exact: "Draft" does not clash with "draft".
  for (LRESULT i = 0;; ++i) {
    const auto* item =
        static_cast<const PresetDialogItem*>(DialogListItem(request->hOwner, kPresetEditListId, i));
    if (!item) break;
    if (item->pRecord->dwStoreKind == kPresetStoreUser && Field(item->pRecord->Header.szName, 31) == name) {
      Warn(hook, kMsgNameTaken, MB_OK | MB_ICONWARNING, name);
      return false;
    }
  }
  const HANDLE printer = GetSheetPrinterHandle(request->page);
  PresetHeader mine{};
  // The identity call gets null rather than INVALID_HANDLE_VALUE when the sheet has no printer
  // handle.
  FillSettingsFileIdentity(printer == INVALID_HANDLE_VALUE ? nullptr : printer, &mine);
  // A format version other than 1 and a foreign language both end in the same message as an
  // unreadable file.
  if (file.dwVersion != 1 || !SameText(Field(file.szLanguage, 8), Field(mine.szLanguage, 8))) {
    Warn(hook, kMsgUnreadable, MB_OK | MB_ICONWARNING);
    return false;
  }
  // A Mono driver takes the files of its colour sibling: its name without
  // " Mono" must begin the file's model.
  const std::u16string model = Field(file.szModel, 32), driver = Field(mine.szModel, 32);
  const std::u16string mono = u" Mono";
  const bool isMono = driver.size() > mono.size() && driver.compare(driver.size() - mono.size(), mono.size(), mono) == 0;
  // With driver "X100 Mono" the first 9 - 5 = 4 units are compared, so model "X100 Color" passes
  // and "X10" fails. Other drivers need an exact match.
  const bool sameModel = isMono ? model.compare(0, driver.size() - mono.size(), driver, 0, driver.size() - mono.size()) == 0
                                : model == driver;
  if (!sameModel) {
    Warn(hook, kMsgOtherModel, MB_OK | MB_ICONWARNING, model, driver);
    return false;
  }
  if (Field(file.szPlatform, 32) != Field(mine.szPlatform, 32)) {
    Warn(hook, kMsgOtherPlatform, MB_OK | MB_ICONWARNING, Field(file.szPlatform, 32), Field(mine.szPlatform, 32));
    return false;
  }
  // The one mismatch the user may override; No is the default button, so pressing Enter at once
  // keeps the dialog open.
  if (Field(file.szDriverVersion, 16) != Field(mine.szDriverVersion, 16) &&
      Warn(hook, kMsgOtherVersion, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, Field(file.szDriverVersion, 16),
           Field(mine.szDriverVersion, 16)) != IDYES)
    return false;
  return true;
}

// Must run while the dialog is still open, since it reads the path and boxes from its windows.
// Clearing each array before copying removes leftovers of a longer earlier text.
void KeepChoice(HWND hook, PresetFileRequest* request) {
  const std::u16string path = ChosenPath(hook);
  std::memset(request->szPath, 0, sizeof request->szPath);
  std::memcpy(request->szPath, path.data(), std::min<size_t>(path.size(), 259) * sizeof(WCHAR));
  if (!request->bImport) return;
  const std::u16string name = ItemText(hook, kName, 31), comment = ItemText(hook, kComment, kCommentChars);
  std::memset(request->szName, 0, sizeof request->szName);
  std::memcpy(request->szName, name.data(), name.size() * sizeof(WCHAR));
  std::memset(request->szComment, 0, sizeof request->szComment);
  std::memcpy(request->szComment, comment.data(), comment.size() * sizeof(WCHAR));
}

}  // namespace

UINT_PTR CALLBACK EasySetFileDlgHook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* ofn = reinterpret_cast<const OPENFILENAMEW*>(lParam);
      auto* request = ofn ? reinterpret_cast<PresetFileRequest*>(ofn->lCustData) : nullptr;
      // Stored before anything else, as the WM_NOTIFY branch ignores notifications while no
      // request is set.
      SetWindowLongPtrW(hook, DWLP_USER, reinterpret_cast<LONG_PTR>(request));
      SendDlgItemMessageW(hook, kName, EM_LIMITTEXT, kNameChars, 0);
      SendDlgItemMessageW(hook, kComment, EM_LIMITTEXT, kCommentChars, 0);
      if (request && !request->bImport) {
        SendDlgItemMessageW(hook, kName, EM_SETREADONLY, TRUE, 0);
        SendDlgItemMessageW(hook, kComment, EM_SETREADONLY, TRUE, 0);
        SetDlgItemTextW(hook, kName, request->szName);
        SetDlgItemTextW(hook, kComment, request->szComment);
      }
      // Without an owner window nothing brings the dialog forward, so it is activated here; the
      // zero position and size are ignored because of the flags.
      if (request && !request->hOwner) {
        HWND dialog = GetParent(hook);
        SetWindowPos(dialog, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(dialog);
      }
      return TRUE;
    }
    case WM_COMMAND:
      if (HIWORD(wParam) == EN_CHANGE && (LOWORD(wParam) == kName || LOWORD(wParam) == kComment))
        CheckTextBoxChange(hook, nullptr, LOWORD(wParam), LOWORD(wParam) == kName ? kNameChars : kCommentChars);
      return FALSE;
    case WM_NOTIFY: {
      const auto* note = reinterpret_cast<const OFNOTIFYW*>(lParam);
      PresetFileRequest* request = RequestOf(hook);
      if (!note || !request) return FALSE;
      if (note->hdr.code == CDN_SELCHANGE && request->bImport) {
        PresetHeader h{};
        const bool read = ReadPresetIdentity(ChosenPath(hook).c_str(), &h);
        // The temporary string lives until the call ends, so its pointer is valid here. An
        // unreadable file empties both boxes, leaving no values from the previous selection.
        SetDlgItemTextW(hook, kName, read ? Field(h.szName, 31).c_str() : u"");
        SetDlgItemTextW(hook, kComment, read ? Field(h.szComment, 255).c_str() : u"");
        return TRUE;
      }
      if (note->hdr.code == CDN_FILEOK) {
        if (request->bImport && !AcceptImport(hook, request)) {
          // The file dialog reads the verdict from DWLP_MSGRESULT, not from the return value
          // alone: nonzero there together with TRUE keeps it open.
          SetWindowLongPtrW(hook, DWLP_MSGRESULT, 1);
          return TRUE;
        }
        KeepChoice(hook, request);
        return FALSE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// FALSE covers a null request, a cancel and a dialog failure alike; name and comment in the
// request change only after an accepted import.
BOOL RunPresetFileDialog(PresetFileRequest* request) {
  if (!request) return FALSE;
  const char* section = request->bImport ? "Dlg_ImportEasySet" : "Dlg_ExportEasySet";
  const WCHAR* filterText = GetDispString(section, request->bImport ? "ImportEasyFile_Filter" : "ExportEasyFile_Filter");
  // "|" separates the filter's parts; the list ends with two zeros.
  WCHAR filter[262] = {};
  const std::u16string given = filterText && filterText[0] ? std::u16string(filterText)
                                                            : std::u16string(u"Presets (*.XDV)|*.XDV|All files (*.*)|*.*|");
  // Copying stops at 260 of the 262 units, so even a filter text that is too long keeps two
  // closing zeros.
  for (size_t i = 0; i < given.size() && i < 260; ++i) filter[i] = given[i] == u'|' ? u'\0' : given[i];
  const WCHAR* title = GetDispString(section, section);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = request->hOwner;
  ofn.hInstance = g_hDlgResInst;
  ofn.lpstrFilter = filter;
  ofn.nFilterIndex = 1;
  // Serves both ways: its content on entry is the proposed file name, and the chosen path comes
  // back in it.
  ofn.lpstrFile = request->szPath;
  ofn.nMaxFile = 260;
  ofn.lpstrTitle = title && title[0] ? title : nullptr;
  ofn.lpstrDefExt = kDefaultExtension;
  // The Explorer style is what makes the hook receive selection and OK as WM_NOTIFY. Import
  // requires only an existing folder here; a missing file is refused when AcceptImport cannot read
  // it.
  ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_HIDEREADONLY | OFN_EXTENSIONDIFFERENT |
              (request->bImport ? OFN_PATHMUSTEXIST : OFN_OVERWRITEPROMPT);
  ofn.lCustData = reinterpret_cast<LPARAM>(request);
  ofn.lpfnHook = EasySetFileDlgHook;
  ofn.lpTemplateName = MAKEINTRESOURCEW(kFileTemplate);
  return request->bImport ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
}
