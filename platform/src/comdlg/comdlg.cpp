// Common dialogs: open and save file dialogs with hook and child template,
// the colour dialog. Headless: the user's part is played by the script hook.
#include "plat/commdlg.h"
#include "plat/dlgs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "plat/kernel.h"
#include "user/template_builder.h"
#include "user/window.h"

namespace {

using plat::user::TemplateBuilder;

// Kept per thread. Dialog calls reset it at the start, so a FALSE result with 0 here means the
// user cancelled, while another value names the failure.
thread_local DWORD t_error = 0;

// The numbers by which a dialog template names the built-in control classes.
constexpr WORD kButton = 0x80, kEdit = 0x81, kStatic = 0x82, kListBox = 0x83, kComboBox = 0x85;

// State of one running dialog. It lives on the stack of RunFileDialog and the window reaches it
// through DWLP_USER, so the window must not outlive that call.
struct FileDlg {
  OPENFILENAMEW* ofn = nullptr;
  bool save = false;
  // Null when the caller asked for neither a hook nor a template.
  HWND child = nullptr;
  // May or may not end in a separator: paths are cut before it, but a folder given by the caller
  // is taken as it is. Compose copes with both.
  std::u16string folder;
  std::u16string defExt;
  std::u16string title;
  bool ended = false;
  BOOL result = FALSE;
};

// Null until WM_INITDIALOG has stored the pointer, and again once RunFileDialog has cleared it.
FileDlg* StateOf(HWND dlg) { return reinterpret_cast<FileDlg*>(GetWindowLongPtrW(dlg, DWLP_USER)); }

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

// A typed name relative to the dialog's folder, or a whole path.
std::u16string Compose(const FileDlg& st, const std::u16string& typed) {
  // "C:\docs\a.txt" and "\a.txt" count as whole paths and are kept. "a.txt" in the folder C:\docs
  // becomes C:\docs\a.txt.
  bool absolute = !typed.empty() && (IsSep(typed[0]) || (typed.size() > 1 && typed[1] == u':'));
  if (absolute || st.folder.empty()) return typed;
  return st.folder + (IsSep(st.folder.back()) ? u"" : u"\\") + typed;
}

// Index of the first character after the last separator: 8 for "C:\docs\a.txt", 0 for a bare name.
// A path ending in a separator gives its full length, which Accept uses to recognise a folder.
size_t NameStart(const std::u16string& path) {
  size_t i = path.find_last_of(u"\\/");
  return i == std::u16string::npos ? 0 : i + 1;
}

// Sends synchronously, since the notification structure lives on this stack. Without a child the
// answer is 0, which CDN_FILEOK reads as consent.
LRESULT NotifyChild(FileDlg& st, HWND dlg, UINT code) {
  if (!st.child || !IsWindow(st.child)) return 0;
  OFNOTIFYW n{};
  n.hdr.hwndFrom = dlg;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lpOFN = st.ofn;
  return SendMessageW(st.child, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// The flag picks the kind that counts: a directory does not pass as an existing file, nor a file
// as a folder.
bool Exists(const std::u16string& path, bool folder) {
  DWORD a = GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  return folder ? (a & FILE_ATTRIBUTE_DIRECTORY) != 0 : (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Only records the outcome. RunFileDialog destroys the window later, so code running after this
// can still use the handle.
void End(FileDlg& st, BOOL result) {
  st.ended = true;
  st.result = result;
}

// The OK button with the name TYPED: checks, fills the structure, asks the
// hook, ends. False when the dialog stays open.
bool Accept(HWND dlg, FileDlg& st, const std::u16string& typed) {
  if (typed.empty()) return false;
  OPENFILENAMEW* ofn = st.ofn;
  std::u16string full = Compose(st, typed);
  size_t nameAt = NameStart(full);
  if (nameAt >= full.size()) return false;  // a folder, not a file
  std::u16string name = full.substr(nameAt);
  // "notes" with the default extension "txt" becomes "notes.txt". A name that already holds a dot,
  // even "notes.", is left alone.
  if (name.find(u'.') == std::u16string::npos && !st.defExt.empty()) full += u"." + st.defExt;
  // Read again because the extension may have been added. It was added at the end, so nameAt still
  // holds.
  name = full.substr(nameAt);
  std::u16string folder = nameAt ? full.substr(0, nameAt - 1) : std::u16string();
  bool exists = Exists(full, false);

  // The folder is tested before the file, so a wrong path is reported as such and not as a missing
  // file.
  if ((ofn->Flags & OFN_PATHMUSTEXIST) && !folder.empty() && !Exists(folder, true)) {
    MessageBoxW(dlg, (full + u"\nPath does not exist.\nCheck the path and try again.").c_str(), st.title.c_str(),
                MB_OK | MB_ICONWARNING);
    return false;
  }
  if (!st.save && (ofn->Flags & OFN_FILEMUSTEXIST) && !exists) {
    MessageBoxW(dlg, (name + u"\nFile not found.\nCheck the file name and try again.").c_str(), st.title.c_str(),
                MB_OK | MB_ICONWARNING);
    return false;
  }
  // Reached with a missing file only when OFN_FILEMUSTEXIST has not already refused it.
  if (!st.save && (ofn->Flags & OFN_CREATEPROMPT) && !exists &&
      MessageBoxW(dlg, (name + u"\nThis file does not exist.\nDo you want to create it?").c_str(), st.title.c_str(),
                  MB_YESNO | MB_ICONQUESTION) != IDYES)
    return false;
  if (st.save && (ofn->Flags & OFN_OVERWRITEPROMPT) && exists &&
      MessageBoxW(dlg, (name + u" already exists.\nDo you want to replace it?").c_str(), st.title.c_str(),
                  MB_YESNO | MB_ICONWARNING) != IDYES)
    return false;

  // A buffer too small ends the dialog with the size needed in its first
  // two bytes.
  if (full.size() + 1 > ofn->nMaxFile) {
    if (ofn->nMaxFile >= 1) {
      // The size counts the terminator and is capped to fit a WORD: a need of 70000 is reported as
      // 65535.
      WORD need = static_cast<WORD>(std::min<size_t>(full.size() + 1, 0xFFFF));
      std::memcpy(ofn->lpstrFile, &need, sizeof need);
    }
    t_error = FNERR_BUFFERTOOSMALL;
    End(st, FALSE);
    // True says that the dialog has ended, not that a file was chosen. Callers that need the
    // latter must look at st.result.
    return true;
  }
  // The structure is filled before the hook is asked, because the hook reads the chosen path
  // through lpOFN during CDN_FILEOK.
  std::memcpy(ofn->lpstrFile, full.data(), full.size() * sizeof(WCHAR));
  ofn->lpstrFile[full.size()] = 0;
  ofn->nFileOffset = static_cast<WORD>(nameAt);
  size_t dot = name.rfind(u'.');
  std::u16string ext = dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1);
  // For "C:\docs\a.txt" the name starts at 8 and the dot is at 1 within it, giving 10. Without a
  // dot the offset points at the terminator, and a name ending in a dot gives 0.
  ofn->nFileExtension = static_cast<WORD>(dot == std::u16string::npos ? full.size()
                                          : ext.empty()               ? 0
                                                                      : nameAt + dot + 1);
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
    // A long name is cut to leave room for the terminator: a buffer of 5 takes four characters.
    size_t n = std::min<size_t>(name.size(), ofn->nMaxFileTitle - 1);
    std::memcpy(ofn->lpstrFileTitle, name.data(), n * sizeof(WCHAR));
    ofn->lpstrFileTitle[n] = 0;
  }
  // Both flags may come in set by the caller, so they are cleared before being worked out anew as
  // results.
  ofn->Flags &= ~static_cast<DWORD>(OFN_EXTENSIONDIFFERENT | OFN_READONLY);
  if (ofn->lpstrDefExt && !plat::WEqualNoCase(ext, plat::WView(ofn->lpstrDefExt)))
    ofn->Flags |= OFN_EXTENSIONDIFFERENT;
  if (!st.save && IsDlgButtonChecked(dlg, chx1) == BST_CHECKED) ofn->Flags |= OFN_READONLY;
  LRESULT sel = SendDlgItemMessageW(dlg, cmb1, CB_GETCURSEL, 0, 0);
  // The combo box counts from 0 and nFilterIndex from 1. With nothing selected the message answers
  // a negative value and the caller's index stays.
  if (sel >= 0) ofn->nFilterIndex = static_cast<DWORD>(sel + 1);

  // The hook may keep the dialog open.
  if (NotifyChild(st, dlg, CDN_FILEOK)) return false;
  // The hook may have destroyed the dialog while handling the notification. The run then counts as
  // cancelled, since End is not called.
  if (!IsWindow(dlg)) return false;
  End(st, TRUE);
  return true;
}

// Answers a CDM_ text query: the size needed (terminator included); the text
// is copied only when it fits.
LRESULT AnswerText(const std::u16string& s, WPARAM cch, LPARAM buf) {
  auto* out = reinterpret_cast<LPWSTR>(buf);
  // A null buffer or a zero size is a way to ask for the length alone: "a.txt" answers 6.
  if (out && cch >= s.size() + 1) {
    std::memcpy(out, s.data(), s.size() * sizeof(WCHAR));
    out[s.size()] = 0;
  }
  return static_cast<LRESULT>(s.size() + 1);
}

// Yields at most 1023 characters.
std::u16string ItemText(HWND dlg, int id) {
  WCHAR buf[1024];
  GetDlgItemTextW(dlg, id, buf, 1024);
  return buf;
}

INT_PTR CALLBACK FileDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrW(dlg, DWLP_USER, lParam);
    return TRUE;
  }
  FileDlg* st = StateOf(dlg);
  if (!st) return FALSE;
  // The return value of a dialog procedure just says whether the message was handled. The answer
  // the sender sees has to go through DWLP_MSGRESULT.
  auto reply = [&](LRESULT r) {
    SetWindowLongPtrW(dlg, DWLP_MSGRESULT, r);
    return TRUE;
  };
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        // The result is not needed here: RunFileDialog looks at st->ended, and a refusal leaves
        // the dialog as it is.
        Accept(dlg, *st, ItemText(dlg, edt1));
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        End(*st, FALSE);
        return TRUE;
      }
      if (LOWORD(wParam) == cmb1 && HIWORD(wParam) == CBN_SELCHANGE) {
        LRESULT sel = SendDlgItemMessageW(dlg, cmb1, CB_GETCURSEL, 0, 0);
        // Updated before the notification, so the hook already finds the new filter in the
        // structure.
        if (sel >= 0) st->ofn->nFilterIndex = static_cast<DWORD>(sel + 1);
        NotifyChild(*st, dlg, CDN_TYPECHANGE);
        return TRUE;
      }
      return FALSE;
    // With a.txt typed in C:\docs, this query answers the bare a.txt and CDM_GETFILEPATH answers
    // C:\docs\a.txt.
    case CDM_GETSPEC: return reply(AnswerText(ItemText(dlg, edt1), wParam, lParam));
    case CDM_GETFILEPATH: return reply(AnswerText(Compose(*st, ItemText(dlg, edt1)), wParam, lParam));
    case CDM_GETFOLDERPATH: return reply(AnswerText(st->folder, wParam, lParam));
    case CDM_SETCONTROLTEXT: return reply(SetDlgItemTextW(dlg, static_cast<int>(wParam), reinterpret_cast<LPCWSTR>(lParam)));
    case CDM_HIDECONTROL:
      if (HWND c = GetDlgItem(dlg, static_cast<int>(wParam))) ShowWindow(c, SW_HIDE);
      return reply(0);
    case CDM_SETDEFEXT:
      // Kept as a copy, so the sender's buffer may go away. Accept uses it the next time a name is
      // confirmed.
      st->defExt = std::u16string(plat::WView(reinterpret_cast<LPCWSTR>(lParam)));
      return reply(0);
  }
  return FALSE;
}

