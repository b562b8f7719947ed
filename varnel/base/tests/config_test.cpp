/*
 * Checks how OConfiguration loads its values from scratch install trees: constructor values,
 * defaults when files are missing, the clamps and overrides applied to INI values, device-list
 * items from zep.xml and their Device.ini output, XFS versions, host downloads, timers, the MAC
 * call, trace routing, DDC options and path building. Each test makes its own tree with MakeTree;
 * Loaded sets the run folder, attaches zep.xml only when it parses, and runs iLoadDeviceConfig
 * before the test calls iLoadConfig or the other loaders. Several tests change shared objects such
 * as g_oConfiguration, g_oGeneric, g_pEPPKey, OConfigParameter and the working directory, and set
 * them back before they end.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Markup.h"
#include "base/ConfigIni.h"
#include "base/OConfigParameter.h"
#include "base/OConfiguration.h"
#include "app/DeviceGlobals.h"
#include "base/tests/trace_reader.h"
#include "generic/OGeneric.h"
#include "base/ODDCCfg.h"
#include "config_fixture.h"
#include "base/LOGMODULE/TLog.h"
#include "maint/MaintGlobals.h"
#include "platform/path.h"
#include "screen/CADATextSpeech.h"

namespace {

using namespace cfgtest;

// Owns a configuration and the parsed zep.xml it points to; the run folder must be set before the
// XML and the device load, and Device.ini is already written by the end of construction.
struct Loaded {
  std::unique_ptr<OConfiguration> cfg = std::make_unique<OConfiguration>();
  CMarkup xml;
  explicit Loaded(const fs::path& root) {
    cfg->vSetRunFolder((root / "VARNEL").string().c_str());
    if (xml.Load((root / "VARNEL" / "data" / "zep.xml").string().c_str())) cfg->vSetConfigXml(&xml);
    cfg->iLoadDeviceConfig();
  }
};

// These constructor values differ from the loaded defaults checked below: LoadKeyType 1 against 0,
// DecimalPlace 2 against 0, "RP" against "$", and MaintenPassWordtimeout 12000 against -1.
TEST(ConfigTest, ConstructorValuesBeforeTheLoad) {
  auto cfg = std::make_unique<OConfiguration>();
  EXPECT_EQ(1, cfg->LoadKeyType);
  EXPECT_EQ(2, cfg->DecimalPlace);
  EXPECT_STREQ("RP **,***,***", cfg->dollartmp8);
  EXPECT_EQ(0, cfg->maxdispensecount);
  EXPECT_EQ(12000, cfg->MaintenPassWordtimeout);
  EXPECT_EQ(60000, cfg->RearSettlementTimeOut);
  EXPECT_EQ(0x00030003, cfg->m_iXFSVersion);
  EXPECT_STREQ("0000", cfg->m_szConfigId);
  EXPECT_EQ(9, cfg->m_iSiteVariant);
  EXPECT_EQ(2, cfg->m_iKeyboardType);
  EXPECT_EQ(-1, cfg->m_aSlot11[670].iValue);
  EXPECT_EQ(30, cfg->iGetTimer(5));
}

TEST(ConfigTest, MissingFilesGiveTheDefaults) {
  fs::path root = MakeTree("nofiles");
  Loaded l(root);
  OConfiguration& c = *l.cfg;
  // Loading succeeds with no INI files at all, so every value below is a loader default.
  ASSERT_EQ(0, c.iLoadConfig());
  EXPECT_EQ(0, c.m_iProtocol);
  EXPECT_TRUE(c.bIsHLX());
  EXPECT_EQ(0, c.LoadKeyType);
  EXPECT_EQ(0, c.DecimalPlace);
  EXPECT_STREQ("$ **,***,***", c.dollartmp8);
  EXPECT_STREQ("$ ***,***,***,***", c.dollartmp12);
  EXPECT_EQ(40, c.maxdispensecount);
  EXPECT_EQ(365, c.LogOverDue);
  EXPECT_EQ(60000, c.CloseShutterTimeOut);
  EXPECT_EQ(-1, c.MaintenPassWordtimeout);
  EXPECT_EQ(180000, c.RearSettlementTimeOut);
  EXPECT_EQ(1, c.SupportMDSStatus);
  EXPECT_EQ(1, c.ReadLoaclFitFirst);
  EXPECT_EQ(50, c.HostStatusForEmptyBox);
  EXPECT_STREQ("C:\\xfs\\Form\\RPTR\\content.bmp", c.PictureName);
  EXPECT_STREQ("S0_I3", c.S0_I3);
  EXPECT_STREQ("Coin_CDM", c.CoinServiceName);
  EXPECT_STREQ("111111111", c.ReservedScreen);
  EXPECT_STREQ("FDK8", c.ImportMasterKeyTerminateKey);
  // The literal is 48 characters long, so the stored text must begin with all of it.
  EXPECT_EQ(0, std::strncmp(c.ImportMasterKeyActiveKey, "0,1,2,3,4,5,6,7,8,9,ENTER,CANCEL,CLEAR,BACKSPACE", 48));
  EXPECT_EQ(1, c.m_iMaskTrack);
  EXPECT_EQ(6, c.FontLen);
  EXPECT_EQ(1, c.m_iLanguage000);
  EXPECT_EQ('*', c.m_cPinEchoChar);
  EXPECT_EQ(1001, c.ScreenNumOfKeyLoad);
  EXPECT_EQ(800, c.SubScreenWidth);
  EXPECT_EQ(1, g_iSuperEntryWhenSafeOpen);
  EXPECT_TRUE(c.m_vecCommAID.empty());
  EXPECT_EQ(0, c.m_iCimCassetteTypeRows);
  // The device list is empty: constructor values hold.
  EXPECT_EQ(1, c.m_iCardReaderType);
  EXPECT_EQ(2, c.m_iKeyboardType);
  // XFS: no atmparams.
  EXPECT_EQ(1, c.iLoadXFSConfig());
  EXPECT_EQ(0x00030003, c.m_iXFSVersion);
}

// One CommonConfig.ini / ZEPConfig.ini text and what the loader makes of it.
struct AdjustCase {
  // Text for CommonConfig.ini in the run folder; zep goes to HLXConfig/ZEPConfig.ini and check
  // inspects the loaded result.
  const char* common;
  const char* zep;
  std::function<void(const OConfiguration&)> check;
};

// Each case shows a rule: 1000 ms for CloseShutterTimeOut falls back to 60000 while -5 is kept,
// OCRDeleteDate 400 becomes 90, and NoteDispensedByteCount is held to 2 through 5.
TEST(ConfigTest, LimitsAndAdjustments) {
  const AdjustCase cases[] = {
      {"[CDM]\nCloseShutterTimeOut=1000\n", "", [](auto& c) { EXPECT_EQ(60000, c.CloseShutterTimeOut); }},
      {"[CDM]\nCloseShutterTimeOut=-5\n", "", [](auto& c) { EXPECT_EQ(-5, c.CloseShutterTimeOut); }},
      {"[CUSTOMIZE]\nOCRDeleteDate=400\n", "", [](auto& c) { EXPECT_EQ(90, c.OCRDeleteDate); }},
      {"", "[atm]\nNoteDispensedByteCount=1\n", [](auto& c) { EXPECT_EQ(2, c.NoteDispensedByteCount); }},
      {"", "[atm]\nNoteDispensedByteCount=9\n", [](auto& c) { EXPECT_EQ(5, c.NoteDispensedByteCount); }},
      {"[CUSTOMIZE]\nIsEnablePassWordtimeout=1\nMaintenPassWordtimeout=500\n", "",
       [](auto& c) { EXPECT_EQ(12000, c.MaintenPassWordtimeout); }},
      {"[CUSTOMIZE]\nIsEnablePassWordtimeout=1\nMaintenPassWordtimeout=30000\n", "",
       [](auto& c) { EXPECT_EQ(30000, c.MaintenPassWordtimeout); }},
      {"[CUSTOMIZE]\nIsEnablePassWordtimeout=2\nMaintenPassWordtimeout=30000\n", "",
       [](auto& c) { EXPECT_EQ(-1, c.MaintenPassWordtimeout); }},
      {"", "[ATM]\nEnableADA=2\nTestForNoHeadphone=1\n", [](auto& c) {
         // EnableADA 2 is not accepted and reads as 0, while TestForNoHeadphone keeps its value.
         EXPECT_EQ(0, c.EnableADA);
         EXPECT_EQ(1, c.TestForNoHeadphone);
       }},
      {"", "[ATM]\nmaxdispensecount=33\n", [](auto& c) { EXPECT_EQ(33, c.maxdispensecount); }},
      {"[IDC]\nIsMaskTrackInfo=0\nFontLen=2\nBackLen=9\n", "", [](auto& c) {
         // With track masking off, FontLen and BackLen take 6 and 4 whatever the file says.
         EXPECT_EQ(0, c.m_iMaskTrack);
         EXPECT_EQ(6, c.FontLen);
         EXPECT_EQ(4, c.BackLen);
       }},
      {"[IDC]\nFontLen=2\nBackLen=9\n", "", [](auto& c) {
         // With masking on by default, the file's 2 and 9 are used unchanged.
         EXPECT_EQ(1, c.m_iMaskTrack);
         EXPECT_EQ(2, c.FontLen);
         EXPECT_EQ(9, c.BackLen);
       }},
      {"[CUSTOMIZE]\nReadLoaclFitFirst=5\nSetCashHandlerDeviceIDAs01=2\nPrintInRearSettlement=7\n", "",
       [](auto& c) {
         // Out-of-range flags are replaced: 5 and 2 become 0, and 7 for PrintInRearSettlement
         // becomes 1.
         EXPECT_EQ(0, c.ReadLoaclFitFirst);
         EXPECT_EQ(0, c.SetCashHandlerDeviceIDAs01);
         EXPECT_EQ(1, c.PrintInRearSettlement);
       }},
      {"", "[dialup]\ndialup=0\ndialupmode=1\nGPRSResendMsg=1\n", [](auto& c) {
         // dialup=0 turns off dialupmode and GPRSResendMsg even when the file sets them.
         EXPECT_EQ(0, c.dialupmode);
         EXPECT_EQ(0, c.GPRSResendMsg);
         EXPECT_EQ(0, c.m_iDialUpWhenMode0);
       }},
      {"", "[dialup]\ndialup=1\ndialupmode=0\nGPRSResendMsg=1\n", [](auto& c) {
         EXPECT_EQ(1, c.m_iDialUpWhenMode0);
         EXPECT_EQ(1, c.GPRSResendMsg);
       }},
      {"[CIM_HLX_Cassette_Type]\n005=A, ,B\n", "", [](auto& c) {
         // The blank code between the commas is dropped, leaving two codes.
         ASSERT_EQ(1, c.m_iCimCassetteTypeRows);
         EXPECT_STREQ("005", c.m_aCimCassetteType[0].szName);
         ASSERT_EQ(2, c.m_aCimCassetteType[0].iCount);
         EXPECT_STREQ("A", c.m_aCimCassetteType[0].aszCodes[0]);
         EXPECT_STREQ("B", c.m_aCimCassetteType[0].aszCodes[1]);
       }},
      {"[CUSTOMIZE]\nCommAID= A0001 |A0002\t|\n[FlashLanguage]\nLanguage=001\n", "", [](auto& c) {
         // Entries are split on '|' and trimmed of blanks and tabs; the trailing '|' still yields
         // a third entry. Language=001 clears m_iLanguage000.
         ASSERT_EQ(3u, c.m_vecCommAID.size());
         EXPECT_EQ("A0001", c.m_vecCommAID[0]);
         EXPECT_EQ("A0002", c.m_vecCommAID[1]);
         EXPECT_EQ(0, c.m_iLanguage000);
       }},
      {"[CoinCassetteType]\nA=C100\nH=C500\n[DovraAgent]\nUploadOCRForDovraView=1\n[CUSTOMIZE]\nUploadOCRForDovraView=0\n",
       "", [](auto& c) {
         // Coin cassette letters map to slots from A: A is 0 and H is 7.
         EXPECT_STREQ("C100", c.m_aszCoinCassetteType[0]);
         EXPECT_STREQ("C500", c.m_aszCoinCassetteType[7]);
         EXPECT_EQ(0, c.UploadOCRForDovraView);  // the second read wins
       }},
  };
  int n = 0;
  for (const AdjustCase& tc : cases) {
    SCOPED_TRACE(std::string(tc.common) + tc.zep);
    // A fresh tree per case keeps one case's files from reaching the next.
    fs::path root = MakeTree("adjust" + std::to_string(n++));
    WriteFile(root / "VARNEL" / "CommonConfig.ini", tc.common);
    WriteFile(root / "VARNEL" / "HLXConfig" / "ZEPConfig.ini", tc.zep);
    Loaded l(root);
    ASSERT_EQ(0, l.cfg->iLoadConfig());
    tc.check(*l.cfg);
  }
}

// Key names written with blanks after them ("PIN_FDK1  ") are the file's
// keys without the blanks, as the profile functions read them.
TEST(ConfigTest, PinPadKeyNamesEndingInBlanks) {
  fs::path root = MakeTree("pinkeys");
  WriteFile(root / "VARNEL" / "PIN_KEY_Config.ini",
            "[SIM_KEY]\nPIN_FDK1=11\nPIN_K00=12\n[HTML_SIM_KEY]\nPIN_SPACE=13\n[SP_TYPE]\nTYPE=SP_X\n"
            "[SP_X]\nImportMasterKeyActiveKey=1,2\nImportMasterKeyTerminateKey=FDK3\n"
            "[HOT_KEY]\nMaintenHotKeyModifierKey=2\nMaintenHotKeyVirtualKey=-1\n");
  Loaded l(root);
  ASSERT_EQ(0, l.cfg->iLoadConfig());
  // PIN_FDK1 lands in slot 0 and PIN_K00 in slot 11; keys absent from the file leave their slots
  // at 0.
  EXPECT_EQ(11, l.cfg->m_aiSimKey[0]);
  EXPECT_EQ(12, l.cfg->m_aiSimKey[11]);
  EXPECT_EQ(0, l.cfg->m_aiSimKey[1]);
  EXPECT_EQ(13, l.cfg->m_aiHtmlSimKey[13]);
  EXPECT_STREQ("1,2", l.cfg->ImportMasterKeyActiveKey);
  EXPECT_STREQ("FDK3", l.cfg->ImportMasterKeyTerminateKey);
  // A virtual key of -1 makes the loader drop the modifier to 0 as well.
  EXPECT_EQ(0, l.cfg->MaintenHotKeyModifierKey);  // both must be 0 or more
}

// A section read at once gives every key the integer the key-by-key read
// gives, whatever the file holds.
TEST(ConfigTest, SectionReadMatchesKeyByKeyReads) {
  using namespace std::string_literals;
  fs::path root = MakeTree("sectionread");
  const std::string file = (root / "VARNEL" / "params.ini").string();
  const std::string longDigits(70, '7');
  // The files cover spacing, hex, quotes, empty and trailing-text values, a plus sign, repeated
  // keys and sections in other case, a key with no '=', embedded NULs, a 70-digit number, a
  // comment line, a BOM with CRLF, a missing section and a 2000-key section; the s suffix keeps
  // the bytes after each NUL.
  const std::string files[] = {
      "[P]\no01=5\nO02 = -7 \no03=0x1F\no04=\"42\"\no05='9'\no06=\no07=12abc\no08=+3\n",
      "[p]\no01=1\no01=2\n[P]\no01=3\nt05=4\n",     // first section, first line win
      "[P]\nt05\no01=8\n",                          // a key without a value
      "[P]\no01=5\0t05=6\nt06=7\n"s,                // a NUL in a value
      "[P]\nx\0t05=6\nt06=7\n"s,                    // a NUL in a name
      "[P]\no01=" + longDigits + "\no02=\"\"\n; o03=1\n[Q]\no03=2\n",
      "\xEF\xBB\xBF[P]\r\no01=11\r\n  t05  =  12  \r\n",
      "[Q]\no01=1\n",                               // no such section
      "[P]\n" + [] {
        std::string many;
        for (int n = 0; n < 2000; ++n) many += "k" + std::to_string(n) + "=" + std::string(20, '1') + "\n";
        return many;
      }() + "o01=99\n",                             // a section larger than the first buffer
  };
  // The keys include a different case, a padded name and one that no file holds, so defaults are
  // compared too.
  const char* keys[] = {"o01", "o02", "O03", "o04", "o05", "o06", "o07", "o08", "t05", "t06", "x", "k1999", " o01 ", "none"};
  for (const std::string& text : files) {
    WriteFile(file, text);
    // The section is read again after each write, so it sees the current file.
    const cfgini::Section section(file.c_str(), "P");
    for (const char* key : keys)
      EXPECT_EQ(section.iGetInt(key, -999), cfgini::iGetInt(file.c_str(), "P", key, -999)) << key << " in " << text;
  }
  fs::remove(file);
  // With the file removed, the section read falls back to the caller's default.
  EXPECT_EQ(cfgini::Section(file.c_str(), "P").iGetInt("o01", 17), 17) << "no file";
}

TEST(ConfigTest, SeventeenthCassetteTypeRowIsNotRead) {
  fs::path root = MakeTree("cimrows");
  std::string text = "[CIM_HLX_Cassette_Type]\n";
  // Names come out as "001" to "009" and "010" to "017": the extra "0" is added only below 10.
  for (int k = 1; k <= 17; ++k) text += "0" + std::string(k < 10 ? "0" : "") + std::to_string(k) + "=T" + std::to_string(k) + "\n";
  WriteFile(root / "VARNEL" / "CommonConfig.ini", text);
  Loaded l(root);
  l.cfg->iLoadConfig();
  // Only sixteen rows are kept, the last being "016".
  EXPECT_EQ(16, l.cfg->m_iCimCassetteTypeRows);
  EXPECT_STREQ("016", l.cfg->m_aCimCassetteType[15].szName);
}

TEST(ConfigTest, SampleTreeHlx) {
  // The XFS load writes buffer 8921, so the shared store must exist first.
  EnsureStore();
  fs::path root = MakeTree("sample_hlx", true);
  Loaded l(root);
  OConfiguration& c = *l.cfg;
  ASSERT_EQ(0, c.iLoadXFSConfig());
  ASSERT_EQ(0, c.iLoadConfig());
  EXPECT_TRUE(c.bIsHLX());
  EXPECT_EQ(1, c.m_iBankNo);
  EXPECT_EQ(2, c.m_iRearScreenMode);
  EXPECT_EQ(2, c.DecimalPlace);
  EXPECT_STREQ("RP **,***,***", c.dollartmp8);
  EXPECT_EQ(5000, c.m_dMaxAmtOfWithdraw);
  EXPECT_EQ(20000, c.m_dMaxAmtOfTransfer);
  EXPECT_EQ(0x00030003, c.m_iXFSVersion);
  EXPECT_STREQ("Version30", OBufferMgr::GetInstance().pszGetBuffer(8921));
  EXPECT_EQ(2u, c.m_vecCommAID.size());
  EXPECT_EQ(4, c.m_iNoteTypeCount);
  // The device list is published to Device.ini of the HLX folder.
  std::string dev = (root / "VARNEL" / "HLXConfig" / "Device.ini").string();
  EXPECT_EQ("1", cfgini::strGetText(dev.c_str(), "Devices", "Cashhandler", "?"));
  EXPECT_EQ("01", cfgini::strGetText(dev.c_str(), "CASHHANDLER", "deviceid", "?"));
  EXPECT_EQ("03", cfgini::strGetText(dev.c_str(), "MLPDEPOSIT", "deviceid", "?"));
  EXPECT_EQ("1", cfgini::strGetText(dev.c_str(), "Devices", "EncryptedPINPad", "?"));
  EXPECT_EQ("0", cfgini::strGetText(dev.c_str(), "Devices", "Depository", "?"));
  EXPECT_EQ("0", cfgini::strGetText(dev.c_str(), "Devices", "terminal", "?"));
  EXPECT_EQ("0", cfgini::strGetText(dev.c_str(), "Devices", "CAMERA", "?"));
  EXPECT_EQ("00", cfgini::strGetText(dev.c_str(), "CAMERA", "deviceid", "?"));
  EXPECT_EQ("0", cfgini::strGetText(dev.c_str(), "Devices", "cheque", "?"));
  // With no device name, the version lookup returns the caller's default.
  EXPECT_EQ(0x00030020, c.iGetXFSVersion(nullptr, 0x00030020));
  // The host's downloads of the sample tree and the kernel function table.
  ASSERT_EQ(0, c.iReloadHostConfig());
  EXPECT_STREQ("001", c.m_szLUNO);
  EXPECT_STREQ("0001", c.m_szConfigId);
  EXPECT_EQ(30, c.iGetTimer(0));
  EXPECT_EQ(1, c.m_aFit[0].iFirst);
  EXPECT_STREQ("622012????", c.m_aFit[0].szInstitutionId);
  EXPECT_EQ(8, c.m_iAmountBufferLength);
  ASSERT_EQ(0, c.iLoadKernelFuncFlags());
  EXPECT_EQ('A', c.m_aKernelFuncFlag[0].cIdentifier);
  EXPECT_STREQ("DP", c.m_aKernelFuncFlag[0].szKernelFunc);
  EXPECT_EQ(0, c.m_aKernelFuncFlag[2].cExistNextState);
  // The install root is published in the registry.
  HKEY key = nullptr;
  // The loader stores the install root as a REG_SZ value named PATH under this key.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessmar\\ZEP", 0, KEY_READ, &key));
  char path[256] = {};
  DWORD size = sizeof path, type = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "PATH", nullptr, &type, reinterpret_cast<BYTE*>(path), &size));
  RegCloseKey(key);
  EXPECT_EQ(REG_SZ, type);
  EXPECT_EQ(root.string(), path);
}

TEST(ConfigTest, XfsVersionOfADeviceSection) {
  fs::path root = MakeTree("xfs");
  WriteFile(root / "VARNEL" / "ZEP_XFS_Config.ini",
            "[XFS_Version]\nCurrentXFSVersion=V320\nV320= 00030020 \nBad=00G3\n[CDM]\nCurrentXFSVersion=V320\n"
            "[PTR]\nCurrentXFSVersion=Bad\n[IDC]\nCurrentXFSVersion=Missing\n");
  Loaded l(root);
  // V320 is read from " 00030020 " with its blanks trimmed, and becomes the current version and
  // its name.
  EXPECT_EQ(1, l.cfg->iLoadXFSConfig());  // no atmparams
  EXPECT_EQ(0x00030020, l.cfg->m_iXFSVersion);
  EXPECT_STREQ("V320", l.cfg->m_szXFSVersionName);
  EXPECT_EQ(0x00030020, l.cfg->iGetXFSVersion("CDM", 7));
  // PTR names Bad, whose 'G' fails the hex read and gives -1; IDC names a missing entry and gets
  // 0x00030003; SIU has no section and gets the default 7.
  EXPECT_EQ(-1, l.cfg->iGetXFSVersion("PTR", 7));
  EXPECT_EQ(0x00030003, l.cfg->iGetXFSVersion("IDC", 7));
  EXPECT_EQ(7, l.cfg->iGetXFSVersion("SIU", 7));
  EXPECT_EQ(7, l.cfg->iGetXFSVersion(nullptr, 7));
}

TEST(ConfigTest, SampleTreeDdcWritesTheDdcFolder) {
  EnsureStore();
  fs::path root = MakeTree("sample_ddc", true, true);
  Loaded l(root);
  OConfiguration& c = *l.cfg;
  EXPECT_TRUE(c.bIsDDC());
  // In the DDC tree the Device.ini goes to DDCConfig, and the HLX copy never receives a
  // Cashhandler key, so the "?" default comes back.
  EXPECT_EQ(0, c.m_iDDC91XTCSFlag);  // 91XTCSMode=1
  EXPECT_EQ(8, c.m_iNoteTypeCount);
  EXPECT_NE(std::string::npos, std::string(c.m_szZEPConfigPath).find("DDCConfig"));
  std::string dev = (root / "VARNEL" / "DDCConfig" / "Device.ini").string();
  EXPECT_EQ("0", cfgini::strGetText(dev.c_str(), "Devices", "Depository", "?"));
  EXPECT_EQ("1", cfgini::strGetText(dev.c_str(), "Devices", "Cashhandler", "?"));
  std::string hlxDev = (root / "VARNEL" / "HLXConfig" / "Device.ini").string();
  EXPECT_EQ("?", cfgini::strGetText(hlxDev.c_str(), "Devices", "Cashhandler", "?"));
  ASSERT_EQ(0, c.iLoadConfig());
  EXPECT_STREQ("RP **,***,***", c.dollartmp8);
  ASSERT_EQ(0, c.iReloadHostConfig());
  EXPECT_STREQ("001", c.m_szLUNO);
  EXPECT_EQ(8, c.m_iAmountBufferLength);  // misc03=0 and 91XTCSMode=1
  ASSERT_EQ(0, c.iLoadKernelFuncFlags());
  EXPECT_EQ('1', c.m_aKernelFuncFlag[0].cIdentifier);
}

// Device list items written as a one-bank zep.xml.
std::string ZepWith(const std::vector<std::pair<int, std::string>>& items, const std::string& extra = "") {
  // Writes bankno and then i1 up to the highest index given, with "0" for each index left out:
  // {0,"7"} and {21,"1"} give bankno="7", i1 to i20 "0" and i21="1". CurrentBank names bank 7, and
  // an AtmInfo entry for bank 1 comes before the built one.
  std::string attrs;
  std::map<int, std::string> m(items.begin(), items.end());
  // With no items only bankno="0" is written.
  int last = m.empty() ? 0 : m.rbegin()->first;
  for (int i = 0; i <= last; ++i) {
    attrs += (i == 0 ? std::string(" bankno") : " i" + std::to_string(i)) + "=\"" + (m.count(i) ? m[i] : "0") + "\"";
  }
  return "<zep><CurrentBank><b bankno=\"7\"/></CurrentBank><AtmInfo><b bankno=\"1\"/><b" + attrs + "/></AtmInfo>" + extra +
         "</zep>";
}

TEST(ConfigTest, DeviceListItems) {
  struct Case {
    std::vector<std::pair<int, std::string>> items;
    const char* common;
    std::function<void(const OConfiguration&, const std::string& dev)> check;
  };
  // No case calls iLoadConfig, so every result comes from the device load run while Loaded is
  // built; the CommonConfig.ini text can still change it, as EnvelopEmulation and the BCR protocol
  // do here.
  const Case cases[] = {
      {{{0, "7"}, {21, "1"}, {20, "1"}}, "", [](auto& c, auto& dev) {
         EXPECT_EQ(2, c.m_iKeyboardType);
         EXPECT_EQ(1, c.m_iPinPadKind);
         EXPECT_EQ(2, c.m_iRearScreenMode);
         EXPECT_EQ(1, c.m_iTextTerminal);
         EXPECT_EQ("1", cfgini::strGetText(dev.c_str(), "Devices", "terminal", "?"));
       }},
      {{{0, "7"}, {21, "3"}, {20, "3"}}, "", [](auto& c, auto& dev) {
         EXPECT_EQ(3, c.m_iKeyboardType);
         EXPECT_EQ(0, c.m_iPinPadKind);
         EXPECT_EQ(3, c.m_iRearScreenMode);
         EXPECT_EQ(0, c.m_iTextTerminal);
         EXPECT_EQ("1", cfgini::strGetText(dev.c_str(), "Devices", "EncryptedPINPad", "?"));
       }},
      {{{0, "7"}, {43, "3"}, {11, "1"}}, "[CHK]\nEnvelopEmulation=1\n", [](auto& c, auto& dev) {
         EXPECT_EQ(3, c.m_iChequeType);
         EXPECT_EQ("0", cfgini::strGetText(dev.c_str(), "Devices", "cheque", "?"));
         EXPECT_EQ("0", cfgini::strGetText(dev.c_str(), "Devices", "MLPDEPOSIT", "?"));
       }},
      {{{0, "7"}, {34, "1"}, {40, "1"}, {45, "1"}}, "[BCR]\nProtocol=3\n", [](auto& c, auto& dev) {
         EXPECT_EQ("1", cfgini::strGetText(dev.c_str(), "Devices", "Depository", "?"));
         EXPECT_EQ("02", cfgini::strGetText(dev.c_str(), "BARCODE", "deviceid", "?"));
         EXPECT_EQ("01", cfgini::strGetText(dev.c_str(), "STATEMENTPRINTER", "deviceid", "?"));
         EXPECT_EQ(7, c.m_iBankNo);
       }},
      {{{0, "7"}, {9, "0"}, {14, "0"}}, "[BCR]\nProtocol=2\n", [](auto& c, auto& dev) {
         // With item 9 set to 0 the cash handler is listed as absent and no CASHHANDLER section is
         // written.
         EXPECT_EQ("0", cfgini::strGetText(dev.c_str(), "Devices", "Cashhandler", "?"));
         EXPECT_EQ("?", cfgini::strGetText(dev.c_str(), "CASHHANDLER", "deviceid", "?"));
         EXPECT_EQ("00", cfgini::strGetText(dev.c_str(), "BARCODE", "deviceid", "?"));
         EXPECT_EQ(0, c.m_iCardReaderType);
       }},
  };
  int n = 0;
  for (const Case& tc : cases) {
    SCOPED_TRACE(n);
    fs::path root = MakeTree("devlist" + std::to_string(n++));
    WriteFile(root / "VARNEL" / "data" / "zep.xml", ZepWith(tc.items));
    WriteFile(root / "VARNEL" / "CommonConfig.ini", tc.common);
    Loaded l(root);
    tc.check(*l.cfg, (root / "VARNEL" / "HLXConfig" / "Device.ini").string());
  }
}

TEST(ConfigTest, HexReaderTimersAndDownloadMode) {
  EXPECT_EQ(0x00030003, OConfiguration::iHexToInt("00030003"));
  // Lowercase hex digits are accepted: "0003002a" is 0x0003002A, ten above 0x00030020.
  EXPECT_EQ(0x00030020, OConfiguration::iHexToInt("0003002a") - 10);
  EXPECT_EQ(-1, OConfiguration::iHexToInt("0003G003"));
  EXPECT_EQ(0, OConfiguration::iHexToInt(""));
  fs::path root = MakeTree("timers");
  Loaded l(root);
  l.cfg->m_aiHostTimer[99] = 77;
  // An index outside the table, 100 or -1, gives 30 instead of reading past m_aiHostTimer.
  EXPECT_EQ(30, l.cfg->iGetTimer(100));
  EXPECT_EQ(30, l.cfg->iGetTimer(-1));
  EXPECT_EQ(77, l.cfg->iGetTimer(99));
  // An audio-guidance transaction lengthens a timer once per matching
  // extension, in list order (integer arithmetic).
  l.cfg->m_aiHostTimer[10] = 20;
  CADATextSpeech::GetInstance().vSetTimerExtensions({{10, 50}, {11, 100}, {10, 10}});
  EXPECT_EQ(20, l.cfg->iGetTimer(10));  // not a guided transaction
  // Audio guidance on and the headset in: a guided transaction.
  const int savedAda = g_oConfiguration.EnableADA;
  // Whether a transaction is guided depends on the shared g_oConfiguration and g_oGeneric, not on
  // l.cfg, so both are set here and reset below.
  g_oConfiguration.EnableADA = 1;
  g_oGeneric.m_tSiu.iHeadset = 2;
  EXPECT_EQ(33, l.cfg->iGetTimer(10));  // 20 + 10, then 30 + 3
  // Timer 11 holds 30, and its 100 percent extension gives 30 + 30 = 60.
  EXPECT_EQ(60, l.cfg->iGetTimer(11));
  // An out-of-range index stays at 30 with no extension applied.
  EXPECT_EQ(30, l.cfg->iGetTimer(-1));
  g_oConfiguration.EnableADA = savedAda;
  g_oGeneric.m_tSiu.iHeadset = 0;
  CADATextSpeech::GetInstance().vSetTimerExtensions({});
  EXPECT_EQ(0, l.cfg->iGetDownloadMode());
  // The download mode starts at 0, and setting it returns 0 and stores 2.
  EXPECT_EQ(0, l.cfg->iSetDownloadMode(2));
  EXPECT_EQ(2, l.cfg->iGetDownloadMode());
}

TEST(ConfigTest, BlockTxnFlagAndSmallAccessors) {
  TraceCapture trace;
  auto c = std::make_unique<OConfiguration>();
  c->IsEnableBlockTxnFlag = 0;
  // While IsEnableBlockTxnFlag is 0, setting the flag is traced and ignored.
  c->SetBlockTxnFlag(1);
  EXPECT_EQ(0, c->IsBlockTxnFlag);
  EXPECT_TRUE(trace.Has("OConfiguration::SetBlockTxnFlag is ignore!"));
  c->IsEnableBlockTxnFlag = 1;
  c->SetBlockTxnFlag(1);
  EXPECT_EQ(1, c->GetBlockTxnFlag());
  EXPECT_TRUE(trace.Has("Retract Disabled!"));
  c->EnvelopEmulation = 1;
  // With EnvelopEmulation on, the getter reports 0 even though the flag was set to 1.
  EXPECT_EQ(0, c->GetBlockTxnFlag());
  EXPECT_FALSE(c->bHasChar(nullptr, 'a'));
  EXPECT_FALSE(c->bHasChar("", 'a'));
  EXPECT_TRUE(c->bHasChar("xay", 'a'));
  c->CameraDev = 1;
  // A camera report needs both CameraDev and host option 0 set.
  EXPECT_FALSE(c->bCameraStatusReport());
  c->m_aiHostOption[0] = 1;
  EXPECT_TRUE(c->bCameraStatusReport());
  // The MAC: nothing computed without the encrypting PIN pad, and nothing
  // while the PIN pad adapter computes none: 0, never a MAC of zeros.
  unsigned char mac[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  unsigned char data[16] = {'A', 'B', 'C'};
  c->m_iKeyboardType = 1;
  // Keyboard type 1 returns 0 and leaves the output untouched.
  EXPECT_EQ(0, c->iGetMacValue(mac, data, 3));
  EXPECT_EQ(1, mac[0]);
  OEPPKey epp;
  OEPPKey* savedEpp = g_pEPPKey;
  // A local PIN pad object stands in the global pointer until it is put back below.
  g_pEPPKey = &epp;
  c->m_iKeyboardType = 2;
  c->MacAlgorithms = 4;
  trace_test::Mark mark;
  // A message that fills its buffer is padded in a copy (ASan reports a
  // write beyond the 5 bytes).
  std::vector<unsigned char> exact = {'1', '2', '3', '4', '5'};
  // The message exactly fills its five bytes, so any padding done in place would write past the
  // vector.
  EXPECT_EQ(0, c->iGetMacValue(mac, exact.data(), 5));
  EXPECT_EQ((std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8}), std::vector<unsigned char>(mac, mac + 8));
  g_pEPPKey = savedEpp;
}

TEST(ConfigTest, TraceLinesGoToTheTraceLogWithoutASink) {
  // The process id makes the token unique in a log that other runs also write to.
  const std::string token = "cfgtrace-" + std::to_string(getpid()) + "-line";
  CFG_TRACE("%s\n", token.c_str());
  g_oTrace.vPrintRaw("--\n");  // the log file is open
  std::string all = ReadFile(platform::MapPath(g_oTrace.GetFullPath()));
  EXPECT_NE(std::string::npos, all.find(token));
  {
    TraceCapture trace;  // a sink takes the lines instead
    CFG_TRACE("%s-captured\n", token.c_str());
    EXPECT_TRUE(trace.Has(token + "-captured"));
  }
  // Lines taken by the sink must not also reach the log file.
  all = ReadFile(platform::MapPath(g_oTrace.GetFullPath()));
  EXPECT_EQ(std::string::npos, all.find(token + "-captured"));
}

TEST(ConfigTest, DdcOptions) {
  fs::path root = MakeTree("ddcopts");
  WriteFile(root / "VARNEL" / "ddcconfig" / "ZEPConfig.ini", "[language]\nautomaticmethod=3\n[X]\nk=5\n");
  char old[512];
  ASSERT_NE(nullptr, getcwd(old, sizeof old));
  // The DDC options are read from ddcconfig under the working directory, so the test moves into
  // VARNEL and moves back at the end.
  ASSERT_EQ(0, chdir((root / "VARNEL").c_str()));
  ODDCCfg& ddc = ODDCCfg::GetInstance();
  ddc.vReload();
  g_oConfiguration.m_iProtocol = 0;
  // With protocol 0 the option read returns 0, while the plain value read still returns the file's
  // 3.
  EXPECT_EQ(0, ddc.iGetOptionInt("language", "automaticmethod"));
  EXPECT_EQ(3, ddc.iGetValueInt("language", "automaticmethod"));
  // availablekey is not in the file, so "abcd" comes from the loader, not from the test tree.
  EXPECT_EQ("abcd", ddc.strGetValue("language", "availablekey"));
  g_oConfiguration.m_iProtocol = 1;
  EXPECT_EQ(3, ddc.iGetOptionInt("language", "automaticmethod"));
  // A value in the file wins over the default "1".
  EXPECT_EQ(5, ddc.iGetValueIntDef("X", "k", "1"));
  WriteFile(root / "VARNEL" / "ddcconfig" / "ZEPConfig.ini", "[X]\nk=9\n");
  // Values stay cached after the first read; rewriting the file does not change them.
  EXPECT_EQ(5, ddc.iGetValueIntDef("X", "k", "1"));  // the first value stays
  EXPECT_EQ(0, ddc.iGetValueInt("Y", "never"));     // asked before loaded: empty for the run
  EXPECT_EQ(0, ddc.iGetValueIntDef("Y", "never", "4"));
  g_oConfiguration.m_iProtocol = 0;
  ASSERT_EQ(0, chdir(old));
}

TEST(ConfigTest, ConfigurationPaths) {
  OConfigParameter& p = OConfigParameter::GetInstance();
  g_oConfiguration.m_iProtocol = 0;
  p.vSetProgramPath("C:\\ZZ\\Varnel\\Varnel.exe");
  // The root is two levels above the program file: C:\ZZ for C:\ZZ\Varnel\Varnel.exe.
  EXPECT_EQ("C:\\ZZ", p.strGetRootPath());
  EXPECT_EQ("C:\\ZZ\\Varnel\\Config.ini", p.strGetPath(3));
  EXPECT_EQ("C:\\ZZ\\Varnel\\HLXConfig\\ZEPConfig.ini", p.strGetPath(0));
  // Indexes 8 and 15 give the same path as 0, and anything outside 0 to 15 gives an empty string.
  EXPECT_EQ(p.strGetPath(0), p.strGetPath(8));
  EXPECT_EQ(p.strGetPath(0), p.strGetPath(15));
  EXPECT_EQ("", p.strGetPath(16));
  EXPECT_EQ("", p.strGetPath(-1));
  EXPECT_EQ("C:\\ZZ\\HLX\\HLX.ini", p.strGetPath(4));
  g_oConfiguration.m_iProtocol = 1;
  EXPECT_EQ("C:\\ZZ\\Varnel\\HLXConfig\\ZEPConfig.ini", p.strGetPath(0));  // built once
  EXPECT_EQ("C:\\ZZ\\Vistel\\reserved\\DDC", p.strGetPath(13));
  g_oConfiguration.m_iProtocol = 0;
  // The running program: the parent of its folder, in the Windows shape.
  p.vSetProgramPath("");
  fs::path bin = fs::canonical(fs::path(atm_test::BinPath("varnel_base_tests")).parent_path());
  EXPECT_EQ(platform::ToWindowsPath(bin.parent_path().string()), p.strGetRootPath());
}

}  // namespace
