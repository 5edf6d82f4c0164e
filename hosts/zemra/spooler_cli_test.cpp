// The printer, user and job command groups, run as a subprocess against a
// temporary store.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Runs zemra as a separate process and judges it by exit code and printed text alone. Each test
// starts with its own temporary folder holding an empty store, and since every command is a new
// process, what one command leaves for the next passes through the store file in that folder. Run
// builds the shell line, collects the output and turns the wait status into a code. In these tests
// 1 means that a well-formed request failed and 2 that the command line itself was wrong. The
// damage and full-disk tests also change the file or the disk beneath the store between commands.
struct Result {
  int code;
  std::string out;
};

class ZemraCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zemra-cli-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // The error_code overload keeps a failed cleanup from throwing out of the fixture; its result
    // is ignored.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Runs zemra with ARGS (already quoted for the shell); stdout and stderr together.
  Result Run(const std::string& args) {
    // The lone "' '" closes the driver directory's quote and opens the program's. The shell sees
    // ZEMRA_STORE='DIR/store.db' ZEMRA_DRIVER_DIR='DIR' 'TOOLS/zemra' ARGS 2>&1, so both variables
    // hold for this one process only.
    std::string cmd = "ZEMRA_STORE='" + dir_ + "/store.db' ZEMRA_DRIVER_DIR='" + dir_ + (std::string("' '") + ZEMRA_TOOLS_DIR + "/zemra' ") + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose waits for the shell and gives a wait status, not an exit code. When popen failed, the
    // -1 put here does not count as a normal exit either, so the caller gets code -1, which no
    // expectation in these tests accepts.
    int status = p ? pclose(p) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }
  std::string dir_;
};

TEST_F(ZemraCli, PrinterDataAndUserValues) {
  auto r = Run((std::string("printer add 'Front Desk' --port 192.0.2.7 --driver-dir '") + ZEMRA_PACKAGE_DIR + "'"));
  ASSERT_EQ(r.code, 0) << r.out;
  // The same name in other case must count as a duplicate: printer names are compared without
  // regard to case.
  r = Run("printer add 'front desk'");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("already exists"), std::string::npos) << r.out;

  r = Run("printer list");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("Front Desk"), std::string::npos);
  EXPECT_NE(r.out.find("ORVENTA Sample Color PS"), std::string::npos);
  // The port was given as a bare address; the list shows the port name made from it, with IP_ in
  // front.
  EXPECT_NE(r.out.find("IP_192.0.2.7"), std::string::npos);

  // Each type reads back in its printable form.
  struct Case {
    const char* value;
    const char* data;
    const char* type;
    const char* shown;
  } cases[] = {
      {"Host", "printer.example", "sz", "printer.example"},
      {"FreeMem", "4096", "dword", "4096"},
      {"ClipTest", "01ff7f00", "binary", "01 ff 7f 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    r = Run(std::string("printer data set 'Front Desk' ") + c.value + " " + c.data + " --type " + c.type);
    ASSERT_EQ(r.code, 0) << r.out;
    r = Run(std::string("printer data get 'FRONT DESK' ") + c.value);
    ASSERT_EQ(r.code, 0) << r.out;
    // The whole output is compared, so get must print the value, a newline and nothing more, on
    // stderr either. For binary, 01ff7f00 is taken as four bytes and shown as 01 ff 7f 00, the
    // closing zero byte included.
    EXPECT_EQ(r.out, std::string(c.shown) + "\n");
  }
  r = Run("printer data list 'Front Desk'");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("REG_DWORD"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("printer.example"), std::string::npos) << r.out;

  // A per-user value of the printer, then one under a key path.
  r = Run("user set 'Front Desk' AuthType 2 --type dword");
  ASSERT_EQ(r.code, 0) << r.out;
  // set reports the key it wrote to: for a printer name, a path ending in the driver's name and
  // then the printer's.
  EXPECT_NE(r.out.find("Software\\ORVENTA\\ORVENTA Sample Color PS\\Front Desk"), std::string::npos) << r.out;
  r = Run("user get 'Front Desk' AuthType");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, "2\n");
  // Without --type the value is taken as text. The path is written here without its root and read
  // back below with HKCU in front; both must reach the same key.
  r = Run("user set 'Software\\Example' Greeting hello");
  ASSERT_EQ(r.code, 0) << r.out;
  r = Run("user get 'HKCU\\Software\\Example' Greeting");
  EXPECT_EQ(r.out, "hello\n");

  r = Run("job list 'Front Desk'");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("no jobs"), std::string::npos);

  r = Run("printer remove 'Front Desk'");
  ASSERT_EQ(r.code, 0) << r.out;
  r = Run("printer list");
  EXPECT_NE(r.out.find("no printers"), std::string::npos) << r.out;
}