// Serves a template that comes without a hook: it accepts the default focus and leaves other
// messages to the dialog manager.
INT_PTR CALLBACK EmptyChildProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

// The caller's hook of the file dialog running on this thread. A hook
// answers UINT_PTR where a dialog procedure answers INT_PTR: the child
// dialog's procedure calls it through its own type.
thread_local LPOFNHOOKPROC t_ofnHook = nullptr;
INT_PTR CALLBACK HookChildProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  return t_ofnHook ? static_cast<INT_PTR>(t_ofnHook(w, msg, wp, lp)) : FALSE;
}

// The filter pairs ("name\0pattern\0...\0\0"), read up to a bound.
std::vector<std::u16string> FilterNames(LPCWSTR filter) {
  std::vector<std::u16string> names;
  if (!filter) return names;
  const WCHAR* p = filter;
  // An empty name is the closing terminator. "Text\0*.txt\0All\0*.*\0\0" gives Text and All, in
  // the order that nFilterIndex counts from 1.
  for (int i = 0; i < 256 && *p; ++i) {
    std::u16string name(plat::WView(p));
    p += name.size() + 1;
    std::u16string pattern(plat::WView(p));
    p += pattern.size() + 1;
    names.push_back(name);
    // An empty pattern means the closing terminator has just been passed, so reading on would
    // leave the list. The name before it is kept.
    if (pattern.empty()) break;
  }
  return names;
}

