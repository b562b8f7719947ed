// The cheque image receipt: the deposited cheques after the receipt text.
#include <gtest/gtest.h>
#include <platform/path.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/OBufferMgr.h"
#include "base/tests/config_fixture.h"
#include "base/OConfiguration.h"
#include "cheque/CChequeImp.h"
#include "print/ReceiptPrinter.h"
#include "print/RptrBmpMode/CTextImage.h"
#include "sim/devices.h"
#include "sim/printers.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Counts non-overlapping occurrences; for example "aaaa" holds "aa" twice, since each search
// resumes after the previous match.
size_t CountParts(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t p = 0; (p = text.find(part, p)) != std::string::npos; p += part.size()) ++n;
  return n;
}

class ChequeImage : public ::testing::Test {
 protected:
  // Points the configuration at a scratch INI whose CHK keys turn on the cheque lines. before_
  // records the receipt output size, so Printed returns only what this test adds.
  void SetUp() override {
    cfgtest::EnsureStore();
    dir_ = atm_test::MakeScratchDir("cheque_image");
    snprintf(g_oConfiguration.m_szCommonConfigPath, sizeof g_oConfiguration.m_szCommonConfigPath, "%s",
             (dir_ + "/CommonConfig.ini").c_str());
    // The "<NEW LINE>" in the info text is printed as CR LF, which is the text the bunch case
    // searches for.
    std::ofstream(dir_ + "/CommonConfig.ini")
        << "[CHK]\nIsPrintChequeNumeber=1\nIsPrintChequeTotalAmount=1\nIsPrintChequeIndex=1\n"
           "IsPrintChequeInfo=DEPOSITED<NEW LINE>CHEQUES\nIsnotPrintChequeInfo=NO IMAGES\n";
    g_oConfiguration.m_iChequeType = 2;
    before_ = atm_test::ReadWhole(sim::Printers::OutputPath("receipt")).size();
  }
  // Empties all three cheque lists and resets the cheque type, buffer 8940 and the printer
  // simulator, so that no cheque or output leaks into the next test.
  void TearDown() override {
    CChequeImp& cheques = CChequeImp::GetInstance();
    cheques.m_oBunchCheque.ClearChequeData();
    cheques.m_oIpmBunchCheque.ClearChequeData();
    cheques.m_oChequeIPM.SaveChequeListThenClear(1);
    g_oConfiguration.m_iChequeType = 0;
    OBufferMgr::GetInstance().vSetBufferStr(8940, "0");
    sim::Printers::Instance().Reset();
  }
  // A cheque with an image file of its own.
  tChequeRecord Cheque(const std::string& name, const char* cents, int16_t excluded = 0) {
    // Each cheque gets its own small one-bit BMP, 60 x 20 dots with "CHQ" drawn on it, made by the
    // same canvas class the receipt uses.
    CTextImage picture;
    picture.iCreate(60, 20, 1, 1, 0);
    tTextStyle style = {};
    style.lf.lfHeight = 12;
    picture.iDrawText("CHQ", style);
    const std::string path = dir_ + "/" + name + ".bmp";
    EXPECT_EQ(picture.iSaveToFile(path.c_str(), 0), 1);
    tChequeRecord cheque;
    cheque.strImagePath = path;
    // Amounts are in cents, and the receipt shows them with two decimals: "100" prints as "$
    // 1.00".
    cheque.strAmount = cents;
    cheque.sExcluded = excluded;
    return cheque;
  }
  std::string Printed() { return atm_test::ReadWhole(sim::Printers::OutputPath("receipt")).substr(before_); }
  std::string dir_;
  size_t before_ = 0;
};

TEST_F(ChequeImage, NothingWithoutTheImageFlag) {
  CBunchChequeBase& bunch = CChequeImp::GetInstance().m_oBunchCheque;
  bunch.m_vecDepositedCheques = {Cheque("a", "100")};
  // With buffer 8940 at "0", nothing is printed and the deposited list is kept.
  OBufferMgr::GetInstance().vSetBufferStr(8940, "0");
  ReceiptPrinter printer;
  EXPECT_EQ(printer.iPrintChkImage(), 0);
  EXPECT_EQ(Printed(), "");
  EXPECT_EQ(bunch.m_vecDepositedCheques.size(), 1u) << "the list stays";
}

