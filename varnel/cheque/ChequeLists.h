// The cheque lists of the cheque deposit that the receipt reads: the bunch
// cheques of the cash-in module deposit, the item processing module's bunch
// cheques and the single-cheque driver of the item processing module with
// its accumulated list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One deposited cheque.
struct tChequeRecord {
  std::string strImagePath;  // front image
  std::string strAmount;     // cents, as text
  int16_t sExcluded = 0;     // nonzero: not printed
  int32_t iRejected = 0;     // nonzero: not printed
};

// One host decision of the reply cheque list.
struct tReplyCheque {
  char sChequeID[4];     // "000" the whole bunch, "001".."050" one cheque
  char depositFlag[4];   // decimal: non-zero stores, zero returns
  char acPrintText[64];  // endorsement text
};
static_assert(sizeof(tReplyCheque) == 72);

// The bunch-cheque deposit on the cash-in module.
class CBunchChequeBase {
 public:
  static constexpr int kReplyCheques = 50;
  virtual ~CBunchChequeBase() = default;
  // The cheque's image file; empty when there is none.
  std::string GetChequeImagePath(const tChequeRecord& cheque) const;
  // Crops a BMP file in place with the crop parameter (the picture
  // converter); 0 done.
  int CropImage(const char* bmpPath);
  void ClearChequeData();
  // The reply cheque list becomes one decision for the whole bunch.
  void SetBunchDecision(const char* depositFlag);

  std::vector<tChequeRecord> m_vecDepositedCheques;
  // The cheques of the transaction still held by the module.
  std::vector<tChequeRecord> m_vecSummaryInfo;
  tReplyCheque m_tReplyCheques[kReplyCheques] = {};
  uint16_t m_wReplyChequeCount = 0;
  std::string m_strCountText;
  std::string m_strTotalAmount;
  int32_t m_iCropImage = 0;
  std::string m_strCropParam;
};

// The bunch-cheque deposit of the item processing module.
class CIPMBunchChequeBase : public CBunchChequeBase {
 public:
  int CropImage(const char* bmpPath);
  // The folder (up to and including the last backslash) and the base name
  // (from there up to the last dot) of an image path.
  static void GetImageFolderAndName(const std::string& path, std::string* folder, std::string* name);
};

// The bunch-cheque deposit object of cheque device type 2.
class CBunchCheque : public CBunchChequeBase {
 public:
  // Stores or returns the bunch by the reply cheque list; 1 when the
  // module failed (the reply stops), else 0.
  int ProcessReplyData();
};

// The bunch-cheque deposit object of cheque device type 3.
class CIPMBunchCheque : public CIPMBunchChequeBase {
 public:
  int ProcessReplyData();
};

// The single-cheque driver of the item processing module.
class CChequeIPM {
 public:
  // The current cheques join the accumulated list; with clearAll the
  // accumulated cheques' image files are deleted and the list emptied.
  void SaveChequeListThenClear(int clearAll);
  // The accumulated cheques' amounts (cents) as "%.02f\n".
  std::string GetChequeTotalAmount() const;
  // Converts a cheque's TIFF image into a BMP file (the picture converter); 0 done.
  int ConvertImageToBmp(const char* tiffPath, const char* bmpPath);
  bool HasAcceptedCheques() const { return !m_vecProcRes.empty() || !m_vecKept.empty(); }

  std::vector<tChequeRecord> m_vecProcRes;
  std::vector<tChequeRecord> m_vecKept;
};
