// The SNMP entry table and the library's own SNMPv1 manager over UDP.
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "plat/netwait.h"
#include "plat/winsock.h"
#include "snmp_api.h"
#include "snmp_ber.h"

// Static storage starts zeroed, so IsSnmpReady answers FALSE until BindSnmpApi has run.
SnmpApiTable g_SnmpApi;
DWORD g_dwSnmpApiBound;
HMODULE g_hMgmtApi;
HMODULE g_hSnmpApi;

namespace {

// The same message goes out up to this many times, and the session's time-out is divided by it.
constexpr int kSends = 5;
constexpr int kMaxForeignReplies = 5;
constexpr u_short kAgentPort = 161;
constexpr DWORD kReceiveBytes = 4096;
// The wait of a session opened without a time-out.
constexpr INT kDefaultTimeoutMs = 1000;

// One zero-filled heap block per session, handed out as the opaque handle. Requests change
// requestId and buffer without a lock, so a session can serve only one request at a time.
struct SnmpSession {
  SOCKET socket;
  sockaddr_in agent;
  CHAR community[256];  // a copy of the caller's text (a community has at most 255 octets)
  INT timeout;
  INT retries;
  UINT32 requestId;
  BYTE buffer[kReceiveBytes];
};

// Splits a device address, HOST[:PORT][;OPTION]..., into the host and
// SNMP's port: a PORT after the host belongs to the service the printer's
// port named (an IPP URL's 631, say), so SNMP takes 161 unless the option
// snmp=PORT names its own (1 to 65535; a device or a test agent elsewhere).
// The address's other options are the web service's.
bool SplitAgent(LPCSTR agent, char* host, size_t cap, u_short* port) {
  // printer:631;snmp=1161 gives host printer and port 1161; without the option the port is 161.
  const char* semi = std::strchr(agent, ';');
  const size_t len = semi ? size_t(semi - agent) : std::strlen(agent);
  if (len == 0 || len >= cap) return false;
  std::memcpy(host, agent, len);
  host[len] = 0;
  *port = kAgentPort;
  auto parsePort = [](const char* digits, size_t n, u_short* out) {
    // At most five digits keep v at 99999 or below, so it cannot overflow before the range check.
    if (n == 0 || n > 5) return false;
    unsigned v = 0;
    for (size_t i = 0; i < n; ++i) {
      if (digits[i] < '0' || digits[i] > '9') return false;
      v = v * 10 + unsigned(digits[i] - '0');
    }
    if (v == 0 || v > 65535) return false;
    *out = static_cast<u_short>(v);
    return true;
  };
  // The host's port is checked but not used: a malformed one still refuses the address, as does an
  // empty host before the colon.
  if (char* colon = std::strrchr(host, ':')) {
    u_short ignored;
    if (!parsePort(colon + 1, std::strlen(colon + 1), &ignored) || colon == host) return false;
    *colon = 0;
  }
  // Each step starts at a semicolon. Options with other names are skipped, and a later snmp=
  // replaces an earlier one.
  for (const char* option = semi; option; option = std::strchr(option + 1, ';')) {
    const char* end = std::strchr(option + 1, ';');
    const size_t n = end ? size_t(end - option - 1) : std::strlen(option + 1);
    if (n >= 5 && std::strncmp(option + 1, "snmp=", 5) == 0 && !parsePort(option + 6, n - 5, port)) return false;
  }
  return true;
}

// Requires a successful WSAStartup, which the WSACleanup here balances. The socket may still be
// invalid when opening failed early.
void CloseSession(SnmpSession* s) {
  if (s->socket != INVALID_SOCKET) closesocket(s->socket);
  WSACleanup();
  LocalFree(s);
}

}  // namespace

