// Dialogs: templates, creation, the dialog manager's default procedure, modal
// loops, dialog-item helpers and dialog units.
#include <algorithm>
#include <cstring>
#include <limits>

#include "core/text.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/resource.h"
#include "user/dlgtemplate.h"
#include "user/window.h"

namespace plat::user {
namespace {

// A forward cursor over a template held in memory, used by ParseDialogTemplate. Reads advance
// pos_, which never passes n_, so the subtraction in Bytes and Left cannot wrap. The bytes are
// borrowed and must outlive the reader.
class Reader {
 public:
  Reader(const BYTE* p, size_t n) : p_(p), n_(n) {}
  bool Word(WORD* v) { return Bytes(v, 2); }
  bool Dword(DWORD* v) { return Bytes(v, 4); }
  bool Short(short* v) { return Bytes(v, 2); }
  bool Byte(BYTE* v) { return Bytes(v, 1); }
  // Every typed read ends up here. A read that does not fit fails whole: neither the cursor nor
  // dst changes. memcpy is used because fields may sit at addresses not aligned for their type.
  bool Bytes(void* dst, size_t k) {
    if (k > n_ - pos_) return false;
    std::memcpy(dst, p_ + pos_, k);
    pos_ += k;
    return true;
  }
  // Reads UTF-16 units up to the terminating zero, which is consumed but not stored. If the data
  // runs out first it fails, with the units read so far left in s.
  bool Sz(std::u16string* s) {
    s->clear();
    for (;;) {
      WORD c;
      if (!Word(&c)) return false;
      if (!c) return true;
      s->push_back(static_cast<char16_t>(c));
    }
  }
  // The first word selects the form: 0 means empty, 0xFFFF means a number follows in the next
  // word, and anything else is already the first character of a string. ord is written only in the
  // numeric form, so callers must test isOrd first.
  bool SzOrOrdinal(SzOrOrd* f) {
    WORD first;
    if (!Word(&first)) return false;
    f->isOrd = false;
    f->text.clear();
    if (first == 0) return true;
    if (first == 0xFFFF) {
      f->isOrd = true;
      return Word(&f->ord);
    }
    f->text.push_back(static_cast<char16_t>(first));
    std::u16string rest;
    if (!Sz(&rest)) return false;
    f->text += rest;
    return true;
  }
  // Rounds the offset, not the address, up to a multiple of four: 22 becomes 24, and 24 stays. It
  // always returns true, so an item missing after the padding shows up as a failed read that
  // follows.
  bool AlignDword() {
    size_t a = (pos_ + 3) & ~static_cast<size_t>(3);
    if (a > n_) {
      // The last item may end without padding.
      pos_ = n_;
      return true;
    }
    pos_ = a;
    return true;
  }
  size_t Left() const { return n_ - pos_; }

