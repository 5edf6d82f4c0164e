// The entry points of the device web-service access library. Each call
// checks its arguments against the sizes of the blocks it reads and fills,
// makes one JSON request (transport.h) and writes its out block only when
// the whole answer fits: a failed call leaves the caller's buffers as they
// were.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "byte_fields.h"
#include "devsvc_api.h"
#include "plat/types.h"
#include "transport.h"

using nlohmann::json;

namespace devsvc {
namespace {

// Longest session token and detail name taken from a device.
constexpr size_t kSessionMax = 128;
constexpr size_t kDetailMax = 63;

struct Access {
  Endpoint ep;
  bool https = false;
  double version = 0;
  std::string session;
  std::string detail;  // of the last failed call on this access
};

// The detail of the last call made without an access (configuration check,
// access init), for PVRAGetErrorDetail(null). One per process: the client
// makes its calls one at a time under its own lock. A plain buffer, so the
// library holds no per-thread state that would outlive its unloading.
char g_detailWithoutAccess[kDetailMax + 1];
std::mutex g_detailLock;

void SetDetailWithoutAccess(const std::string& d) {
  std::lock_guard<std::mutex> g(g_detailLock);
  std::memset(g_detailWithoutAccess, 0, sizeof(g_detailWithoutAccess));
  std::memcpy(g_detailWithoutAccess, d.data(), std::min(d.size(), kDetailMax));
}

// A text of at most `max` characters; false for null or longer.
bool BoundedText(const char* p, size_t max, std::string& out) {
  if (!p) return false;
  size_t n = strnlen(p, max + 1);
  if (n > max) return false;
  out.assign(p, n);
  return true;
}

// A text field of the answer that fits in `width` bytes with its terminator;
// an absent field is an empty text.
bool FitText(const json& answer, const char* key, size_t width, std::string& out) {
  auto it = answer.find(key);
  if (it == answer.end()) {
    out.clear();
    return true;
  }
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return out.size() < width && out.find('\0') == std::string::npos;
}

int32_t CallOn(Access* a, const char* op, json request, json& answer) {
  request["session"] = a->session;
  Outcome o = Call(a->ep, a->https, op, request, answer);
  a->detail = o.detail;
  return o.result;
}

// A call that carries a secret (a password, the device's key) goes only over
// verified TLS; on a plain access it is refused before anything is sent.
bool RefusedInPlain(Access* a) {
  if (a->https) return false;
  a->detail = kDevsvcDetailSecureRequired;
  return true;
}

// Calls that answer a hex block of exactly the caller's buffer size or less.
int32_t CallForBlock(Access* a, const char* op, json request, void* out, size_t size) {
  json answer;
  int32_t r = CallOn(a, op, std::move(request), answer);
  if (r != kDevsvcOk) return r;
  auto it = answer.find("data");
  if (it == answer.end() || !it->is_string()) return kDevsvcBadAnswer;
  std::string hex = it->get<std::string>();
  if (hex.size() / 2 > size) return kDevsvcBadAnswer;
  auto tmp = std::make_unique<uint8_t[]>(size);
  if (!DecodeHex(hex, tmp.get(), size)) return kDevsvcBadAnswer;
  std::memcpy(out, tmp.get(), size);
  return kDevsvcOk;
}

size_t FileListBytes(int32_t kind) {
  switch (kind) {
    case kDevsvcFileCopyProtect: return kDevsvcCopyProtectBytes;
    case kDevsvcFileProfiles: return kDevsvcProfileBytes;
    case kDevsvcFileOverlays: return kDevsvcOverlayBytes;
    default: return 0;
  }
}

template <typename F>
int32_t Guarded(F f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return kDevsvcNoAnswer;
  } catch (...) {
    return kDevsvcBadAnswer;
  }
}

int32_t EncryptionSetting(void* h, const char* password, void* out) {
  auto* a = static_cast<Access*>(h);
  if (!a || !out) return kDevsvcBadArgument;
  json req = json::object();
  if (password) {
    std::string pw;
    if (!BoundedText(password, kDevsvcDriverPasswordMax, pw)) return kDevsvcBadArgument;
    req["driverPassword"] = pw;
  }
  if (RefusedInPlain(a)) return kDevsvcDetail;  // the answer is the device's key
  json answer;
  int32_t r = CallOn(a, password ? "encryptionSettingForDriver" : "encryptionSetting", req, answer);
  if (r != kDevsvcOk) return r;
  std::string type, key;
  if (!FitText(answer, "type", 32, type) || !FitText(answer, "key", 32, key)) return kDevsvcBadAnswer;
  BYTE block[kDevsvcEncryptionBytes] = {};
  std::memcpy(block + kEncType, type.data(), type.size());
  std::memcpy(block + kEncKey, key.data(), key.size());
  std::memcpy(out, block, sizeof(block));
  return kDevsvcOk;
}

int32_t PermanentSetting(void* h, const char* password, int32_t kind, void* out) {
  auto* a = static_cast<Access*>(h);
  if (!a || !out || kind != kDevsvcSettingHeaderFooter) return kDevsvcBadArgument;
  json req = {{"kind", kind}};
  if (password) {
    std::string pw;
    if (!BoundedText(password, kDevsvcDriverPasswordMax, pw)) return kDevsvcBadArgument;
    req["driverPassword"] = pw;
    if (RefusedInPlain(a)) return kDevsvcDetail;
  }
  return CallForBlock(a, password ? "permanentSettingForDriver" : "permanentSetting", req, out,
                      kDevsvcHeaderFooterBytes);
}

int32_t FileInfo(void* h, const char* password, int32_t kind, const void* request, void* out) {
  auto* a = static_cast<Access*>(h);
  size_t size = FileListBytes(kind);
  if (!a || !out || !request || size == 0) return kDevsvcBadArgument;
  const auto* rq = static_cast<const BYTE*>(request);
  json req = {{"kind", kind}, {"first", LoadField<uint32_t>(rq, kFileReqFirst)},
              {"count", LoadField<uint32_t>(rq, kFileReqCount)}};
  if (password) {
    std::string pw;
    if (!BoundedText(password, kDevsvcDriverPasswordMax, pw)) return kDevsvcBadArgument;
    req["driverPassword"] = pw;
    if (RefusedInPlain(a)) return kDevsvcDetail;
  }
  return CallForBlock(a, password ? "fileInfoForDriver" : "fileInfo", req, out, size);
}

// A login text of the block: absent (null pointer) or at most
// kDevsvcLoginTextMax bytes.
bool LoginText(const BYTE* block, size_t at, json& req, const char* key) {
  const char* p = LoadField<const char*>(block, at);
  if (!p) return true;
  std::string s;
  if (!BoundedText(p, kDevsvcLoginTextMax, s)) return false;
  req[key] = s;
  return true;
}

}  // namespace
}  // namespace devsvc

