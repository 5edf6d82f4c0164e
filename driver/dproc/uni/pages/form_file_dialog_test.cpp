// The overlay form file chooser through the platform's file dialog and the
// modal script hook: naming a new form file, importing one, cancelling, and
// the folder kept for the next time.
#include "pages/form_file_dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "dproc.h"
#include "plat/commdlg.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/user.h"
#include "store/temp_store.h"

namespace {

constexpr char16_t kMaker[] = u"ORVENTA", kPrinter[] = u"\\\\server\\Office", kDriver[] = u"Sample Driver";

// A control of the hook's child dialog inside the file dialog.
HWND Field(HWND fileDialog, int id) {
  for (HWND c = GetWindow(fileDialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (HWND f = GetDlgItem(c, id)) return f;
  return nullptr;
}

std::u16string Text(HWND w) {
  WCHAR t[128] = {};
  GetWindowTextW(w, t, 128);
  return t;
}

// A form file of this kit with the form name in its 8-bit field.
void WriteFormFile(const std::string& path, const char* name) {
  std::vector<char> header(224, 0);
  std::memcpy(header.data(), "LVR2", 4);
  header[4] = 2;
  header[6] = char(224);
  std::strcpy(header.data() + 16, name);
  std::ofstream(path, std::ios::binary).write(header.data(), std::streamsize(header.size()));
}

class FormFileDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str()); }
  static void TearDownTestSuite() { DetachLibrary(); }
  void TearDown() override { plat::ui::OnModal({}); }
  FormFileRequest Request(INT32 mode) {
    FormFileRequest r{};
    r.mode = mode;
    r.maker = kMaker;
    r.printer = kPrinter;
    r.driver = kDriver;
    return r;
  }
  std::u16string StoredFolder() {
    WCHAR folder[260] = {};
    ReadFormInitialDir(kMaker, kPrinter, kDriver, folder);
    return folder;
  }
  plat::testing::TempStore store_;
};

// Create mode: the save dialog with its title, the name limited to 31
// characters and taken on OK; the chosen folder is kept, and the next
// dialog opens in it.
TEST_F(FormFileDialog, NamingANewFormFile) {
  const std::string dir = store_.dir();
  const std::u16string file = plat::Utf8ToUtf16(dir + "/letterhead.LVR");
  WCHAR windows[260] = {};
  GetWindowsDirectoryW(windows, 260);
  EXPECT_EQ(StoredFolder(), std::u16string(windows).substr(0, 3)) << "nothing kept yet: the Windows drive's root";
  std::u16string title, initialDir;
  bool editEnabled = false;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    ASSERT_EQ(m.kind, plat::ui::ModalKind::FileSave);
    const auto* ofn = static_cast<const OPENFILENAMEW*>(m.data);
    title = ofn->lpstrTitle ? ofn->lpstrTitle : u"";
    initialDir = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : u"";
    HWND name = Field(m.hwnd, 1281);
    ASSERT_NE(name, nullptr);
    editEnabled = IsWindowEnabled(name);
    plat::ui::Type(name, u"Letterhead of the office, 2027 edition");
    EXPECT_TRUE(plat::ui::AcceptFile(m.hwnd, file));
  });
  FormFileRequest r = Request(0);
  EXPECT_EQ(GetFormFileName(&r), 1);
  EXPECT_EQ(title, u"Create New Overlay Form File");
  EXPECT_EQ(initialDir, std::u16string(windows).substr(0, 3));
  EXPECT_TRUE(editEnabled);
  EXPECT_EQ(std::u16string(r.path), file);
  EXPECT_EQ(std::u16string(r.formName), u"Letterhead of the office, 2027 ");  // 31 characters
  EXPECT_EQ(StoredFolder(), plat::Utf8ToUtf16(dir + "/"));

  // The next request without a file opens where the last file was chosen;
  // a cancelled dialog keeps that folder and answers 0.
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    const auto* ofn = static_cast<const OPENFILENAMEW*>(m.data);
    initialDir = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : u"";
  });
  FormFileRequest again = Request(0);
  EXPECT_EQ(GetFormFileName(&again), 0);
  EXPECT_EQ(initialDir, plat::Utf8ToUtf16(dir + "/"));
  EXPECT_EQ(StoredFolder(), plat::Utf8ToUtf16(dir + "/"));
  EXPECT_EQ(GetFormFileName(nullptr), 0);
}

