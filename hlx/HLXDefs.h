// Message codes, window messages and the records that HLX exchanges with Varnel.
#pragma once

#include <cstddef>
#include <cstdint>

// Terminal messages from Varnel (WM_COPYDATA dwData).
enum {
  // These dwData values are not contiguous or in order (36 follows 43), so match on names rather
  // than ranges.
  TERM_INSERVICE = 1,
  TERM_OFFLINE = 2,
  TERM_OUTOFSERVICE = 3,
  TERM_MAINTENANCE = 4,
  TERM_EXITMAINTENANCE = 5,
  TERM_APPDIR = 6,
  TERM_SENDREADY = 7,
  TERM_DEVFAULT = 8,
  TERM_TRANSREQ = 9,
  TERM_EXITTRANSREQ = 10,
  TERM_ENTERZEROSTATE = 11,
  TERM_EXITZEROSTATE = 12,
  TERM_EEKCLOADED = 13,
  TERM_CASSETTE_OPERATION = 14,
  TERM_SENDREADY_WINCOR = 17,
  TERM_CIMSTATUS_WINCOR = 18,
  TERM_SAFEDOORCHANGE = 29,
  TERM_RECYCLERSTATUS = 30,
  TERM_NOTESDEFINITION = 32,
  TERM_RECYCLERSUPPLYCOUNTER = 34,
  TERM_CMD_EXECUTE_RET = 39,
  TERM_SENDREADY_RECYCLE = 40,
  TERM_SAFECAMERACHANGE = 41,
  TERM_WINCOR_CASHINSTATUS = 43,
  TERM_HOSTIPCHANGED = 36,
  TERM_SENDSTATUS = 42,
  TERM_LOCALINSERVICE = 51,
  TERM_LOCALOUTOFSERVICE = 52,
  TERM_SENDREADY_ONLY = 128,
  COPYDATA_EXIT = 999,
};

// Messages to Varnel.
enum {
  // These values reuse the numbers of the terminal enum, so the direction of a message decides
  // which enum applies.
  CNTR_GOINSERVICE = 1,
  CNTR_GOOUTOFSERVICE = 2,
  CNTR_LINEUP = 3,
  CNTR_LINEDOWN = 4,
  CNTR_LOADKEY = 5,
  CNTR_TRANSREPLY = 6,
  CNTR_INTERTRANS = 7,
  CNTR_NOTESID = 12,
  CNTR_KIB_RECYCLERSTATUS = 13,
  CNTR_KIB_NOTEIDCONFIG = 14,
  CNTR_KIB_NOTECONFIGCHECK = 15,
  CNTR_KIB_CASTYPECONFIG = 16,
  CNTR_KIB_CASHINSUPPLY = 17,
  CNTR_RKL_CMD_WN = 21,
  CNTR_RKL_KEYEX_WN = 22,
  CNTR_WINCOR_CASHINSTATUS = 23,
};

// Window messages of the network library.
#define WM_NETWORK_LOG 9911
#define WM_NETWORK_STATE 9913

// ASCII separators: FS and GS split fields and groups, and FF ends a print record, giving it cut
// 1.
#define HLX_FS '\x1C'
#define HLX_GS '\x1D'
#define HLX_FF '\x0C'

#pragma pack(push, 1)

// One print record of a transaction reply.
struct tPrintRecord {
  uint8_t kind;      // 1 text, 0 a named item
  uint8_t cut;       // 1 when a form feed ended the record
  uint32_t printer;  // printer identifier character
  int32_t reserved1;
  int32_t reserved2;
  char text[2048];
  char charset;
  int32_t attribute;
};
// Packing to 1 removes padding: 1+1+4+4+4+2048+1+4 = 2067.
static_assert(sizeof(tPrintRecord) == 2067);

struct tReplyBEntry {
  char id[4];
  char sub[3];
  char flag;
  char data[64];
};
// 4+3+1+64 = 72.
static_assert(sizeof(tReplyBEntry) == 72);

struct tReplyDEntry {
  char currency[4];
  double amount;
  char text[64];
};
// Packed, so the double follows the 4-byte currency with no gap: 4+8+64 = 76.
static_assert(sizeof(tReplyDEntry) == 76);

#define MAX_PRINT_RECORDS 250
#define MAX_RAW_PRINT_GROUPS 20