BOOL BindSnmpApi() {
  // Repeated calls change nothing; there is no count, so a single UnbindSnmpApi undoes them all.
  if (g_dwSnmpApiBound) return TRUE;
  // This platform has no SNMP management service: the system libraries are
  // never there, so the table always points at the built-in manager.
  g_hMgmtApi = nullptr;
  g_hSnmpApi = nullptr;
  g_SnmpApi.SnmpUtilMemAlloc = BuiltinMemAlloc;
  g_SnmpApi.SnmpUtilMemFree = BuiltinMemFree;
  g_SnmpApi.SnmpUtilOidFree = BuiltinOidFree;
  g_SnmpApi.SnmpUtilVarBindFree = BuiltinVarBindFree;
  g_SnmpApi.SnmpUtilVarBindListFree = BuiltinVarBindListFree;
  g_SnmpApi.SnmpMgrOpen = BuiltinMgrOpen;
  g_SnmpApi.SnmpMgrClose = BuiltinMgrClose;
  g_SnmpApi.SnmpMgrRequest = BuiltinMgrRequest;
  g_SnmpApi.SnmpMgrStrToOid = BuiltinStrToOid;
  g_dwSnmpApiBound = 1;
  return TRUE;
}

// Clears every entry, so calls through the table must have ended, including those that close
// sessions or free their results.
void UnbindSnmpApi() {
  if (g_hMgmtApi) FreeLibrary(g_hMgmtApi);
  if (g_hSnmpApi) FreeLibrary(g_hSnmpApi);
  g_hMgmtApi = g_hSnmpApi = nullptr;
  std::memset(&g_SnmpApi, 0, sizeof g_SnmpApi);
  g_dwSnmpApiBound = 0;
}

BOOL IsSnmpReady() {
  const SnmpApiTable& t = g_SnmpApi;
  return t.SnmpUtilMemAlloc && t.SnmpUtilMemFree && t.SnmpUtilOidFree && t.SnmpUtilVarBindFree &&
         t.SnmpUtilVarBindListFree && t.SnmpMgrOpen && t.SnmpMgrClose && t.SnmpMgrRequest && t.SnmpMgrStrToOid;
}

// Asking for zero bytes still yields a block, so null means failure and nothing else. The memory
// is zero-filled.
LPVOID WINAPI BuiltinMemAlloc(UINT bytes) { return LocalAlloc(LPTR, bytes ? bytes : 1); }

void WINAPI BuiltinMemFree(LPVOID mem) {
  if (mem) LocalFree(mem);
}

void WINAPI BuiltinOidFree(AsnObjectIdentifier* oid) {
  if (!oid) return;
  BuiltinMemFree(oid->ids);
  oid->ids = nullptr;
  oid->idLength = 0;
}

// Frees the name as well as the value, but not the varbind itself. The value must be initialised,
// because asnType selects the union member that is released.
void WINAPI BuiltinVarBindFree(SnmpVarBind* vb) {
  if (!vb) return;
  BuiltinOidFree(&vb->name);
  switch (vb->value.asnType) {
    case ASN_OCTETSTRING:
    case ASN_SEQUENCE:
    case ASN_IPADDRESS:
    case ASN_OPAQUE:
    // NULL shares this branch because StoreSnmpValue stores it as a string, usually with no
    // stream.
    case ASN_NULL:
      if (vb->value.asnValue.string.dynamic) BuiltinMemFree(vb->value.asnValue.string.stream);
      vb->value.asnValue.string.stream = nullptr;
      vb->value.asnValue.string.length = 0;
      vb->value.asnValue.string.dynamic = FALSE;
      break;
    case ASN_OBJECTIDENTIFIER:
      BuiltinOidFree(&vb->value.asnValue.object);
      break;
    default:
      break;
  }
  vb->value.asnType = ASN_NULL;
}

// Releases the elements first, then their array, which must come from the same allocator. The list
// structure remains the caller's.
void WINAPI BuiltinVarBindListFree(SnmpVarBindList* list) {
  if (!list) return;
  for (UINT i = 0; list->list && i < list->len; ++i) BuiltinVarBindFree(&list->list[i]);
  BuiltinMemFree(list->list);
  list->list = nullptr;
  list->len = 0;
}