// Import mode: the open dialog; selecting a form file shows its name,
// another kind of file leaves the name shown before; the name cannot be
// edited.
TEST_F(FormFileDialog, ImportingAFormFile) {
  const std::string dir = store_.dir();
  WriteFormFile(dir + "/memo.LVR", "Memo");
  std::ofstream(dir + "/notes.LVR") << "not a form file";
  const std::u16string memo = plat::Utf8ToUtf16(dir + "/memo.LVR"), notes = plat::Utf8ToUtf16(dir + "/notes.LVR");
  std::vector<std::u16string> shown;
  std::u16string title, initialDir;
  bool editEnabled = true;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    ASSERT_EQ(m.kind, plat::ui::ModalKind::FileOpen);
    const auto* ofn = static_cast<const OPENFILENAMEW*>(m.data);
    title = ofn->lpstrTitle ? ofn->lpstrTitle : u"";
    initialDir = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : u"";
    HWND name = Field(m.hwnd, 1281);
    ASSERT_NE(name, nullptr);
    editEnabled = IsWindowEnabled(name);
    plat::ui::SelectFile(m.hwnd, memo);
    shown.push_back(Text(name));
    plat::ui::SelectFile(m.hwnd, notes);
    shown.push_back(Text(name));
    EXPECT_TRUE(plat::ui::AcceptFile(m.hwnd, memo));
  });
  FormFileRequest r = Request(1);
  const std::u16string current = plat::Utf8ToUtf16(dir + "/old.LVR");
  std::memcpy(r.path, current.c_str(), (current.size() + 1) * sizeof(WCHAR));
  EXPECT_EQ(GetFormFileName(&r), 1);
  EXPECT_EQ(title, u"Import Overlay Form File");
  EXPECT_EQ(initialDir, plat::Utf8ToUtf16(dir + "/")) << "the folder of the request's file";
  EXPECT_FALSE(editEnabled);
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"Memo", u"Memo"}));
  EXPECT_EQ(std::u16string(r.path), memo);
}

// On Windows 9x the child dialog is a copy of template 108 in the default
// GUI font, passed by its handle; it works as the template itself does.
TEST_F(FormFileDialog, Windows9xTakesACopyOfTheTemplateInTheDefaultFont) {
  const DWORD major = plat::settings::OsMajor(), minor = plat::settings::OsMinor(),
              build = plat::settings::OsBuild();
  struct Restore {
    DWORD major, minor, build;
    ~Restore() {
      plat::settings::SetOsVersion(major, minor, build);
      plat::settings::SetOsPlatform(VER_PLATFORM_WIN32_NT);
    }
  } restore{major, minor, build};
  LOGFONTW gui{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof gui, &gui);
  const std::u16string guiFace = gui.lfFaceName;
  ASSERT_NE(guiFace, u"MS Shell Dlg");
  const std::string dir = store_.dir();
  struct Seen {
    DWORD flags = 0;
    std::u16string face;
  };
  auto run = [&](Seen* seen) {
    plat::ui::OnModal([&](plat::ui::Modal& m) {
      const auto* ofn = static_cast<const OPENFILENAMEW*>(m.data);
      seen->flags = ofn->Flags & (OFN_ENABLETEMPLATE | OFN_ENABLETEMPLATEHANDLE);
      HWND name = Field(m.hwnd, 1281);
      ASSERT_NE(name, nullptr);
      // The font the template handed over names, in its header (the face
      // follows the title; the header is well inside its first 256 bytes).
      if (ofn->Flags & OFN_ENABLETEMPLATEHANDLE) {
        const auto* t = reinterpret_cast<const char16_t*>(ofn->hInstance);
        const std::u16string head(t, t + 128);
        for (const std::u16string& face : {guiFace, std::u16string(u"MS Shell Dlg")})
          if (head.find(face + u'\0') != std::u16string::npos) seen->face = face;
      }
      plat::ui::Type(name, u"Memo");
      EXPECT_TRUE(plat::ui::AcceptFile(m.hwnd, plat::Utf8ToUtf16(dir + "/memo.LVR")));
    });
    FormFileRequest r = Request(0);
    EXPECT_EQ(GetFormFileName(&r), 1);
    EXPECT_EQ(std::u16string(r.formName), u"Memo");
  };
  Seen nt, win9x;
  run(&nt);
  EXPECT_EQ(nt.flags, DWORD(OFN_ENABLETEMPLATE));
  EXPECT_EQ(nt.face, u"") << "the template by its id";
  plat::settings::SetOsVersion(4, 10, 1998);
  plat::settings::SetOsPlatform(VER_PLATFORM_WIN32_WINDOWS);
  run(&win9x);
  EXPECT_EQ(win9x.flags, DWORD(OFN_ENABLETEMPLATEHANDLE));
  EXPECT_EQ(win9x.face, guiFace);
}

