// The terminal's EMV kernel: the contact kernel object, which drives a chip
// card through application selection, initiation, record reading,
// processing restrictions, cardholder verification, terminal risk
// management, terminal action analysis and the two GENERATE AC commands
// with issuer authentication and issuer scripts; the kernel data object
// (the application table of the data store); their creation exports.
// Texts in and out are hexadecimal unless said otherwise.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "emv_kernel/emv_tlv.h"

// The callbacks the contact kernel makes into the terminal program.
class OEmvIntf {
 public:
  virtual ~OEmvIntf() = default;
  // One command APDU to the chip; the answer with its status words. 0 = exchanged.
  virtual int iIFDIccExchangeAPDU(int commandLength, const unsigned char* command, unsigned* answerLength,
                                  unsigned char* answer) = 0;
  // Sends the transaction request and waits for the host; fills the
  // 286-byte response record (tEmvHostResponse). 0 = the host answered.
  virtual int iOnlineAuthorisation(int, int, unsigned char* response, int) = 0;
  // The cardholder's PIN for an offline plaintext PIN: the ISO 9564 format 2
  // PIN block as 16 hex characters, and the PIN length. 0 = entered.
  virtual int iGetPin(char* pinBlock, int* pinLength, int) = 0;
  virtual int iGetAmount(double* amount) = 0;
  // The cardholder's choice among the candidates (names printable, NUL-ended).
  // 0 = chosen (index through chosen).
  virtual int iSelectApplication(char** names, unsigned count, int* chosen, int) = 0;
  virtual int DisplayMessage(int message, int status) = 0;
};

#pragma pack(push, 1)
// The host's EMV answer as the reply execution holds it.
struct tEmvHostResponse {
  int32_t iARCLength;
  unsigned char acARC[2];
  int32_t iIADLength;
  unsigned char acIAD[16];
  int32_t iScriptLength;
  unsigned char acScript[256];
};
static_assert(sizeof(tEmvHostResponse) == 286);

struct tEmvLenData {
  int32_t iLength;
  unsigned char acData[8];
};
// One application of the application table (kernel data object).
struct tEmvAppRecord {
  uint8_t ucAidLength;
  unsigned char acAid[16];
  unsigned char acReserved1[824 - 17];
  tEmvLenData tTACDenial;   // 824
  tEmvLenData tTACOnline;   // 836
  tEmvLenData tTACDefault;  // 848
  tEmvLenData tReserved2;   // 860
  tEmvLenData tReserved3;   // 872
  unsigned char acReserved4[940 - 884];
  uint16_t usVersion;  // 940
  uint8_t ucASI;       // 942: 1 = partial AID match allowed
  unsigned char acReserved5[948 - 943];
  char szText[1028 - 948];  // 948
};
static_assert(sizeof(tEmvAppRecord) == 1028);
static_assert(offsetof(tEmvAppRecord, tTACDenial) == 824);
static_assert(offsetof(tEmvAppRecord, usVersion) == 940);
static_assert(offsetof(tEmvAppRecord, szText) == 948);
#pragma pack(pop)

// AC types of the transaction operations.
enum { AC_AAC = 0, AC_TC = 1, AC_ARQC = 2, AC_AAR = 3 };

// Results of the kernel operations (0 = success).
enum {
  EMVK_OK = 0,
  EMVK_ERR_NO_CARD = 1,        // APDU exchange failed
  EMVK_ERR_NO_APP = 2,         // no candidate application
  EMVK_ERR_CARD_DATA = 3,      // the card's answer is malformed or misses mandatory data
  EMVK_ERR_SEQUENCE = 4,       // operation out of order
  EMVK_ERR_CONDITIONS = 5,     // GPO refused: select another application
  EMVK_ERR_CANCELLED = 6,      // the cardholder cancelled the selection
  EMVK_ERR_DATA_STORE = 7,
  EMVK_ERR_NOT_FOUND = 8,
};

namespace emvk {

// The application table of the data store, shared by the kernel data
// object and the contact kernel of the process.
class AppTable {
 public:
  static AppTable& Instance();
  void SetPath(const std::string& path);
  const std::string& Path() const { return path_; }
  // Reads the store file; false when it exists and is damaged (the table is
  // then empty and is not saved over the damaged file until a load succeeds).
  bool Load();
  bool Save() const;
  bool Damaged() const { return damaged_; }
  std::vector<tEmvAppRecord>& Records() { return records_; }

 private:
  std::string path_;
  std::vector<tEmvAppRecord> records_;
  bool damaged_ = false;
};

// The kernel data object: its operations take the object as first argument.
class KernelData {
 public:
  static void Release(KernelData* self);
  static int Open(KernelData* self);
  static int Save(KernelData* self);
  // Up to count records into records; the number read.
  static int Read(KernelData* self, tEmvAppRecord* records, int count);
  static int Write(KernelData* self, const tEmvAppRecord* records, int count);
};

struct Candidate {
  Bytes aid;
  std::string label;      // printable characters only
  int priority = 0;       // 1 highest; 0 none
  bool confirm = false;   // cardholder confirmation required
};

}  // namespace emvk

class EmvKernel {
 public:
  EmvKernel();
  virtual ~EmvKernel() = default;

  // The data store: folder of the application ("<folder>\data\EmvXData.mdb").
  void vSetHomeFolder(const std::string& folder);
  // 0 = the data store is usable.
  virtual int iOpenDataStore();
  virtual void vSetCallback(OEmvIntf* callback) { cb_ = callback; }