TEST_F(ZemraCli, ErrorsAreClearAndNonZero) {
  struct Case {
    const char* args;
    int code;
    const char* message;
  } cases[] = {
      {"printer data get Nobody Host", 1, "no such printer"},
      {"printer remove Nobody", 1, "no such printer"},
      {"printer data set Nobody X 12x --type dword", 1, "not a 32-bit number"},
      {"printer data set Nobody X 123 --type float", 1, "unknown type"},
      {"printer data set Nobody X abc --type binary", 1, "even number"},
      {"user get Software\\Missing Value", 1, "no key"},
      {"job show Nobody 1", 1, "no such printer"},
      {"job show Nobody x", 1, "not a job id"},
      {"printer frobnicate", 2, "usage"},
      {"printer add", 2, "usage"},
      {"printer add X --port", 2, "usage"},
      {"printer add 'a\\b'", 1, "not a valid printer name"},
  };
  // The store has no printers during this loop. The rows with a bad value or type still expect the
  // message about the value, so set must check that before it looks up the printer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
  // Added only after the loop, whose rows need an empty store. A missing value of a printer that
  // exists must read differently from a missing printer.
  ASSERT_EQ(Run("printer add P").code, 0);
  auto r = Run("printer data get P Missing");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("has no value"), std::string::npos) << r.out;
}