// Checks the structure, builds the dialog and the optional child, lets the script hook play the
// user, then tears everything down. The outcome is gathered in the local FileDlg by Accept and
// End.
BOOL RunFileDialog(LPOPENFILENAMEW ofn, bool save) {
  t_error = 0;
  if (!ofn) {
    t_error = CDERR_INITIALIZATION;
    return FALSE;
  }
  // The shorter, older layout is accepted too. It lacks pvReserved, dwReserved and FlagsEx, so
  // code here must not touch those without looking at the size first.
  if (ofn->lStructSize != sizeof(OPENFILENAMEW) && ofn->lStructSize != OPENFILENAME_SIZE_VERSION_400W) {
    t_error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  // The buffer is both input and output. Refusing a size of 0 also keeps nMaxFile - 1 below from
  // wrapping around.
  if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
    t_error = CDERR_INITIALIZATION;
    return FALSE;
  }
  if ((ofn->Flags & OFN_ENABLEHOOK) && !ofn->lpfnHook) {
    t_error = CDERR_NOHOOK;
    return FALSE;
  }
  if (ofn->hwndOwner && !IsWindow(ofn->hwndOwner)) {
    t_error = CDERR_DIALOGFAILURE;
    return FALSE;
  }
  FileDlg st;
  st.ofn = ofn;
  st.save = save;
  st.defExt = std::u16string(plat::WView(ofn->lpstrDefExt));
  st.title = ofn->lpstrTitle ? std::u16string(plat::WView(ofn->lpstrTitle)) : (save ? u"Save As" : u"Open");
  // The starting folder: the given one, else the folder of the file
  // buffer's text, else the current directory.
  std::u16string initial(plat::WView(ofn->lpstrFile).substr(0, ofn->nMaxFile - 1));
  if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir) {
    st.folder = std::u16string(plat::WView(ofn->lpstrInitialDir));
  } else if (NameStart(initial) > 0) {
    st.folder = initial.substr(0, NameStart(initial) - 1);
  } else {
    WCHAR cwd[1024];
    DWORD n = GetCurrentDirectoryW(1024, cwd);
    // A result of 1024 or more is the size needed, not a length copied, so the folder then stays
    // empty.
    if (n > 0 && n < 1024) st.folder.assign(cwd, n);
  }

  // The standard controls (the builder makes every control visible; the
  // read-only box and the help button are hidden below unless asked for).
  TemplateBuilder t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK, 280, 136, st.title);
  t.Control(stc4, kStatic, u"Look &in:", 0, 7, 6, 40, 8);
  t.Control(cmb2, kComboBox, u"", CBS_DROPDOWNLIST | WS_TABSTOP, 50, 4, 150, 100);
  t.Control(lst1, kListBox, u"", LBS_NOTIFY | WS_BORDER | WS_TABSTOP, 7, 22, 266, 58);
  t.Control(stc3, kStatic, u"File &name:", 0, 7, 88, 50, 8);
  t.Control(edt1, kEdit, u"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 60, 86, 150, 12);
  t.Control(stc2, kStatic, u"Files of &type:", 0, 7, 104, 50, 8);
  t.Control(cmb1, kComboBox, u"", CBS_DROPDOWNLIST | WS_TABSTOP, 60, 102, 150, 100);
  t.Control(chx1, kButton, u"Open as &read-only", BS_AUTOCHECKBOX | WS_TABSTOP, 60, 118, 100, 10);
  t.Control(IDOK, kButton, save ? u"&Save" : u"&Open", BS_DEFPUSHBUTTON | WS_TABSTOP, 220, 86, 50, 14);
  t.Control(IDCANCEL, kButton, u"Cancel", WS_TABSTOP, 220, 102, 50, 14);
  t.Control(pshHelp, kButton, u"&Help", WS_TABSTOP, 220, 118, 50, 14);

  // The caller may pass a child control. Its top-level window is the one that owns the dialog and
  // gets disabled.
  HWND owner = ofn->hwndOwner ? GetAncestor(ofn->hwndOwner, GA_ROOT) : nullptr;
  HWND dlg = CreateDialogIndirectParamW(nullptr, t.Get(), owner, FileDlgProc, reinterpret_cast<LPARAM>(&st));
  if (!dlg) {
    t_error = CDERR_DIALOGFAILURE;
    return FALSE;
  }
  // The controls are hidden, not left out, so a hook can still find them by id. A hidden read-only
  // box stays unchecked unless someone checks it.
  if ((ofn->Flags & OFN_HIDEREADONLY) || save) ShowWindow(GetDlgItem(dlg, chx1), SW_HIDE);
  if (!(ofn->Flags & OFN_SHOWHELP)) ShowWindow(GetDlgItem(dlg, pshHelp), SW_HIDE);
  for (const std::u16string& name : FilterNames(ofn->lpstrFilter))
    SendDlgItemMessageW(dlg, cmb1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  LRESULT types = SendDlgItemMessageW(dlg, cmb1, CB_GETCOUNT, 0, 0);
  if (types > 0) {
    // An index outside the list falls back to the first entry: with three filters, 0 and 5 both
    // select entry 1, which is combo position 0.
    DWORD index = ofn->nFilterIndex >= 1 && ofn->nFilterIndex <= static_cast<DWORD>(types) ? ofn->nFilterIndex : 1;
    SendDlgItemMessageW(dlg, cmb1, CB_SETCURSEL, index - 1, 0);
  }
  if (!st.folder.empty()) SendDlgItemMessageW(dlg, cmb2, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(st.folder.c_str()));
  SendDlgItemMessageW(dlg, cmb2, CB_SETCURSEL, 0, 0);
  SetDlgItemTextW(dlg, edt1, initial.substr(NameStart(initial)).c_str());

  // The child dialog: the caller's template, or an empty one for a bare hook;
  // the hook is its dialog procedure and gets the structure at WM_INITDIALOG.
  DLGPROC hook = (ofn->Flags & OFN_ENABLEHOOK) ? HookChildProc : EmptyChildProc;
  // Set before the child is created, because WM_INITDIALOG arrives during creation. The destructor
  // puts the outer hook back on any return, so a file dialog opened from within a hook does not
  // cut off the first one. It runs after the dialog is destroyed, so the hook still sees the
  // child's last messages.
  struct HookScope {
    LPOFNHOOKPROC outer = t_ofnHook;
    explicit HookScope(LPOFNHOOKPROC h) { t_ofnHook = h; }
    ~HookScope() { t_ofnHook = outer; }
  } hookScope(ofn->lpfnHook);
  if (ofn->Flags & OFN_ENABLETEMPLATE) {
    st.child = CreateDialogParamW(ofn->hInstance, ofn->lpTemplateName, dlg, hook, reinterpret_cast<LPARAM>(ofn));
    if (!st.child) t_error = CDERR_FINDRESFAILURE;
  } else if (ofn->Flags & OFN_ENABLETEMPLATEHANDLE) {
    // With this flag hInstance is not a module but the dialog template itself.
    st.child = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(ofn->hInstance), dlg, hook,
                                          reinterpret_cast<LPARAM>(ofn));
    if (!st.child) t_error = CDERR_LOADRESFAILURE;
  } else if (ofn->Flags & OFN_ENABLEHOOK) {
    TemplateBuilder empty(WS_CHILD | DS_CONTROL | DS_3DLOOK, 280, 0, u"");
    st.child = CreateDialogIndirectParamW(nullptr, empty.Get(), dlg, hook, reinterpret_cast<LPARAM>(ofn));
    if (!st.child) t_error = CDERR_DIALOGFAILURE;
  }
  if (t_error) {
    DestroyWindow(dlg);
    return FALSE;
  }
  if (st.child) {
    // The child sits below the standard controls; the dialog grows by its height.
    RECT dr{}, cr{};
    GetClientRect(dlg, &dr);
    GetWindowRect(st.child, &cr);
    // Uses the client height from before the dialog grows. With a client height of 200 and a child
    // 60 high, the child goes to y = 200 and the dialog becomes 60 higher.
    SetWindowPos(st.child, nullptr, 0, dr.bottom, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT wr{};
    GetWindowRect(dlg, &wr);
    SetWindowPos(dlg, nullptr, 0, 0, wr.right - wr.left, wr.bottom - wr.top + (cr.bottom - cr.top),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(st.child, SW_SHOW);
    // Sent after the layout is done, so the hook finds the final sizes, and before the folder
    // notification that follows.
    NotifyChild(st, dlg, CDN_INITDONE);
    NotifyChild(st, dlg, CDN_FOLDERCHANGE);
  }

  bool ownerDisabled = false;
  // An owner that was already disabled is left alone and is not enabled at the end either.
  if (owner && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    ownerDisabled = true;
  }
  ShowWindow(dlg, SW_SHOWNORMAL);
  plat::ui::Pump();
  plat::ui::Modal md;
  md.kind = save ? plat::ui::ModalKind::FileSave : plat::ui::ModalKind::FileOpen;
  md.hwnd = dlg;
  md.owner = owner;
  md.caption = st.title;
  md.data = ofn;
  md.result = FALSE;
  // A template name may be a string or a small number cast to a pointer. Only the number can be
  // passed on as an id.
  if (ofn->Flags & OFN_ENABLETEMPLATE && IS_INTRESOURCE(ofn->lpTemplateName))
    md.templateId = static_cast<int>(reinterpret_cast<uintptr_t>(ofn->lpTemplateName));
  plat::user::CallModalHook(md);
  plat::ui::Pump();
  // The script may have finished the dialog itself through AcceptFile or the buttons. Otherwise a
  // positive result with a path goes through Accept, with the same checks and prompts as the OK
  // button.
  if (!st.ended && IsWindow(dlg) && md.result && !md.text.empty()) Accept(dlg, st, md.text);
  plat::ui::Pump();
  // Nobody confirmed a file: the user cancels.
  BOOL result = st.ended ? st.result : FALSE;
  if (IsWindow(dlg)) {
    // Cleared first, so FileDlgProc treats messages sent during destruction as not its own.
    SetWindowLongPtrW(dlg, DWLP_USER, 0);
    DestroyWindow(dlg);
  }
  if (ownerDisabled && IsWindow(owner)) EnableWindow(owner, TRUE);
  return result;
}

}  // namespace

extern "C" {

BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW ofn) { return RunFileDialog(ofn, false); }
BOOL WINAPI GetSaveFileNameW(LPOPENFILENAMEW ofn) { return RunFileDialog(ofn, true); }

// Creates no window: the script hook receives the structure as md.data and writes the chosen
// colour into rgbResult.
BOOL WINAPI ChooseColorW(LPCHOOSECOLORW cc) {
  t_error = 0;
  if (!cc) {
    t_error = CDERR_INITIALIZATION;
    return FALSE;
  }
  if (cc->lStructSize != sizeof(CHOOSECOLORW)) {
    t_error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if (!cc->lpCustColors) {
    t_error = CDERR_INITIALIZATION;
    return FALSE;
  }
  if ((cc->Flags & CC_ENABLEHOOK) && !cc->lpfnHook) {
    t_error = CDERR_NOHOOK;
    return FALSE;
  }
  if (cc->hwndOwner && !IsWindow(cc->hwndOwner)) {
    t_error = CDERR_DIALOGFAILURE;
    return FALSE;
  }
  // The dialog opens on the given colour only with CC_RGBINIT, else on black.
  COLORREF given = cc->rgbResult;
  if (!(cc->Flags & CC_RGBINIT)) cc->rgbResult = RGB(0, 0, 0);
  plat::ui::Modal md;
  md.kind = plat::ui::ModalKind::ChooseColor;
  md.owner = cc->hwndOwner;
  md.data = cc;
  md.result = FALSE;
  plat::user::CallModalHook(md);
  if (!md.result) {
    // rgbResult may have been set to black above or changed by the script, so a cancel has to put
    // the caller's value back.
    cc->rgbResult = given;
    return FALSE;
  }
  // A chosen colour is a plain RGB value.
  cc->rgbResult &= 0x00FFFFFF;
  return TRUE;
}

// Reports on the last dialog call of this thread and keeps its value until the next one.
DWORD WINAPI CommDlgExtendedError() { return t_error; }

}  // extern "C"

namespace plat::ui {

// Plays a click on a file in the list. From C:\docs, the path C:\pics\b.png changes the folder to
// C:\pics and the edit text to b.png. A bare name keeps the folder and sends just CDN_SELCHANGE.
void SelectFile(HWND dlg, const std::u16string& path) {
  FileDlg* st = IsWindow(dlg) ? StateOf(dlg) : nullptr;
  if (!st) return;
  size_t at = NameStart(path);
  bool moved = at > 0 && path.substr(0, at - 1) != st->folder;
  if (moved) st->folder = path.substr(0, at - 1);
  SetDlgItemTextW(dlg, edt1, path.substr(at).c_str());
  // Folder and text are already updated, so a hook that answers with a CDM_ query gets the new
  // values.
  if (moved) NotifyChild(*st, dlg, CDN_FOLDERCHANGE);
  NotifyChild(*st, dlg, CDN_SELCHANGE);
}

// Plays typing a path and pressing OK. The path also goes into the edit control, where a hook can
// query it during CDN_FILEOK. True means a file was chosen: a buffer too small ends the dialog but
// gives false.
bool AcceptFile(HWND dlg, const std::u16string& path) {
  FileDlg* st = IsWindow(dlg) ? StateOf(dlg) : nullptr;
  if (!st || st->ended) return false;
  SetDlgItemTextW(dlg, edt1, path.c_str());
  return Accept(dlg, *st, path) && st->ended && st->result;
}

}  // namespace plat::ui
