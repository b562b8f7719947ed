// The enhanced state objects of the DDC dialect: card read CR, encrypted PIN
// EP, printer PR, FIT check @B, transaction request @I, indirect next state
// @K, information entry @D, multi-tasking idle @X and smart card SC 9X.
// Each is one process-wide object that loads its state at every run.
#pragma once

#include <cstdint>
#include <string>

#include "states/CStateManager.h"

struct tDevReturn;

// CEnhanceStateProc runs this object through vFlowProcess(1) after recording its state number as
// the card read state. Unlike most classes here, the constructor does not call vLoad. The fields
// are public so that other code can read the loaded state.
class CCardReaderStateCR {
 public:
  static CCardReaderStateCR& GetInstance();
  virtual ~CCardReaderStateCR() = default;
  void vLoad();
  void vFlowProcess(int32_t reload);
  void vShowScreen();
  void vEnterState(int32_t number);
  void vSetFromIdle(int32_t flag) { m_bFromIdle = flag; }
  // A null pointer counts as 0.
  void vSetFromMultiTask(const int32_t* flag) { m_bFromMultiTask = flag ? *flag : 0; }
  int32_t iGetNextState();
  // Whether the read flags meet the combined read condition (field 8).
  bool bReadConditionHolds();
  // Whether one read condition (bits 1 track 3, 2 track 2, 4 track 1, 8 chip) holds.
  bool bConditionHolds(int32_t condition);

  // The record and the numbers below are filled by vLoad; CEnhanceStateProc only calls
  // vFlowProcess.
  tStateRecord m_tState{};
  int32_t m_iStateNum = 0;
  int32_t m_iTimeout = 0;
  int32_t m_iScreen = 0;
  int32_t m_iGoodNextState = 0;
  int32_t m_iNextState2 = 0;
  int32_t m_iErrorNextState = 0;
  int32_t m_iOperation = 0;
  int32_t m_iReadCondition = 0;
  int32_t m_iCondition1 = 0;
  int32_t m_iCondition2 = 0;
  int32_t m_iCondition3 = 0;
  int32_t m_iCondition4 = 0;
  // These flags are int32_t, so each holds any nonzero value as set; bConditionHolds and
  // bReadConditionHolds test them against the condition bits.
  int32_t m_bTrack1 = 0;
  int32_t m_bTrack2 = 0;
  int32_t m_bTrack3 = 0;
  int32_t m_bChip = 0;
  int32_t m_bFromMultiTask = 0;
  int32_t m_bFromIdle = 0;
  int32_t m_bChipChecked = 0;

 private:
  CCardReaderStateCR() = default;
  void vClear();
  int32_t iReadCheck();
  int32_t iAcceptCard();
  int32_t iEject();
  // 0 passes; else the error exit was taken.
  int32_t iCheckBeforeRemoval(bool release);
  // 0 time-out, 1 device error, 2 card taken.
  int32_t iWaitForRemoval();
  int32_t iRetain();
};

// The constructor loads the state once; CEnhanceStateProc::vProcStateType_EP then calls only
// vFlowProcess. m_acPinBlock is sized 256 bytes.
class CGetEncryptedPINStateEP {
 public:
  static CGetEncryptedPINStateEP& GetInstance();
  virtual ~CGetEncryptedPINStateEP() = default;
  void vLoad();
  void vFlowProcess();
  void vSetBuffer();

  tStateRecord m_tState{};
  int32_t m_iStateNum = 0;
  int32_t m_iGoodNextState = 0;
  int32_t m_iBadNextState = 0;
  int32_t m_iBuffer = 0;
  char m_acPinBlock[256] = {};

 private:
  CGetEncryptedPINStateEP() { vLoad(); }
};

// Loaded on construction; CEnhanceStateProc::vProcStateType_PR calls only vFlowProcess. Print text
// is held in the 1024-byte m_acPrintData.
class CEnhancePrinterStatePR {
 public:
  static CEnhancePrinterStatePR& GetInstance();
  virtual ~CEnhancePrinterStatePR() = default;
  void vLoad();
  void vFlowProcess();
  void vGetPrintData(int32_t* next);
  void vPrintText(int32_t* next);
  void vCutPaper(int32_t* next);

