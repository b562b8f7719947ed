// The device service pipe servers: one named-pipe service per device family
// through which the maker's outside programs reach Varnel's devices, and the
// control application's two services.
#pragma once

#include <string>
#include <vector>

#include "CIConduix.h"

// A service that serves one pipe for the device it was given.
class CIPCService : public CIConduix {
 public:
  explicit CIPCService(const char* name) : m_strName(name) {}
  ~CIPCService() override { StopServer(); }
  // Stores the device that the service drives (not checked).
  void SetDevice(void* device) { m_pDevice = device; }
  void* GetDevice() const { return m_pDevice; }
  const std::string& Name() const { return m_strName; }
  // Answers each request with its message number and no data.
  void OnReceive(const unsigned char* data, DWORD length, ULONG_PTR context) override;
  // The pipe names of the clients that registered for device events.
  std::vector<std::string> m_vecListeners;

 protected:
  // Splits a "%08d%08d" frame; false when the header is short or the data
  // length is not what arrived.
  static bool bParseFrame(const unsigned char* data, DWORD length, int* msgId, int* dataLength);
  void vAnswer(int msgId, const void* data, int length);

 private:
  std::string m_strName;
  void* m_pDevice = nullptr;
};

#define DECLARE_IPC_SERVICE(name) \
  class name : public CIPCService { \
   public: \
    name() : CIPCService(#name) {} \
  };
DECLARE_IPC_SERVICE(CIPCEpp)
DECLARE_IPC_SERVICE(CIPCSensor)
DECLARE_IPC_SERVICE(CIPCItemModule)
DECLARE_IPC_SERVICE(CIPCCashDispenser)
DECLARE_IPC_SERVICE(CIPCReceipt)
DECLARE_IPC_SERVICE(CIPCFingerVein)
DECLARE_IPC_SERVICE(CIPCCashDeposit)
DECLARE_IPC_SERVICE(CIPCBarcodeReader)
DECLARE_IPC_SERVICE(CIPCCheckReader)
DECLARE_IPC_SERVICE(CIPCCardDispenser)
DECLARE_IPC_SERVICE(CIPCCardReader)
DECLARE_IPC_SERVICE(CIPCEnvelope)
DECLARE_IPC_SERVICE(CIPCCamera)
#undef DECLARE_IPC_SERVICE

// The control application's service: numbered requests for the hub's
// worker, the transaction reply of request 3199 and mode records.
class CIPCATM : public CIPCService {
 public:
  CIPCATM();
  ~CIPCATM() override;
  void OnReceive(const unsigned char* data, DWORD length, ULONG_PTR context) override;
  // Signalled when the control application sends a 196-byte mode record.
  HANDLE m_hModeRecordEvent;
  unsigned char m_acModeRecord[196];
};

// The service objects (process-wide, constructed before start-up).
extern CIPCEpp g_oIPCEpp;
extern CIPCSensor g_oIPCSensor;
extern CIPCItemModule g_oIPCItemModule;
extern CIPCCashDispenser g_oIPCCashDispenser;
extern CIPCCashDispenser g_oIPCCoinDispenser;
extern CIPCReceipt g_oIPCReceipt;
extern CIPCFingerVein g_oIPCFingerVein;
extern CIPCReceipt g_oIPCJournal;
extern CIPCReceipt g_oIPCStatement;
extern CIPCReceipt g_oIPCChequePrinter;
extern CIPCCashDeposit g_oIPCCashDeposit;
extern CIPCCashDeposit g_oIPCCoinDeposit;
extern CIPCBarcodeReader g_oIPCBarcode;
extern CIPCCheckReader g_oIPCCheckReader;
extern CIPCCardDispenser g_oIPCCardDispenser;
extern CIPCCardReader g_oIPCCardReader;
extern CIPCCardReader g_oIPCRFReader;
extern CIPCEnvelope g_oIPCEnvelope;
extern CIPCCashDeposit g_oIPCBunchCheque;
extern CIPCCamera g_oIPCCamera;
extern CIPCATM g_oIPCATM;
extern CIPCATM g_oIPCATMLog;

// PIN pad event pipe log procedure.
void vEppPipeLogProc(int level, const char* text, int extra);