  // Configuration texts; non-zero = loaded.
  // AIDs each followed by '=' ("A0000000031010=A0000000041010=").
  virtual int LoadCfg_AppIds(const char* text);
  // A template 77 of terminal data objects.
  virtual int LoadCfg_Term(const char* text);
  // A template 77 of currency data objects (5F2A, 9F3C, 5F36).
  virtual int LoadCfg_Curr(const char* text);
  // Two-letter codes in a run ("enfr").
  virtual int LoadCfg_Lang(const char* text);

  // The transaction, in order. Each returns 0 on success.
  virtual int iEmvXBuildAppCandidates();
  virtual int iEmvXApplicationSelected(int* autoSelect);
  virtual int iEmvXApplicationInitialised();
  virtual int iEmvXApplicationLoaded();
  virtual int iEmvXDataAuthentification();
  virtual int iEmvXProcessingRestrictions();
  virtual int iEmvXCardHolderVerification();
  virtual int iEmvXTerminalRiskManagement();
  // Terminal action analysis and the first GENERATE AC; the card's AC type out.
  virtual int iEmvXTerminalActionAnalysis(int* acType);
  // The host's answer, issuer authentication and the scripts before the final AC.
  virtual int iEmvXOnlineAuthorisation(int* acType);
  // The second GENERATE AC (after an ARQC) and the scripts after it; AC type in and out.
  virtual int iEmvXCompleted(int* acType, int);

  // 0 when a card language preference (5F2D) is supported; the code into language.
  virtual int iMatchLanguage(char* language);
  // Value of one data object as hex text (at most 1024 characters) and its length in bytes.
  virtual int iGetTagValue(const char* tag, char* value, int* length);
  // The data object as tag, length and value in hex text (at most 1024 characters).
  virtual int iGetTLVData(const char* tag, char* tlv, int* length);
  // Sets terminal data objects from a run of TLV objects in hex text.
  virtual int iSetTLV(const char* tlv, int length);
  // Selected AID (hex text) and application label (printable text, up to 63 characters).
  virtual int iGetSelectedApp(char* aid, char* name);
  // Issuer script results, 16 hex characters a script (at most 2047 characters).
  virtual int iGetScriptResult(char* text);
  // The last application cryptogram.
  virtual void vGetCompletionData(unsigned char* out8);

  // For tests and the adapter.
  const std::vector<emvk::Candidate>& Candidates() const { return candidates_; }
  void vResetTransaction();

 private:
  int Exchange(const emvk::Bytes& command, emvk::Bytes* answer, uint16_t* sw);
  int SelectByName(const emvk::Bytes& name, bool next, emvk::Bytes* fci, uint16_t* sw);
  // The candidate list into the day's log "<home>\log\EMVKernel<y>-<mm>-<dd>.log".
  void LogCandidates() const;
  void CandidatesFromPse();
  void CandidatesFromList();
  int FinalSelect(size_t index);
  void Store(const std::vector<emvk::TlvItem>& items, bool fromCard);
  const emvk::Bytes* Value(uint32_t tag) const;
  void SetTvr(int byte, uint8_t bit) { tvr_[byte - 1] |= bit; }
  void SetTsi(int byte, uint8_t bit) { tsi_[byte - 1] |= bit; }
  void RefreshTerminalData();
  bool CvmConditionMet(uint8_t condition, uint32_t x, uint32_t y) const;
  int OfflinePlaintextPin();
  int GenerateAc(int requested, const emvk::Bytes& dolData, int* acType);
  // The data a DOL of the card (8C, 8D) asks for, from the terminal's and the card's values.
  bool DolData(uint32_t dolTag, emvk::Bytes* out);
  void RunScripts(uint32_t templateTag);
  const tEmvAppRecord* AppRecord() const;
  bool AmountIsZero() const;

  OEmvIntf* cb_ = nullptr;
  std::string home_;
  std::vector<emvk::Bytes> aids_;
  std::map<uint32_t, emvk::Bytes> terminal_;
  std::map<uint32_t, emvk::Bytes> card_;
  std::string languages_;
  std::vector<emvk::Candidate> candidates_;
  int selected_ = -1;
  emvk::Bytes tvr_ = emvk::Bytes(5, 0);
  emvk::Bytes tsi_ = emvk::Bytes(2, 0);
  emvk::Bytes cvmResults_ = {0x3F, 0x00, 0x00};
  emvk::Bytes lastAc_ = emvk::Bytes(8, 0);
  std::vector<emvk::TlvItem> scriptItems_;
  std::string scriptResults_;
  int stage_ = 0;  // 1 selected, 2 initiated, 3 read, 4 first AC done, 5 online done, 6 completed
  int firstAc_ = -1;
  bool online_ = false;
  bool hostApproved_ = false;
};

// The creation exports.
// Ordinal 2: creates the contact kernel object.
extern "C" int EmvKernelCreate(EmvKernel** kernel);
// Ordinal 3: releases it.
extern "C" void EmvKernelRelease(EmvKernel* kernel);
// Ordinal 10: kind 2 the kernel data object; kind 5 (the contactless kernel)
// is not part of this library and leaves the pointer null. 0 = created.
extern "C" int EmvKernelCreateObject(int kind, void** object);