using namespace devsvc;

ZEMRA_EXPORT int32_t PVRAConfigurationCheck(double version, double driverVersion, const char* address, void* out) {
  return Guarded([&]() -> int32_t {
    SetDetailWithoutAccess({});
    auto ep = ParseAddress(address, kDefaultPort);
    if (!ep || !out) return kDevsvcBadArgument;
    const json request = {{"interfaceVersion", version}, {"driverVersion", driverVersion}};
    // A printer that must be reached over TLS is asked over TLS only. Any
    // other is asked in plain text first; when that unverified answer says
    // the device serves TLS, the check is made again over TLS and only the
    // verified answer counts.
    bool secure = ep->tlsRequired;
    json answer;
    Outcome o = Call(*ep, secure, "configurationCheck", request, answer);
    if (o.result == kDevsvcOk && !secure && answer.value("accessMode", json(0)) == json(1)) {
      secure = true;
      answer = json();
      o = Call(*ep, true, "configurationCheck", request, answer);
    }
    SetDetailWithoutAccess(o.detail);
    if (o.result != kDevsvcOk) return o.result;
    auto port = answer.value("port", json());
    auto mode = answer.value("accessMode", json(0));
    if (!port.is_number_unsigned() || port.get<uint64_t>() == 0 || port.get<uint64_t>() > 65535 ||
        !mode.is_number_unsigned() || mode.get<uint64_t>() > 1)
      return kDevsvcBadAnswer;
    BYTE block[kDevsvcConfigBytes] = {};
    StoreField<uint16_t>(block, kCfgPort, uint16_t(port.get<uint64_t>()));
    block[kCfgAccessMode] = uint8_t(mode.get<uint64_t>());
    block[kCfgRefusal] = answer.value("refused", false) ? 1 : 0;
    block[kCfgSecure] = secure ? 1 : 0;
    StoreField<uint32_t>(block, kCfgDriverAccount, answer.value("driverAccount", false) ? 1u : 0u);
    std::memcpy(out, block, sizeof(block));
    return kDevsvcOk;
  });
}

