// Netbios over a fake interface folder laid out like /sys/class/net.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plat/netbios.h"

namespace {

namespace fs = std::filesystem;

// Points Netbios at a temporary folder through the environment. The folder is read anew for each
// command, so a test can add interfaces at any time before a call.
class NetbiosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zemra-netbios-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const char* old = getenv("ZEMRA_NET_CLASS_DIR");
    hadOld_ = old != nullptr;
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned.
    if (old) old_ = old;
    setenv("ZEMRA_NET_CLASS_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_) setenv("ZEMRA_NET_CLASS_DIR", old_.c_str(), 1);
    else unsetenv("ZEMRA_NET_CLASS_DIR");
    // The error_code overload reports a failed removal without throwing, so cleanup cannot end the
    // test run.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // An interface folder; a null address leaves its address file out.
  void Interface(const std::string& name, const char* address, const char* type = "1\n") {
    fs::create_directories(dir_ + "/" + name);
    if (address) std::ofstream(dir_ + "/" + name + "/address", std::ios::binary) << address;
    if (type) std::ofstream(dir_ + "/" + name + "/type") << type;
  }
  // The NCBENUM reply is a count byte followed by that many adapter numbers, which is the layout
  // of LANA_ENUM, so the structure itself serves as the buffer.
  static std::vector<int> Enumerate(UCHAR* rc = nullptr) {
    LANA_ENUM lanas{};
    NCB ncb{};
    ncb.ncb_command = NCBENUM;
    ncb.ncb_buffer = reinterpret_cast<UCHAR*>(&lanas);
    ncb.ncb_length = sizeof lanas;
    const UCHAR r = Netbios(&ncb);
    EXPECT_EQ(ncb.ncb_retcode, r);
    if (rc) *rc = r;
    return std::vector<int>(lanas.lana, lanas.lana + lanas.length);
  }
  static UCHAR Reset(UCHAR lana) {
    NCB ncb{};
    ncb.ncb_command = NCBRESET;
    ncb.ncb_lana_num = lana;
    return Netbios(&ncb);
  }
  // The adapter's status with the local call name; the address as text.
  static UCHAR Status(UCHAR lana, std::string* address, const char* callName = "*", WORD length = 600) {
    // The length passed in must not exceed these 600 bytes, because Netbios takes ncb_length as
    // the room it has.
    UCHAR buf[600] = {};
    NCB ncb{};
    ncb.ncb_command = NCBASTAT;
    ncb.ncb_lana_num = lana;
    // The name field has a fixed width and no terminator. Blanks fill it first, so "*" becomes the
    // padded form that IsLocalCallName accepts; callName may be at most NCBNAMSZ characters long.
    std::memset(ncb.ncb_callname, ' ', NCBNAMSZ);
    std::memcpy(ncb.ncb_callname, callName, std::strlen(callName));
    ncb.ncb_buffer = buf;
    ncb.ncb_length = length;
    const UCHAR rc = Netbios(&ncb);
    if (rc == NRC_GOODRET && address) {
      // Six bytes make twelve hex digits, plus the terminating null.
      char text[13];
      std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", buf[0], buf[1], buf[2], buf[3], buf[4], buf[5]);
      *address = text;
      EXPECT_EQ(ncb.ncb_length, sizeof(ADAPTER_STATUS));
    }
    return rc;
  }
  std::string dir_, old_;
  bool hadOld_ = false;
};

// The adapters are the interfaces with a proper non-zero address that are no
// loopback, numbered in name order; odd address files are skipped, not read
// past.
TEST_F(NetbiosTest, AdaptersComeFromTheInterfacesInNameOrder) {
  // Created before eth0 on purpose: sorting by name must still give eth0 number 0 and wlan0 number
  // 1.
  Interface("wlan0", "00:11:22:33:44:55\n");
  Interface("eth0", "aa:bb:cc:dd:ee:0f\n");
  Interface("lo", "00:00:00:00:00:00\n", "772\n");
  Interface("lo2", "02:00:00:00:00:01\n", "772\n");  // a loopback device with an address
  Interface("tun0", "");                               // no hardware address
  Interface("dummy0", "00:00:00:00:00:00\n");
  // At 60 bytes this file passes the 64-byte limit of ReadSmallFile, so it is the check for
  // exactly 17 characters that rejects it.
  Interface("ib0", "80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0e:ac:91\n");  // 20 bytes
  Interface("bad0", "zz:11:22:33:44:55\n");
  Interface("bad1", "00-11-22-33-44-55\n");
  // Far over the limit: the reader stops after 65 bytes and drops the file.
  Interface("bad2", std::string(100000, 'A').c_str());
  Interface("bad3", nullptr);
  Interface("bad4", "00:11:22:33:44:55:\n");
  // A start value other than NRC_GOODRET shows that Enumerate really stored a code.
  UCHAR rc = 0xEE;
  EXPECT_EQ(Enumerate(&rc), (std::vector<int>{0, 1}));
  EXPECT_EQ(rc, NRC_GOODRET);
  std::string address;
  EXPECT_EQ(Reset(0), NRC_GOODRET);
  EXPECT_EQ(Status(0, &address), NRC_GOODRET);
  EXPECT_EQ(address, "AABBCCDDEE0F");
  EXPECT_EQ(Reset(1), NRC_GOODRET);
  EXPECT_EQ(Status(1, &address), NRC_GOODRET);
  EXPECT_EQ(address, "001122334455");
}

TEST_F(NetbiosTest, RefusedRequests) {
  Interface("eth0", "aa:bb:cc:dd:ee:0f\n");
  // Run checks the adapter number, then the call name, then the buffer. Each refused row breaks
  // just one of these, so its code can come only from that check.
  struct Case {
    const char* name;
    UCHAR lana;
    const char* callName;
    WORD length;
    UCHAR rc;
  } cases[] = {
      {"adapter that does not exist", 1, "*", 600, NRC_BRIDGE},
      {"another station's name", 0, "PRINTSERVER", 600, NRC_NOCALL},
      {"buffer shorter than the status", 0, "*", sizeof(ADAPTER_STATUS) - 1, NRC_BUFLEN},
      {"status that just fits", 0, "*", sizeof(ADAPTER_STATUS), NRC_GOODRET},
  };
  for (const Case& c : cases) EXPECT_EQ(Status(c.lana, nullptr, c.callName, c.length), c.rc) << c.name;
  EXPECT_EQ(Reset(1), NRC_BRIDGE);
  NCB ncb{};
  // The ASYNCH bit is refused before the command is looked at, so even a known command fails with
  // it.
  ncb.ncb_command = NCBRESET | ASYNCH;
  EXPECT_EQ(Netbios(&ncb), NRC_ILLCMD);
  ncb = NCB{};
  ncb.ncb_command = 0x10;  // call: sessions are not offered
  EXPECT_EQ(Netbios(&ncb), NRC_ILLCMD);
  EXPECT_EQ(Netbios(nullptr), NRC_INVADDRESS);
  ncb = NCB{};
  ncb.ncb_command = NCBENUM;  // no buffer
  EXPECT_EQ(Netbios(&ncb), NRC_BUFLEN);
}

TEST_F(NetbiosTest, NoInterfacesNoAdapters) {
  EXPECT_TRUE(Enumerate().empty());
  EXPECT_EQ(Reset(0), NRC_BRIDGE);
  // A folder that cannot be opened counts as one without interfaces. dir_ itself is unchanged, so
  // TearDown still removes the right folder.
  setenv("ZEMRA_NET_CLASS_DIR", (dir_ + "/missing").c_str(), 1);
  EXPECT_TRUE(Enumerate().empty());
}

}  // namespace