  tStateRecord m_tState{};
  int32_t m_iStateNum = 0;
  int32_t m_iPrinter = 0;
  int32_t m_iOperation = 0;
  int32_t m_iScreen = 0;
  int32_t m_iGoodNextState = 0;
  int32_t m_iNoDataNextState = 0;
  int32_t m_iErrorNextState = 0;
  int32_t m_iPrintBuffer = 0;
  char m_acPrintData[1024] = {};

 private:
  CEnhancePrinterStatePR() { vLoad(); }
};

// Loaded on construction; CEnhanceStateProc::vProcStateType_aB calls only vFlowProcess. Besides
// the record, it keeps two exits.
class CEnhanceCheckFitStateaB {
 public:
  static CEnhanceCheckFitStateaB& GetInstance();
  virtual ~CEnhanceCheckFitStateaB() = default;
  void vLoad();
  void vFlowProcess();

  tStateRecord m_tState{};
  int32_t m_iStateNum = 0;
  int32_t m_iGoodNextState = 0;
  int32_t m_iNoMatchNextState = 0;

 private:
  CEnhanceCheckFitStateaB() { vLoad(); }
};

class CEnhanceTransRequestStateaI {
 public:
  static constexpr int kMaxBuffers = 64;
  static CEnhanceTransRequestStateaI& GetInstance();
  virtual ~CEnhanceTransRequestStateaI() = default;
  // Takes no arguments, unlike the record overload below; the constructor calls this one.
  void vLoad();
  // Loads from a given record (the layout by form).
  void vLoad(const tStateRecord& state, int32_t number);
  int32_t iFlowProcess();

  tStateRecord m_tState{};
  int32_t m_iStateNum = 0;
  int32_t m_iScreen = 0;
  int32_t m_iTimeout = 0;
  int32_t m_iNextState = 0;
  int32_t m_iRecordForm = 0;
  int32_t m_iSendTrack2 = 0;
  int32_t m_iTrackSelector = 0;
  int32_t m_iSendOperationCode = 0;
  int32_t m_iSendAmount = 0;
  int32_t m_iSendPinBuffer = 0;
  int32_t m_iGeneralBuffers = 0;
  int32_t m_iExtra1 = 0;
  int32_t m_iNextState2 = 0;
  int32_t m_iExtra2 = 0;
  // Sized by kMaxBuffers, which is 64 entries.
  int32_t m_aiBufferList[kMaxBuffers] = {};
  int32_t m_iBufferCount = 0;

 private:
  CEnhanceTransRequestStateaI() { vLoad(); }
};

// Loaded on construction; CEnhanceStateProc runs it for @K through vFlowProcess.
class CEnhanceIndirectNextStateaK {
 public:
  static CEnhanceIndirectNextStateaK& GetInstance();
  virtual ~CEnhanceIndirectNextStateaK() = default;
  void vLoad();
  void vFlowProcess();
  bool bSelectIndex();
  bool bIsIndexDigits() const;

  tStateRecord m_tState{};
  int32_t m_iStateNum = 0;
  int32_t m_iIndexBuffer = 0;
  int32_t m_iDefaultNextState = 0;
  int32_t m_iCount = 0;
  char m_acIndex[2] = {};
  int32_t m_iIndex = 0;
  // Holds room for 128 next-state numbers.
  int32_t m_aiNextState[128] = {};

 private:
  CEnhanceIndirectNextStateaK() { vLoad(); }
};

// CEnhanceStateProc records its state number through vSetInfoEntryStateNum before calling
// vFlowProcess for an @D state. Loaded on construction.
class CEnhanceInfoEntryStateaD {
 public:
  static CEnhanceInfoEntryStateaD& GetInstance();
  virtual ~CEnhanceInfoEntryStateaD() = default;
  void vLoad();
  void vFlowProcess();
  int32_t bEnterState(const int32_t* started, const int32_t* fdkOnly);
  void vBuildKeySet(std::string* keys, const int32_t* fdkOnly);
  void vShowScreens();
  void vProcessInfoState();
  int32_t iProcFuncKey(const char* key);
  int32_t iAddKey(char key, int32_t times, int32_t pinEntry);
  int32_t iEntryFull(int32_t pinEntry);
  void vEndEntry(const int32_t* started);
  void vFillFuncKeyInBuffer(const char* key);
  void vFillNumericKeyInBuffer(const char* text);
  int32_t bZeroStateProcess();
  void vProcessPinEntry();
  int32_t iProcPinFuncKey(const char* key, int32_t fdk);
  int32_t iGetFuncKeyNextState(const char* key);
  int32_t bExitStatePINEntry();
  // The time field conversion of this state.
  static int32_t iConvertTime(int32_t value);
  // The 8-byte PIN block as 16 hex characters with 'A'-'F' as ':'-'?'.
  static std::string strEncodePinBlock(const char* hex);