ZEMRA_EXPORT void PVRAAccessWarmUp() {
  // Loads the transport once, so the first device call does not pay for it.
  devsvc::WarmUp();
}

ZEMRA_EXPORT void* PVRAAccessInit(double version, int32_t, int32_t, const char* address, uint16_t port,
                                  uint8_t mode) {
  try {
    SetDetailWithoutAccess({});
    auto ep = ParseAddress(address, port);
    if (!ep || port == 0 || mode > 1) return nullptr;
    ep->port = port;
    // A printer bound to TLS keeps it whatever the device answered.
    const bool https = mode == 1 || ep->tlsRequired;
    json answer;
    Outcome o = Call(*ep, https, "accessInit", {{"interfaceVersion", version}}, answer);
    if (o.result != kDevsvcOk) {
      // Why the access failed, for PVRAGetErrorDetail(null).
      SetDetailWithoutAccess(o.detail.empty() ? std::string(kDevsvcDetailNoAnswer) : o.detail);
      return nullptr;
    }
    auto it = answer.find("session");
    if (it == answer.end() || !it->is_string() || it->get<std::string>().empty() ||
        it->get<std::string>().size() > kSessionMax) {
      SetDetailWithoutAccess(kDevsvcDetailNoAnswer);
      return nullptr;
    }
    auto a = std::make_unique<Access>();
    a->ep = *ep;
    a->https = https;
    a->version = version;
    a->session = it->get<std::string>();
    return a.release();
  } catch (...) {
    return nullptr;
  }
}

ZEMRA_EXPORT int32_t PVRAAccessEnd(void* h) {
  std::unique_ptr<Access> a(static_cast<Access*>(h));
  if (!a) return kDevsvcBadArgument;
  return Guarded([&] {
    json answer;
    return CallOn(a.get(), "accessEnd", json::object(), answer);
  });
}

ZEMRA_EXPORT int32_t PVRALogout(void* h) {
  auto* a = static_cast<Access*>(h);
  if (!a) return kDevsvcBadArgument;
  return Guarded([&] {
    json answer;
    return CallOn(a, "logout", json::object(), answer);
  });
}

ZEMRA_EXPORT const char* PVRAGetErrorDetail(void* h) {
  auto* a = static_cast<Access*>(h);
  return a ? a->detail.c_str() : g_detailWithoutAccess;
}

