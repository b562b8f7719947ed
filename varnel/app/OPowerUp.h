// Power-up mode (terminal mode 1) and the device half of the power-up
// object: the initialisation run, the resets and the diagnosis.
#pragma once

#include <cstdint>
#include <functional>

#include <windows.h>

#include "DevReturn.h"

// Values the initialisation run keeps for the other modes.
extern volatile int32_t g_iUpsState;        // 2 UPS low, 4 mains, 8 on UPS
extern volatile int32_t g_iCardState;       // 0 after a good card reader initialisation
extern volatile int32_t g_iSensorState;
extern int32_t g_iDispenserHealth;          // 4 after a bad first dispenser status
extern int32_t g_iCashUnitChangePending;
extern int32_t g_iCoinChangePending;

class OPowerUp {
 public:
  static OPowerUp& GetInstance();
  virtual ~OPowerUp() = default;

  // Runs the mode once; the next terminal mode (4).
  int iDoPowerUp();
  // The whole initialisation run; always 0.
  int iInitDevices();
  bool bIsDevicesInitialised() const { return devicesInitialised; }
  void vSetDevicesInitialised(bool value) { devicesInitialised = value; }
  bool bIsSelfTestRunning() const { return selfTestRunning; }
  void vSetSelfTestRunning(bool value) { selfTestRunning = value; }
  // The maintenance-counter text of ZEP_XFS_Config.ini; 0 when not shown.
  int iShowPMInfo(bool noJournal, char* out, int outSize);

  // The per-device resets (0 good) and the two runs over them (always 0).
  int iResetDevices();
  int iDiagnoseDevices();
  // The diagnosis report file ("c:\\kibapi\\kibdiagnoseresult.ini").
  static const char* pszDiagnoseReportFile();

  // Shows or hides the taskbar and its start button.
  static void vSetTaskbarVisible(bool visible);
  static DWORD WINAPI RearScreenRefreshThread(LPVOID);
  static DWORD WINAPI LightboxThread(LPVOID);
  static DWORD WINAPI SafeDoorWatchThread(LPVOID);

  // The SIU's initialisation (also when the SIU comes online again).
  int iInitSiu();

  bool devicesInitialised = false;
  bool selfTestRunning = false;

 private:
  OPowerUp() = default;
  bool bRearRows() const;
  static void vStartWorker(LPTHREAD_START_ROUTINE worker);
  void vProgress(const char* text);
  void vResultLine(const char* label, const tDevReturn* ret);
  // A step by the common pattern: progress, configured check, cleared
  // record, call, copy to the caller, result line on failure (and after a
  // good call with a nonzero physical code when physicalRule).
  int iStep(const char* progress, bool runs, const char* label, tDevReturn* caller,
            const std::function<int(tDevReturn*)>& call, bool physicalRule, const char* faultLine);
  int iInitCashHandler(tDevReturn* caller);
  int iInitCashDeposit(tDevReturn* caller);
  // Retracts the notes the cash-in module still holds after its reset.
  void vRetractCashDeposit();
  int iInitBarcode();
  int iInitDVR();
  int iRunStep(int step);
  // One reset of the reset table (index 0-9) into ret; 0 good.
  int iReset(int index, tDevReturn* ret);
};