LPSNMP_MGR_SESSION WINAPI BuiltinMgrOpen(LPCSTR agent, LPCSTR community, INT timeout, INT retries) {
  auto* s = static_cast<SnmpSession*>(LocalAlloc(LPTR, sizeof(SnmpSession)));
  if (!s) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return nullptr;
  }
  // Set before anything can fail: a zero left by the allocation would look like a socket to
  // CloseSession.
  s->socket = INVALID_SOCKET;
  WSADATA wsa;
  if (int rc = WSAStartup(MAKEWORD(1, 1), &wsa); rc != 0) {
    LocalFree(s);
    SetLastError(static_cast<DWORD>(rc));
    return nullptr;
  }
  if (wsa.wVersion != MAKEWORD(1, 1)) {
    WSACleanup();
    LocalFree(s);
    SetLastError(ERROR_READ_FAULT);
    return nullptr;
  }
  // The error is set after the clean-up, which could overwrite it; callers pass WSAGetLastError()
  // so that it is read beforehand.
  auto fail = [&](int err) -> LPSNMP_MGR_SESSION {
    CloseSession(s);
    SetLastError(static_cast<DWORD>(err));
    return nullptr;
  };
  s->socket = socket(AF_INET, SOCK_DGRAM, 0);
  if (s->socket == INVALID_SOCKET) return fail(WSAGetLastError());
  char host[256];
  u_short port;
  if (!agent || !SplitAgent(agent, host, sizeof host, &port)) return fail(WSAHOST_NOT_FOUND);
  ULONG addr = inet_addr(host);
  // Not a dotted address, so the text is looked up as a name and the first address found is used.
  if (addr == INADDR_NONE) {
    hostent* h = gethostbyname(host);
    if (!h || !h->h_addr_list || !h->h_addr_list[0]) return fail(WSAGetLastError());
    std::memcpy(&addr, h->h_addr_list[0], sizeof addr);
  }
  s->agent.sin_family = AF_INET;
  s->agent.sin_addr.s_addr = addr;
  s->agent.sin_port = htons(port);
  // Connected: only the agent's datagrams arrive.
  if (connect(s->socket, reinterpret_cast<sockaddr*>(&s->agent), sizeof s->agent) != 0)
    return fail(WSAGetLastError());
  const size_t clen = community ? std::strlen(community) : 0;
  // Refuses 256 characters or more, keeping room for the terminating zero that later strlen calls
  // rely on.
  if (clen >= sizeof s->community) return fail(ERROR_INVALID_PARAMETER);
  if (clen) std::memcpy(s->community, community, clen);  // LPTR: the rest is zero
  s->timeout = timeout;
  s->retries = retries;
  // Each request increments before use, so the first one carries 257.
  s->requestId = 256;
  return s;
}

BOOL WINAPI BuiltinMgrClose(LPSNMP_MGR_SESSION session) {
  if (session) CloseSession(static_cast<SnmpSession*>(session));
  return TRUE;
}

UINT32 BuiltinSessionNextRequestId(LPSNMP_MGR_SESSION session) {
  return session ? static_cast<SnmpSession*>(session)->requestId + 1 : 0;
}