ZEMRA_EXPORT int32_t PVRAGetAuthCapability(void* h, void* out) {
  auto* a = static_cast<Access*>(h);
  if (!a || !out) return kDevsvcBadArgument;
  return Guarded([&]() -> int32_t {
    json answer;
    int32_t r = CallOn(a, "authCapability", json::object(), answer);
    if (r != kDevsvcOk) return r;
    std::string auth, track;
    if (!FitText(answer, "authType", 32, auth) || !FitText(answer, "accountTrack", 32, track))
      return kDevsvcBadAnswer;
    BYTE block[kDevsvcCapabilityBytes] = {};
    std::memcpy(block + kCapAuthType, auth.data(), auth.size());
    std::memcpy(block + kCapAccountTrack, track.data(), track.size());
    json servers = answer.value("servers", json::array());
    if (!servers.is_array() || servers.size() > kCapServerMax) return kDevsvcBadAnswer;
    StoreField<int16_t>(block, kCapServerCount, int16_t(servers.size()));
    for (size_t i = 0; i < servers.size(); ++i) {
      const json& s = servers[i];
      std::string name;
      if (!s.is_object() || !FitText(s, "name", kCapServerBytes - 2, name)) return kDevsvcBadAnswer;
      auto number = s.value("number", json());
      if (!number.is_number_unsigned() || number.get<uint64_t>() > 0xFFFF) return kDevsvcBadAnswer;
      BYTE* e = block + kCapServers + i * kCapServerBytes;
      StoreField<uint16_t>(e, 0, uint16_t(number.get<uint64_t>()));
      std::memcpy(e + 2, name.data(), name.size());
    }
    block[kCapNoCredential] = answer.value("noCredential", false) ? 1 : 0;
    auto control = answer.value("controlNumber", json(0));
    if (!control.is_number_unsigned() || control.get<uint64_t>() > 0xFFFFFFFFu) return kDevsvcBadAnswer;
    StoreField<uint32_t>(block, kCapControlNumber, uint32_t(control.get<uint64_t>()));
    std::memcpy(out, block, sizeof(block));
    return kDevsvcOk;
  });
}

ZEMRA_EXPORT int32_t PVRALogin(void* h, const void* params, const char* interimText, const void* interimList) {
  auto* a = static_cast<Access*>(h);
  if (!a) return kDevsvcBadArgument;
  return Guarded([&]() -> int32_t {
    json req = json::object();
    // Three kinds of login the device tells apart: without credentials, with
    // the user's credentials, and with a middle server's answers.
    bool secret = false;
    if (!params && !interimList) {
      req["noParameters"] = true;
    } else if (!params) {
      req["middleServer"] = true;
    } else {
      const auto* b = static_cast<const BYTE*>(params);
      req["kind"] = LoadField<uint32_t>(b, kLoginKind);
      if (!LoginText(b, kLoginUser, req, "user") || !LoginText(b, kLoginPassword, req, "password") ||
          !LoginText(b, kLoginDepartment, req, "department") ||
          !LoginText(b, kLoginDeptPassword, req, "departmentPassword"))
        return kDevsvcBadArgument;
      if (uint16_t server = LoadField<uint16_t>(b, kLoginServer)) req["server"] = server;
      for (const char* key : {"password", "departmentPassword"})
        if (req.contains(key) && !req[key].get<std::string>().empty()) secret = true;
    }
    if (interimText) {
      std::string t;
      if (!BoundedText(interimText, kDevsvcLoginTextMax, t)) return kDevsvcBadArgument;
      req["interimText"] = t;
    }
    if (interimList) {
      // A middle server's answers may hold passwords of their own.
      secret = true;
      const auto* l = static_cast<const BYTE*>(interimList);
      int16_t count = LoadField<int16_t>(l, kInterimCount);
      if (count < 0 || count > kInterimMaxEntries) return kDevsvcBadArgument;
      json interim = json::object();
      if (!LoginText(l, kInterimText, interim, "text")) return kDevsvcBadArgument;
      json entries = json::array();
      for (int i = 0; i < count; ++i) {
        const BYTE* e = l + kInterimEntries + size_t(i) * kInterimEntryBytes;
        json entry = json::object();
        if (!LoginText(e, kInterimEntryName, entry, "name")) return kDevsvcBadArgument;
        int16_t values = LoadField<int16_t>(e, kInterimEntryValueCount);
        if (values < 0 || values > 1) return kDevsvcBadArgument;
        if (values == 1 && !LoginText(e, kInterimEntryValues, entry, "value")) return kDevsvcBadArgument;
        entries.push_back(std::move(entry));
      }
      interim["entries"] = std::move(entries);
      req["interim"] = std::move(interim);
    }
    if (secret && RefusedInPlain(a)) return kDevsvcDetail;
    json answer;
    return CallOn(a, "login", std::move(req), answer);
  });
}

