// The cheque image receipt: the deposited cheques printed after the receipt
// text and before the cut.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "cheque/CChequeImp.h"
#include "platform/path.h"
#include "print/ReceiptPrinter.h"

namespace {

// Each cheque's image is copied over this one file, replacing the previous cheque's, before its
// form is printed.
constexpr const char* kChequeBmp = "C:\\xfs\\Form\\RPTR\\chk.bmp";

// Returns at most 255 characters of a common-config string.
std::string sCommon(const char* section, const char* key, const char* def) {
  char text[256] = {};
  GetPrivateProfileStringA(section, key, def, text, sizeof text, g_oConfiguration.m_szCommonConfigPath);
  return text;
}

// Reads keys of [CHK] in the common config. A missing key reads 0, which every caller here treats
// as off.
int iChk(const char* key) {
  return static_cast<int>(GetPrivateProfileIntA("CHK", key, 0, g_oConfiguration.m_szCommonConfigPath));
}

// p += 2 steps past the inserted "\r\n", so "A<NEW LINE>B" becomes "A\r\nB" and the replacement is
// not scanned again.
std::string sNewLines(std::string text) {
  const std::string mark = "<NEW LINE>";
  for (size_t p = 0; (p = text.find(mark, p)) != std::string::npos; p += 2) text.replace(p, mark.size(), "\r\n");
  return text;
}

bool bCopyOver(const std::string& from, const char* to) {
  std::error_code ec;
  const std::filesystem::path target = platform::MapPath(to);
  std::filesystem::create_directories(target.parent_path(), ec);
  return std::filesystem::copy_file(platform::MapPath(from), target, std::filesystem::copy_options::overwrite_existing,
                                    ec);
}

bool bExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(platform::MapPath(path), ec);
}

}  // namespace

// The flag in buffer 8940 picks the mode. 0 prints nothing and leaves the cheque data alone. 1
// prints the summary and each cheque image. Any other value prints the summary and index lines
// only.
int ReceiptPrinter::iPrintChkImage() {
  const int imageFlag = std::atoi(OBufferMgr::GetInstance().pszGetBuffer(8940));
  if (imageFlag == 0) return 0;
  CChequeImp& cheques = CChequeImp::GetInstance();
  const bool ipm = g_oConfiguration.m_iChequeType == 3;
  // With cheque type 3 and accepted cheques, the list is saved and cleared first, and the kept
  // copy is printed.
  const bool accumulated = ipm && cheques.HasAcceptedCheques();
  std::vector<tChequeRecord> list;
  if (accumulated) {
    cheques.m_oChequeIPM.SaveChequeListThenClear(0);
    list = cheques.m_oChequeIPM.m_vecKept;
  } else if (ipm) {
    list = cheques.m_oIpmBunchCheque.m_vecDepositedCheques;
  } else {
    list = cheques.m_oBunchCheque.m_vecDepositedCheques;
  }
  // owner supplies the count text, the total, the crop setting and the image paths outside the
  // accumulated case.
  const CBunchChequeBase& owner =
      ipm ? static_cast<const CBunchChequeBase&>(cheques.m_oIpmBunchCheque) : cheques.m_oBunchCheque;
  g_oTrace.vPrint("ReceiptPrinter::iPrintChkImage(), iSize=%d", static_cast<int>(list.size()));
  tDevReturn ret[kDevReturnEntries] = {};
  auto print = [this, &ret](const std::string& text) {
    std::memset(ret, 0, sizeof ret);
    iPrintStrEx(0, text.c_str(), ret, 0);
  };
  const bool images = imageFlag == 1;
  if (!list.empty()) {
    const std::string text = sNewLines(sCommon("CHK", images ? "IsPrintChequeInfo" : "IsnotPrintChequeInfo", ""));
    char line[320];
    if (iChk("IsPrintChequeNumeber") == 1) {
      if (accumulated) std::snprintf(line, sizeof line, "Number of Checks %d", static_cast<int>(list.size()));
      else std::snprintf(line, sizeof line, "Number of Checks %.255s", owner.m_strCountText.c_str());
      print(line);
    }
    if (iChk("IsPrintChequeTotalAmount") == 1) {
      const std::string total = accumulated ? cheques.m_oChequeIPM.GetChequeTotalAmount() : owner.m_strTotalAmount;
      std::snprintf(line, sizeof line, "Checks Total %.255s", total.c_str());
      print(line);
    }
    if (!text.empty()) print(text);
  }
  const std::string form = sCommon("RPTR", "ChkFormName", "RPTR_CHK_BMP");
  const std::string media = sCommon("RPTR", "Medianame", "ReceiptMedia");
  const bool index = iChk("IsPrintChequeIndex") == 1;
  int number = 0;
  for (const tChequeRecord& cheque : list) {
    // Excluded and rejected cheques are skipped and do not advance the index number.
    if (cheque.sExcluded != 0 || cheque.iRejected != 0) continue;
    std::string image;
    if (ipm && cheques.IPMHasAcceptedCheques()) {
      std::string folder;
      std::string name;
      CIPMBunchChequeBase::GetImageFolderAndName(cheque.strImagePath, &folder, &name);
      const std::string bmp = folder + name + "_BinaryImage.bmp";
      // IPM images are converted from TIFF to a "_BinaryImage.bmp" beside them. A cheque whose
      // bitmap is missing, or whose copy fails, is skipped.
      cheques.m_oChequeIPM.ConvertImageToBmp((folder + name + ".tif").c_str(), bmp.c_str());
      if (bExists(bmp)) image = bmp;
    } else {
      image = owner.GetChequeImagePath(cheque);
    }
    if (image.empty() || !bCopyOver(image, kChequeBmp)) continue;
    // Cropping is applied to the copy at kChequeBmp.
    if (owner.m_iCropImage) {
      if (ipm) cheques.m_oIpmBunchCheque.CropImage(kChequeBmp);
      else cheques.m_oBunchCheque.CropImage(kChequeBmp);
    }
    if (index) {
      char line[96];
      std::snprintf(line, sizeof line, "\n\nCheck Index: %02d, Amount: $ %.02f\n", ++number,
                    static_cast<double>(std::atoll(cheque.strAmount.c_str())) / 100.0);
      print(line);
    }
    // Media control 16 with a last argument of 1 makes iPrintForm print at once rather than set
    // the picture aside under ControlCutByHost.
    if (images) iPrintForm(form.c_str(), media.c_str(), 0, 0, 0, 16, 0, 0, 0, 0, 1);
  }
  // Every cheque store is cleared once the flag is non-zero, even when the list was empty.
  cheques.m_oBunchCheque.ClearChequeData();
  cheques.m_oIpmBunchCheque.ClearChequeData();
  cheques.m_oChequeIPM.SaveChequeListThenClear(1);
  return 0;
}
