/*
 * Drives the printing API end to end against a store on disk: printer data, printer records,
 * forms, jobs, drivers, the port monitor, and the behaviour when the store is damaged or changed
 * by another process. The fixture gives a test its own store, a driver and the printer "Office";
 * the test then works through printer handles and checks the returned structures, the error codes
 * and the files the spooler leaves. Tests that need a second process either run this same binary
 * again with a filter and an environment variable, or fork. Parent and child share nothing but the
 * store and the spool folder, found through ZEMRA_STORE. The administrator flag is shared by the
 * tests of a process, so the fixture sets it again for each one.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "registry/registry_internal.h"
#include "store/temp_store.h"

// POSIX leaves it to the program to declare this. The spawning tests copy it so that a child
// inherits ZEMRA_STORE along with the rest.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// The API structures take non-const strings, so the uses below cast the const away. That holds
// only while the called functions just read the name.
constexpr char16_t kDriver[] = u"ORVENTA Sample Color PS";

// A fresh store in a temporary folder with the sample driver and one printer.
class Spooler : public ::testing::Test {
 protected:
  // The order matters: the printer's record names the driver, so the driver is added first. A
  // fatal failure in either helper leaves only that helper, but googletest then skips the test
  // body.
  void SetUp() override {
    // The child processes of the two-process test find the store here.
    setenv("ZEMRA_STORE", store_.path().c_str(), 1);
    // One test turns this flag off, so it is set here and not assumed.
    plat::settings::SetAdministrator(true);
    AddDriver();
    AddPrinter(u"Office");
  }
  // Runs before store_ is destroyed, so the variable is gone before the store it names.
  void TearDown() override { unsetenv("ZEMRA_STORE"); }

  // Registers the driver at level 3 from the package folder. The strings live in local buffers
  // because the structure wants writable pointers that stay valid during the call.
  static void AddDriver() {
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = const_cast<LPWSTR>(kDriver);
    std::u16string path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
    di.pDriverPath = path.data();
    // A list of strings, each closed by a NUL, with one more NUL to end the list. The literal's
    // own terminator supplies that last one: 2 x 13 units for the names plus 1 makes 27.
    WCHAR deps[] = u"ZEMRAA_D.WRB\0ZEMRAA_C.WRB\0";
    di.pDependentFiles = deps;
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
  }

  // AddPrinterW hands back an open handle, which is closed at once; tests open their own with the
  // access they need. The name and port are copied to get writable, terminated buffers.
  void AddPrinter(const std::u16string& name, const char16_t* port = u"IP_192.0.2.10") {
    PRINTER_INFO_2W pi{};
    std::u16string n = name, p = port;
    pi.pPrinterName = n.data();
    pi.pDriverName = const_cast<LPWSTR>(kDriver);
    pi.pPortName = p.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed open is
  // therefore recorded and the test goes on with the handle as it stands.
  static HANDLE Open(const char16_t* name, ACCESS_MASK access = PRINTER_ALL_ACCESS) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW d{nullptr, nullptr, access};
    EXPECT_TRUE(OpenPrinterW(name, &h, &d)) << GetLastError();
    return h;
  }

  // googletest builds a new fixture object for each test, so this member exists, and its path is
  // known, before SetUp runs.
  plat::testing::TempStore store_;
};

// Takes the characters without a terminator, so "0123456789" becomes exactly 10 bytes.
std::vector<BYTE> Bytes(const std::string& s) { return std::vector<BYTE>(s.begin(), s.end()); }

// Walks one printer's values through set, size query, read, enumeration and deletion. Later steps
// count on the values left by earlier ones, so adding or removing a value changes the enumeration
// figures below.
TEST_F(Spooler, PrinterDataSizeProtocolAndErrors) {
  HANDLE h = Open(u"Office");
  const std::vector<BYTE> blob = Bytes("0123456789");
  ASSERT_EQ(SetPrinterDataW(h, u"DevOption", REG_BINARY, blob.data(), DWORD(blob.size())), DWORD(ERROR_SUCCESS));

  DWORD type = 0, needed = 0;
  // Size query: no buffer, then a buffer one byte short, then the right one.
  EXPECT_EQ(GetPrinterDataW(h, u"DevOption", &type, nullptr, 0, &needed), DWORD(ERROR_MORE_DATA));
  // The failed size query still fills in the length, 10, and the type, which is what lets a caller
  // allocate and ask again.
  EXPECT_EQ(needed, blob.size());
  EXPECT_EQ(type, DWORD(REG_BINARY));
  std::vector<BYTE> buf(blob.size());
  // Offers 9 bytes for a 10-byte value.
  EXPECT_EQ(GetPrinterDataW(h, u"DevOption", &type, buf.data(), DWORD(buf.size() - 1), &needed),
            DWORD(ERROR_MORE_DATA));
  // Names compare without regard to case.
  EXPECT_EQ(GetPrinterDataW(h, u"DEVOPTION", &type, buf.data(), DWORD(buf.size()), &needed), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(buf, blob);

  EXPECT_EQ(GetPrinterDataW(h, u"Missing", &type, buf.data(), DWORD(buf.size()), &needed), DWORD(ERROR_FILE_NOT_FOUND));

  DWORD dw = 0x12345678, out = 0;
  ASSERT_EQ(SetPrinterDataW(h, u"FreeMem", REG_DWORD, reinterpret_cast<BYTE*>(&dw), 4), DWORD(ERROR_SUCCESS));
  // Reads into a separate variable that starts at 0, so an untouched output cannot pass for the
  // stored number.
  EXPECT_EQ(GetPrinterDataW(h, u"FreeMem", &type, reinterpret_cast<BYTE*>(&out), 4, &needed), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(out, dw);
  EXPECT_EQ(type, DWORD(REG_DWORD));

  // A zero-length binary value exists and reads back empty.
  ASSERT_EQ(SetPrinterDataW(h, u"ClipTest", REG_BINARY, nullptr, 0), DWORD(ERROR_SUCCESS));
  // Zero bytes fit even a null buffer, so the answer is success and not ERROR_MORE_DATA. That also
  // sets an empty value apart from a missing one, which gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(GetPrinterDataW(h, u"ClipTest", &type, nullptr, 0, &needed), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(needed, 0u);

  // The Ex forms: a key path below the data key; the data key itself by name.
  const std::u16string files = u"profile.icc";
  // The length is in bytes and includes the terminator: (11 + 1) x 2 = 24.
  ASSERT_EQ(SetPrinterDataExW(h, u"CopyFiles\\ICM", u"Files", REG_SZ, reinterpret_cast<const BYTE*>(files.c_str()),
                              DWORD((files.size() + 1) * 2)),
            DWORD(ERROR_SUCCESS));
  WCHAR text[64] = {};
  // Key path and value name are both given in lower case here, so the comparison without case
  // covers the path as well.
  EXPECT_EQ(GetPrinterDataExW(h, u"copyfiles\\icm", u"files", &type, reinterpret_cast<BYTE*>(text), sizeof text,
                              &needed),
            DWORD(ERROR_SUCCESS));
  EXPECT_EQ(std::u16string(text), files);
  // "PrinterDriverData" names the key the plain calls use, so FreeMem, stored by SetPrinterDataW,
  // is found through the Ex form.
  EXPECT_EQ(GetPrinterDataExW(h, u"PrinterDriverData", u"FreeMem", &type, reinterpret_cast<BYTE*>(&out), 4, &needed),
            DWORD(ERROR_SUCCESS));
  // A well-formed path that does not exist is "not found", while an empty path, or one with an
  // empty part between two backslashes, is an invalid parameter.
  EXPECT_EQ(GetPrinterDataExW(h, u"NoSuchKey", u"Files", &type, nullptr, 0, &needed), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetPrinterDataExW(h, u"", u"Files", &type, nullptr, 0, &needed), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetPrinterDataExW(h, u"a\\\\b", u"Files", &type, nullptr, 0, &needed), DWORD(ERROR_INVALID_PARAMETER));

  // Enumeration: the sizing call, then each value; past the end no more items.
  DWORD cbName = 0, cbData = 0;
  // With no room given for name or data, the call succeeds and reports the largest sizes over the
  // values of the key instead of returning value 0.
  ASSERT_EQ(EnumPrinterDataW(h, 0, nullptr, 0, &cbName, &type, nullptr, 0, &cbData), DWORD(ERROR_SUCCESS));
  // "DevOption" is the longest name: 9 letters and the terminator take 20 bytes. The test allows a
  // larger answer.
  EXPECT_GE(cbName, sizeof(u"DevOption"));
  // The data lengths are 10, 4 and 0, so the largest is that of DevOption.
  EXPECT_EQ(cbData, blob.size());
  std::vector<std::u16string> names;
  // Only ERROR_NO_MORE_ITEMS ends the loop. Any other failure stops the test, so an error cannot
  // pass for the end of the list.
  for (DWORD i = 0;; ++i) {
    WCHAR name[64];
    BYTE data[64];
    DWORD rn = 0, rd = 0;
    // Both sizes are in bytes, so the name buffer counts as 128 and not 64.
    DWORD rc = EnumPrinterDataW(h, i, name, sizeof name, &rn, &type, data, sizeof data, &rd);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, DWORD(ERROR_SUCCESS));
    names.emplace_back(name);
  }
  // DevOption, FreeMem and ClipTest. "Files" lies in a key of its own below and is not counted.
  EXPECT_EQ(names.size(), 3u);
  WCHAR small[2];
  DWORD rn = 0, rd = 0;
  // Two units hold one letter and a terminator, too few for each of the three names, so the result
  // does not depend on which value comes first.
  EXPECT_EQ(EnumPrinterDataW(h, 0, small, sizeof small, &rn, &type, buf.data(), DWORD(buf.size()), &rd),
            DWORD(ERROR_MORE_DATA));

  DWORD cbEnum = 0, nEnum = 0;
  // Unlike EnumPrinterDataW, this form returns the values of a key in one buffer, and its sizing
  // call fails with ERROR_MORE_DATA.
  ASSERT_EQ(EnumPrinterDataExW(h, u"CopyFiles\\ICM", nullptr, 0, &cbEnum, &nEnum), DWORD(ERROR_MORE_DATA));
  std::vector<BYTE> enumBuf(cbEnum);
  ASSERT_EQ(EnumPrinterDataExW(h, u"CopyFiles\\ICM", enumBuf.data(), cbEnum, &cbEnum, &nEnum), DWORD(ERROR_SUCCESS));
  ASSERT_EQ(nEnum, 1u);
  // The name and data are reached through pointers in the structure, so enumBuf has to stay alive
  // and unchanged while ev is used.
  auto* ev = reinterpret_cast<PRINTER_ENUM_VALUESW*>(enumBuf.data());
  EXPECT_EQ(std::u16string(ev->pValueName), u"Files");
  EXPECT_EQ(std::u16string(reinterpret_cast<WCHAR*>(ev->pData)), files);

  // Deletes under another spelling; the second call, with the original spelling, shows that the
  // same value went.
  EXPECT_EQ(DeletePrinterDataW(h, u"devoption"), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(DeletePrinterDataW(h, u"DevOption"), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(DeletePrinterDataExW(h, u"CopyFiles\\ICM", u"Files"), DWORD(ERROR_SUCCESS));
  ClosePrinter(h);

  // Writing needs administer access; a closed handle is refused.
  HANDLE user = Open(u"Office", PRINTER_ACCESS_USE);
  // The administrator flag is still on here. The refusal comes from the access the handle was
  // opened with, and reading through the same handle still works.
  EXPECT_EQ(SetPrinterDataW(user, u"X", REG_DWORD, reinterpret_cast<BYTE*>(&dw), 4), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(GetPrinterDataW(user, u"FreeMem", &type, reinterpret_cast<BYTE*>(&out), 4, &needed), DWORD(ERROR_SUCCESS));
  ClosePrinter(user);
  EXPECT_EQ(GetPrinterDataW(user, u"FreeMem", &type, reinterpret_cast<BYTE*>(&out), 4, &needed),
            DWORD(ERROR_INVALID_HANDLE));
}

// Covers the two-call size protocol at several levels, then the difference between the printer's
// DEVMODE and the user's, and last the enumeration of printers.
TEST_F(Spooler, GetPrinterLevelsAndSizes) {
  HANDLE h = nullptr;
  EXPECT_FALSE(OpenPrinterW(u"Nobody", &h, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_NAME));
  h = Open(u"OFFICE");  // case does not matter
  // Each level goes through a query without a buffer, a buffer one byte short and an exact fit.
  // Level 9 is handled separately below.
  for (DWORD level : {1u, 2u, 4u, 5u, 8u}) {
    SCOPED_TRACE(level);
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterW(h, level, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_GT(needed, 0u);
    std::vector<BYTE> buf(needed);
    DWORD again = 0;
    EXPECT_FALSE(GetPrinterW(h, level, buf.data(), needed - 1, &again));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // The short call must report the full size again, not the one byte that was lacking.
    EXPECT_EQ(again, needed);
    ASSERT_TRUE(GetPrinterW(h, level, buf.data(), needed, &again));
    if (level == 2) {
      auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
      EXPECT_EQ(std::u16string(pi->pPrinterName), u"Office");
      EXPECT_EQ(std::u16string(pi->pDriverName), kDriver);
      EXPECT_EQ(std::u16string(pi->pPortName), u"IP_192.0.2.10");
      ASSERT_NE(pi->pDevMode, nullptr);
      EXPECT_EQ(pi->pDevMode->dmSize, sizeof(DEVMODEW));
      // Everything the structure points at lies inside the caller's buffer.
      auto inside = [&](const void* p) {
        // Tests where each item starts, not where it ends.
        return p >= buf.data() && p < buf.data() + buf.size();
      };
      EXPECT_TRUE(inside(pi->pPrinterName) && inside(pi->pDriverName) && inside(pi->pDevMode));
    }
  }
  DWORD needed = 0;
  // There is no buffer here either, yet the error is about the level: an unsupported level is
  // reported ahead of the missing space.
  EXPECT_FALSE(GetPrinterW(h, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_LEVEL));

  // Level 9 is empty until the user sets a DEVMODE; level 8 is the printer's.
  std::vector<BYTE> buf(4096);
  ASSERT_TRUE(GetPrinterW(h, 9, buf.data(), DWORD(buf.size()), &needed));
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_9W*>(buf.data())->pDevMode, nullptr);
  // Filled with 0xAB first, and then only the public part is cleared. The 16 private bytes keep
  // the pattern, so their loss or change would show in the comparisons below.
  std::vector<BYTE> dm(sizeof(DEVMODEW) + 16, 0xAB);
  auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
  std::memset(d, 0, sizeof *d);
  d->dmSize = sizeof(DEVMODEW);
  d->dmDriverExtra = 16;
  d->dmFields = DM_COPIES;
  d->dmCopies = 7;
  PRINTER_INFO_9W pi9{d};
  // Opened again with use access only: that is enough for the user's own DEVMODE at level 9, but
  // not for the printer's at level 8.
  ClosePrinter(h);
  h = Open(u"Office", PRINTER_ACCESS_USE);
  ASSERT_TRUE(SetPrinterW(h, 9, reinterpret_cast<LPBYTE>(&pi9), 0));
  EXPECT_FALSE(SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&pi9), 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(GetPrinterW(h, 9, buf.data(), DWORD(buf.size()), &needed));
  auto* got = reinterpret_cast<PRINTER_INFO_9W*>(buf.data())->pDevMode;
  ASSERT_NE(got, nullptr);
  // Compares sizeof(DEVMODEW) + 16 bytes, so the private part is covered too.
  EXPECT_EQ(std::memcmp(got, dm.data(), dm.size()), 0);
  // DocumentPropertiesW answers the user's DEVMODE and merges an input's fields.
  EXPECT_EQ(DocumentPropertiesW(nullptr, h, nullptr, nullptr, nullptr, 0), LONG(dm.size()));
  std::vector<BYTE> out(dm.size());
  DEVMODEW in{};
  in.dmSize = sizeof in;
  // Only the orientation is marked as set. The input's dmCopies is 0, but without DM_COPIES it
  // must not count, so the result keeps the user's 7 copies and takes landscape from here.
  in.dmFields = DM_ORIENTATION;
  in.dmOrientation = DMORIENT_LANDSCAPE;
  EXPECT_EQ(DocumentPropertiesW(nullptr, h, nullptr, reinterpret_cast<DEVMODEW*>(out.data()), &in,
                                DM_OUT_BUFFER | DM_IN_BUFFER),
            IDOK);
  auto* o = reinterpret_cast<DEVMODEW*>(out.data());
  EXPECT_EQ(o->dmCopies, 7);
  EXPECT_EQ(o->dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(out[sizeof(DEVMODEW)], 0xAB);  // private part kept
  ClosePrinter(h);

  // Enumeration finds both printers, with the two-call protocol.
  AddPrinter(u"Lab");
  DWORD count = 0;
  EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  // needed is the size from the failed call, and buf is resized to exactly that.
  buf.assign(needed, 0);
  ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), needed, &needed, &count));
  // "Office" from the fixture and "Lab".
  EXPECT_EQ(count, 2u);
}

// Opening for administration depends on the administrator flag, while opening for use does not.
TEST_F(Spooler, NonAdministratorCannotOpenForAdministration) {
  // Turned off only now, after the fixture has added the driver and the printer. The next test's
  // SetUp turns it on again.
  plat::settings::SetAdministrator(false);
  HANDLE h = nullptr;
  // The three masks all include the right to administer: by itself, within the full printer
  // rights, and through the generic bit.
  for (ACCESS_MASK a : {ACCESS_MASK(PRINTER_ACCESS_ADMINISTER), ACCESS_MASK(PRINTER_ALL_ACCESS),
                        ACCESS_MASK(GENERIC_ALL)}) {
    PRINTER_DEFAULTSW d{nullptr, nullptr, a};
    EXPECT_FALSE(OpenPrinterW(u"Office", &h, &d)) << a;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  }
  // Without defaults no particular access is asked for, and the open succeeds for an ordinary
  // user.
  ASSERT_TRUE(OpenPrinterW(u"Office", &h, nullptr));
  ClosePrinter(h);
  PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
  ASSERT_TRUE(OpenPrinterW(u"Office", &h, &use));
  ClosePrinter(h);
}

// Sends a two-page RAW job through a handle and checks the spool file, the job record at two
// levels and then the control commands.
TEST_F(Spooler, JobReadsBackByteForByte) {
  // The DEVMODE given at open travels with the jobs of the handle.
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  dm.dmFields = DM_COPIES;
  dm.dmCopies = 3;
  PRINTER_DEFAULTSW defaults{nullptr, &dm, PRINTER_ACCESS_USE};
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Office", &h, &defaults));
  // Pages of 1.3 MB: the spooler starts writing a job to the disk while it
  // comes, a megabyte at a time, and the job still reads back whole.
  std::vector<BYTE> data(2600000);
  // A fixed seed gives the same bytes on each run. Random bytes contain zeros and line breaks, so
  // handling them as text anywhere on the way would show.
  std::mt19937 rng(42);
  for (auto& b : data) b = BYTE(rng());
  // The name carries a carriage return and a line feed in the middle to show that they are dropped
  // from the stored record.
  DOC_INFO_1W di{const_cast<LPWSTR>(u"Report\r\n.pdf"), nullptr, const_cast<LPWSTR>(u"RAW")};
  DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
  ASSERT_NE(id, 0u) << GetLastError();
  for (int page = 0; page < 2; ++page) {
    ASSERT_TRUE(StartPagePrinter(h));
    // Each page is 1,300,000 bytes: page 0 starts at offset 0 and page 1 at 1,300,000. The total
    // is even, so no byte is left out.
    size_t half = data.size() / 2, from = page * half;
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(h, data.data() + from, DWORD(half), &written));
    EXPECT_EQ(written, half);
    ASSERT_TRUE(EndPagePrinter(h));
  }
  // The document must be ended before the file is compared and before the job can show as printed.
  ASSERT_TRUE(EndDocPrinter(h));

  // Asks with "office" in lower case, so the path must not depend on how the printer's name is
  // spelled.
  std::ifstream in(plat::spooler::SpoolFilePath(u"office", id), std::ios::binary);
  std::vector<BYTE> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(back, data);

  DWORD needed = 0, count = 0;
  // Arguments 0 and 10 mean from the first job, at most ten of them; 2 is the level.
  EXPECT_FALSE(EnumJobsW(h, 0, 10, 2, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(EnumJobsW(h, 0, 10, 2, buf.data(), needed, &needed, &count));
  ASSERT_EQ(count, 1u);
  auto* ji = reinterpret_cast<JOB_INFO_2W*>(buf.data());
  EXPECT_EQ(ji->JobId, id);
  EXPECT_EQ(std::u16string(ji->pDocument), u"Report.pdf");  // line breaks never reach the record
  // Random data has no pages to find, so the count comes from the two StartPagePrinter and
  // EndPagePrinter pairs.
  EXPECT_EQ(ji->TotalPages, 2u);
  EXPECT_EQ(ji->Size, data.size());
  EXPECT_TRUE(ji->Status & JOB_STATUS_PRINTED);
  ASSERT_NE(ji->pDevMode, nullptr);
  EXPECT_EQ(ji->pDevMode->dmCopies, 3);
  // The buffer was sized for the job's level 2 record and is used again here. This overwrites what
  // ji points at, so ji must not be read from here on.
  ASSERT_TRUE(GetJobW(h, id, 1, buf.data(), DWORD(buf.size()), &needed));
  EXPECT_EQ(std::u16string(reinterpret_cast<JOB_INFO_1W*>(buf.data())->pDatatype), u"RAW");
  // No job has this number; an unknown id is reported as an invalid parameter.
  EXPECT_FALSE(GetJobW(h, id + 1000, 1, buf.data(), DWORD(buf.size()), &needed));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

  // The job's record outlives the end of the document, so a printed job can still be paused, and
  // it stays until it is deleted.
  ASSERT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_PAUSE));
  ASSERT_TRUE(GetJobW(h, id, 1, buf.data(), DWORD(buf.size()), &needed));
  EXPECT_TRUE(reinterpret_cast<JOB_INFO_1W*>(buf.data())->Status & JOB_STATUS_PAUSED);
  ASSERT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_FALSE(fs::exists(plat::spooler::SpoolFilePath(u"Office", id)));
  // An empty list is a success with a count of 0, not an error.
  EXPECT_TRUE(EnumJobsW(h, 0, 10, 1, buf.data(), DWORD(buf.size()), &needed, &count));
  EXPECT_EQ(count, 0u);
  ClosePrinter(h);
}

// Covers the ways a job can go wrong: no document started, an unsupported data type, cancellation
// from another handle, an abort and a failing disk. They share one handle, so each must leave it
// able to start the next job.
TEST_F(Spooler, JobErrorsCancelAndAbort) {
  HANDLE h = Open(u"Office");
  DWORD written = 0;
  BYTE b[4] = {1, 2, 3, 4};
  EXPECT_FALSE(WritePrinter(h, b, 4, &written));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SPL_NO_STARTDOC));
  DOC_INFO_1W bad{const_cast<LPWSTR>(u"x"), nullptr, const_cast<LPWSTR>(u"EMF")};
  // StartDocPrinterW reports failure as job id 0; the reason is in the last error.
  EXPECT_EQ(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&bad)), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATATYPE));

  // A job cancelled while it is written refuses further bytes and leaves nothing.
  DOC_INFO_1W xps{const_cast<LPWSTR>(u"x"), nullptr, const_cast<LPWSTR>(u"XPS_PASS")};
  DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&xps));
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(WritePrinter(h, b, 4, &written));
  HANDLE other = Open(u"Office");
  // Cancelled through a second handle, so the writer's handle learns of it only from its next
  // write.
  ASSERT_TRUE(SetJobW(other, id, 0, nullptr, JOB_CONTROL_CANCEL));
  EXPECT_FALSE(WritePrinter(h, b, 4, &written));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINT_CANCELLED));
  // Ending a cancelled document still succeeds and closes it on this handle. After AbortPrinter,
  // below, no document is open and the same call fails.
  EXPECT_TRUE(EndDocPrinter(h));
  EXPECT_FALSE(fs::exists(plat::spooler::SpoolFilePath(u"Office", id)));

  // Abort removes the job.
  id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&xps));
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(AbortPrinter(h));
  EXPECT_FALSE(fs::exists(plat::spooler::SpoolFilePath(u"Office", id)));
  EXPECT_FALSE(EndDocPrinter(h));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SPL_NO_STARTDOC));

  // A write the disk refuses is reported as a failure, with what was written.
  id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&xps));
  ASSERT_NE(id, 0u);
  // A file size limit stands in for a full disk. The limit holds for the whole process, so the old
  // value is saved to be put back.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  // Writing past the limit raises SIGXFSZ, which by default kills the process. Ignored, it lets
  // the write fail with an error the spooler can report.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered. The hard limit stays, because an ordinary process could not
  // raise it again.
  struct rlimit small = {1000, old.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  std::vector<BYTE> big(5000, 7);
  BOOL ok = WritePrinter(h, big.data(), DWORD(big.size()), &written);
  // Kept at once, before the calls that restore the limit and the handler can disturb it. The
  // checks wait until both are restored, since the limit would also hit a test log written to a
  // file.
  DWORD err = GetLastError();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, DWORD(ERROR_WRITE_FAULT));
  // At most part of the 5000 bytes can fit under a limit of 1000.
  EXPECT_LT(written, big.size());
  EXPECT_TRUE(AbortPrinter(h));
  ClosePrinter(other);
  ClosePrinter(h);
}

// Takes a user form through add, change, read and delete, and shows that the built-in forms refuse
// change and removal.
TEST_F(Spooler, Forms) {
  HANDLE h = Open(u"Office");
  DWORD needed = 0, count = 0;
  EXPECT_FALSE(EnumFormsW(h, 1, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(EnumFormsW(h, 1, buf.data(), needed, &needed, &count));
  auto* forms = reinterpret_cast<FORM_INFO_1W*>(buf.data());
  // Stops the test before the indexing below could run past the array: DMPAPER_A4 is 9, so index 8
  // must exist.
  ASSERT_GE(count, 12u);
  // A built-in form's index plus one is its DMPAPER number.
  EXPECT_EQ(std::u16string(forms[DMPAPER_LETTER - 1].pName), u"Letter");
  EXPECT_EQ(std::u16string(forms[DMPAPER_A4 - 1].pName), u"A4");
  // Sizes are in thousandths of a millimetre: 210 mm is 210000.
  EXPECT_EQ(forms[DMPAPER_A4 - 1].Size.cx, 210000);
  EXPECT_EQ(forms[DMPAPER_A4 - 1].Size.cy, 297000);
  EXPECT_EQ(forms[DMPAPER_A4 - 1].Flags, DWORD(FORM_BUILTIN));
  DWORD builtins = count;

  // A sheet of 80 by 200 mm whose printable area covers all of it.
  FORM_INFO_1W f{FORM_USER, const_cast<LPWSTR>(u"Receipt"), {80000, 200000}, {0, 0, 80000, 200000}};
  ASSERT_TRUE(AddFormW(h, 1, reinterpret_cast<LPBYTE>(&f)));
  // Adding the same name again fails; changing an existing form is the business of SetFormW.
  EXPECT_FALSE(AddFormW(h, 1, reinterpret_cast<LPBYTE>(&f)));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
  FORM_INFO_1W bad = f;
  bad.pName = const_cast<LPWSTR>(u"Bad");
  bad.ImageableArea.right = 90000;  // wider than the sheet
  EXPECT_FALSE(AddFormW(h, 1, reinterpret_cast<LPBYTE>(&bad)));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FORM_SIZE));

  f.Size.cx = 90000;
  // Sheet and printable area grow together. A right edge of 90000 on a sheet 80000 wide is what
  // was refused just above.
  f.ImageableArea.right = 90000;
  ASSERT_TRUE(SetFormW(h, u"RECEIPT", 1, reinterpret_cast<LPBYTE>(&f)));
  EXPECT_FALSE(GetFormW(h, u"receipt", 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  buf.assign(needed, 0);
  ASSERT_TRUE(GetFormW(h, u"receipt", 1, buf.data(), needed, &needed));
  auto* got = reinterpret_cast<FORM_INFO_1W*>(buf.data());
  // Looked up as "receipt" and changed as "RECEIPT", the form still comes back with the name
  // written in the structure.
  EXPECT_EQ(std::u16string(got->pName), u"Receipt");
  EXPECT_EQ(got->Flags, DWORD(FORM_USER));
  EXPECT_EQ(got->Size.cx, 90000);
  // Only the new size matters here, so either outcome of the call is accepted.
  ASSERT_TRUE(EnumFormsW(h, 1, nullptr, 0, &needed, &count) || GetLastError() == ERROR_INSUFFICIENT_BUFFER);
  buf.assign(needed, 0);
  ASSERT_TRUE(EnumFormsW(h, 1, buf.data(), needed, &needed, &count));
  EXPECT_EQ(count, builtins + 1);

  // Neither deleting nor changing a built-in form is allowed, even on a handle with full access.
  EXPECT_FALSE(DeleteFormW(h, u"Letter"));
  EXPECT_FALSE(SetFormW(h, u"A4", 1, reinterpret_cast<LPBYTE>(&f)));
  ASSERT_TRUE(DeleteFormW(h, u"Receipt"));
  // buf is large enough, so the failure can only be about the name.
  EXPECT_FALSE(GetFormW(h, u"Receipt", 1, buf.data(), DWORD(buf.size()), &needed));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FORM_NAME));
  EXPECT_FALSE(DeleteFormW(h, u"Receipt"));
  ClosePrinter(h);
}

// Checks what was stored for drivers, then the folder they are kept in, and last the port monitor
// reached through a special printer name.
TEST_F(Spooler, DriverPortAndDriverDirectory) {
  HANDLE h = Open(u"Office");
  DWORD needed = 0;
  std::vector<BYTE> buf(4096);
  ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 1, buf.data(), DWORD(buf.size()), &needed));
  EXPECT_EQ(std::u16string(reinterpret_cast<DRIVER_INFO_1W*>(buf.data())->pName), kDriver);
  ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 3, buf.data(), DWORD(buf.size()), &needed));
  auto* d3 = reinterpret_cast<DRIVER_INFO_3W*>(buf.data());
  EXPECT_EQ(d3->cVersion, 3u);
  std::u16string pkg = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
  // The file was added by its bare name and comes back with the package folder in front. Building
  // a string from the pointer stops at the first NUL, so only the first name of the list is
  // compared.
  EXPECT_EQ(std::u16string(d3->pDependentFiles), pkg + u"/ZEMRAA_D.WRB");
  EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 2, buf.data(), 8, &needed));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  // A driver keeps the version it was added with (3 when none was given).
  for (const DWORD version : {2u, 0u}) {
    DRIVER_INFO_2W old{};
    old.cVersion = version;
    // The digit keeps the names of the two rounds apart: version 2 gives "Old Driver 2" and the
    // printer "Old Driver 2 Desk".
    std::u16string name = u"Old Driver " + std::u16string(1, char16_t(u'0' + version)), printer = name + u" Desk",
                   port = u"LPT1:";
    old.pName = name.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 2, reinterpret_cast<LPBYTE>(&old)));
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = printer.data();
    pi.pDriverName = name.data();
    pi.pPortName = port.data();
    HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(added, nullptr);
    ASSERT_TRUE(GetPrinterDriverW(added, nullptr, 2, buf.data(), DWORD(buf.size()), &needed));
    // Version 2 stays 2, and 0 reads back as 3.
    EXPECT_EQ(reinterpret_cast<DRIVER_INFO_2W*>(buf.data())->cVersion, version ? version : 3u);
    ClosePrinter(added);
  }

  EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buf.data(), needed, &needed));
  // Both sides are brought to canonical form, so a link, a dot segment or a doubled slash makes no
  // difference.
  EXPECT_EQ(fs::weakly_canonical(plat::Utf16ToUtf8(reinterpret_cast<WCHAR*>(buf.data()))),
            fs::weakly_canonical(ZEMRA_PACKAGE_DIR));
  ClosePrinter(h);

  // The port monitor answers the port's address with the size protocol.
  HANDLE xcv = nullptr;
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ACCESS_USE};
  // No printer uses this port, so it cannot be opened. The next one is the port of "Office".
  EXPECT_FALSE(OpenPrinterW(u",XcvPort IP_203.0.113.1", &xcv, &d));
  ASSERT_TRUE(OpenPrinterW(u",XcvPort IP_192.0.2.10", &xcv, &d));
  DWORD status = 0;
  // The call itself returns TRUE even when the buffer is too small; the outcome of the request is
  // in status. Callers have to check both.
  ASSERT_TRUE(XcvDataW(xcv, u"IPAddress", nullptr, 0, nullptr, 0, &needed, &status));
  EXPECT_EQ(status, DWORD(ERROR_INSUFFICIENT_BUFFER));
  // 10 characters and the terminator, 2 bytes each: 22.
  EXPECT_EQ(needed, sizeof(u"192.0.2.10"));
  ASSERT_TRUE(XcvDataW(xcv, u"IPAddress", nullptr, 0, buf.data(), needed, &needed, &status));
  EXPECT_EQ(status, DWORD(ERROR_SUCCESS));
  EXPECT_EQ(std::u16string(reinterpret_cast<WCHAR*>(buf.data())), u"192.0.2.10");
  // A query that succeeds with no data: the length is 0.
  ASSERT_TRUE(XcvDataW(xcv, u"DeviceID", nullptr, 0, buf.data(), DWORD(buf.size()), &needed, &status));
  EXPECT_EQ(needed, 0u);
  ClosePrinter(xcv);
}

// Child half of the two-process test: writes many values with its own prefix.
TEST(SpoolerChild, WriteMany) {
  // A plain TEST and not a fixture test, since the fixture would set up a store of its own. The
  // child needs the parent's, which it finds through the inherited ZEMRA_STORE.
  const char* prefix = std::getenv("ZEMRA_SPOOLER_CHILD");
  // In an ordinary run the variable is not set, and the test stops before touching a printer.
  if (!prefix) GTEST_SKIP() << "runs only as the child of TwoProcessesLoseNothing";
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(u"Office", &h, &d));
  // Each value equals its index, so the parent can check the contents as well as the presence of
  // all 200.
  for (DWORD i = 0; i < 200; ++i) {
    std::u16string name = plat::Utf8ToUtf16(prefix) + plat::Utf8ToUtf16(std::to_string(i));
    ASSERT_EQ(SetPrinterDataW(h, name.c_str(), REG_DWORD, reinterpret_cast<BYTE*>(&i), 4), DWORD(ERROR_SUCCESS));
  }
  ClosePrinter(h);
}

// Child half of the dead-writer test: starts two jobs on "Office", writes to
// both, tells the parent their ids on descriptor 3 and waits, spooling,
// until it is killed.
TEST(SpoolerChild, DiesWhileSpooling) {
  if (!std::getenv("ZEMRA_SPOOLER_WRITER")) GTEST_SKIP() << "runs only as the child of DeadWritersJobsAreReaped";
  std::string ids;
  for (int i = 0; i < 2; ++i) {
    // Never closed: both handles keep their document open, so the jobs are still spooling when the
    // process is killed.
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Office", &h, nullptr));
    DOC_INFO_1W di{const_cast<LPWSTR>(u"left behind"), nullptr, const_cast<LPWSTR>(u"RAW")};
    DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
    ASSERT_NE(id, 0u);
    std::vector<BYTE> bytes(3000, BYTE('a' + i));
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(h, bytes.data(), DWORD(bytes.size()), &written));
    ids += std::to_string(id) + "\n";
  }
  // Sent only after both jobs have been started and written, so a parent that has read both ids
  // can rely on both jobs being there.
  ASSERT_EQ(write(3, ids.data(), ids.size()), ssize_t(ids.size()));
  char c;
  // The parent sends nothing, so this blocks. If the parent ends early, its side of the pipe
  // closes, read returns 0 and the child does not linger.
  while (read(0, &c, 1) != 0) {
  }
  _exit(3);  // the parent kills it before this
}

// A job whose writer died while spooling is removed with its files, as is the
// spool file of a job cancelled while it was written; a job whose writer
// lives is left alone.
TEST_F(Spooler, DeadWritersJobsAreReaped) {
  // The first pipe becomes the child's standard input and only keeps it waiting. The second
  // carries the job ids back on descriptor 3.
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&fa, fromChild[1], 3);
  // The child must not keep the parent's ends. Holding the write end of its own input, it would
  // never see the end of that input.
  posix_spawn_file_actions_addclose(&fa, toChild[1]);
  posix_spawn_file_actions_addclose(&fa, fromChild[0]);
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
  envs.push_back("ZEMRA_SPOOLER_WRITER=1");
  // Filled only once envs is complete: adding a string can move the others and leave pointers into
  // them dangling.
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The link leads to the running test binary, and the filter makes the new process run just the
  // child's test.
  std::string self = fs::read_symlink("/proc/self/exe").string(), filter = "--gtest_filter=SpoolerChild.DiesWhileSpooling";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), &fa, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  // The parent gives up its copies of the child's ends. With fromChild[1] still open here, the
  // loop below would wait forever if the child died without writing.
  close(toChild[0]);
  close(fromChild[1]);
  std::string said;
  char buf[64];
  // A pipe may deliver the text in pieces, so it reads until two line breaks have arrived. It also
  // stops at the end of the pipe or on an error, and the sscanf check then reports what was
  // received.
  for (ssize_t n; std::count(said.begin(), said.end(), '\n') < 2 && (n = read(fromChild[0], buf, sizeof buf)) > 0;)
    said.append(buf, size_t(n));
  close(fromChild[0]);
  unsigned long first = 0, second = 0;
  ASSERT_EQ(std::sscanf(said.c_str(), "%lu\n%lu", &first, &second), 2) << said;

  // Both writers live: both jobs are listed, spooling; then one is cancelled.
  HANDLE h = Open(u"Office");
  DWORD needed = 0, count = 0;
  std::vector<BYTE> buf2(8192);
  ASSERT_TRUE(EnumJobsW(h, 0, 10, 1, buf2.data(), DWORD(buf2.size()), &needed, &count));
  ASSERT_EQ(count, 2u);
  EXPECT_TRUE(reinterpret_cast<JOB_INFO_1W*>(buf2.data())[1].Status & JOB_STATUS_SPOOLING);
  ASSERT_TRUE(SetJobW(h, DWORD(second), 0, nullptr, JOB_CONTROL_CANCEL));
  EXPECT_TRUE(fs::exists(plat::spooler::SpoolFilePath(u"Office", DWORD(second))));  // its writer still holds it

  // SIGKILL cannot be caught, so the child gets no chance to end or remove its jobs.
  kill(pid, SIGKILL);
  int status = 0;
  // Waiting comes before the checks: once the child is reaped, its descriptors are closed and the
  // locks held through them are gone.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(toChild[1]);
  ASSERT_TRUE(WIFSIGNALED(status));

  // Asked for by itself, the dead writer's job is gone.
  EXPECT_FALSE(GetJobW(h, DWORD(first), 1, buf2.data(), DWORD(buf2.size()), &needed));
  // No enumeration has run since the kill, so asking for this one job was enough to remove its
  // spool file.
  EXPECT_FALSE(fs::exists(plat::spooler::SpoolFilePath(u"Office", DWORD(first))));
  ASSERT_TRUE(EnumJobsW(h, 0, 10, 1, buf2.data(), DWORD(buf2.size()), &needed, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(GetJobW(h, DWORD(first), 1, buf2.data(), DWORD(buf2.size()), &needed));
  fs::path folder = fs::path(plat::spooler::SpoolFilePath(u"Office", DWORD(first))).parent_path();
  // Only names that begin with a dot may remain, such as the folder's ".lock" file.
  for (const auto& e : fs::directory_iterator(folder))
    EXPECT_EQ(e.path().filename().string()[0], '.') << "left behind: " << e.path();
  // A new job of this process is not taken for a dead one.
  DOC_INFO_1W di{const_cast<LPWSTR>(u"mine"), nullptr, const_cast<LPWSTR>(u"RAW")};
  DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
  ASSERT_NE(id, 0u);
  // A second handle in the same process, so the job is judged by whether its writer lives and not
  // by which handle asks.
  HANDLE other = Open(u"Office");
  ASSERT_TRUE(EnumJobsW(other, 0, 10, 1, buf2.data(), DWORD(buf2.size()), &needed, &count));
  EXPECT_EQ(count, 1u);
  ASSERT_TRUE(EndDocPrinter(h));
  ClosePrinter(other);
  ClosePrinter(h);
}

// A job whose writer is ending the document is never taken for a dead
// writer's: the spool file stays held until the job is recorded as printed,
// so another process reaping the printer's jobs in between leaves it alone.
// Here the test holds the printer's job folder as a reaping process would
// while the writer ends the document.
TEST_F(Spooler, JobEndingWhileAnotherProcessReapsIsKept) {
  // The main thread plays the other process, and a second thread ends the document meanwhile.
  HANDLE h = Open(u"Office");
  DOC_INFO_1W di{const_cast<LPWSTR>(u"ending"), nullptr, const_cast<LPWSTR>(u"RAW")};
  const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
  ASSERT_NE(id, 0u) << GetLastError();
  BYTE bytes[64] = {};
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(h, bytes, sizeof bytes, &written));
  const fs::path spl = plat::spooler::SpoolFilePath(u"Office", id);
  // Opened without O_CREAT, so the file must already be there. A flock lock belongs to the open
  // file description, so this one shuts out the spooler's own lock even within the same process.
  const int folder = open((spl.parent_path() / ".lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(flock(folder, LOCK_EX), 0);
  // Written by the thread and read only after join, so it needs no further protection.
  BOOL ended = FALSE;
  std::thread writer([&] { ended = EndDocPrinter(h); });
  // While the folder is held the job is still recorded as spooling: its spool
  // file must stay held all that time.
  bool held = true;
  // Up to 100 probes 2 ms apart watch the file for at least 200 ms; the first one that gets the
  // lock ends the loop.
  for (int i = 0; i < 100 && held; ++i) {
    // Opened anew in each round, because a fresh description competes with the writer's lock
    // instead of sharing it.
    const int probe = open(spl.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    // LOCK_NB makes the attempt fail at once when the file is held. If it does succeed, the close
    // below gives the lock straight back.
    held = flock(probe, LOCK_EX | LOCK_NB) != 0;
    close(probe);
    usleep(2000);
  }
  EXPECT_TRUE(held) << "the spool file was let go while the job was still spooling";
  // Closing the descriptor releases the folder. It must come before join, or the writer would wait
  // for the folder and this thread for the writer.
  close(folder);
  writer.join();
  EXPECT_TRUE(ended) << GetLastError();
  std::vector<BYTE> buf(4096);
  DWORD needed = 0;
  ASSERT_TRUE(GetJobW(h, id, 1, buf.data(), DWORD(buf.size()), &needed));
  EXPECT_TRUE(reinterpret_cast<JOB_INFO_1W*>(buf.data())->Status & JOB_STATUS_PRINTED);
  ClosePrinter(h);
}

// Two children write 200 values each to the same printer at the same time, and all 400 must be
// there afterwards.
TEST_F(Spooler, TwoProcessesWritingLoseNothing) {
  std::vector<pid_t> pids;
  for (const char* prefix : {"A", "B"}) {
    std::string env = std::string("ZEMRA_SPOOLER_CHILD=") + prefix;
    std::vector<std::string> envs;
    // Drops an inherited copy of the variable, so the child sees only the prefix chosen for it.
    // The 20 is the length of the text compared, with its equals sign.
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "ZEMRA_SPOOLER_CHILD=", 20) != 0) envs.emplace_back(*e);
    envs.push_back(env);
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string(), filter = "--gtest_filter=SpoolerChild.WriteMany";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    // Waiting is left to a second loop, so that both children run side by side.
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A googletest program exits with 0 only when no test failed, so this carries the child's
    // assertions over to the parent.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  HANDLE h = Open(u"Office");
  for (const char16_t* prefix : {u"A", u"B"})
    for (DWORD i = 0; i < 200; ++i) {
      std::u16string name = prefix + plat::Utf8ToUtf16(std::to_string(i));
      // Starts outside the range 0 to 199, so a value that was never filled in cannot match.
      DWORD v = 0xFFFF, type = 0, needed = 0;
      ASSERT_EQ(GetPrinterDataW(h, name.c_str(), &type, reinterpret_cast<BYTE*>(&v), 4, &needed), DWORD(ERROR_SUCCESS))
          << plat::Utf16ToUtf8(name);
      EXPECT_EQ(v, i);
    }
  ClosePrinter(h);
}

}  // namespace

namespace {

// Damaged stored data gives the documented fallback, never a crash.
TEST_F(Spooler, DamagedStoredDataFallsBack) {
  // A stored default DEVMODE whose sizes disagree with its length.
  {
    // The block confines sys and the raw key to planting the bad value; the printer calls after it
    // run without them.
    plat::registry::AsSystem sys;
    HKEY k = nullptr;
    // Written straight to the registry because SetPrinterW would not take it: it refuses a DEVMODE
    // whose sizes are unsound, as checked further down.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Office", 0,
                            KEY_ALL_ACCESS, &k),
              ERROR_SUCCESS);
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    dm.dmDriverExtra = 5000;  // more than is stored
    ASSERT_EQ(RegSetValueExW(k, u"Default DevMode", 0, REG_BINARY, reinterpret_cast<BYTE*>(&dm), sizeof dm),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
  HANDLE h = Open(u"Office");
  std::vector<BYTE> buf(4096);
  DWORD needed = 0;
  ASSERT_TRUE(GetPrinterW(h, 8, buf.data(), DWORD(buf.size()), &needed));
  auto* dm = reinterpret_cast<PRINTER_INFO_8W*>(buf.data())->pDevMode;
  ASSERT_NE(dm, nullptr);
  // The stored structure claimed 5000 private bytes and had no device name. Getting 0 and "Office"
  // shows that a default was built and the damaged one not passed on.
  EXPECT_EQ(dm->dmDriverExtra, 0);
  EXPECT_EQ(std::u16string(dm->dmDeviceName), u"Office");

  // An unsound DEVMODE is refused, not stored.
  DEVMODEW tiny{};
  // Smaller than the structure itself.
  tiny.dmSize = 10;
  PRINTER_INFO_8W pi8{&tiny};
  EXPECT_FALSE(SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&pi8), 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

  // A job description cut short or filled with nonsense still reads.
  DOC_INFO_1W di{const_cast<LPWSTR>(u"doc"), nullptr, nullptr};
  DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(EndDocPrinter(h));
  fs::path shd = plat::spooler::SpoolFilePath(u"Office", id);
  // The description lies beside the spool file, under the same number with another extension.
  shd.replace_extension(".shd");
  // One fault a line: a status too large for 32 bits, a negative page count, a month 13, and a
  // last line without an equals sign. The bad fields read as 0, while the sound document name is
  // kept.
  std::ofstream(shd, std::ios::trunc) << "Document=doc\nStatus=99999999999999999999\nTotalPages=-3\nSubmitted=2026-13-40\ngarbage";
  ASSERT_TRUE(GetJobW(h, id, 2, buf.data(), DWORD(buf.size()), &needed));
  auto* ji = reinterpret_cast<JOB_INFO_2W*>(buf.data());
  EXPECT_EQ(std::u16string(ji->pDocument), u"doc");
  EXPECT_EQ(ji->Status, 0u);
  EXPECT_EQ(ji->TotalPages, 0u);
  EXPECT_EQ(ji->Submitted.wYear, 0);

  // Files in the printer's folder whose names are not a job's description
  // are no jobs: not listed, not counted.
  for (const char* stray : {"0.shd", "12a.shd", "a12.shd", "4294967296.shd", "12345678901.shd", ".shd", "7.SHD",
                            "8.shd.tmp", "9.spl"})
    std::ofstream(shd.parent_path() / stray) << "Document=stray\n";
  // The stray names miss in different ways: number 0, letters among the digits, 4294967296, which
  // is one more than 32 bits can hold, too many digits, no number, or a wrong extension. Only the
  // real job may be counted.
  DWORD count = 0;
  ASSERT_TRUE(EnumJobsW(h, 0, 100, 1, buf.data(), DWORD(buf.size()), &needed, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(reinterpret_cast<JOB_INFO_1W*>(buf.data())->JobId, id);
  ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), DWORD(buf.size()), &needed));
  // The count in the printer's record has to follow the same rule as the job list.
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->cJobs, 1u);
  ClosePrinter(h);
}

}  // namespace

#include <functional>

#include "store/store.h"

namespace {

// Gives an empty string when the file cannot be opened.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so the file is flushed and closed before the function returns.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A damaged or unreadable store is reported as that failure by every call
// that reads it, never as "no printers", "no such printer", "not found" or
// a made-up default.
TEST_F(Spooler, StoreFailureIsPassedOnNeverTakenForMissing) {
  HANDLE h = Open(u"Office");  // opened while the store is sound
  const std::u16string host = u"printer.example";
  ASSERT_EQ(SetPrinterDataW(h, u"Host", REG_SZ, reinterpret_cast<const BYTE*>(host.c_str()),
                            DWORD((host.size() + 1) * 2)),
            DWORD(ERROR_SUCCESS));
  FORM_INFO_1W form{FORM_USER, const_cast<LPWSTR>(u"Receipt"), {80000, 200000}, {0, 0, 80000, 200000}};
  // The host value and this form give the later calls something of their own to read.
  ASSERT_TRUE(AddFormW(h, 1, reinterpret_cast<LPBYTE>(&form)));
  plat::store::Close();  // the last connection: everything is in the database file
  const std::string path = store_.path();
  // Kept as the source of each damaged copy and for restoring the store after each round.
  const std::string sound = ReadAll(path);
  ASSERT_GT(sound.size(), 8192u);
  // The page size is stored with the high byte first: 0x10 and 0x00 give 16 x 256 = 4096.
  const size_t pageSize = (size_t(BYTE(sound[16])) << 8) | BYTE(sound[17]);
  ASSERT_GE(pageSize, 512u);

  // One way to spoil the store, with the single error that each call in the table below must then
  // report.
  struct Damage {
    const char* name;
    std::function<void()> apply;
    DWORD error;
  } damages[] = {
      {"a file that is not a store",
       [&] {
         std::string bad = sound;
         std::fill(bad.begin(), bad.begin() + 100, 'x');
         WriteAll(path, bad);
       },
       ERROR_REGISTRY_CORRUPT},
      {"damaged pages behind a sound header",
       [&] {
         // The first page stays as it was, so the file still looks like a store and the damage
         // shows only when later pages are read.
         std::string bad = sound;
         std::fill(bad.begin() + std::ptrdiff_t(pageSize), bad.end(), char(0xA5));
         WriteAll(path, bad);
       },
       ERROR_REGISTRY_CORRUPT},
      {"a folder where the file should be",
       [&] {
         // A folder cannot be opened as a file, so this counts as an input/output failure and not
         // as damaged contents.
         fs::remove(path);
         fs::create_directory(path);
       },
       ERROR_REGISTRY_IO_FAILED},
  };
  // Large enough that a call should not fail for lack of space and hide the error being tested.
  std::vector<BYTE> buf(64 * 1024);
  DWORD needed = 0, count = 0;
  // The API call is evaluated as the argument, so it has run by the time GetLastError is read. An
  // unexpected success becomes ERROR_SUCCESS and fails the comparison.
  auto lastError = [](bool failed) { return failed ? GetLastError() : DWORD(ERROR_SUCCESS); };
  // Gives calls that report failure in different ways one common form: run yields an error code.
  struct Call {
    const char* name;
    std::function<DWORD()> run;  // the error the call reports
  } calls[] = {
      {"EnumPrintersW level 2",
       [&] {
         return lastError(!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), DWORD(buf.size()), &needed,
                                          &count));
       }},
      {"EnumPrintersW level 1",
       [&] {
         return lastError(!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 1, buf.data(), DWORD(buf.size()), &needed,
                                          &count));
       }},
      {"OpenPrinterW of a printer",
       [&] {
         HANDLE o = nullptr;
         bool ok = OpenPrinterW(u"Office", &o, nullptr);
         if (ok) ClosePrinter(o);
         return lastError(!ok);
       }},
      {"OpenPrinterW of an unknown name",
       [&] {
         HANDLE o = nullptr;
         // With the store unreadable nobody can tell whether this printer exists, so the answer
         // must be the store's error and not ERROR_INVALID_PRINTER_NAME.
         bool ok = OpenPrinterW(u"Nobody", &o, nullptr);
         if (ok) ClosePrinter(o);
         return lastError(!ok);
       }},
      {"GetPrinterW level 2", [&] { return lastError(!GetPrinterW(h, 2, buf.data(), DWORD(buf.size()), &needed)); }},
      {"GetPrinterW level 8", [&] { return lastError(!GetPrinterW(h, 8, buf.data(), DWORD(buf.size()), &needed)); }},
      {"GetPrinterW level 9", [&] { return lastError(!GetPrinterW(h, 9, buf.data(), DWORD(buf.size()), &needed)); }},
      {"GetPrinterDataW",
       [&] {
         DWORD type = 0;
         // Returns its error directly, so the last error is not consulted.
         return GetPrinterDataW(h, u"Host", &type, buf.data(), DWORD(buf.size()), &needed);
       }},
      {"GetPrinterDriverW",
       [&] { return lastError(!GetPrinterDriverW(h, nullptr, 3, buf.data(), DWORD(buf.size()), &needed)); }},
      {"DocumentPropertiesW",
       [&] { return lastError(DocumentPropertiesW(nullptr, h, nullptr, nullptr, nullptr, 0) < 0); }},
      {"DocumentPropertiesW by name",
       [&] { return lastError(DocumentPropertiesW(nullptr, nullptr, u"Office", nullptr, nullptr, 0) < 0); }},
      {"EnumFormsW", [&] { return lastError(!EnumFormsW(h, 1, buf.data(), DWORD(buf.size()), &needed, &count)); }},
      {"GetFormW of a user form",
       [&] { return lastError(!GetFormW(h, u"Receipt", 1, buf.data(), DWORD(buf.size()), &needed)); }},
      {"AddFormW",
       [&] {
         FORM_INFO_1W f = form;
         // A name not yet in use; "Receipt" would be refused with ERROR_FILE_EXISTS even on a
         // sound store.
         f.pName = const_cast<LPWSTR>(u"Ticket");
         return lastError(!AddFormW(h, 1, reinterpret_cast<LPBYTE>(&f)));
       }},
      {"AddPrinterW",
       [&] {
         PRINTER_INFO_2W pi{};
         // A new printer with a driver that is installed, so the state of the store is what is
         // left to make it fail.
         pi.pPrinterName = const_cast<LPWSTR>(u"Lab");
         pi.pDriverName = const_cast<LPWSTR>(kDriver);
         pi.pPortName = const_cast<LPWSTR>(u"IP_192.0.2.11");
         HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
         if (added) ClosePrinter(added);
         return lastError(!added);
       }},
      {"StartDocPrinterW",
       [&] {
         DOC_INFO_1W di{const_cast<LPWSTR>(u"doc"), nullptr, nullptr};
         DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
         // Should a job start after all, it is removed so that the handle is free for the next
         // round.
         if (id) AbortPrinter(h);
         return lastError(id == 0);
       }},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.name);
    // Closed before the file is changed, so that the next call has to open the path afresh and
    // meet the damage.
    plat::store::Close();
    d.apply();
    // Stays empty when a folder has taken the file's place, and the comparison below is then left
    // out.
    const std::string damaged = fs::is_regular_file(path) ? ReadAll(path) : std::string();
    for (const auto& c : calls) {
      // Cleared before each call, so an error left by the previous one cannot pass for this one's.
      SetLastError(ERROR_SUCCESS);
      EXPECT_EQ(c.run(), d.error) << c.name;
    }
    // Nothing was written over the damage, and the sound store reads again.
    plat::store::Close();
    if (!damaged.empty()) {
      // Compared as a truth value, since EXPECT_EQ would print both files in full on a mismatch.
      EXPECT_TRUE(ReadAll(path) == damaged);
    }
    // The overload with an error code does not throw. The removal also takes away the folder of
    // the last case, which would block writing the file.
    std::error_code ec;
    fs::remove(path, ec);
    WriteAll(path, sound);
    DWORD type = 0;
    // The handle opened before the damage works again without being reopened.
    ASSERT_EQ(GetPrinterDataW(h, u"Host", &type, buf.data(), DWORD(buf.size()), &needed), DWORD(ERROR_SUCCESS));
  }
  ClosePrinter(h);
}

}  // namespace

namespace {

// A printer's values read again after another process changed them, the
// store's change counter file having been deleted or replaced before that
// process wrote: every reading call of the spooler sees the change (each
// call checks the counter file once, however often it reads the store).
TEST_F(Spooler, EachCallSeesAnotherProcesssWriteAfterTheCounterFileWasReplaced) {
  HANDLE h = Open(u"Office");
  const std::string counter = store_.path() + "-zemra";
  // Answers "?" on failure, which none of the stored texts equals. Building the result from
  // c_str() cuts the 64 units off at the first NUL.
  auto host = [&] {
    std::u16string text(64, u'\0');
    DWORD type = 0, needed = 0;
    if (GetPrinterDataW(h, u"Host", &type, reinterpret_cast<BYTE*>(text.data()), DWORD(text.size() * 2), &needed))
      return std::u16string(u"?");
    return std::u16string(text.c_str());
  };
  auto comment = [&] {
    DWORD needed = 0;
    // Called only for the size; its failure is expected, and the second call is the one that is
    // checked.
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    if (!GetPrinterW(h, 2, buf.data(), needed, &needed)) return std::u16string(u"?");
    auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
    return std::u16string(pi->pComment ? pi->pComment : u"");
  };
  // Another process stores TEXT as the printer's host and comment.
  auto writeElsewhere = [&](const std::u16string& text) {
    // The child leaves through _exit on each path, so it neither goes on with the test nor runs
    // the parent's cleanup. Its exit code tells which step failed: 1 open, 2 data, 3 read, 4
    // write.
    pid_t pid = fork();
    if (pid == 0) {
      HANDLE w = nullptr;
      PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
      if (!OpenPrinterW(u"Office", &w, &d)) _exit(1);
      if (SetPrinterDataW(w, u"Host", REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          DWORD((text.size() + 1) * 2)))
        _exit(2);
      DWORD needed = 0;
      // Level 2 sets the record as a whole, so the child reads the current one and changes only
      // what it means to.
      GetPrinterW(w, 2, nullptr, 0, &needed);
      std::vector<BYTE> buf(needed);
      if (!GetPrinterW(w, 2, buf.data(), needed, &needed)) _exit(3);
      std::u16string note = text;
      auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
      pi->pComment = note.data();
      // Passes no DEVMODE along with the new comment.
      pi->pDevMode = nullptr;
      _exit(SetPrinterW(w, 2, buf.data(), 0) ? 0 : 4);
    }
    int status = 0;
    // A child that was killed, or could not be waited for, gives -1, so it cannot be mistaken for
    // success.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // Sets host and comment to the same text, so each round can start by checking that they agree.
  ASSERT_EQ(writeElsewhere(u"first"), 0);
  // What happens to the counter file before the other process writes. change returns 0 on success,
  // as unlink and rename do.
  struct Case {
    const char* name;
    std::function<int()> change;
  } cases[] = {
      {"deleted", [&] { return unlink(counter.c_str()); }},
      {"replaced by another file",
       [&] {
         // Written under another name and then renamed over the old one, so the path leads to a
         // different file, not to the same file with new contents.
         WriteAll(counter + ".new", std::string(8, '\0'));
         return rename((counter + ".new").c_str(), counter.c_str());
       }},
      {"deleted again", [&] { return unlink(counter.c_str()); }},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Read, so that this process has the values cached.
    const std::u16string before = host();
    ASSERT_NE(before, u"?");
    EXPECT_EQ(comment(), before);
    ASSERT_EQ(c.change(), 0);
    // A new text in each round ("round 1", "round 2"), so a value left over from an earlier one is
    // noticed.
    const std::u16string next = u"round " + plat::Utf8ToUtf16(std::to_string(++round));
    ASSERT_EQ(writeElsewhere(next), 0);
    EXPECT_EQ(host(), next);
    EXPECT_EQ(comment(), next);
  }
  ClosePrinter(h);
}

}  // namespace
