// The contactless card reader: reads in the idle state, the reader's own
// contactless transaction (command 222) and its completion event, the
// contactless transaction's start in the state machine, track 2 and tags of
// the read data, and the reader's status keys. Nothing works unless the
// device list configures a contactless reader (g_pEmvclessCardReader).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "emv/CEmvclessConfiguration.h"
#include "trans/OTLVParser.h"

struct tDevReturn;

class CRFReader {
 public:
  static CRFReader& GetInstance();
  virtual ~CRFReader() = default;

  // [RFReader] of CommonConfig.ini.
  void vLoadConfig();
  // Opens the reader (the result record copied to out when given); the open's result.
  int iOpenDev(tDevReturn* out);
  // The reader's status into ret: 0 online, else the read's result or 1.
  int iReadStatus(tDevReturn* ret);
  // Starts a read in the idle state when ReadInZero or the idle state asks
  // for one; 0 started, 1 not started.
  int iStartReadInIdle();
  // After a completed read: starts the contactless transaction (next state,
  // idle result 16) or reports the failed read (idle result 18); 1 when a
  // read was taken, 0 when none had completed.
  int bStartContactlessTransaction();
  void vCancelRead(int timeoutMs);
  // The value of a tag of the read data, the transaction data or the local
  // data (or of the tag it is mapped to), as upper-case hex; 0 found, 1 not.
  int iGetTagValue(const char* tag, char* value, int* length);
  // 9F06, else 84; 0 found.
  int iGetAID(char* value);
  void vClearTransData();
  // [RFREADER] of Device.ini (HLX): transstatus, ErrSeverity, DiagStatus, supplystatus.
  void vWriteStatusToIni(char status, const char* text1, const char* text2);
  // The reader library's events.
  static void HandleDevEventFunc(int event, uintptr_t data, int length);

  bool bConfigured() const;
  int iGetReadState() const { return m_iReadState; }
  // Set when a read completes: the idle thread waits on it beside the card reader.
  HANDLE hReadDone() const { return m_hReadDone; }
  const char* pszTrack2() const { return m_szTrack2; }
  const char* pszPan() const { return m_szPAN; }

  // The reader's EMV contactless configuration and its folder.
  CEmvclessConfiguration m_oConfig;
  char m_szConfigFolder[1024] = {};
  int32_t m_iReadInZero = 0;
  int32_t m_iReadRawData = 8;
  std::vector<std::string> m_vecSpecialAIDs;

 private:
  CRFReader();
  // The reader's status read; false (journal and trace lines written) when it fails or the reader is not online.
  bool bStatusOnline(tDevReturn* ret);
  void vJournalFailure(const char* what, const tDevReturn* ret);
  void vHandleEvent(int event, const void* data, int length);
  int GetTrack2Data();
  int iFindIn(const OTLVParser& list, const char* tag, char* value, int* length, bool panFallback);

  std::atomic<int32_t> m_iReadState{0};  // 0 none, 1 started, 2 completed
  std::vector<uint8_t> m_abCardDataList;     // read-complete record (event 218)
  std::vector<uint8_t> m_abDevReturn;        // the last result records
  std::vector<uint8_t> m_abTransRequest;     // command 222 input
  std::vector<uint8_t> m_abTransResult;      // command 222 output (event 222)
  OTLVParser m_oClessData;
  char m_szTrack2[256] = {};
  char m_szPAN[256] = {};
  char m_szInsertScreen[64] = {};
  char m_szDefaultData[2048] = {};
  int32_t m_iInsertTimeoutMs = 10000;
  int32_t m_iClearConfig = 0;
  int32_t m_iAmountExponent = 0;
  char m_szMapFile[512] = {};
  HANDLE m_hReadDone = nullptr;
};

// The reader's XFS device state from its device-status events and the one before.
extern volatile int32_t g_iDevRFStatus;
extern volatile int32_t g_iPreDevRFStatus;
extern volatile int32_t g_bRFStatusChanged;