// Flag "1" prints the info text and a picture for each of the two cheques that are not excluded.
// Flag "2" prints the other text and no pictures. The excluded cheque's "250" never appears as
// 2.50.
TEST_F(ChequeImage, BunchChequesWithAndWithoutImages) {
  CBunchChequeBase& bunch = CChequeImp::GetInstance().m_oBunchCheque;
  struct Case {
    const char* flag;
    const char* text;
    size_t pictures;
  } cases[] = {{"1", "DEPOSITED\r\nCHEQUES", 2}, {"2", "NO IMAGES", 0}};
  for (const Case& k : cases) {
    // before_ is taken again for each case, so the second case does not see the first case's
    // output.
    before_ = atm_test::ReadWhole(sim::Printers::OutputPath("receipt")).size();
    bunch.m_vecDepositedCheques = {Cheque("a", "100"), Cheque("b", "250", 1), Cheque("c", "1234")};
    bunch.m_strCountText = "3";
    bunch.m_strTotalAmount = "15.84";
    OBufferMgr::GetInstance().vSetBufferStr(8940, k.flag);
    ReceiptPrinter printer;
    EXPECT_EQ(printer.iPrintChkImage(), 0);
    const std::string out = Printed();
    EXPECT_NE(out.find("Number of Checks 3"), std::string::npos) << out;
    EXPECT_NE(out.find("Checks Total 15.84"), std::string::npos) << out;
    EXPECT_NE(out.find(k.text), std::string::npos) << out;
    // The excluded cheque has no index line; the next one is number 2.
    const size_t first = out.find("Check Index: 01, Amount: $ 1.00");
    const size_t second = out.find("Check Index: 02, Amount: $ 12.34");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_NE(second, std::string::npos) << out;
    EXPECT_LT(first, second);
    EXPECT_EQ(out.find("2.50"), std::string::npos);
    EXPECT_EQ(CountParts(out, "[PICTURE"), k.pictures) << out;
    EXPECT_TRUE(bunch.m_vecDepositedCheques.empty()) << "the list is emptied";
  }
}

// Cheque type 3 takes the item processing module path. The list holds a TIFF front image, and the
// printed picture is the "_BinaryImage.bmp" file beside it.
TEST_F(ChequeImage, ItemProcessingModuleChequesUseTheirBinaryImages) {
  g_oConfiguration.m_iChequeType = 3;
  CChequeIPM& ipm = CChequeImp::GetInstance().m_oChequeIPM;
  // The module's front image and the binary image beside it.
  const std::string tif = "C:\\cheques\\front1.tif";
  fs::create_directories(fs::path(platform::MapPath(tif)).parent_path());
  std::ofstream(platform::MapPath(tif)) << "TIFF";
  const tChequeRecord bmp = Cheque("binary", "250");
  fs::copy_file(bmp.strImagePath, platform::MapPath("C:\\cheques\\front1_BinaryImage.bmp"),
                fs::copy_options::overwrite_existing);
  tChequeRecord cheque;
  cheque.strImagePath = tif;
  cheque.strAmount = "250";
  ipm.m_vecProcRes = {cheque};
  EXPECT_TRUE(CChequeImp::GetInstance().IPMHasAcceptedCheques());
  OBufferMgr::GetInstance().vSetBufferStr(8940, "1");
  ReceiptPrinter printer;
  EXPECT_EQ(printer.iPrintChkImage(), 0);
  const std::string out = Printed();
  EXPECT_NE(out.find("Number of Checks 1"), std::string::npos) << out;
  // 250 cents gives a total of 2.50, and the line must end right after it.
  EXPECT_NE(out.find("Checks Total 2.50\n"), std::string::npos) << out;
  EXPECT_EQ(CountParts(out, "[PICTURE"), 1u) << out;
  EXPECT_FALSE(ipm.HasAcceptedCheques()) << "the lists are emptied";
  // After printing, the cheque's front image file is gone.
  EXPECT_FALSE(fs::exists(platform::MapPath(tif))) << "the printed cheques' images are removed";
}

// The folder keeps its trailing backslash and may contain dots. A bare file name gives an empty
// folder, and a last part with no extension is the whole name.
TEST_F(ChequeImage, ImagePathsSplitIntoFolderAndName) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {{"C:\\img\\a.b\\front.tif", "C:\\img\\a.b\\", "front"},
               {"front.tif", "", "front"},
               {"C:\\img\\front", "C:\\img\\", "front"}};
  for (const Case& k : cases) {
    std::string folder, name;
    CIPMBunchChequeBase::GetImageFolderAndName(k.path, &folder, &name);
    EXPECT_EQ(folder, k.folder) << k.path;
    EXPECT_EQ(name, k.name) << k.path;
  }
}

}  // namespace
