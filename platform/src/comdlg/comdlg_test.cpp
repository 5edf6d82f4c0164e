/*
 * Drives the common file and colour dialogs through scripted modal handlers instead of a user. A
 * test fills a structure, installs a handler with plat::ui::OnModal and calls the dialog function,
 * which runs the handler while the dialog is up. The handler selects or accepts files, and Hook,
 * called by the file dialog, appends what it sees to a log. The test then compares the log, the
 * output fields, the recorded message boxes and the window count. Handlers capture test locals by
 * reference, so they have to be removed before those locals go away.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "plat/commdlg.h"
#include "plat/dlgs.h"
#include "user/template_builder.h"

namespace {

// Points at the running fixture's log_, because a hook is a plain function and cannot capture the
// fixture. Hook dereferences it unchecked, so the dialog may run Hook only between SetUp and
// TearDown.
std::vector<std::string>* g_log = nullptr;
// When true, Hook vetoes the next CDN_FILEOK. Handlers switch it between two AcceptFile calls.
bool g_refuseFileOk = false;

std::string Narrow(const std::u16string& s) { return plat::Utf16ToUtf8(s); }

// A hook as the Parts write one: keeps the structure, reads the selected
// path on a selection change, may refuse OK.
UINT_PTR CALLBACK Hook(HWND dlg, UINT msg, WPARAM, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    auto* ofn = reinterpret_cast<OPENFILENAMEW*>(lParam);
    SetWindowLongPtrW(dlg, GWLP_USERDATA, lParam);
    g_log->push_back("INIT:" + std::to_string(ofn->lCustData));
    // The standard controls the hook lines its own up with.
    HWND fileDlg = GetParent(dlg);
    // The hook's window is a child of the file dialog, so the standard controls are looked up in
    // the parent. The logged numbers are the values of stc2 and cmb1.
    if (GetDlgItem(fileDlg, stc2) && GetDlgItem(fileDlg, cmb1)) g_log->push_back("HAS:1089:1136");
    return TRUE;
  }
  if (msg == WM_NOTIFY) {
    auto* n = reinterpret_cast<OFNOTIFYW*>(lParam);
    if (n->hdr.code == CDN_INITDONE) g_log->push_back("INITDONE");
    if (n->hdr.code == CDN_FOLDERCHANGE) {
      WCHAR dir[260];
      SendMessageW(GetParent(dlg), CDM_GETFOLDERPATH, 260, reinterpret_cast<LPARAM>(dir));
      g_log->push_back("FOLDER:" + Narrow(dir));
    }
    if (n->hdr.code == CDN_SELCHANGE) {
      WCHAR path[260];
      // The result is the length needed in WCHARs including the terminator, and it is logged so
      // the test can check it against the path.
      LRESULT need = SendMessageW(GetParent(dlg), CDM_GETFILEPATH, 260, reinterpret_cast<LPARAM>(path));
      g_log->push_back("SELCHANGE:" + Narrow(path) + ":" + std::to_string(need));
    }
    if (n->hdr.code == CDN_FILEOK) {
      g_log->push_back("FILEOK:" + Narrow(n->lpOFN->lpstrFile));
      if (g_refuseFileOk) {
        // A dialog procedure hands a notification result back through DWLP_MSGRESULT. The veto
        // takes both the nonzero value and the TRUE return; falling through to FALSE would let the
        // dialog close.
        SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 1);
        return TRUE;
      }
    }
  }
  return FALSE;
}

// A child template as the Parts' hooks use: a label and an edit.
plat::user::TemplateBuilder ChildTemplate() {
  plat::user::TemplateBuilder t(WS_CHILD | WS_VISIBLE | DS_CONTROL, 200, 30, u"");
  // In a dialog template, class 0x82 is the static control and 0x81 the edit control.
  t.Control(1282, 0x82, u"Form Name:", 0, 0, 0, 50, 10);
  t.Control(1281, 0x81, u"", ES_AUTOHSCROLL, 0, 12, 50, 10);
  return t;
}

// Gives each test a fresh folder holding one file, an owner window and a valid OPENFILENAMEW with
// hook and child template, so a test changes just the fields it is about.
class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log_;
    g_refuseFileOk = false;
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zemra-comdlg-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The temporary stream closes at the end of the statement, so the file is on disk before a
    // dialog opens. Form1.LVR is the one existing name the tests rely on.
    std::ofstream(dir_ + "/Form1.LVR") << "x";
    winDir_ = plat::Utf8ToUtf16(dir_);
    for (auto& c : winDir_)
      if (c == u'/') c = u'\\';
    owner_ = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    file_[0] = 0;
    ofn_.lStructSize = sizeof ofn_;
    ofn_.hwndOwner = owner_;
    // With OFN_ENABLETEMPLATEHANDLE this field carries the template's memory and not a module, so
    // child_ has to outlive the dialog call.
    ofn_.hInstance = reinterpret_cast<HINSTANCE>(const_cast<LPDLGTEMPLATEW>(child_.Get()));
    // Pairs of label and pattern, each ended by a null. The literal's own terminator supplies the
    // second null that ends the list.
    ofn_.lpstrFilter = u"Overlay forms (*.LVR)\0*.LVR\0All files\0*.*\0";
    ofn_.nFilterIndex = 1;
    ofn_.lpstrFile = file_;
    ofn_.nMaxFile = 260;
    ofn_.lpstrFileTitle = title_;
    ofn_.nMaxFileTitle = 64;
    // Points into winDir_, which must not be modified after this.
    ofn_.lpstrInitialDir = winDir_.c_str();
    ofn_.lpstrDefExt = u"LVR";
    ofn_.lCustData = 7;
    ofn_.lpfnHook = Hook;
    ofn_.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATEHANDLE | OFN_HIDEREADONLY;
    // Counted after the owner is created, so a test that ends with the same count has shown that
    // the dialog and its children were destroyed.
    windows_ = plat::ui::WindowCount();
  }
  void TearDown() override {
    // Removed first, since the handler may refer to locals of a test body that has already
    // returned.
    plat::ui::OnModal(nullptr);
    plat::ui::ClearMessageBoxes();
    DestroyWindow(owner_);
    std::filesystem::remove_all(dir_);
    g_log = nullptr;
  }
  std::u16string Path(const std::u16string& name) const { return winDir_ + u"\\" + name; }

  std::vector<std::string> log_;
  std::string dir_;
  std::u16string winDir_;
  HWND owner_ = nullptr;
  plat::user::TemplateBuilder child_ = ChildTemplate();
  WCHAR file_[260];
  WCHAR title_[64];
  OPENFILENAMEW ofn_{};
  size_t windows_ = 0;
};

TEST_F(FileDialogTest, OpenRunsTheHookThroughSelectionChecksAndOk) {
  ofn_.Flags |= OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
  bool ownerDisabled = false, missingRefused = false;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    // Accepting the missing file raises a message box while the file dialog is still running, and
    // it arrives at this same handler. It has to be answered before the assertion on the dialog
    // kind.
    if (m.kind == plat::ui::ModalKind::MessageBox) {
      m.result = IDOK;
      return;
    }
    ASSERT_EQ(m.kind, plat::ui::ModalKind::FileOpen);
    EXPECT_EQ(m.data, &ofn_);
    ownerDisabled = !IsWindowEnabled(owner_);
    plat::ui::SelectFile(m.hwnd, Path(u"Form1.LVR"));
    plat::ui::SelectFile(m.hwnd, u"\\elsewhere\\Form1.LVR");  // another folder
    plat::ui::SelectFile(m.hwnd, Path(u"Form1.LVR"));
    // Refused before the hook is asked: the expected log holds a single FILEOK, the one for
    // Form1.LVR.
    missingRefused = !plat::ui::AcceptFile(m.hwnd, Path(u"Missing.LVR"));
    EXPECT_TRUE(plat::ui::AcceptFile(m.hwnd, u"Form1.LVR"));  // relative to the folder
  });
  ASSERT_TRUE(GetOpenFileNameW(&ofn_)) << CommDlgExtendedError();
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(IsWindowEnabled(owner_));
  EXPECT_TRUE(missingRefused);
  std::u16string want = Path(u"Form1.LVR");
  EXPECT_EQ(std::u16string(file_), want);
  // Offsets count from zero, so the name starts one past the backslash. For a folder of 24 units
  // the path has 34, the name starts at 25 and the extension at 31.
  EXPECT_EQ(ofn_.nFileOffset, winDir_.size() + 1);
  EXPECT_EQ(ofn_.nFileExtension, want.size() - 3);
  EXPECT_EQ(std::u16string(title_), u"Form1.LVR");
  EXPECT_FALSE(ofn_.Flags & OFN_EXTENSIONDIFFERENT);
  std::string p = Narrow(want);
  std::string sel = "SELCHANGE:" + p + ":" + std::to_string(want.size() + 1);
  std::string dir = "FOLDER:" + Narrow(winDir_);
  // The folder entry appears three times because the selection moves away and back. The path under
  // elsewhere has 20 units, hence 21 with the terminator.
  EXPECT_EQ(log_, (std::vector<std::string>{"INIT:7", "HAS:1089:1136", "INITDONE", dir, sel, "FOLDER:\\elsewhere",
                                            "SELCHANGE:\\elsewhere\\Form1.LVR:21", dir, sel, "FILEOK:" + p}));
  auto boxes = plat::ui::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(u"Missing.LVR"), std::u16string::npos);
  EXPECT_EQ(plat::ui::WindowCount(), windows_);
}

TEST_F(FileDialogTest, SaveAddsTheExtensionAsksBeforeReplacingAndHonoursRefusal) {
  ofn_.Flags |= OFN_OVERWRITEPROMPT;
  // The answer given to the overwrite question; the handler captures it by reference and changes
  // it between attempts.
  int answer = IDNO;
  std::vector<bool> accepted;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    if (m.kind == plat::ui::ModalKind::MessageBox) {
      m.result = answer;
      return;
    }
    ASSERT_EQ(m.kind, plat::ui::ModalKind::FileSave);
    accepted.push_back(plat::ui::AcceptFile(m.hwnd, Path(u"Form1")));  // exists as Form1.LVR: No
    answer = IDYES;
    g_refuseFileOk = true;
    // The overwrite question is answered Yes this time, so the refusal can come from the hook
    // alone.
    accepted.push_back(plat::ui::AcceptFile(m.hwnd, Path(u"Form1")));  // the hook refuses
    g_refuseFileOk = false;
    // The name has an extension of its own, so LVR is not appended, and the file does not exist,
    // so no question is asked.
    accepted.push_back(plat::ui::AcceptFile(m.hwnd, Path(u"New.txt")));
  });
  ASSERT_TRUE(GetSaveFileNameW(&ofn_));
  EXPECT_EQ(accepted, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(std::u16string(file_), Path(u"New.txt"));
  EXPECT_TRUE(ofn_.Flags & OFN_EXTENSIONDIFFERENT);
  // One question for each attempt on Form1.LVR.
  EXPECT_EQ(plat::ui::MessageBoxes().size(), 2u);

  // The script may also just name the file.
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    m.text = u"Other";
    m.result = TRUE;
  });
  ASSERT_TRUE(GetSaveFileNameW(&ofn_));
  EXPECT_EQ(std::u16string(file_), Path(u"Other.LVR"));
  // The previous call left this flag set in the same structure, so this also shows that the dialog
  // clears it.
  EXPECT_FALSE(ofn_.Flags & OFN_EXTENSIONDIFFERENT);
  EXPECT_EQ(plat::ui::WindowCount(), windows_);
}

TEST_F(FileDialogTest, CancelSmallBufferAndBadArguments) {
  // No hook: the user cancels.
  EXPECT_FALSE(GetOpenFileNameW(&ofn_));
  // Zero tells a cancel apart from a failure, as both return FALSE.
  EXPECT_EQ(CommDlgExtendedError(), 0u);

  // A buffer too small ends the dialog; its first WORD holds the size needed.
  ofn_.nMaxFile = 8;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    if (m.hwnd) plat::ui::AcceptFile(m.hwnd, Path(u"Form1.LVR"));
  });
  EXPECT_FALSE(GetOpenFileNameW(&ofn_));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  // The size is in WCHARs and includes the terminator.
  EXPECT_EQ(static_cast<size_t>(file_[0]), Path(u"Form1.LVR").size() + 1);
  ofn_.nMaxFile = 260;

  // The structure of older systems is accepted.
  ofn_.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
  // The handler installed above is still active and accepts Form1.LVR, which is why the call
  // succeeds.
  EXPECT_TRUE(GetOpenFileNameW(&ofn_));

  // One way to spoil a valid structure and the error it must give. The lambdas capture nothing, so
  // they convert to plain function pointers.
  struct Case {
    void (*change)(OPENFILENAMEW*);
    DWORD error;
  };
  const Case cases[] = {
      {[](OPENFILENAMEW* o) { o->lStructSize = 100; }, CDERR_STRUCTSIZE},
      {[](OPENFILENAMEW* o) { o->lpstrFile = nullptr; }, CDERR_INITIALIZATION},
      {[](OPENFILENAMEW* o) { o->lpfnHook = nullptr; }, CDERR_NOHOOK},
      {[](OPENFILENAMEW* o) {
         // Switches from a template in memory to one named by resource id, which cannot be found
         // here.
         o->Flags = (o->Flags & ~static_cast<DWORD>(OFN_ENABLETEMPLATEHANDLE)) | OFN_ENABLETEMPLATE;
         o->hInstance = nullptr;
         o->lpTemplateName = MAKEINTRESOURCEW(108);
       },
       CDERR_FINDRESFAILURE},
  };
  for (const Case& c : cases) {
    OPENFILENAMEW o = ofn_;
    // ofn_ still has the older size from above. It is reset before the change, because the first
    // case sets a bad size itself.
    o.lStructSize = sizeof o;
    c.change(&o);
    EXPECT_FALSE(GetOpenFileNameW(&o));
    EXPECT_EQ(CommDlgExtendedError(), c.error);
  }
  EXPECT_FALSE(GetOpenFileNameW(nullptr));
  EXPECT_EQ(plat::ui::WindowCount(), windows_);
}

TEST(ChooseColorTest, ScriptPicksOrCancels) {
  COLORREF custom[16] = {};
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.lpCustColors = custom;
  cc.rgbResult = RGB(10, 20, 30);
  cc.Flags = CC_RGBINIT;
  // Starts at a value neither check expects, so a handler that did not run would be noticed.
  COLORREF seen = 1;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    ASSERT_EQ(m.kind, plat::ui::ModalKind::ChooseColor);
    auto* c = static_cast<CHOOSECOLORW*>(m.data);
    seen = c->rgbResult;
    c->rgbResult = RGB(200, 0, 0);
    c->lpCustColors[3] = RGB(1, 2, 3);
    m.result = TRUE;
  });
  ASSERT_TRUE(ChooseColorW(&cc));
  EXPECT_EQ(seen, RGB(10, 20, 30));
  EXPECT_EQ(cc.rgbResult, RGB(200, 0, 0));
  EXPECT_EQ(custom[3], RGB(1, 2, 3));

  // Without CC_RGBINIT the dialog opens on black; a cancel keeps the caller's value.
  cc.Flags = 0;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    auto* c = static_cast<CHOOSECOLORW*>(m.data);
    seen = c->rgbResult;
    // The handler leaves m.result alone, which counts as a cancel, so this colour must not reach
    // cc.
    c->rgbResult = RGB(9, 9, 9);
  });
  EXPECT_FALSE(ChooseColorW(&cc));
  EXPECT_EQ(seen, RGB(0, 0, 0));
  EXPECT_EQ(cc.rgbResult, RGB(200, 0, 0));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  // The handler would otherwise keep references to this test's locals after it returns.
  plat::ui::OnModal(nullptr);

  cc.lStructSize = 60;
  EXPECT_FALSE(ChooseColorW(&cc));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
  cc.lStructSize = sizeof cc;
  cc.lpCustColors = nullptr;
  EXPECT_FALSE(ChooseColorW(&cc));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_INITIALIZATION));
}

}  // namespace