// Present for the binding; the user-interface library never calls them.
ZEMRA_EXPORT int32_t PVRAGetDeviceInfo(void*, void*) { return kDevsvcBadArgument; }
ZEMRA_EXPORT int32_t PVRAGetDeviceInfoDetail(void*, void*) { return kDevsvcBadArgument; }

ZEMRA_EXPORT int32_t PVRAGetPrinterEncryptionSetting(void* h, void* out) {
  return Guarded([&] { return EncryptionSetting(h, nullptr, out); });
}

ZEMRA_EXPORT int32_t PVRAGetDevicePermanentSetting(void* h, int32_t kind, void* out) {
  return Guarded([&] { return PermanentSetting(h, nullptr, kind, out); });
}

ZEMRA_EXPORT int32_t PVRAGetFileInfo(void* h, int32_t kind, const void* request, void* out) {
  return Guarded([&] { return FileInfo(h, nullptr, kind, request, out); });
}

ZEMRA_EXPORT int32_t PVRAGetMiddleServerSetting(void* h, const char* language, void* out) {
  auto* a = static_cast<Access*>(h);
  std::string lang;
  if (!a || !out || !BoundedText(language, kDevsvcLanguageMax, lang)) return kDevsvcBadArgument;
  return Guarded([&] { return CallForBlock(a, "middleServerSetting", {{"language", lang}}, out, kDevsvcMiddleServerBytes); });
}

ZEMRA_EXPORT int32_t PVRAGetAbbrConfiguration(void* h, const void*, void* out) {
  auto* a = static_cast<Access*>(h);
  if (!a || !out) return kDevsvcBadArgument;
  return Guarded([&]() -> int32_t {
    json answer;
    int32_t r = CallOn(a, "abbrConfiguration", json::object(), answer);
    if (r != kDevsvcOk) return r;
    auto total = answer.value("total", json());
    if (!total.is_number_unsigned() || total.get<uint64_t>() > 0x7FFF) return kDevsvcBadAnswer;
    BYTE block[kDevsvcAbbrConfigBytes] = {};
    StoreField<int16_t>(block, kAbbrConfigTotal, int16_t(total.get<uint64_t>()));
    std::memcpy(out, block, sizeof(block));
    return kDevsvcOk;
  });
}

ZEMRA_EXPORT int32_t PVRAGetAbbr(void* h, const void* request, void* out) {
  auto* a = static_cast<Access*>(h);
  if (!a || !out || !request) return kDevsvcBadArgument;
  const auto* rq = static_cast<const BYTE*>(request);
  std::string keyword;
  const char* kw = LoadField<const char*>(rq, kAbbrReqKeyword);
  if (kw && !BoundedText(kw, 31, keyword)) return kDevsvcBadArgument;
  json req = {{"first", LoadField<uint32_t>(rq, kAbbrReqFirst)},
              {"count", LoadField<uint32_t>(rq, kAbbrReqCount)},
              {"keyword", keyword}};
  return Guarded([&] { return CallForBlock(a, "abbr", req, out, kDevsvcAbbrBytes); });
}

ZEMRA_EXPORT int32_t PVRAGetPrinterEncryptionSettingForDriver(void* h, const char* password, void* out) {
  if (!password) return kDevsvcBadArgument;
  return Guarded([&] { return EncryptionSetting(h, password, out); });
}

ZEMRA_EXPORT int32_t PVRAGetDevicePermanentSettingForDriver(void* h, const char* password, int32_t kind, void* out) {
  if (!password) return kDevsvcBadArgument;
  return Guarded([&] { return PermanentSetting(h, password, kind, out); });
}

ZEMRA_EXPORT int32_t PVRAGetFileInfoForDriver(void* h, const char* password, int32_t kind, const void* request,
                                              void* out) {
  if (!password) return kDevsvcBadArgument;
  return Guarded([&] { return FileInfo(h, password, kind, request, out); });
}