// The transaction reply record, CNTR_TRANSREPLY.
struct tTransReplyRecord {
  // The 250 records take 250 × 2067 = 516750 bytes, which is exactly the asserted offset of
  // nextState.
  tPrintRecord print[MAX_PRINT_RECORDS];
  int32_t nextState;
  int32_t notes[8];
  int32_t coins[8];
  int32_t serialNumber;
  int32_t cardReturn;
  char functionData[4096];
  char textK[79];
  char textL[40];
  char text4[107];
  char iad[40];
  char reserved1[12];
  int32_t arc;
  char scripts[512];
  char reserved2[512];
  // TRANS_REPLY_MCN_OFFSET indexes block, so the coordination number sits at byte 522228+27 =
  // 522255 of the record.
  char block[184];  // byte 27: the message co-ordination number
  char textA[1044];
  int32_t palmFlag;
  int32_t palmValue;
  int32_t palmLength;
  uint8_t palmData[1033];
  tReplyBEntry b[50];
  uint16_t bCount;
  tPrintRecord rawPrint[MAX_RAW_PRINT_GROUPS];
  char cFlag;
  char currencyCode[3];
  char currencyTlv[256];
  char transCode[3];
  char transTlv[256];
  char cIndicator;
  char cLength[3];
  char cData[33];
  int32_t dCount;
  tReplyDEntry d[20];
  int32_t dValue;
  int32_t qFlag;
  char qText[13];
};
// The whole layout is fixed by these asserts. Adding, removing or resizing any field fails the
// build instead of silently shifting data that the other side reads.
static_assert(sizeof(tTransReplyRecord) == 571544);
static_assert(offsetof(tTransReplyRecord, nextState) == 516750);
static_assert(offsetof(tTransReplyRecord, serialNumber) == 516818);
static_assert(offsetof(tTransReplyRecord, functionData) == 516826);
static_assert(offsetof(tTransReplyRecord, textK) == 520922);
static_assert(offsetof(tTransReplyRecord, arc) == 521200);
static_assert(offsetof(tTransReplyRecord, block) == 522228);
static_assert(offsetof(tTransReplyRecord, textA) == 522412);
static_assert(offsetof(tTransReplyRecord, palmData) == 523468);
static_assert(offsetof(tTransReplyRecord, b) == 524501);
static_assert(offsetof(tTransReplyRecord, bCount) == 528101);
static_assert(offsetof(tTransReplyRecord, rawPrint) == 528103);
static_assert(offsetof(tTransReplyRecord, cFlag) == 569443);
static_assert(offsetof(tTransReplyRecord, transTlv) == 569706);
static_assert(offsetof(tTransReplyRecord, cData) == 569966);
static_assert(offsetof(tTransReplyRecord, dCount) == 569999);
static_assert(offsetof(tTransReplyRecord, dValue) == 571523);
static_assert(offsetof(tTransReplyRecord, qText) == 571531);
// An offset within block, not within the record.
#define TRANS_REPLY_MCN_OFFSET 27

// The key record of key loads and remote key commands.
struct tCntrKeyMsg {
  int32_t length1;
  char modifier;
  char data1[2048];
  int32_t length2;
  char data2[2048];
  int32_t last;
};
// 4+1+2048+4+2048+4 = 4109.
static_assert(sizeof(tCntrKeyMsg) == 4109);

// The interactive transaction response, CNTR_INTERTRANS.
struct tInteractiveTransMsg {
  int32_t timer;
  char display;
  char keys[32];
  char screen[8104];
};
// 4+1+32+8104 = 8141.
static_assert(sizeof(tInteractiveTransMsg) == 8141);

// One note identifier of CNTR_KIB_NOTEIDCONFIG.
struct tNoteIdRecord {
  int32_t id;
  char currency[4];
  int32_t value;
  char code[3];
  int32_t number;
  char flag;
};
// 4+4+4+3+4+1 = 20.
static_assert(sizeof(tNoteIdRecord) == 20);

// A message of the control application's pending queue.
struct _DATA_BLOCK {
  char data[102400];
  int32_t length;
};
// A 102400-byte payload plus a 4-byte length: 102404.
static_assert(sizeof(_DATA_BLOCK) == 102404);

#pragma pack(pop)

// Given as a plain byte count with no struct or assert behind it in this file.
#define TRANS_REQUEST_RECORD_SIZE 14935
