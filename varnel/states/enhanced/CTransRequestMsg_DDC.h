// The DDC transaction request records (TERM_TRANSREQ_DDC_FULL, code 23, and
// TERM_TRANSREQ_DDC, code 24) built from the buffers and the hub's
// counters, with the send options of the "@I" state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "states/CStateManager.h"

#pragma pack(push, 1)
struct tDDCBufferEntry {
  char acText[1024];
  int32_t iId;
};
static_assert(sizeof(tDDCBufferEntry) == 1028);

struct tDDCTransReqFull {
  char szLuno[10];
  char szTimeVariant[9];
  char cTopOfReceipt;
  char cMCN;
  char szTrack2[40];
  char szTrack3[107];
  char szOpCode[10];
  char szAmount[13];
  char szPin[33];
  char szBufferB[256];
  char szBufferC[256];
  char szTrack1[79];
  char szLastSerial[5];
  char cLastStatus;
  char szLastNotes[21];
  char szExtra1[256];
  char szExtra2[256];
  char acReserved1[5];
  char szEmvData[1024];
  char acReserved2[512];
  char szDepositNotes[64];
  char acReserved3[256];
  char szLastCoins[26];
  tDDCBufferEntry aBuffers[32];
  int32_t iBufferCount;
  char cLastRetract;
  int32_t iOption12;
  char acReserved4[68];
  char cEmvFlag;
};
static_assert(sizeof(tDDCTransReqFull) == 36215);
static_assert(offsetof(tDDCTransReqFull, szTrack1) == 736);
static_assert(offsetof(tDDCTransReqFull, szEmvData) == 1359);
static_assert(offsetof(tDDCTransReqFull, aBuffers) == 3241);
static_assert(offsetof(tDDCTransReqFull, iBufferCount) == 36137);
static_assert(offsetof(tDDCTransReqFull, iOption12) == 36142);

struct tDDCTransReqReduced {
  char szLuno[10];
  char szTimeVariant[9];
  char cTopOfReceipt;
  char cMCN;
  char szDepositNotes[64];
  char acReserved[256];
  char szLastCoins[26];
  tDDCBufferEntry aBuffers[32];
  int32_t iBufferCount;
};
static_assert(sizeof(tDDCTransReqReduced) == 33267);
static_assert(offsetof(tDDCTransReqReduced, aBuffers) == 367);
#pragma pack(pop)

class CTransRequestMsg_DDC {
 public:
  static constexpr int TERM_TRANSREQ_DDC_FULL = 23;
  static constexpr int TERM_TRANSREQ_DDC = 24;
  static constexpr int kMaxEntries = 32;

  static CTransRequestMsg_DDC& GetInstance();
  virtual ~CTransRequestMsg_DDC() = default;

  // Whether the request of this state goes out as a DDC record.
  static bool bIsDDCRequest(const tStateRecord& state);
  void vBuildRequest();
  // The request step's screen (-1 none), time-out and failure next states and
  // reply wait in seconds, from the running "@I" state.
  static void vGetInServiceParams(int* screen, int* timeoutNext, int* failNext, int* timer);
  void vGetRequestParams(int32_t* nextState2, int32_t* timeout, int32_t* nextState, int32_t* screen) const;
  void bIsReducedRecord(int32_t* reduced) const { *reduced = m_iRecordForm != 0; }
  void vCopyFullRecord(void* destination) const;
  void vCopyReducedRecord(void* destination) const;
  // Builds the request and sends the record it names to the host link
  // window; the send's result (0 sent) and the message co-ordination number.
  int iSendRequest(char* mcn);
  // Wipes the PIN and track fields of both records.
  void vWipe();

  const tDDCTransReqFull& Full() const { return m_tFull; }
  const tDDCTransReqReduced& Reduced() const { return m_tReduced; }

 private:
  CTransRequestMsg_DDC() { vReset(); }
  void vReset();
  void vFillTracks();
  // The fields both records share.
  template <class Record>
  void vFillCommon(Record& record);

  tDDCTransReqFull m_tFull;
  tDDCTransReqReduced m_tReduced;
  // Working copies.
  char m_szLuno[10];
  char m_cMCN;
  char m_szTrack1[79];
  char m_szTrack2[40];
  char m_szTrack3[107];
  char m_szEmvData[1024];
  char m_szPin[33];
  char m_szBufferB[256];
  char m_szBufferC[256];
  char m_szExtra1[256];
  char m_szExtra2[256];
  char m_szOpCode[10];
  char m_szAmount[13];
  char m_szLastSerial[5];
  char m_cLastStatus;
  char m_cLastRetract;
  char m_szLastNotes[21];
  char m_szLastCoins[26];
  char m_szDepositNotes[64];
  tDDCBufferEntry m_aEntries[kMaxEntries];
  int32_t m_iEntryCount;
  // Send options of the "@I" state.
  int32_t m_iRecordForm;
  int32_t m_iTrackSelector;
  int32_t m_iSendTrack2;
  int32_t m_iSendOperationCode;
  int32_t m_iSendAmount;
  int32_t m_iSendPinBuffer;
  int32_t m_iGeneralBuffers;
  int32_t m_iScreen;
  int32_t m_iTimeout;
  int32_t m_iNextState;
  int32_t m_iNextState2;
  char m_cEmvFlag;
};