  int32_t m_iScreen1 = 0;
  int32_t m_iScreen2 = 0;
  tStateRecord m_tState{};
  int32_t m_iStateNum = 0;
  int32_t m_bMoreTime = 0;
  int32_t m_iTimeout = 0;
  int32_t m_iTimeoutNextState = 0;
  int32_t m_iTemplate = 0;
  int32_t m_iTargetBuffer = 0;
  int32_t m_iFullNextState = 0;
  int32_t m_iFdkBuffer = 0;
  int32_t m_iFdkPosition = 0;
  // There are two four-entry next-state tables, declared apart with the cancel exit between them.
  int32_t m_aiFdkNextState[4] = {};
  int32_t m_iCancelNextState = 0;
  int32_t m_aiFdkNextState2[4] = {};
  int32_t m_iEnterNextState = 0;
  int32_t m_iKNextState = 0;
  int32_t m_iKMode = 0;
  int32_t m_bEntryStarted = 0;
  int32_t m_iClearCount = 0;

 private:
  CEnhanceInfoEntryStateaD() { vLoad(); }
  int32_t iField(int n) const;
  char cReadKey(double seconds, const std::string& keys);
  bool bEntryEmpty();
  void vResetTemplate();
  void vTimeOut();
  std::string m_strKeys;
};

// The constructor calls vLoad and discards its int32_t result. When an @X state reaches
// CEnhanceStateProc::iProcess directly, the state closes instead of running this object.
class CEnhanceMultiTaskingStateaX {
 public:
  static CEnhanceMultiTaskingStateaX& GetInstance();
  virtual ~CEnhanceMultiTaskingStateaX() = default;
  int32_t vLoad();
  bool bIsMultiTaskState() const;
  // Reads the int32_t flag as a bool.
  bool bHasCardRead() const { return m_bHasCardRead != 0; }
  void vShowScreens();
  void vResume();
  void vStop();
  int32_t iCheckStart();
  void vStart(const int32_t* go);
  bool bLookUpCardRead(const int32_t* state);
  bool bLookUpInfoEntry(const int32_t* state);

  tStateRecord m_tState{};
  int32_t m_iStateNum = 0;
  int32_t m_iScreen = 0;
  int32_t m_iInfoScreen1 = 0;
  int32_t m_iInfoScreen2 = 0;
  int32_t m_iCardScreen = 0;
  int32_t m_iSubState1 = 0;
  int32_t m_iSubState2 = 0;
  int32_t m_bHasCardRead = 0;
  int32_t m_bHasInfoEntry = 0;

 private:
  CEnhanceMultiTaskingStateaX() { vLoad(); }
};

struct tTransReplyRecord;

// CEnhanceStateProc runs this as vFlowProcess(0, nullptr) for SC states whose tens digit is not 7.
// The constructor does not load, because vLoad needs the same two arguments as vFlowProcess.
class CEnExSmartCardStateSC_9X {
 public:
  static CEnExSmartCardStateSC_9X& GetInstance();
  virtual ~CEnExSmartCardStateSC_9X() = default;
  void vLoad(int32_t fromHost, const tTransReplyRecord* reply);
  void vFlowProcess(int32_t fromHost, const tTransReplyRecord* reply);
  bool bIsOperationAllowed() const;
  void vProcUpdateBufWithICCData();
  void vProcDataToChip();
  void vProcAppSelection();
  void vProcPowerUp();
  // Operation 95 with the chip's track 2 as its source.
  void vProcChipTrack2();
  // The command text of operation 90: buffer "%02d", group count "%02x",
  // each 3-digit decimal group "%02x".
  static std::string strChipCommand(int32_t buffer, const char* text);

  tStateRecord m_tState{};
  int32_t m_iStateNum = 0;
  int32_t m_iOperation = 0;
  int32_t m_iHostBuffer = 0;
  int32_t m_bFromHost = 0;
  // Sized 1024 bytes.
  char m_acHostData[1024] = {};

 private:
  CEnExSmartCardStateSC_9X() = default;
};
