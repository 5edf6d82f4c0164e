// The overlay form file chooser: the platform's file dialog with a child
// template (108) that names the form. Import mode opens an existing form
// file and shows its form name; create mode names a new file and takes the
// form name the user types. The folder of the last file chosen is kept per
// user and printer ("FormInitialDir").
#include "pages/form_file_dialog.h"

#include <cstring>
#include <string>
#include <vector>

#include "model/disp_strings.h"
#include "model/library_state.h"
#include "pages/page_frame.h"
#include "plat/commdlg.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "settings/dialog_helpers.h"
#include "settings/overlay_form_list.h"

namespace {

// Runs the platform's file dialog for one FormFileRequest, which reaches the dialog hook through
// lCustData and comes back with the chosen path and, when mode is 0, the typed name.
// GetFormFileName picks the start folder, fills OPENFILENAMEW and waits in the dialog while
// FormFileDlgHook serves the child template. The hook stores the OPENFILENAMEW pointer at
// WM_INITDIALOG, and its later messages find the request through it. The kept folder lives in an
// INI file on Windows NT 4.0 and under HKEY_CURRENT_USER on other systems, so the read and write
// functions must choose the place in the same way.
constexpr INT32 kFormFileTemplate = 108;
constexpr int kFormNameLabel = 1282, kFormNameEdit = 1281;
constexpr int kFileTypeLabel = 1089, kFileTypeCombo = 1136;
constexpr int kFormNameChars = 31;
constexpr DWORD kPathUnits = 260;
constexpr char16_t kInitialDirValue[] = u"FormInitialDir";
constexpr char16_t kIniFileName[] = u"QZFORM.INI";
// Help contexts of the form name, by mode.
constexpr DWORD kHelpImport = 4170, kHelpCreate = 4180;

// Reads a fixed-size field that may lack a terminator: it stops at the first zero or after units
// characters, testing the limit before the character. Null gives an empty string.
std::u16string Field(const WCHAR* f, size_t units) {
  size_t n = 0;
  while (f && n < units && f[n]) ++n;
  return f ? std::u16string(f, n) : std::u16string();
}

// A failed version query counts as not NT 4.0, which sends the folder to the registry.
bool IsNt4() {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  return GetVersionExW(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion == 4;
}

bool IsWin9x() {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  return GetVersionExW(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

std::u16string WindowsFolder() {
  WCHAR dir[kPathUnits] = {};
  const UINT n = GetWindowsDirectoryW(dir, kPathUnits);
  // On success the call returns the length without the terminator; when the buffer is too small it
  // returns the size needed. A result of 260 or more therefore means that dir holds no usable
  // path.
  return n && n < kPathUnits ? std::u16string(dir, n) : std::u16string();
}

// The drive root of the Windows folder (its first three characters).
std::u16string WindowsDriveRoot() { return WindowsFolder().substr(0, 3); }

std::u16string IniPath() {
  std::u16string dir = WindowsFolder();
  // A Windows folder that is a drive root already ends in a separator, so "C:\WINNT" gains one and
  // "C:\" does not.
  if (!dir.empty() && dir.back() != u'\\' && dir.back() != u'/') dir += u'\\';
  return dir + kIniFileName;
}

// Drops only the leading backslashes, so "\\server\Office" becomes "server\Office". A name of
// nothing but backslashes becomes empty.
std::u16string PrinterKeyName(const WCHAR* printer) {
  std::u16string name = Field(printer, kPathUnits);
  size_t i = 0;
  while (i < name.size() && name[i] == u'\\') ++i;
  return name.substr(i);
}

// The printer's section of the form INI file, where its form list also
// is: the printer's name as given.
std::u16string IniSection(const WCHAR* printer) { return Field(printer, kPathUnits); }

// The per-user key of the printer's forms: "Software\<maker>\<driver>\<printer>".
std::u16string UserKeyPath(const WCHAR* maker, const WCHAR* printer, const WCHAR* driver) {
  // The driver comes before the printer here, unlike in the parameter list. A backslash left
  // inside the printer's name adds a key level, as in "Software\ORVENTA\Sample
  // Driver\server\Office".
  return u"Software\\" + Field(maker, 128) + u"\\" + Field(driver, kPathUnits) + u"\\" + PrinterKeyName(printer);
}

// The folder part of a path: up to and with its last separator; empty
// without one.
std::u16string FolderOf(const std::u16string& path) {
  // "C:\forms\a.LVR" has its last separator at index 8, so the first 9 characters, "C:\forms\",
  // are returned. Keeping the separator makes a file in a drive's root give "C:\" and not "C:".
  const size_t cut = path.find_last_of(u"\\/");
  return cut == std::u16string::npos ? std::u16string() : path.substr(0, cut + 1);
}

// Gives null until WM_INITDIALOG has stored the pointer, so callers must test the result: the
// window can receive messages before that.
FormFileRequest* RequestOf(HWND hook) {
  const auto* ofn = reinterpret_cast<const OPENFILENAMEW*>(GetWindowLongPtrW(hook, DWLP_USER));
  return ofn ? reinterpret_cast<FormFileRequest*>(ofn->lCustData) : nullptr;
}

RECT RectIn(HWND window, HWND parent) {
  RECT r{};
  GetWindowRect(window, &r);
  // A null source window means screen coordinates, and the count of 2 converts both corners of the
  // rectangle in one call.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Puts the form name's label and edit under the file dialog's file-type
// label and combo box, each keeping its own top and height.
void AlignWithFileType(HWND hook) {
  // In an Explorer-style dialog the hook gets the child template's window, so the standard
  // controls belong to its parent.
  HWND fileDialog = GetParent(hook);
  HWND typeLabel = GetDlgItem(fileDialog, kFileTypeLabel), typeCombo = GetDlgItem(fileDialog, kFileTypeCombo);
  HWND label = GetDlgItem(hook, kFormNameLabel), edit = GetDlgItem(hook, kFormNameEdit);
  // If a control is missing, the label and edit stay where the template put them.
  if (!typeLabel || !typeCombo || !label || !edit) return;
  const RECT t = RectIn(typeLabel, hook), c = RectIn(typeCombo, hook);
  const RECT l = RectIn(label, hook), e = RectIn(edit, hook);
  const LONG width = c.right - c.left;
  MoveWindow(label, t.left, l.top, c.left + width / 3 - t.left, l.bottom - l.top, TRUE);
  // The edit ends flush with the combo box: for a combo box from 100 to 400 it runs from 100 + 30
  // + 10 = 140 to 400.
  const LONG editLeft = c.left + width / 10 + 10;
  MoveWindow(edit, editLeft, e.top, c.right - editLeft, e.bottom - e.top, TRUE);
}

// The form name of a form file's header: the 8-bit name (ANSI code page)
// when there is one, else the UTF-16 name.
std::u16string HeaderFormName(const BYTE* header) {
  CHAR narrow[64] = {};
  // Copying 63 bytes into a zeroed array of 64 keeps a terminator even when the field is full,
  // which the conversion with length -1 depends on.
  std::memcpy(narrow, header + 16, 63);
  if (narrow[0]) {
    WCHAR wide[64] = {};
    if (MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide, 64) > 0) return Field(wide, 63);
    // A failed conversion gives an empty name; the UTF-16 field is read only when the 8-bit one is
    // empty.
    return {};
  }
  WCHAR wide[64] = {};
  std::memcpy(wide, header + 96, 63 * sizeof(WCHAR));
  return Field(wide, 63);
}

UINT_PTR CALLBACK FormFileDlgHook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* ofn = reinterpret_cast<const OPENFILENAMEW*>(lParam);
      // This must come before RequestOf, which reads the pointer back from the same slot.
      SetWindowLongPtrW(hook, DWLP_USER, reinterpret_cast<LONG_PTR>(ofn));
      FormFileRequest* request = RequestOf(hook);
      ReplaceDlgDispStringCmn(hook, GetCommonDispStringTable());
      ReplaceDlgDispString(hook, FindDispStringTable("Dlg_CreateOvlForm"));
      AlignWithFileType(hook);
      SendDlgItemMessageW(hook, kFormNameEdit, EM_LIMITTEXT, kFormNameChars, 0);
      HWND fileDialog = GetParent(hook);
      // Disabling the edit also marks the mode for the help messages below, which look at its
      // state and not at the request.
      if (request && request->mode != 0) {
        EnableWindow(GetDlgItem(hook, kFormNameLabel), FALSE);
        EnableWindow(GetDlgItem(hook, kFormNameEdit), FALSE);
      } else {
        CenterWindowOnDesktop(fileDialog);
      }
      if (request && !request->owner) {
        // Without an owner the dialog must not open behind the application.
        SetWindowPos(fileDialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        RECT work{}, r{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        GetWindowRect(fileDialog, &r);
        // Centres in the work area, leaving the taskbar uncovered: with a work area 1920 wide and
        // a dialog 600 wide, left is (1920 - 600) / 2 = 660 from its edge.
        SetWindowPos(fileDialog, nullptr, work.left + ((work.right - work.left) - (r.right - r.left)) / 2,
                     work.top + ((work.bottom - work.top) - (r.bottom - r.top)) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER);
      }
      return TRUE;
    }
    case WM_SHOWWINDOW: {
      FormFileRequest* request = RequestOf(hook);
      // Ends the topmost state set at WM_INITDIALOG once the dialog is being shown; otherwise it
      // would stay above the windows of other programs.
      if (wParam && request && !request->owner) {
        HWND fileDialog = GetParent(hook);
        SetWindowPos(fileDialog, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        ShowWindow(fileDialog, SW_SHOW);
        SetForegroundWindow(fileDialog);
      }
      return FALSE;
    }
    case WM_NOTIFY: {
      const auto* note = reinterpret_cast<const OFNOTIFYW*>(lParam);
      FormFileRequest* request = RequestOf(hook);
      if (!note || !request) return FALSE;
      if (note->hdr.code == CDN_SELCHANGE && request->mode != 0) {
        WCHAR path[kPathUnits] = {};
        // The parent answers this message, not the hook's window. The zeroed buffer leaves path
        // empty if nothing is written.
        SendMessageW(GetParent(hook), CDM_GETFILEPATH, kPathUnits, reinterpret_cast<LPARAM>(path));
        BYTE header[kFormFileHeaderBytes] = {};
        // Another kind of file leaves the name shown before.
        if (path[0] && ReadFormFileHeader(path, header))
          SetDlgItemTextW(hook, kFormNameEdit, HeaderFormName(header).c_str());
        return TRUE;
      }
      if (note->hdr.code == CDN_FILEOK && request->mode == 0) {
        WCHAR name[64] = {};
        GetDlgItemTextW(hook, kFormNameEdit, name, 64);
        // Clearing the whole field first and copying at most 63 characters keeps formName
        // terminated, with nothing left of an earlier name.
        std::memset(request->formName, 0, sizeof request->formName);
        std::memcpy(request->formName, name, Field(name, 63).size() * sizeof(WCHAR));
        // Zero lets the dialog accept the file and close; a non-zero answer to CDN_FILEOK would
        // keep it open.
        return FALSE;
      }
      return FALSE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: {
      const DWORD context = IsWindowEnabled(GetDlgItem(hook, kFormNameEdit)) ? kHelpCreate : kHelpImport;
      // Pairs of control id and help context, ended by a pair of zeros.
      const DWORD ids[] = {DWORD(kFormNameLabel), context, DWORD(kFormNameEdit), context, 0, 0};
      // WM_HELP passes the control inside a HELPINFO in lParam, WM_CONTEXTMENU passes the window
      // in wParam.
      HWND target = message == WM_HELP ? reinterpret_cast<HWND>(reinterpret_cast<const HELPINFO*>(lParam)->hItemHandle)
                                       : reinterpret_cast<HWND>(wParam);
      ShowDriverHelp(target, message == WM_HELP ? HELP_WM_HELP : HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(ids));
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

void ReadFormInitialDir(const WCHAR* maker, const WCHAR* printer, const WCHAR* driver, WCHAR folder[260]) {
  // Callers must supply all 260 characters. Clearing them here and copying at most 259 below
  // leaves the result terminated.
  std::memset(folder, 0, kPathUnits * sizeof(WCHAR));
  std::u16string dir;
  if (IsNt4()) {
    WCHAR value[kPathUnits] = {};
    GetPrivateProfileStringW(IniSection(printer).c_str(), kInitialDirValue, u"", value, kPathUnits,
                             IniPath().c_str());
    dir = Field(value, kPathUnits - 1);
  } else {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, UserKeyPath(maker, printer, driver).c_str(), 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
      WCHAR value[kPathUnits] = {};
      // One character is held back, so 518 bytes are offered and a value stored without a
      // terminator still ends in a zero. A longer value makes the query fail, and the drive root
      // is used.
      DWORD type = 0, bytes = sizeof value - sizeof(WCHAR);
      if (RegQueryValueExW(key, kInitialDirValue, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes) ==
              ERROR_SUCCESS &&
          type == REG_SZ)
        dir = Field(value, kPathUnits - 1);
      RegCloseKey(key);
    }
  }
  if (dir.empty()) dir = WindowsDriveRoot();
  std::memcpy(folder, dir.data(), std::min<size_t>(dir.size(), kPathUnits - 1) * sizeof(WCHAR));
}

BOOL WriteFormInitialDir(const WCHAR* maker, const WCHAR* printer, const WCHAR* driver, const WCHAR* folder) {
  const std::u16string dir = Field(folder, kPathUnits - 1);
  if (IsNt4())
    return WritePrivateProfileStringW(IniSection(printer).c_str(), kInitialDirValue, dir.c_str(), IniPath().c_str());
  HKEY key = nullptr;
  // Opens the key or creates it with its missing parents, so the first write for a printer needs
  // no preparation.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, UserKeyPath(maker, printer, driver).c_str(), 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return FALSE;
  // The size is in bytes and counts the terminator: the 9 characters of "C:\forms\" give (9 + 1) *
  // 2 = 20.
  const LONG rc = RegSetValueExW(key, kInitialDirValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                                 DWORD((dir.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

ZEMRA_EXPORT INT32 GetFormFileName(FormFileRequest* request) {
  if (!request) return 0;
  // "|" separates the filter's parts; the list ends with two zeros.
  WCHAR filter[kPathUnits + 2] = {};
  const std::u16string given = u"Form file(*.LVR)|*.LVR||";
  // The closing "||" becomes the two zeros that end the filter list.
  for (size_t i = 0; i < given.size() && i < kPathUnits; ++i) filter[i] = given[i] == u'|' ? u'\0' : given[i];
  const bool import = request->mode != 0;
  // The path comes from the caller and is also the dialog's in-out buffer, so a terminator is
  // forced at its end.
  request->path[kPathUnits - 1] = 0;
  WCHAR initialDir[kPathUnits] = {};
  const std::u16string current = Field(request->path, kPathUnits - 1);
  // The folder of the request's own file goes before the kept one. A bare file name has no folder,
  // which leaves initialDir empty and passes null to the dialog.
  if (!current.empty()) {
    const std::u16string dir = FolderOf(current);
    std::memcpy(initialDir, dir.data(), std::min<size_t>(dir.size(), kPathUnits - 1) * sizeof(WCHAR));
  } else {
    ReadFormInitialDir(request->maker, request->printer, request->driver, initialDir);
  }
  const WCHAR* title = import ? g_DispTexts.szImportOvlFormTitle : g_DispTexts.szCreateOvlFormTitle;
  // A named string, because lpstrTitle may point into it until the dialog returns.
  const std::u16string fallback = import ? u"Import Overlay Form File" : u"Create New Overlay Form File";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = request->owner;
  ofn.hInstance = g_hDlgResInst;
  ofn.lpstrFilter = filter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = request->path;
  ofn.nMaxFile = kPathUnits;
  ofn.lpstrInitialDir = initialDir[0] ? initialDir : nullptr;
  ofn.lpstrTitle = title && title[0] ? title : fallback.c_str();
  ofn.lpstrDefExt = u"LVR";
  ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_HIDEREADONLY |
              (import ? OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST : OFN_OVERWRITEPROMPT);
  ofn.lCustData = reinterpret_cast<LPARAM>(request);
  ofn.lpfnHook = FormFileDlgHook;
  ofn.lpTemplateName = MAKEINTRESOURCEW(kFormFileTemplate);
  // Windows 9x takes the child dialog as a copy in the default GUI font,
  // passed by its handle.
  std::vector<BYTE> copy;
  if (IsWin9x()) {
    // The first call, without a buffer, asks for the size. If either call fails, the resource
    // template set above stays in use.
    const DWORD bytes = CopyDlgTemplate(g_hDlgResInst, kFormFileTemplate, nullptr, 0);
    copy.assign(bytes, 0);
    if (bytes && CopyDlgTemplate(g_hDlgResInst, kFormFileTemplate, copy.data(), bytes)) {
      // With OFN_ENABLETEMPLATEHANDLE, hInstance means the template's memory and no longer a
      // module, so copy must outlive the dialog call.
      ofn.hInstance = reinterpret_cast<HINSTANCE>(copy.data());
      ofn.lpTemplateName = nullptr;
      ofn.Flags = (ofn.Flags & ~DWORD(OFN_ENABLETEMPLATE)) | OFN_ENABLETEMPLATEHANDLE;
    }
  }
  const BOOL chosen = import ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
  if (chosen) {
    const std::u16string dir = FolderOf(Field(request->path, kPathUnits - 1));
    // A failed write is ignored: the user's choice still counts and the result stays 1.
    if (!dir.empty()) WriteFormInitialDir(request->maker, request->printer, request->driver, dir.c_str());
  }
  return chosen ? 1 : 0;
}