 private:
  const BYTE* p_;
  size_t n_;
  size_t pos_ = 0;
};

// Computes a * b / c in 64 bits and rounds halves away from zero for a positive c: 7 * 6 / 4 is
// 10.5 and gives 11, and -5 * 6 / 4 is -7.5 and gives -8. A zero divisor yields -1.
int MulDivRound(int a, int b, int c) {
  if (c == 0) return -1;
  long long v = static_cast<long long>(a) * b;
  long long q = (v >= 0 ? v + c / 2 : v - c / 2) / c;
  return static_cast<int>(q);
}

}  // namespace

// Maps the predefined class numbers that a template may hold in place of a class name. Any other
// number gives null, and the creation loop then leaves that item out.
const char16_t* ClassOfOrdinal(WORD ord) {
  switch (ord) {
    case 0x80: return u"Button";
    case 0x81: return u"Edit";
    case 0x82: return u"Static";
    case 0x83: return u"ListBox";
    case 0x84: return u"ScrollBar";
    case 0x85: return u"ComboBox";
  }
  return nullptr;
}

// Decodes both template layouts into one structure. On false, out may be partly filled and must
// not be used. Every variable-length field shifts what follows, so the reads have to stay in
// exactly this order.
bool ParseDialogTemplate(const BYTE* p, size_t size, DlgTemplate* out) {
  if (!p || !out) return false;
  *out = DlgTemplate{};
  Reader r(p, size);
  WORD ver = 0, sig = 0;
  if (size >= 4) {
    std::memcpy(&ver, p, 2);
    std::memcpy(&sig, p + 2, 2);
  }
  WORD count = 0;
  // An extended template opens with the words 1 and 0xFFFF. In a plain one these four bytes are
  // the style, so they are peeked at through p, leaving the reader at offset 0 for either branch.
  if (ver == 1 && sig == 0xFFFF) {
    out->ex = true;
    // These two reads step over the signature already examined; size >= 4 is certain here, so they
    // cannot fail.
    r.Word(&ver);
    r.Word(&sig);
    if (!r.Dword(&out->helpId) || !r.Dword(&out->exStyle) || !r.Dword(&out->style) || !r.Word(&count)) return false;
  } else {
    // The plain header has style before exStyle and no help id, the reverse of the extended order
    // above.
    if (!r.Dword(&out->style) || !r.Dword(&out->exStyle) || !r.Word(&count)) return false;
  }
  if (!r.Short(&out->x) || !r.Short(&out->y) || !r.Short(&out->cx) || !r.Short(&out->cy)) return false;
  if (!r.SzOrOrdinal(&out->menu) || !r.SzOrOrdinal(&out->cls) || !r.Sz(&out->title)) return false;
  // The font fields are present only when this style bit is set. Reading them without it would
  // take the first item's bytes for a font.
  if (out->style & DS_SETFONT) {
    out->hasFont = true;
    if (!r.Word(&out->pointSize)) return false;
    // Weight, italic and charset exist only in the extended layout; a plain template goes straight
    // from the point size to the face name.
    if (out->ex && (!r.Word(&out->weight) || !r.Byte(&out->italic) || !r.Byte(&out->charset))) return false;
    if (!r.Sz(&out->face)) return false;
  }
  // Each item needs at least 24 bytes: a count beyond that is damage.
  if (count > r.Left() / 18 + 1) return false;
  out->items.reserve(count);
  for (WORD i = 0; i < count; ++i) {
    // Items start on four-byte offsets counted from the start of the template, while the strings
    // and extra data before them can end anywhere.
    r.AlignDword();
    DlgItem it;
    if (out->ex) {
      if (!r.Dword(&it.helpId) || !r.Dword(&it.exStyle) || !r.Dword(&it.style)) return false;
      if (!r.Short(&it.x) || !r.Short(&it.y) || !r.Short(&it.cx) || !r.Short(&it.cy) || !r.Dword(&it.id))
        return false;
    } else {
      WORD id16;
      if (!r.Dword(&it.style) || !r.Dword(&it.exStyle)) return false;
      if (!r.Short(&it.x) || !r.Short(&it.y) || !r.Short(&it.cx) || !r.Short(&it.cy) || !r.Word(&id16)) return false;
      it.id = id16;
    }
    if (!r.SzOrOrdinal(&it.cls) || !r.SzOrOrdinal(&it.title)) return false;
    WORD extra;
    if (!r.Word(&extra)) return false;
    if (extra) {
      it.extra.resize(extra);
      if (!r.Bytes(it.extra.data(), extra)) return false;
    }
    out->items.push_back(std::move(it));
  }
  return true;
}

namespace {

// Builds the window and its controls hidden, sends WM_INITDIALOG, then shows a modeless dialog if
// its template asks for it. Any message sent on the way can run application code that destroys the
// dialog, hence the repeated IsWindow tests; null is returned in that case.
HWND CreateDialogFromTemplate(HINSTANCE inst, const DlgTemplate& t, HWND parent, DLGPROC proc, LPARAM param,
                              int templateId, bool modal) {
  EnsureSystemClasses();
  DWORD style = t.style;
  DWORD exStyle = t.exStyle;
  if (style & DS_CONTEXTHELP) exStyle |= WS_EX_CONTEXTHELP;
  if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
  if (style & DS_CONTROL) {
    // A dialog used as a control inside another one has no caption or system menu of its own, and
    // WS_EX_CONTROLPARENT marks its children as part of the outer dialog's navigation.
    style &= ~(WS_CAPTION | WS_SYSMENU);
    exStyle |= WS_EX_CONTROLPARENT;
  }
  // Base units of the dialog font. Without text metrics the layer uses the
  // figures of the usual 8-point dialog font at 96 dpi (6 x 13 pixels), scaled
  // to the template's point size; fontless dialogs use the system font's 8 x 16.
  int baseX = 8, baseY = 16;
  // An 8-point font gives 6 x 13; a 10-point one gives 60 / 8 = 7.5, so 8, and 130 / 8 = 16.25, so
  // 16. Sizes of 0 or of 200 and more keep the 8 x 16 default.
  if (t.hasFont && t.pointSize > 0 && t.pointSize < 200) {
    baseX = MulDivRound(t.pointSize, 6, 8);
    baseY = MulDivRound(t.pointSize, 13, 8);
    if (baseX < 1) baseX = 1;
    if (baseY < 1) baseY = 1;
  }
  // Horizontal units are quarters of baseX and vertical ones eighths of baseY. Edges are converted
  // before sizes are taken, so controls that touch in dialog units still touch in pixels. With
  // baseX 6, x = 7 and cx = 7 give edges 11 and 21, a width of 10, where converting the width
  // alone would give 11.
  RECT rc{t.x, t.y, t.x + t.cx, t.y + t.cy};
  rc.left = MulDivRound(rc.left, baseX, 4);
  rc.right = MulDivRound(rc.right, baseX, 4);
  rc.top = MulDivRound(rc.top, baseY, 8);
  rc.bottom = MulDivRound(rc.bottom, baseY, 8);
  // Centres on the parent's root window, keeping the converted size. The template's own position
  // is dropped.
  if (!(style & WS_CHILD) && parent && (style & DS_CENTER)) {
    RECT pr;
    GetWindowRect(GetAncestor(parent, GA_ROOT), &pr);
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    rc.left = pr.left + ((pr.right - pr.left) - w) / 2;
    rc.top = pr.top + ((pr.bottom - pr.top) - h) / 2;
    rc.right = rc.left + w;
    rc.bottom = rc.top + h;
  }
  std::u16string clsName = u"#32770";
  // The class is the standard dialog class unless the template gives a name or a nonzero number; a
  // number is passed on as an atom.
  if (t.cls.isOrd && t.cls.ord) clsName.clear();
  if (!t.cls.isOrd && !t.cls.text.empty()) clsName = t.cls.text;
  LPCWSTR clsArg = clsName.empty() ? MAKEINTATOM(t.cls.ord) : clsName.c_str();
  // WS_VISIBLE is held back so that the user does not see the dialog before its controls exist and
  // WM_INITDIALOG has run.
  HWND dlg = CreateWindowExW(exStyle, clsArg, t.title.c_str(), style & ~WS_VISIBLE, rc.left, rc.top,
                             rc.right - rc.left, rc.bottom - rc.top, parent, nullptr, inst, nullptr);
  if (!dlg) return nullptr;
  WindowPtr w = Lookup(dlg);
  w->isDialog = true;
  w->baseX = baseX;
  w->baseY = baseY;
  w->templateId = templateId;
  // The DWLP_ slots live in these extra bytes. DefDlgProcW ignores the dialog procedure when the
  // storage is too small, so a class registered without enough of it is topped up before the
  // procedure is stored.
  if (w->extra.size() < DLGWINDOWEXTRA) w->extra.resize(DLGWINDOWEXTRA + 2, 0);
  // Stored only once the window exists, so the procedure sees none of the messages sent during
  // CreateWindowExW.
  SetWindowLongPtrW(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  // The template's font, made for the dialog and deleted with it.
  HFONT font = nullptr;
  if (t.hasFont) {
    // Points become pixels at 96 dpi: 8 points are 8 * 96 / 72 = 10.67, so 11. The negative sign
    // asks for character height rather than cell height.
    font = CreateFontW(-MulDivRound(t.pointSize, 96, 72), 0, 0, 0, t.weight ? t.weight : FW_NORMAL, t.italic, 0, 0,
                       t.charset, 0, 0, 0, 0, t.face.c_str());
    w->ownFont = font;
    SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  }
  if (!IsWindow(dlg)) return nullptr;

  for (const DlgItem& it : t.items) {
    std::u16string cls;
    if (it.cls.isOrd) {
      const char16_t* name = ClassOfOrdinal(it.cls.ord);
      if (!name) continue;
      cls = name;
    } else {
      cls = it.cls.text;
    }
    // An ordinal title (an icon or bitmap number for a static) reaches the
    // control as the two-word form 0xFFFF, number.
    WCHAR ordTitle[3] = {0xFFFF, 0, 0};
    LPCWSTR title = it.title.text.c_str();
    if (it.title.isOrd) {
      ordTitle[1] = it.title.ord;
      title = ordTitle;
    }
    RECT r{it.x, it.y, it.x + it.cx, it.y + it.cy};
    r.left = MulDivRound(r.left, baseX, 4);
    r.right = MulDivRound(r.right, baseX, 4);
    r.top = MulDivRound(r.top, baseY, 8);
    r.bottom = MulDivRound(r.bottom, baseY, 8);
    LPVOID data = it.extra.empty() ? nullptr : const_cast<BYTE*>(it.extra.data());
    HWND ctl = CreateWindowExW(it.exStyle | WS_EX_NOPARENTNOTIFY, cls.c_str(), title, it.style | WS_CHILD, r.left,
                               r.top, r.right - r.left, r.bottom - r.top, dlg,
                               reinterpret_cast<HMENU>(static_cast<uintptr_t>(it.id)), inst, data);
    // Tested before ctl, because creating a control can lead to the dialog being destroyed, and
    // then nothing is left to clean up or continue with.
    if (!IsWindow(dlg)) return nullptr;
    if (!ctl) {
      // One failed control fails the whole dialog unless the template carries DS_NOFAILCREATE,
      // which skips just that control.
      if (!(t.style & DS_NOFAILCREATE)) {
        DestroyWindow(dlg);
        return nullptr;
      }
      continue;
    }
    if (t.hasFont) SendMessageW(ctl, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    // The low four bits hold the button type only for the Button class; in another class the same
    // value means something else, for example centred text in a static. The class name is
    // therefore compared too.
    if ((it.style & 0x0F) == BS_DEFPUSHBUTTON && WEqualNoCase(cls, u"Button")) w->defId = static_cast<int>(it.id);
  }
  // Found before WM_INITDIALOG because the message carries it in wParam as the control about to
  // receive the focus.
  HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
  LRESULT focus = SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  if (!IsWindow(dlg)) return nullptr;
  // A nonzero answer asks for the default focus; zero means the procedure has placed the focus
  // itself. The handler may also have destroyed the control, so it is tested again.
  if (focus && first && IsWindow(first)) {
    SetFocus(first);
    // Controls that report a selection, such as edits, get all their text selected, so typing
    // replaces it.
    if (SendMessageW(first, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(first, EM_SETSEL, 0, -1);
  }
  // A modal dialog is left hidden here; RunModalLoop shows it, unless the procedure has already
  // ended it.
  if (!modal && (t.style & WS_VISIBLE) && IsWindow(dlg)) ShowWindow(dlg, SW_SHOWNORMAL);
  return IsWindow(dlg) ? dlg : nullptr;
}

// Finds and parses a dialog resource of the module, with its real size as the parser's bound. Only
// a parse failure sets the error code here; the other failures leave it to the resource calls.
bool TemplateFromResource(HINSTANCE inst, LPCWSTR name, DlgTemplate* t) {
  HRSRC r = FindResourceW(inst, name, RT_DIALOG);
  if (!r) return false;
  HGLOBAL g = LoadResource(inst, r);
  const BYTE* p = static_cast<const BYTE*>(LockResource(g));
  if (!p) return false;
  if (!ParseDialogTemplate(p, SizeofResource(inst, r), t)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  return true;
}

// A template handed over by pointer has no size: the caller vouches for it,
// as on Windows; the parser still stops at a sane bound.
constexpr size_t kIndirectBound = 1 << 20;

// The number of the dialog resource of `inst` that the template copies, so
// that the modal hook names a dialog run from a copy of its resource (a copy
// may have dropped DS_CONTEXTHELP from a plain template's style) as it names
// one run by number; 0 when it copies none. The bytes are compared up to the
// first difference, within what the template holds.
int CopiedDialogNumber(HINSTANCE inst, const BYTE* tmpl) {
  const BYTE* blob = nullptr;
  size_t size = 0;
  if (!inst || !tmpl || !plat::res::ModuleBlob(inst, &blob, &size)) return 0;
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, blob + at, 4);
    return v;
  };
  constexpr size_t kHeader = 16, kEntry = 20;
  constexpr uint32_t kDialogType = 5;
  const uint32_t count = u32(8);
  // The second condition keeps each entry's 20 bytes inside the blob, whatever count claims.
  for (uint32_t i = 0; i < count && kHeader + (i + 1) * kEntry <= size; ++i) {
    const size_t e = kHeader + i * kEntry;
    const uint32_t name = u32(e + 4), off = u32(e + 12), bytes = u32(e + 16);
    // Names of 0x10000 and above do not fit a resource number. Testing off > size first keeps size
    // - off from wrapping, and at least four bytes are needed because the layout test below reads
    // r[2] and r[3].
    if (u32(e) != kDialogType || name >= 0x10000 || off > size || bytes > size - off || bytes < 4) continue;
    const BYTE* r = blob + off;
    const bool plain = !(r[2] == 0xFF && r[3] == 0xFF);
    uint32_t at = 0;
    for (; at < bytes; ++at) {
      // In a plain template byte 1 is the second byte of the little-endian style, where
      // DS_CONTEXTHELP (0x2000) appears as 0x20. Setting that bit on both sides makes it compare
      // equal whether or not the copy kept it.
      const BYTE mask = plain && at == 1 ? BYTE(DS_CONTEXTHELP >> 8) : BYTE(0);
      if ((r[at] | mask) != (tmpl[at] | mask)) break;
    }
    if (at == bytes) return static_cast<int>(name);
  }
  return 0;
}

}  // namespace

HWND CreateDialogFromParsed(HINSTANCE inst, const DlgTemplate& t, HWND parent, DLGPROC proc, LPARAM param,
                            int templateId) {
  return CreateDialogFromTemplate(inst, t, parent, proc, param, templateId, false);
}

// Pumps messages until EndDialog marks the dialog or its window disappears. Each time the queue
// runs dry it takes the next step: the modal hook once, then a posted cancel once, then a forced
// IDCANCEL. The dialog is only hidden at the end; the callers destroy it.
INT_PTR RunModalLoop(HWND dlg, HWND owner, plat::ui::ModalKind kind, int templateId) {
  bool ownerDisabled = false;
  // An owner that was already disabled, perhaps by an outer modal dialog, is left alone and so is
  // not enabled too early on the way out.
  if (owner && IsWindow(owner) && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    ownerDisabled = true;
  }
  {
    WindowPtr w = Lookup(dlg);
    // EndDialog may have been called during WM_INITDIALOG; such a dialog is never shown and the
    // loop below stops at once.
    if (w && !w->dialogEnded) ShowWindow(dlg, SW_SHOWNORMAL);
  }
  bool hookRan = false;
  bool closeTried = false;
  // Caps the passes, so a dialog that keeps posting messages to itself cannot hold the loop
  // forever.
  for (int guard = 0; guard < 1000000; ++guard) {
    WindowPtr w = Lookup(dlg);
    if (!w || w->dialogEnded) break;
    MSG m;
    if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        // The quit message has been taken off the queue, so it is posted again for the message
        // loop outside this one.
        PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      // True means the message was dealt with, including its dispatch, so only messages for
      // windows outside the dialog are dispatched here.
      if (!IsDialogMessageW(dlg, &m)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
      continue;
    }
    if (!hookRan) {
      // Set before the call, so the hook runs at most once per loop. If it returns true, the
      // messages it caused are pumped first; if the dialog is still open when the queue is empty
      // again, the cancel step follows.
      hookRan = true;
      plat::ui::Modal md;
      md.kind = kind;
      md.hwnd = dlg;
      md.owner = owner;
      md.templateId = templateId;
      md.caption = w->text;
      if (CallModalHook(md)) continue;
    }
    if (!closeTried) {
      // Nobody ends it: the user closes it.
      closeTried = true;
      PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDCANCEL)));
      continue;
    }
    // It refuses to close: end it as cancelled rather than wait forever.
    w->dialogEnded = true;
    w->dialogResult = IDCANCEL;
  }
  // This value stands when the window was destroyed without leaving a result to read.
  INT_PTR result = IDCANCEL;
  if (WindowPtr w = Lookup(dlg)) {
    result = w->dialogResult;
    ShowWindow(dlg, SW_HIDE);
  }
  // The owner is enabled before it is activated, and before the callers destroy the dialog, so
  // that activation can pass to a window that accepts input.
  if (ownerDisabled && IsWindow(owner)) EnableWindow(owner, TRUE);
  if (owner && IsWindow(owner)) SetActiveWindow(owner);
  return result;
}

}  // namespace plat::user

