// libFuzzer target: a device's web-service replies, as the driver reads
// them. A scripted device on loopback answers each operation with a body
// taken from the input (chunks separated by a NUL byte, in the order of
// kOperations; an operation without a chunk gets the device's own answer);
// the driver's session then checks the configuration, opens the access,
// fetches the capability and maps it onto the device options, logs in,
// and fetches the encryption key, the header and footer setting, the file
// lists, the middle-server setting and the fax numbers through the
// packaged access library. Must end and never crash.
#include <stdlib.h>

#include <string>
#include <vector>

#include "device_sim.h"
#include "devtalk/device_service.h"
#include "dproc.h"
#include "fuzz_target.h"
#include "model/device_options.h"
#include "plat/settings.h"

namespace {

constexpr const char* kOperations[] = {
    "configurationCheck", "accessInit", "authCapability",  "login", "encryptionSetting", "permanentSetting",
    "fileInfo",           "abbrConfiguration", "abbr", "middleServerSetting", "logout", "accessEnd"};

devsim::DeviceSim* g_device = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzztarget::Setup setup;
  // A reply that never comes ends its call soon.
  setenv("ZEMRA_DEVSVC_TIMEOUT_MS", "300", 1);
  const std::string dir = fuzztarget::PackageFolder() + "/";
  AttachLibrary(std::u16string(dir.begin(), dir.end()).c_str());
  g_device = new devsim::DeviceSim;
  // Plain HTTP: a TLS handshake for every call would cost most of the run.
  g_device->tls = devsim::Tls::kOff;
  std::atexit([] {
    delete g_device;
    DetachLibrary();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  g_device->ClearScripts();
  size_t start = 0;
  for (const char* op : kOperations) {
    if (start > size) break;
    size_t end = start;
    while (end < size && data[end]) ++end;
    if (end > start) {
      devsim::Script s;
      s.raw.assign(reinterpret_cast<const char*>(data + start), end - start);
      g_device->SetScript(op, s);
    }
    start = end + 1;
  }

  DeviceServiceComBlock* block = PVRACom_Create();
  if (!block) return 0;
  const std::string address = g_device->address();
  if (DeviceServiceSession* s = OpenDeviceServiceSession(kDriverInterfaceVersion, block, address.c_str(), nullptr)) {
    if (FetchAuthCapability(block, s)) {
      DevOptionArea area = g_DefaultDevOption;
      BOOL changed = FALSE;
      ApplyAuthCapabilityToSettings(s, &area, &changed);
      AuthTypeOfCapability(s->capability);
      AccountTrackTypeOfCapability(s->capability);
    }
    SendDeviceLogin(s, FALSE, 1, "alice", "s3cret", "Sales", "dept-pw", 2, nullptr, nullptr);
    BYTE key[64] = {};
    FetchPrinterEncryptionSetting(s, key);
    std::vector<BYTE> list(kDevsvcMiddleServerBytes);
    FetchHeaderFooterSetting(s, list.data());
    FetchOverlayFileList(s, list.data());
    FetchCopyProtectPatternList(s, list.data());
    FetchProfileFileList(s, list.data());
    FetchMiddleServerSetting(s, "En", list.data());
    std::vector<std::vector<BYTE>> numbers;
    CollectFaxAbbrEntries(s, &numbers);
    LogoutDeviceSession(s);
    PVRA_Cleanup(s);
  }
  PVRACom_Delete(block);
  return 0;
}
