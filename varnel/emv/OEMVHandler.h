// The EMV kernel owner and the EMV process object, as the hub, the modes
// and the state machine call them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emv/OEMVConvertIntf.h"
#include "emv/OEmvCfg.h"

namespace emvk {
class KernelData;
}

// One page of the application selection: the slots' keys, texts and actions
// (an application index, '>' next page, '<' previous page, '_' free).
struct tEmvAppPage {
  char acLetters[9];
  char acText[8][256];
  int32_t aiAction[8];
  int32_t iScreen;
};

// One candidate application as the kernel's log lists it.
struct tEmvLogApp {
  char acAidLine[128];
  char acName[128];
  char acLabel[128];
  char acText[128];
  int32_t iPriority;
  char acCodeTable[128];
  char acLast[128];
};
static_assert(sizeof(tEmvLogApp) == 772);

class OEMVHandler : public OEmvIntf {
 public:
  static OEMVHandler& GetInstance();
  ~OEMVHandler() override = default;

  // Chip flags the card reader adapter and the state machine set.
  int iGetEmvCardFlag() const { return m_iEmvCardFlag; }
  void vSetEmvCardFlag(int flag) { m_iEmvCardFlag = flag; }
  void vSetChipReadFlag(int flag) { m_bChipRead = flag; }
  void vSetChipActiveFlag(int flag) { m_bChipActive = flag; }
  bool bIsChipActive() const { return m_bChipActive != 0; }

  int iGetEmvMode();
  // 9 for the Wincor-style modes 1 and 2, else the mode.
  int iGetEmvModeFamily();
  // The completion data field of the last transaction.
  std::string strGetCompletionData();
  // The kernel's issuer-script results text.
  std::string strGetScriptResult();
  // Reads and logs the EMV mode; the mode.
  int iLoadContactlessConfig();
  // Creates the kernel objects, loads the configuration, checks the data
  // store (restoring its backup when damaged); 1 ready, 0 failed.
  int Initialize();
  void Uninitialize();
  // The configuration into the kernel; the last load step's result (non-zero success).
  int LoadEmvCfg();
  OEMVConvertIntf* pGetConvertIntf() { return &m_oKernelIntf; }
  // 0 when a card language preference is supported (the code into language).
  int iLanguageMatch(char* language);
  // The selected AID (hex text) and its name upper-cased; 0 when none.
  int bGetSelectedAppId(char* aid, char* name);

  // Host data fields.
  // The EMV data field of the transaction request (at most outSize - 1 characters); 0 built, 1 no application.
  int iGetTransReqObjTags(char* out, size_t outSize);
  // The completion data field; 0 built, 1 no application.
  int iGetTransCompletionTags(std::string* out);
  // Appends the tag-value encodings of a tag list; 1 (0 for a null list).
  int iBuildTagData(const char* tagList, std::string* out, bool recordNames);
  // The DDC data field: "9077", the selected AID's length and text, the
  // entry count, US, then tag, US, value, US for each tag of the base list
  // (null: m_szDefaultTagList) and each extra tag not already taken. With
  // maskCardData the account number (5A) and the track 2 equivalent (57)
  // keep only their first six and last four digits. The entry count.
  int iBuildTagDataString(const char* extraList, std::string* out, const char* baseList = nullptr,
                          bool maskCardData = false);
  // One data object's value as hex text; the kernel's result (0 found).
  int iGetTagValue(const char* tag, char* value, int* length);
  // Tag 57 as track 2 text ('D' as '=', a last 'F' dropped); 0 read.
  int iGetTrack2Equivalent(char* text, size_t size);

  // The kernel's callbacks.
  int iIFDIccExchangeAPDU(int commandLength, const unsigned char* command, unsigned* answerLength,
                          unsigned char* answer) override;
  int iOnlineAuthorisation(int, int, unsigned char* response, int) override;
  int iGetPin(char* pinBlock, int* pinLength, int) override;
  int iGetAmount(double* amount) override;
  int iSelectApplication(char** names, unsigned count, int* chosen, int) override;
  int DisplayMessage(int message, int status) override;