// On Windows NT 4.0 the folder is kept in the form INI file of the Windows
// folder, in the printer's section (the printer's name as given, where its
// form list is too), never in the user's registry key; a later system reads
// the registry and finds nothing there.
TEST_F(FormFileDialog, Nt4KeepsTheFolderInTheFormIniFile) {
  const DWORD major = plat::settings::OsMajor(), minor = plat::settings::OsMinor(),
              build = plat::settings::OsBuild();
  plat::settings::SetOsVersion(4, 0, 1381);
  struct Restore {
    DWORD major, minor, build;
    ~Restore() { plat::settings::SetOsVersion(major, minor, build); }
  } restore{major, minor, build};
  WCHAR windows[260] = {};
  GetWindowsDirectoryW(windows, 260);
  const std::u16string ini = std::u16string(windows) + u"\\QZFORM.INI", root = std::u16string(windows).substr(0, 3);
  // The printer's section starts empty and is removed afterwards.
  WritePrivateProfileStringW(kPrinter, nullptr, nullptr, ini.c_str());
  struct DropSection {
    const std::u16string& ini;
    ~DropSection() { WritePrivateProfileStringW(kPrinter, nullptr, nullptr, ini.c_str()); }
  } drop{ini};
  auto iniFolder = [&] {
    WCHAR value[300] = {};
    GetPrivateProfileStringW(kPrinter, u"FormInitialDir", u"", value, 300, ini.c_str());
    return std::u16string(value);
  };
  EXPECT_EQ(StoredFolder(), root) << "nothing kept yet";

  const std::string dir = store_.dir();
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    EXPECT_TRUE(plat::ui::AcceptFile(m.hwnd, plat::Utf8ToUtf16(dir + "/plan.LVR")));
  });
  FormFileRequest r = Request(0);
  ASSERT_EQ(GetFormFileName(&r), 1);
  EXPECT_EQ(iniFolder(), plat::Utf8ToUtf16(dir + "/"));
  EXPECT_EQ(StoredFolder(), plat::Utf8ToUtf16(dir + "/"));
  HKEY key = nullptr;
  const std::u16string userKey = u"Software\\ORVENTA\\Sample Driver\\server\\Office";
  if (RegOpenKeyExW(HKEY_CURRENT_USER, userKey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
    EXPECT_NE(RegQueryValueExW(key, u"FormInitialDir", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // A folder written into the INI file is read back, at most 259 characters.
  const std::u16string longFolder = u"C:\\" + std::u16string(290, u'f') + u"\\";
  ASSERT_TRUE(WritePrivateProfileStringW(kPrinter, u"FormInitialDir", longFolder.c_str(), ini.c_str()));
  EXPECT_EQ(StoredFolder(), longFolder.substr(0, 259));

  plat::settings::SetOsVersion(major, minor, build);
  EXPECT_EQ(StoredFolder(), root) << "the registry holds no folder";
}

}  // namespace
