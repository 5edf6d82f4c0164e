#include "settings/wait_animation.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "dproc.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "store/temp_store.h"

namespace {

constexpr char16_t kDriver[] = u"ORVENTA Sample Color PS";

// A fresh store with the sample driver and the printer "Front Desk", the
// library attached to the package, and an owner window on the test's thread.
class WaitAnimation : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::settings::SetAdministrator(true);
    AttachLibrary(std::u16string((std::u16string(ZEMRA_PACKAGE_DIR_U16) + u"/")).c_str());
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = const_cast<LPWSTR>(kDriver);
    std::u16string path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    std::u16string name = u"Front Desk", port = u"IP_192.0.2.10";
    pi.pPrinterName = name.data();
    pi.pDriverName = const_cast<LPWSTR>(kDriver);
    pi.pPortName = port.data();
    printer_ = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(printer_, nullptr);
    owner_ = CreateWindowExW(0, u"Static", u"owner", WS_POPUP | WS_VISIBLE, 100, 80, 400, 300, nullptr, nullptr,
                             nullptr, nullptr);
    other_ = CreateWindowExW(0, u"Static", u"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_TRUE(owner_ && other_);
    SetActiveWindow(other_);
  }
  void TearDown() override {
    DestroyWindow(owner_);
    DestroyWindow(other_);
    if (printer_) ClosePrinter(printer_);
    DetachLibrary();
  }

  static HWND WindowOf(const CWaitAnimationWindow& w) {
    return w.AnimationControl() ? GetParent(w.AnimationControl()) : nullptr;
  }
  static std::u16string TextOf(HWND h) {
    WCHAR t[400] = {};
    GetWindowTextW(h, t, 400);
    return t;
  }
  static POINT CentreOf(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  plat::testing::TempStore store_;
  HANDLE printer_ = nullptr;
  HWND owner_ = nullptr;
  HWND other_ = nullptr;
};

TEST_F(WaitAnimation, StartShowsTheTitledTopmostToolWindowCentredOnTheOwnerBeforeItReturns) {
  CWaitAnimationWindow wait(printer_);
  wait.Start(owner_);
  HWND w = WindowOf(wait);
  ASSERT_TRUE(IsWindow(w));
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(TextOf(w), u"Front Desk");
  EXPECT_EQ(TextOf(GetDlgItem(w, CWaitAnimationWindow::kMessageId)), u"Communicating with the printer. \nPlease wait...");
  const LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
  EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
  EXPECT_FALSE(ex & WS_EX_APPWINDOW);
  EXPECT_TRUE(ex & WS_EX_TOPMOST);
  // Centred on the owner, to within the integer halving.
  const POINT c = CentreOf(w), oc = CentreOf(owner_);
  EXPECT_LE(std::abs(c.x - oc.x), 1);
  EXPECT_LE(std::abs(c.y - oc.y), 1);
  // The animation sits at the placeholder's corner, shown, with the
  // library's clip open (the control took its size) and playing.
  HWND anim = wait.AnimationControl();
  EXPECT_EQ(GetDlgCtrlID(anim), CWaitAnimationWindow::kAnimationId);
  EXPECT_TRUE(IsWindowVisible(anim));
  RECT a{}, p{};
  GetWindowRect(anim, &a);
  GetWindowRect(GetDlgItem(w, CWaitAnimationWindow::kPlaceholderId), &p);
  EXPECT_EQ(a.left, p.left);
  EXPECT_EQ(a.top, p.top);
  EXPECT_EQ(a.right - a.left, 160);
  EXPECT_EQ(a.bottom - a.top, 48);
  EXPECT_LE(a.right, p.right);
  EXPECT_LE(a.bottom, p.bottom);
  EXPECT_EQ(SendMessageW(anim, ACM_ISPLAYING, 0, 0), TRUE);

  wait.Stop();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(wait.NestingCount(), 0);
  EXPECT_EQ(GetForegroundWindow(), owner_);
}

TEST_F(WaitAnimation, StartsAndStopsNestAndAStopWithoutStartDoesNothing) {
  CWaitAnimationWindow wait(printer_);
  wait.Stop();
  EXPECT_EQ(wait.NestingCount(), 0);
  EXPECT_EQ(GetForegroundWindow(), other_);

  wait.Start(owner_);
  HWND w = WindowOf(wait);
  wait.Start(owner_);
  EXPECT_EQ(wait.NestingCount(), 2);
  EXPECT_EQ(WindowOf(wait), w) << "a nested Start shows no second window";
  wait.Stop();
  EXPECT_TRUE(IsWindowVisible(w)) << "the first Stop leaves the window up";
  EXPECT_EQ(GetForegroundWindow(), other_);
  wait.Stop();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(GetForegroundWindow(), owner_);
  wait.Stop();
  EXPECT_EQ(wait.NestingCount(), 0);

  // A holder runs again after it went idle.
  SetActiveWindow(other_);
  wait.Start(owner_);
  EXPECT_TRUE(IsWindowVisible(WindowOf(wait)));
  wait.Stop();
  EXPECT_EQ(GetForegroundWindow(), owner_);
}

TEST_F(WaitAnimation, DestroyingARunningHolderTakesTheWindowDownAndBringsTheOwnerBack) {
  HWND w = nullptr;
  {
    CWaitAnimationWindow wait(printer_);
    wait.Start(owner_);
    wait.Start(owner_);
    w = WindowOf(wait);
    ASSERT_TRUE(IsWindowVisible(w));
  }
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(GetForegroundWindow(), owner_);
}

TEST_F(WaitAnimation, WithoutOwnerOrPrinterNameTheWindowIsCentredOnTheScreenAndNothingComesForward) {
  CWaitAnimationWindow wait(nullptr);
  EXPECT_EQ(wait.Title(), nullptr);
  wait.Start(nullptr);
  HWND w = WindowOf(wait);
  ASSERT_TRUE(IsWindowVisible(w));
  const POINT c = CentreOf(w), sc = CentreOf(GetDesktopWindow());
  EXPECT_LE(std::abs(c.x - sc.x), 1);
  EXPECT_LE(std::abs(c.y - sc.y), 1);
  EXPECT_EQ(TextOf(w), u"") << "the template's empty caption stays";
  wait.Stop();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(GetForegroundWindow(), other_);
}

}  // namespace