  // The cardholder's choice on the selection pages: 0 chosen, 101 cancelled,
  // 102 time-out, 4 no menu, 1044 no candidates.
  int iSelectApp_HLXSpec(char** names, unsigned count, int* chosen);
  // The selection screen and its two menus: the FDK menu's eight template
  // screens (A-D, F-I; 0 unusable) and the navigation menu's five ints.
  void SetAppsMenu(int screen, const int32_t* fdkMenu, const int32_t* navMenu);
  // The pages for the names and their screen files; 1.
  int GenerateEmvScr_HLXSpec(char** names, unsigned count, std::vector<tEmvAppPage>* pages);
  // A name fitted into a template screen's fields; 1 done, 0 no usable template.
  int FormatAppName(const char* name, int templateScreen, std::string* out);
  // The candidate list the kernel last logged today (at most 64 records,
  // their number into count and m_iLogAppCount); 0.
  int bGetAPPIDStructFromLog(tEmvLogApp* records, int* count);
  // A candidate whose AID is one of the configured common AIDs (or, with
  // automatic selection, the first) into chosen and m_iSelectedAPPID; 1 chosen.
  int iSelectByCommonAID(const tEmvLogApp* records, int* chosen, int count);
  // 1 when the name passes the configured application-name filter.
  int bMatchAppName(const char* name, const char* filter);
  // 101 cancelled, 102 time-out, 103 more time.
  int iTimeoutDialogue();
  // The PIN entry of the control application (message 3186, 524-byte record); its result code.
  int iRequestPinFromApp(unsigned char* record);

  // The application of the powered chip: candidates, selection and processing
  // options (an application the card refuses is dropped and the next one
  // selected); 0 done, else the kernel's result.
  int iBeginAppInit();
  // Its records, its name and the chip transaction flags; 0 done.
  int iCompleteAppInit();

  // Per transaction; the state machine resets them at the end of a card transaction.
  void vResetTransaction();
  int32_t m_iEmvStage = 0;
  int32_t m_iEMVStatus = 0;  // 1 application initialised, first half not finished; 2 action analysis done
  int32_t m_iSelectedAPPID = -1;
  int32_t m_bAutoSelect = 0;
  int32_t m_iOnlineResult = 10;
  int32_t m_iOnlineNotSent = 0;
  int32_t m_iEmvCardFlag = 0;
  int32_t m_bChipRead = 0;
  int32_t m_bChipActive = 0;
  char m_szSelectedAID[512] = {};
  char m_szSelectedAppName[64] = {};
  char m_szCdol1ExtraTags[512] = {};
  char m_szDefaultTagList[256] =
      "8C9F029F03825A5F349F369F269F349F279F1E9F109F099F339F1A9F3595575F2A9A9F419B9C9F379F539F399F45";
  char m_szLanguages[256] = {};
  char m_aTagNames[512][5] = {};
  int32_t m_iTagCount = 0;
  int32_t m_iEmvMode = 0;
  int32_t m_iAppsMenuScreen = 0;
  int32_t m_bHaveAppsMenu = 0;
  int32_t m_aiAppsMenu[8] = {};
  int32_t m_aiAppsMenuNav[5] = {};
  int32_t m_iLogAppCount = -1;  // -1: the kernel's log not read in this card transaction
  tEmvLogApp m_atLogApps[64] = {};

 private:
  OEMVHandler() = default;
  OEmvCfg m_oEmvCfg;
  emvk::KernelData* m_pKernelData = nullptr;
  OEMVConvertIntf m_oKernelIntf;
};

class OEMVProcFunc {
 public:
  static OEMVProcFunc* oGetInstance();
  virtual ~OEMVProcFunc() = default;
  // Source 3000: the chip's track 2 equivalent into the card buffers and
  // its FIT entry; 0 matched, 1 not an EMV card source, no EMV transaction
  // or no match.
  int iGetCardInfo(int source, int parameter);
  int bIsEmvTransaction();
  // Re-initialises the card reader without a card action.
  int iResetCardReader();
  void vTraceEmvMode();
  // The relative names of the EMV configuration files.
  static std::string strGetAppIdFile();
  static std::string strGetLangFile();
  static std::string strGetAppVersionFile();
  // The online half of a chip transaction in the 'I' state: first-half
  // catch-up, online authorisation, second GENERATE AC, the reply or the
  // failure report. The next terminal mode, also through nextMode.
  int iEmvCompletion(int* nextMode);
  // The chip of the card in hand is handled as a chip card.
  int32_t m_iChipFlag = 0;
  int32_t m_bAutoSelectApp = 0;

 private:
  OEMVProcFunc() = default;
};
