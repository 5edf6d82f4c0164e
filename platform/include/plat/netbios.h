// NetBIOS (netapi32's Netbios): the network control block and the three
// commands the package sends, answered from the machine's network
// interfaces. Each LAN adapter number stands for one interface that has a
// hardware address (loopback and zero addresses do not count), numbered from
// 0 in the order of the interface names.
//
//   ZEMRA_NET_CLASS_DIR  a folder laid out like /sys/class/net (one folder
//                        per interface holding its "address" file) that
//                        stands in for it; tests use it to fix the adapters.
#pragma once

#include "plat/types.h"

inline constexpr int NCBNAMSZ = 16;
inline constexpr int MAX_LANA = 254;

// Commands (ncb_command); ASYNCH asks for an asynchronous call.
inline constexpr UCHAR NCBRESET = 0x32;
inline constexpr UCHAR NCBASTAT = 0x33;
inline constexpr UCHAR NCBENUM = 0x37;
inline constexpr UCHAR ASYNCH = 0x80;

// Return codes (ncb_retcode and the result of Netbios).
inline constexpr UCHAR NRC_GOODRET = 0x00;
inline constexpr UCHAR NRC_BUFLEN = 0x01;
inline constexpr UCHAR NRC_ILLCMD = 0x03;
inline constexpr UCHAR NRC_INCOMP = 0x06;
inline constexpr UCHAR NRC_NOCALL = 0x14;
inline constexpr UCHAR NRC_BRIDGE = 0x23;
inline constexpr UCHAR NRC_INVADDRESS = 0x39;

struct NCB;
using NCB_POST = void (*)(NCB*);

struct NCB {
  UCHAR ncb_command;
  UCHAR ncb_retcode;
  UCHAR ncb_lsn;
  UCHAR ncb_num;
  UCHAR* ncb_buffer;
  WORD ncb_length;
  UCHAR ncb_callname[NCBNAMSZ];
  UCHAR ncb_name[NCBNAMSZ];
  UCHAR ncb_rto;
  UCHAR ncb_sto;
  NCB_POST ncb_post;
  UCHAR ncb_lana_num;
  UCHAR ncb_cmd_cplt;
  UCHAR ncb_reserve[18];
  HANDLE ncb_event;
};
typedef NCB* PNCB;
static_assert(sizeof(NCB) == 96);
static_assert(offsetof(NCB, ncb_buffer) == 8 && offsetof(NCB, ncb_length) == 16 &&
              offsetof(NCB, ncb_callname) == 18 && offsetof(NCB, ncb_post) == 56 &&
              offsetof(NCB, ncb_lana_num) == 64 && offsetof(NCB, ncb_event) == 88);

// The answer of NCBENUM: the count, then the adapter numbers.
struct LANA_ENUM {
  UCHAR length;
  UCHAR lana[MAX_LANA + 1];
};
static_assert(sizeof(LANA_ENUM) == 256);

// The answer of NCBASTAT (the local name table's entries follow it).
struct ADAPTER_STATUS {
  UCHAR adapter_address[6];
  UCHAR rev_major;
  UCHAR reserved0;
  UCHAR adapter_type;
  UCHAR rev_minor;
  WORD duration;
  WORD frmr_recv;
  WORD frmr_xmit;
  WORD iframe_recv_err;
  WORD xmit_aborts;
  DWORD xmit_success;
  DWORD recv_success;
  WORD iframe_xmit_err;
  WORD recv_buff_unavail;
  WORD t1_timeouts;
  WORD ti_timeouts;
  DWORD reserved1;
  WORD free_ncbs;
  WORD max_cfg_ncbs;
  WORD max_ncbs;
  WORD xmit_buf_unavail;
  WORD max_dgram_size;
  WORD pending_sess;
  WORD max_cfg_sess;
  WORD max_sess;
  WORD max_sess_pkt_size;
  WORD name_count;
};
static_assert(sizeof(ADAPTER_STATUS) == 60);

extern "C" {
// Runs one command; answers its return code, which also stands in
// ncb_retcode. NCBENUM fills a LANA_ENUM; NCBRESET checks the adapter number;
// NCBASTAT with the call name "*" and blanks gives the adapter's address
// (buffer at least sizeof(ADAPTER_STATUS), else NRC_BUFLEN). Asynchronous
// calls and other commands answer NRC_ILLCMD; a status query for another
// station's name gets no answer (NRC_NOCALL): the adapters are local only.
PLATAPI UCHAR WINAPI Netbios(PNCB ncb);
}