// A damaged or unreadable store makes every command that looks a printer up
// fail with the store's error, never answer "no printers" or "no such
// printer" (nor the printing commands' "no printer").
TEST_F(ZemraCli, DamagedOrUnreadableStoreIsReported) {
  ASSERT_EQ(Run("printer add P").code, 0);
  ASSERT_EQ(Run("printer data set P Host printer.example").code, 0);
  const std::string path = dir_ + "/store.db";
  // Everything into the database file (SQLite's own tool, the last connection).
  ASSERT_EQ(std::system(("sqlite3 '" + path + "' 'PRAGMA wal_checkpoint(TRUNCATE)' >/dev/null").c_str()), 0);
  // With the log file gone, the database file holds the whole store, so the bytes saved next are
  // complete and no leftover log can supply pages in place of the damaged ones.
  ASSERT_FALSE(std::filesystem::exists(path + "-wal"));
  std::string sound;
  {
    std::ifstream in(path, std::ios::binary);
    sound.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The page damage below leaves the first 4096 bytes alone and takes a remainder by size minus
  // 4096, so the file must be clearly larger than that.
  ASSERT_GT(sound.size(), 8192u);
  // A real document, so that the print and xps commands have a readable input and fail because of
  // the store.
  std::ofstream(dir_ + "/doc.ps") << "%!PS\nshowpage\n";
  enum Kind { kHeader, kPages, kTruncated, kFolder };
  struct Damage {
    const char* name;
    Kind kind;
    const char* message;
  } damages[] = {{"not a store", kHeader, "the store is damaged"},
                 {"pages past the header flipped", kPages, "the store is damaged"},
                 {"cut to half", kTruncated, "the store is damaged"},
                 {"a folder", kFolder, "the store cannot be read"}};
  const std::string doc = "'" + dir_ + "/doc.ps'";
  const std::string commands[] = {"printer list", "printer data get P Host", "printer data list P", "printer remove P",
                                  "printer add Q", "job list P", "print P " + doc,
                                  "xps --printer P --filters cleanup " + doc + " '" + dir_ + "/out.xps'",
                                  "ticket get P", "settings export P '" + dir_ + "/s.ini'", "sheet P"};
  for (const auto& d : damages) {
    SCOPED_TRACE(d.name);
    std::filesystem::remove(path);
    // Each kind of damage starts from the saved bytes, so they do not add up.
    std::string bad = sound;
    switch (d.kind) {
      case kHeader:
        // An SQLite file opens with a 100-byte header; overwriting it leaves a file that is no
        // database at all.
        std::fill(bad.begin(), bad.begin() + 100, 'x');
        break;
      case kPages: {
        // A fixed seed flips the same bytes on every run. The first step gives 3429651764 after
        // wrapping at 32 bits; shifted right by 8 that is 13397077, which in a file of 12288 bytes
        // leaves 3157 modulo 8192, so byte 7253 is flipped.
        uint32_t seed = 7;
        for (int i = 0; i < 200; ++i) {
          seed = seed * 1103515245u + 12345u;
          bad[4096 + (seed >> 8) % (bad.size() - 4096)] ^= char(0xFF);
        }
        break;
      }
      case kTruncated:
        bad.resize(bad.size() / 2);
        break;
      case kFolder:
        break;
    }
    if (d.kind == kFolder)
      std::filesystem::create_directory(path);
    else
      std::ofstream(path, std::ios::binary) << bad;
    // The damaged file is not renewed between commands, so one that repaired or replaced the store
    // would show up in those that follow.
    for (const std::string& c : commands) {
      SCOPED_TRACE(c);
      auto r = Run(c);
      EXPECT_EQ(r.code, 1) << r.out;
      EXPECT_NE(r.out.find(d.message), std::string::npos) << r.out;
      // This also catches "no printers", but not "no such printer", which needs its own check.
      EXPECT_EQ(r.out.find("no printer"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("no such printer"), std::string::npos) << r.out;
    }
    // remove_all because the path may be a folder by now.
    std::filesystem::remove_all(path);
  }
  // With the saved bytes back the value must read as before, which shows that the failures came
  // from the damage and not from the copy.
  std::ofstream(path, std::ios::binary) << sound;
  auto r = Run("printer data get P Host");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, "printer.example\n");
}

// A full disk under the spool or the store is named in the failure, never
// reported as a write fault or an unknown error. The disk is a 2 MB one in a
// private mount namespace, filled up after the printer is added.
TEST_F(ZemraCli, AFullDiskIsNamed) {
  // Mounting a disk without being root needs a user and mount namespace of its own; where the
  // system does not allow one, the test is skipped.
  if (std::system("unshare -Urm true 2>/dev/null") != 0) GTEST_SKIP() << "no private mount namespace here";
  const std::string small = dir_ + "/small", zemra = std::string(ZEMRA_TOOLS_DIR) + "/zemra";
  std::filesystem::create_directory(small);
  std::ofstream(dir_ + "/doc.txt") << "A short fax.\n";
  // Exit codes 9 and 8 tell a failed mount and a failed printer add apart from the failures under
  // test. The fill asks for 3000000 bytes on a disk of 2097152, so head runs out of room and the
  // script goes on. The printer must be added before that, while the store can still grow.
  std::ofstream(dir_ + "/full.sh") << "mount -t tmpfs -o size=2m tmpfs '" << small << "' || exit 9\n"
                                   << "export ZEMRA_STORE='" << small << "/store.db'\n"
                                   << "'" << zemra << "' printer add F --driver 'ORVENTA Sample Fax' >/dev/null || exit 8\n"
                                   << "head -c 3000000 /dev/zero > '" << small << "/fill' 2>/dev/null\n"
                                   << "'" << zemra << "' fax F --to 0301234567 '" << dir_ << "/doc.txt'; echo \"fax=$?\"\n"
                                   << "'" << zemra << "' printer data set F Host printer.example; echo \"data=$?\"\n";
  // Started directly because Run would put the zemra program in front; the script sets its own
  // store.
  FILE* p = popen(("unshare -Urm sh '" + dir_ + "/full.sh' 2>&1").c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // The script ends with an echo, so 0 means that all steps were reached, not that the commands
  // succeeded; their codes are in the fax= and data= lines.
  ASSERT_EQ(p ? pclose(p) : -1, 0) << out;
  EXPECT_NE(out.find("zemra fax: cannot start the job (the disk holding " + small + "/spool is full"), std::string::npos)
      << out;
  EXPECT_NE(out.find("fax=1"), std::string::npos) << out;
  EXPECT_NE(out.find("cannot write \"Host\": the disk holding " + small + " is full"), std::string::npos) << out;
  EXPECT_NE(out.find("data=1"), std::string::npos) << out;
}

}  // namespace

// Every command prints its options with an example on --help (exit 0, on
// stdout), and a wrong option or value is named before the help (exit 2).
TEST_F(ZemraCli, HelpAndWrongOptionsOfEveryCommand) {
  for (const char* command : {"printer", "user", "job", "settings", "print", "fax", "xps", "sheet", "ticket",
                              "pclxl", "model"}) {
    Result r = Run(std::string(command) + " --help 2>/dev/null");
    EXPECT_EQ(r.code, 0) << command;
    // rfind with position 0 can match only at the very start, so nothing may be printed before the
    // usage line.
    EXPECT_EQ(r.out.rfind("usage: zemra " + std::string(command), 0), 0u) << command << ": " << r.out;
    EXPECT_NE(r.out.find("\nexample: zemra "), std::string::npos) << command << ": " << r.out;
  }
  struct Case {
    const char* args;
    const char* said;
  } cases[] = {
      {"print p1 doc.pdf --bogus", "zemra print: unknown option '--bogus'"},
      {"print p1 doc.pdf --copies many", "zemra print: --copies takes a number from 1 to 9999, not 'many'"},
      {"print p1 doc.pdf --set", "zemra print: --set needs a value"},
      {"fax f1 --to", "zemra fax: --to needs the fax numbers"},
      {"fax f1 --to 123 --fast doc.pdf", "zemra fax: unknown option '--fast'"},
      {"xps in.xps out.xps", "zemra xps: --filters is missing"},
      {"xps --filters layout --job x in.xps out.xps", "zemra xps: --job takes a job id, not 'x'"},
      {"sheet p1 --zoom 2", "zemra sheet: unknown option '--zoom'"},
      {"printer add p1 --colour red", "zemra printer: unknown option '--colour'"},
      {"printer add p1 --port", "zemra printer: --port needs a value"},
      {"printer frob", "zemra printer: unknown action 'frob'"},
      {"printer settings p1 --shwo", "zemra printer: unknown option '--shwo'"},
      {"user set p1 A 1 --type", "zemra user: --type needs sz, dword or binary"},
      {"job show p1 1 --all", "zemra job: unknown option '--all'"},
      {"settings export p1 f.ini --force", "zemra settings: unknown option '--force'"},
      {"ticket get p1 --pretty", "zemra ticket: unknown option '--pretty'"},
      {"model dump --kind odd x.WRB", "zemra model: --kind takes model, command or constraint, not 'odd'"},
  };
  // Neither the printers nor the files named here exist, so code 2 also shows that the arguments
  // are judged before anything is looked up or opened; a failed lookup would give 1.
  for (const Case& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.code, 2) << c.args << ": " << r.out;
    EXPECT_EQ(r.out.rfind(c.said, 0), 0u) << c.args << ": " << r.out;
    // The leading newline demands that the help starts on a line of its own after the message.
    EXPECT_NE(r.out.find("\nusage: zemra "), std::string::npos) << c.args << ": " << r.out;
  }
}