// Answers 1 when a matching reply was taken and 0 with the last error set otherwise. A 1 does not
// mean the agent succeeded: its error status is only passed on through errorStatus.
INT WINAPI BuiltinMgrRequest(LPSNMP_MGR_SESSION session, BYTE pduType, SnmpVarBindList* list, LONG* errorStatus,
                             LONG* errorIndex) {
  auto* s = static_cast<SnmpSession*>(session);
  if (!s || !list || (list->len && !list->list)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The id is used up even when encoding fails. A late answer to an earlier request then shows a
  // different id.
  const UINT32 id = ++s->requestId;
  BerBuffer message;
  if (!EncodeSnmpMessage(s->community, pduType, id, *list, &message)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The session's time-out bounds the whole request: each of the five sends
  // waits its share for an answer, and replies with a foreign request id are
  // dropped without extending that wait.
  using Clock = std::chrono::steady_clock;
  const INT total = s->timeout > 0 ? s->timeout : kDefaultTimeoutMs;
  // The default of 1000 ms gives 200 ms for each send. A time-out below 5 ms would divide to 0, so
  // it is raised to 1 ms.
  const auto perSend = std::chrono::milliseconds(total / kSends > 0 ? total / kSends : 1);
  // Counted over the whole request, not per send; the fifth foreign reply ends it.
  int foreign = 0;
  // Every send repeats the same octets and id, so a slow answer to an earlier send still counts.
  for (int sent = 0; sent < kSends; ++sent) {
    // The thread's talk has run out of time (or was cancelled): no more sends.
    if (plat::net::RemainingWaitMs() == 0) break;
    if (send(s->socket, reinterpret_cast<const char*>(message.data), static_cast<int>(message.size), 0) !=
        static_cast<int>(message.size)) {
      SetLastError(kSnmpErrorTransport);
      return 0;
    }
    const auto deadline = Clock::now() + perSend;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // Less than a millisecond left rounds down to 0 and moves on to the next send.
      if (left <= 0) break;
      WSAPOLLFD p{s->socket, POLLRDNORM, 0};
      const int ready = WSAPoll(&p, 1, static_cast<INT>(left));
      if (ready < 0) {
        SetLastError(kSnmpErrorTransport);
        return 0;
      }
      if (ready == 0) break;
      const int got = recv(s->socket, reinterpret_cast<char*>(s->buffer), sizeof s->buffer, 0);
      if (got < 0) {
        SetLastError(kSnmpErrorTransport);
        return 0;
      }
      SnmpReply reply;
      // A malformed reply ends the request at once, without using the remaining sends.
      if (!ParseSnmpReply(s->buffer, static_cast<DWORD>(got), &reply)) {
        SetLastError(ERROR_BAD_FORMAT);
        return 0;
      }
      const size_t clen = std::strlen(s->community);
      // The length is compared first, so memcmp stays within the reply's community. This check
      // precedes the id check, so a wrong community fails even in a foreign reply.
      if (reply.communityLength != clen || (clen && std::memcmp(reply.community, s->community, clen) != 0)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
      }
      if (reply.requestId != id) {
        if (++foreign == kMaxForeignReplies) {
          SetLastError(ERROR_PATH_NOT_FOUND);
          return 0;
        }
        continue;
      }
      if (errorStatus) *errorStatus = reply.errorStatus;
      if (errorIndex) *errorIndex = reply.errorIndex;
      // With no varbind there is nowhere to put a value, and the reply alone counts as success.
      if (list->len == 0) return 1;
      AsnAny value{};
      // Decoded into a local first, so a bad value leaves the caller's varbind intact, although
      // the error fields are already written.
      if (!StoreSnmpValue(reply, &value)) {
        SetLastError(ERROR_BAD_FORMAT);
        return 0;
      }
      // The first varbind takes the value in place of what it held.
      SnmpVarBind& vb = list->list[0];
      // BuiltinVarBindFree would release the name too, so it is set aside and put back afterwards.
      // The varbind then owns the new value's memory.
      AsnObjectIdentifier name = vb.name;
      vb.name = AsnObjectIdentifier{};
      BuiltinVarBindFree(&vb);
      vb.name = name;
      vb.value = value;
      return 1;
    }
  }
  // Reached when all sends went unanswered or the thread's time ran out, possibly before the first
  // send.
  SetLastError(kSnmpErrorNoReply);
  return 0;
}

// On FALSE the identifier is left untouched. On success its old contents are overwritten without
// being freed, and the new array is for BuiltinOidFree.
BOOL WINAPI BuiltinStrToOid(LPCSTR text, AsnObjectIdentifier* oid) {
  if (!text || !oid) return FALSE;
  const char* p = text;
  if (*p == '.') ++p;
  UINT arcs[kMaxOidArcs];
  UINT count = 0;
  for (;;) {
    unsigned long long v = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      // Fifteen digits stay far below 2^64, so v cannot wrap before the 32-bit check.
      if (++digits > 15) return FALSE;
      v = v * 10 + unsigned(*p - '0');
      ++p;
    }
    if (v > 0xFFFFFFFFull || count == kMaxOidArcs) return FALSE;
    arcs[count++] = static_cast<UINT>(v);  // an empty arc between dots reads as 0
    if (*p == 0) break;
    if (*p != '.') return FALSE;
    ++p;
  }
  // The same limits as in EncodeVarBind, so an accepted text can fail there only by its encoded
  // size.
  if (count < 2 || arcs[0] >= 3 || arcs[1] >= 40) return FALSE;
  UINT* block = static_cast<UINT*>(BuiltinMemAlloc(count * sizeof(UINT)));
  if (!block) return FALSE;
  std::memcpy(block, arcs, count * sizeof(UINT));
  oid->ids = block;
  oid->idLength = count;
  return TRUE;
}