using namespace plat;
using namespace plat::user;

extern "C" {

// Offers each message to the dialog procedure first and applies the dialog defaults only when it
// answers 0. What is not handled here goes on to DefWindowProcW.
LRESULT WINAPI DefDlgProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = Lookup(hwnd);
  if (!w) return 0;
  DLGPROC proc = nullptr;
  if (w->extra.size() >= DWLP_USER + sizeof(LONG_PTR)) {
    proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hwnd, DWLP_DLGPROC));
    // Cleared before every call, so a result stored for an earlier message is not returned for
    // this one.
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
  }
  INT_PTR r = proc ? proc(hwnd, msg, wParam, lParam) : 0;
  // The procedure may have destroyed the window, after which its extra bytes can no longer be
  // read.
  if (!IsWindow(hwnd)) return r;
  if (r) {
    switch (msg) {
      // For these messages the procedure's return value is itself the answer, such as a brush or a
      // comparison. For all others nonzero only means handled, and the answer is read from
      // DWLP_MSGRESULT.
      case WM_COMPAREITEM:
      case WM_VKEYTOITEM:
      case WM_CHARTOITEM:
      case WM_QUERYDRAGICON:
      case WM_INITDIALOG:
      case WM_CTLCOLORMSGBOX:
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORLISTBOX:
      case WM_CTLCOLORBTN:
      case WM_CTLCOLORDLG:
      case WM_CTLCOLORSCROLLBAR:
      case WM_CTLCOLORSTATIC:
        return r;
    }
    return GetWindowLongPtrW(hwnd, DWLP_MSGRESULT);
  }
  switch (msg) {
    case WM_INITDIALOG: return 0;
    // Closing turns into a posted IDCANCEL command, leaving it to the procedure to end the dialog.
    // A disabled Cancel button blocks it; a missing one does not, and lParam is then null.
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(hwnd, IDCANCEL);
      if (!cancel || IsWindowEnabled(cancel))
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case WM_NEXTDLGCTL: {
      HWND target;
      // A nonzero low word of lParam makes wParam the control's handle; otherwise wParam is the
      // direction, nonzero meaning backwards.
      if (LOWORD(lParam))
        target = reinterpret_cast<HWND>(wParam);
      else
        target = GetNextDlgTabItem(hwnd, GetFocus(), wParam ? TRUE : FALSE);
      if (target && IsWindow(target)) {
        SetFocus(target);
        if (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(target, EM_SETSEL, 0, -1);
      }
      return 0;
    }
    case DM_GETDEFID: {
      // The id goes in the low word and DC_HASDEFID in the high word, so 0 means no default.
      // Without a recorded id, the first child that reports itself as a default push button is
      // used.
      if (w->defId) return MAKELONG(static_cast<WORD>(w->defId), DC_HASDEFID);
      for (HWND c : w->children)
        if ((SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
          return MAKELONG(static_cast<WORD>(CtlId(c)), DC_HASDEFID);
      return 0;
    }
    case DM_SETDEFID: {
      int old = w->defId;
      w->defId = static_cast<int>(wParam);
      // The former default loses its heavy border before the new one gains it, so two buttons are
      // not drawn as default together.
      if (old && old != w->defId)
        if (HWND b = GetDlgItem(hwnd, old)) SendMessageW(b, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
      if (HWND b = GetDlgItem(hwnd, w->defId)) SendMessageW(b, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      return TRUE;
    }
    case WM_SETFOCUS: {
      // Returns the focus to the control recorded on deactivation, provided it is still a child of
      // this dialog; otherwise the first tab stop gets it.
      HWND target = w->savedFocus && IsChild(hwnd, w->savedFocus) ? w->savedFocus
                                                                   : GetNextDlgTabItem(hwnd, nullptr, FALSE);
      if (target) SetFocus(target);
      return 0;
    }
    case WM_KILLFOCUS: return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND f = GetFocus();
        if (f && IsChild(hwnd, f)) w->savedFocus = f;
      }
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(w->font);
    case WM_ERASEBKGND: {
      // The dialog's face, or the brush its procedure answers WM_CTLCOLORDLG with.
      auto dc = reinterpret_cast<HDC>(wParam);
      if (!dc) return 1;
      RECT rc;
      GetClientRect(hwnd, &rc);
      // Sent to the dialog itself, so its procedure gets a chance to answer. The handle is checked
      // before use, since a procedure may return a plain nonzero value instead of a brush.
      auto brush = reinterpret_cast<HBRUSH>(SendMessageW(hwnd, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hwnd)));
      if (!brush || GetObjectType(brush) != OBJ_BRUSH) brush = GetSysColorBrush(COLOR_BTNFACE);
      FillRect(dc, &rc, brush);
      return 1;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND WINAPI CreateDialogIndirectParamW(HINSTANCE inst, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                       LPARAM param) {
  DlgTemplate t;
  if (!ParseDialogTemplate(reinterpret_cast<const BYTE*>(tmpl), kIndirectBound, &t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A template given by pointer is created with template number 0; only the modal variant looks
  // for a matching resource.
  return CreateDialogFromTemplate(inst, t, parent, proc, param, 0, false);
}

HWND WINAPI CreateDialogParamW(HINSTANCE inst, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  DlgTemplate t;
  if (!TemplateFromResource(inst, name, &t)) return nullptr;
  // A dialog named by a string has no number and is recorded as 0.
  int id = IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<uintptr_t>(name)) : 0;
  return CreateDialogFromTemplate(inst, t, parent, proc, param, id, false);
}

// Runs the dialog to its end and returns the value given to EndDialog, or -1 when it could not be
// created. A procedure that ends with -1 therefore looks like a failure to the caller.
INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE inst, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                       LPARAM param) {
  DlgTemplate t;
  if (!ParseDialogTemplate(reinterpret_cast<const BYTE*>(tmpl), kIndirectBound, &t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (parent && !IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  // The owner is the top-level window above parent, so passing a child control disables its whole
  // window during the loop.
  HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
  const int id = CopiedDialogNumber(inst, reinterpret_cast<const BYTE*>(tmpl));
  HWND dlg = CreateDialogFromTemplate(inst, t, owner, proc, param, id, true);
  if (!dlg) return -1;
  INT_PTR r = RunModalLoop(dlg, owner, plat::ui::ModalKind::Dialog, id);
  // Destroyed only after RunModalLoop has read the result, which is stored with the window.
  DestroyWindow(dlg);
  return r;
}

INT_PTR WINAPI DialogBoxParamW(HINSTANCE inst, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  DlgTemplate t;
  if (!TemplateFromResource(inst, name, &t)) return -1;
  if (parent && !IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  int id = IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<uintptr_t>(name)) : 0;
  HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
  HWND dlg = CreateDialogFromTemplate(inst, t, owner, proc, param, id, true);
  if (!dlg) return -1;
  INT_PTR r = RunModalLoop(dlg, owner, plat::ui::ModalKind::Dialog, id);
  DestroyWindow(dlg);
  return r;
}

// Only records the result. The window stays alive until the modal loop notices the mark, so the
// procedure can go on using it after this call; a modeless dialog is not destroyed by it.
BOOL WINAPI EndDialog(HWND dlg, INT_PTR result) {
  WindowPtr w = Lookup(dlg);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  w->dialogEnded = true;
  w->dialogResult = result;
  // Wakes the modal loop.
  PostMessageW(dlg, WM_NULL, 0, 0);
  return TRUE;
}

// Searches direct children only and returns the first match when ids repeat. Ids are compared as
// int, so a stored 0xFFFFFFFF is found as -1.
HWND WINAPI GetDlgItem(HWND dlg, int id) {
  WindowPtr w = Lookup(dlg);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  for (HWND c : w->children) {
    WindowPtr cw = Lookup(c);
    if (cw && static_cast<int>(cw->id) == id) return c;
  }
  SetLastError(1421);  // ERROR_CONTROL_ID_NOT_FOUND
  return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hwnd) {
  WindowPtr w = Lookup(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Windows without WS_CHILD have no control id and report 0.
  return (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

// A missing control also gives 0, the same as a message that answers 0; GetDlgItem's error code
// tells them apart.
LRESULT WINAPI SendDlgItemMessageW(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SendMessageW(c, msg, wParam, lParam) : 0;
}

BOOL WINAPI SetDlgItemTextW(HWND dlg, int id, LPCWSTR text) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SetWindowTextW(c, text) : FALSE;
}

UINT WINAPI GetDlgItemTextW(HWND dlg, int id, LPWSTR buf, int cch) {
  // Emptied first, so the caller gets an empty string even when the control does not exist.
  if (buf && cch > 0) buf[0] = 0;
  HWND c = GetDlgItem(dlg, id);
  return c ? static_cast<UINT>(GetWindowTextW(c, buf, cch)) : 0;
}

BOOL WINAPI SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned) {
  // The same bits print differently by sign: 0xFFFFFFFF is \"-1\" when signed and \"4294967295\"
  // when not.
  std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  std::u16string w(s.begin(), s.end());
  return SetDlgItemTextW(dlg, id, w.c_str());
}

// Accepts spaces, a minus sign if isSigned, digits, and spaces again; anything else, such as
// \"12x\" or \"+5\", fails. Failure returns 0, so only translated distinguishes it from a real
// zero.
UINT WINAPI GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  HWND c = GetDlgItem(dlg, id);
  if (!c) return 0;
  WCHAR buf[64];
  GetWindowTextW(c, buf, 64);
  const WCHAR* p = buf;
  while (*p == u' ') ++p;
  bool neg = false;
  if (isSigned && *p == u'-') {
    neg = true;
    ++p;
  }
  if (*p < u'0' || *p > u'9') return 0;
  unsigned long long v = 0;
  while (*p >= u'0' && *p <= u'9') {
    v = v * 10 + static_cast<unsigned>(*p - u'0');
    // Checked after each digit, so v stays within 32 bits before the next multiplication and the
    // 64-bit value cannot overflow.
    if (v > 0xFFFFFFFFull) return 0;
    ++p;
  }
  while (*p == u' ') ++p;
  if (*p) return 0;
  if (isSigned) {
    long long sv = neg ? -static_cast<long long>(v) : static_cast<long long>(v);
    // The sign is applied in 64 bits first, so -2147483648 is accepted while 2147483648 is
    // refused.
    if (sv < std::numeric_limits<int>::min() || sv > std::numeric_limits<int>::max()) return 0;
    if (translated) *translated = TRUE;
    return static_cast<UINT>(static_cast<int>(sv));
  }
  if (translated) *translated = TRUE;
  return static_cast<UINT>(v);
}

BOOL WINAPI CheckDlgButton(HWND dlg, int id, UINT check) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) return FALSE;
  SendMessageW(c, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dlg, int id) {
  HWND c = GetDlgItem(dlg, id);
  return c ? static_cast<UINT>(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL WINAPI CheckRadioButton(HWND dlg, int first, int last, int check) {
  WindowPtr w = Lookup(dlg);
  if (!w) return FALSE;
  // A copy, because BM_SETCHECK can run code that adds or removes children during the loop.
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) {
    int id = CtlId(c);
    // Every control in the range gets a message, so a check id outside the range clears them all.
    if (id >= first && id <= last) SendMessageW(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}

// Considers only direct children that are visible, enabled and tab stops. A null ctl, or one not
// among them, gives the first such control, or the last when going backwards.
HWND WINAPI GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
  WindowPtr w = Lookup(dlg);
  if (!w) return nullptr;
  std::vector<HWND> tabs;
  for (HWND c : w->children) {
    WindowPtr cw = Lookup(c);
    if (cw && (cw->style & WS_TABSTOP) && (cw->style & WS_VISIBLE) && !(cw->style & WS_DISABLED)) tabs.push_back(c);
  }
  if (tabs.empty()) return nullptr;
  auto it = std::find(tabs.begin(), tabs.end(), ctl);
  if (it == tabs.end()) return previous ? tabs.back() : tabs.front();
  size_t i = static_cast<size_t>(it - tabs.begin());
  // Adding the size first keeps the unsigned index from wrapping: with three stops, going back
  // from 0 gives (0 + 3 - 1) % 3 = 2.
  if (previous) return tabs[(i + tabs.size() - 1) % tabs.size()];
  return tabs[(i + 1) % tabs.size()];
}

HWND WINAPI GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous) {
  WindowPtr w = Lookup(dlg);
  if (!w || !ctl) return nullptr;
  const auto& kids = w->children;
  auto it = std::find(kids.begin(), kids.end(), ctl);
  if (it == kids.end()) return nullptr;
  // The group runs from the WS_GROUP control at or before ctl to the next WS_GROUP.
  size_t start = static_cast<size_t>(it - kids.begin());
  while (start > 0 && !(StyleOf(kids[start]) & WS_GROUP)) --start;
  size_t end = start + 1;
  while (end < kids.size() && !(StyleOf(kids[end]) & WS_GROUP)) ++end;
  size_t i = static_cast<size_t>(it - kids.begin());
  size_t n = end - start;
  for (size_t k = 1; k <= n; ++k) {
    // Wraps inside the group. For a group at indexes 2 to 4, next from 4 is 2 + (2 + 1) % 3 = 2,
    // and previous from 2 is 2 + (0 + 3 - 1) % 3 = 4. The last step, k = n, comes back to ctl
    // itself.
    size_t j = previous ? start + (i - start + n - k) % n : start + (i - start + k) % n;
    DWORD s = StyleOf(kids[j]);
    if ((s & WS_VISIBLE) && !(s & WS_DISABLED)) return kids[j];
  }
  return ctl;
}

// Uses the base units stored at creation and the same rounding, so results line up with the
// controls. At 6 x 13, the rectangle 0, 0, 4, 8 becomes 0, 0, 6, 13.
BOOL WINAPI MapDialogRect(HWND dlg, LPRECT rect) {
  WindowPtr w = Lookup(dlg);
  if (!w || !rect) return FALSE;
  rect->left = MulDivRound(rect->left, w->baseX, 4);
  rect->right = MulDivRound(rect->right, w->baseX, 4);
  rect->top = MulDivRound(rect->top, w->baseY, 8);
  rect->bottom = MulDivRound(rect->bottom, w->baseY, 8);
  return TRUE;
}

// A fixed 8 x 16, the same figures a fontless dialog starts from; dialogs with a font need
// MapDialogRect instead.
LONG WINAPI GetDialogBaseUnits() { return MAKELONG(8, 16); }

// Returns FALSE only when the message does not belong to the dialog or its children. For
// everything else it either acts on the key or translates and dispatches the message itself, so
// the caller must not dispatch it again.
BOOL WINAPI IsDialogMessageW(HWND dlg, LPMSG msg) {
  if (!msg || !IsWindow(dlg)) return FALSE;
  if (msg->hwnd != dlg && !IsChild(dlg, msg->hwnd)) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    // Asks the target control which keys it wants. One that claims all keys, or this message,
    // receives it through the normal dispatch below.
    LRESULT code = msg->hwnd ? SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)) : 0;
    if (!(code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE))) {
      switch (msg->wParam) {
        case VK_TAB:
          if (!(code & DLGC_WANTTAB)) {
            SendMessageW(dlg, WM_NEXTDLGCTL, (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0, 0);
            return TRUE;
          }
          break;
        case VK_RETURN: {
          int id = IDOK;
          HWND f = GetFocus();
          // A focused push button takes Enter ahead of the dialog's default. Otherwise the default
          // id is used, and IDOK if there is none.
          if (f && (SendMessageW(f, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
            id = CtlId(f);
          } else {
            LRESULT def = SendMessageW(dlg, DM_GETDEFID, 0, 0);
            if (HIWORD(def) == DC_HASDEFID) id = LOWORD(def);
          }
          HWND b = GetDlgItem(dlg, id);
          // A disabled button swallows the key without a command. With no such control the command
          // is still sent, so a dialog without an OK or Cancel button can react to the key.
          if (!b || IsWindowEnabled(b))
            SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(b));
          return TRUE;
        }
        case VK_ESCAPE: {
          HWND b = GetDlgItem(dlg, IDCANCEL);
          if (!b || IsWindowEnabled(b))
            SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(b));
          return TRUE;
        }
      }
    }
  }
  TranslateMessage(msg);
  DispatchMessageW(msg);
  return TRUE;
}

}  // extern "C"

// Tells whether EndDialog has been called on a dialog whose window still exists. result is written
// only when this returns true.
bool plat::ui::DialogEnded(HWND dialog, INT_PTR* result) {
  plat::user::WindowPtr w = plat::user::Lookup(dialog);
  if (!w || !w->isDialog || !w->dialogEnded) return false;
  if (result) *result = w->dialogResult;
  return true;
}
