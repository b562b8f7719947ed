/*
 * Checks how OConfiguration reads the host link's ZEPConfig.ini, FIT files, state files, note
 * definitions and denomination XML. It also checks what the loads push into the shared OBufferMgr,
 * CStateManager and OProcFunction objects and into the host link window. Each case builds its own
 * folder tree through Host, which writes the ini files, points a fresh OConfiguration at them and
 * runs the base load. The case then calls the reload or load step under test and inspects fields,
 * buffers and trace lines.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "Markup.h"
#include "base/ConfigIni.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "states/CStateManager.h"
#include "config_fixture.h"
#include "base/tests/trace_reader.h"
#include "generic/tests/recording_window.h"
#include "trans/OProcFunction.h"

namespace {

using namespace cfgtest;

// Builds a 123-character FIT entry: the three-digit first field followed by 120 zeros. For
// example, FitText(7) is "007" and zeros, which reads back as iFirst 7 and iLast 0.
std::string FitText(int first) {
  char s[8];
  std::snprintf(s, sizeof s, "%03d", first);
  return std::string(s) + std::string(120, '0');
}

struct Host {
  fs::path root;
  std::unique_ptr<OConfiguration> cfg = std::make_unique<OConfiguration>();
  // The run folder and config paths must be set before iLoadConfig, since the load reads the files
  // through those paths.
  explicit Host(const std::string& name, const std::string& zep, const std::string& common = "") {
    EnsureStore();
    root = MakeTree(name);
    WriteFile(root / "VARNEL" / "HLXConfig" / "ZEPConfig.ini", zep);
    WriteFile(root / "VARNEL" / "CommonConfig.ini", common);
    cfg->vSetRunFolder((root / "VARNEL").string().c_str());
    cfg->vSetConfigPaths();
    cfg->iLoadConfig();
  }
  fs::path Hlx() const { return root / "VARNEL" / "HLXConfig"; }
};

TEST(HostConfigTest, ParametersOptionsAndTimers) {
  // [HLXENPARAM] holds base values that [HLXENPARAM_L] overrides: o05 becomes 3 and t12 becomes
  // 41. _MIN raises t10 from 5 to 10 and _MAX lowers t11 from 500 to 300. t13, which is absent,
  // takes 30.
  Host h("params",
         "[HLXENPARAM]\nluno=123\no05=1\no06=4\no01=9\no07=3\no15=1\nt10=5\nt11=500\nt12=40\n"
         "[HLXENPARAM_L]\no05=3\no06=-999\nt12=41\n"
         "[HLXENPARAM_MIN]\nt10=10\n[HLXENPARAM_MAX]\nt11=300\n"
         "[atm]\ndollartmp8=T8\ndollartmp12=T12\n[CONFIGID]\nconfigid=4711\n");
  OConfiguration& c = *h.cfg;
  trace_test::OwnDay day;
  ASSERT_EQ(0, c.iReloadHostConfig());
  EXPECT_STREQ("123", c.m_szLUNO);
  EXPECT_STREQ("123", OBufferMgr::GetInstance().pszGetBuffer(8910));
  EXPECT_EQ(3, c.m_aiHostOption[5]);
  EXPECT_EQ(4, c.m_aiHostOption[6]);  // -999 marks the key absent
  EXPECT_EQ(10, c.m_aiHostTimer[10]);
  EXPECT_EQ(300, c.m_aiHostTimer[11]);
  EXPECT_EQ(41, c.m_aiHostTimer[12]);
  EXPECT_EQ(30, c.m_aiHostTimer[13]);
  EXPECT_EQ(1, c.m_iCashInOptionFlag);
  // o01=9 is binary 1001 and so includes the 8 bit. That picks length 12, "T12" in buffer 8901 and
  // "12" in buffer 8902 instead of the tmp8 text.
  EXPECT_EQ(12, c.m_iAmountBufferLength);  // o01 bit 8
  EXPECT_STREQ("T12", OBufferMgr::GetInstance().pszGetBuffer(8901));
  EXPECT_STREQ("12", OBufferMgr::GetInstance().pszGetBuffer(8902));
  EXPECT_EQ(3, c.m_iTrack1NameFormat);
  EXPECT_EQ(1, c.m_iTransReqFlag);
  EXPECT_STREQ("4711", c.m_szConfigId);
  // After the reload the common config holds DbHwCfgStatus=0, whatever it held before.
  EXPECT_EQ("0", cfgini::strGetText(c.m_szCommonConfigPath, "CUSTOMIZE", "DbHwCfgStatus", "?"));
}

TEST(HostConfigTest, MessageCoordinationNumberRange) {
  struct Case {
    const char* zep;
    char mcon;
    bool reset;
  };
  // 'A' is kept only when o34=1. With o34=0, or with an empty MCN, the value is reset to '0' and
  // the range trace appears. The start trace is written in every case.
  const Case cases[] = {
      {"[ATM]\nMCN=A\n[HLXENPARAM]\no34=0\n", '0', true},
      {"[ATM]\nMCN=A\n[HLXENPARAM]\no34=1\n", 'A', false},
      {"[ATM]\nMCN=5\n", '5', false},
      {"[ATM]\nMCN=\n", '0', true},
  };
  int n = 0;
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.zep);
    Host h("mcn" + std::to_string(n++), tc.zep);
    TraceCapture trace;
    ASSERT_EQ(0, h.cfg->iLoadHostParams());
    EXPECT_EQ(tc.mcon, OBufferMgr::GetInstance().cGetMCON());
    EXPECT_EQ(tc.reset, trace.Has("MCN Exceed Range: 0x31-"));
    EXPECT_TRUE(trace.Has(std::string("MCN START FROM: '") + tc.mcon + "'."));
  }
}

TEST(HostConfigTest, FitFilesAndTheirOrder) {
  Host h("fit", "", "[CUSTOMIZE]\nReadLoaclFitFirst=1\n");
  // ReadLoaclFitFirst=1 makes Localfit/007 (first 2) win over fit/007 (first 1). The empty 009
  // leaves its entry at 0.
  WriteFile(h.Hlx() / "fit" / "007.txt", FitText(1));
  WriteFile(h.Hlx() / "Localfit" / "007.txt", FitText(2));
  WriteFile(h.Hlx() / "fit" / "008.txt", FitText(3));
  WriteFile(h.Hlx() / "fit" / "009.txt", "");
  OConfiguration& c = *h.cfg;
  ASSERT_EQ(0, c.iReloadHostConfig());
  EXPECT_EQ(2, c.m_aFit[7].iFirst);  // the local file wins
  EXPECT_EQ(3, c.m_aFit[8].iFirst);
  EXPECT_EQ(0, c.m_aFit[9].iFirst);
  EXPECT_EQ(0, c.m_aFit[8].iLast);
  // The whole entry as the host link writes it (123 characters) is read:
  // the last field keeps its third digit.
  WriteFile(h.Hlx() / "fit" / "010.txt", FitText(4).substr(0, 120) + "013");
  // Reading all 123 characters gives the last field "013", that is 13, rather than a cut-off
  // value.
  ASSERT_EQ(0, c.iLoadFitFiles(0));
  EXPECT_EQ(4, c.m_aFit[10].iFirst);
  EXPECT_EQ(13, c.m_aFit[10].iLast);
  // Only three-digit names count, their extension in any case.
  WriteFile(h.Hlx() / "fit" / "011.TXT", FitText(5));
  WriteFile(h.Hlx() / "fit" / "12.txt", FitText(6));
  WriteFile(h.Hlx() / "fit" / "0013.txt", FitText(7));
  WriteFile(h.Hlx() / "fit" / "01a.txt", FitText(8));
  ASSERT_EQ(0, c.iLoadFitFiles(0));
  EXPECT_EQ(5, c.m_aFit[11].iFirst);
  // 12.txt, 0013.txt and 01a.txt do not load: entries 12 and 13 stay 0, and entry 1 stays 0 since
  // 01a is not a number.
  for (int i : {1, 12, 13}) EXPECT_EQ(0, c.m_aFit[i].iFirst) << i;
  c.ReadLoaclFitFirst = 0;
  ASSERT_EQ(0, c.iReloadHostConfig());
  // Turning the flag off at run time changes the next reload: fit/007 (first 1) now wins.
  EXPECT_EQ(1, c.m_aFit[7].iFirst);  // now the host file wins
}

TEST(HostConfigTest, FailuresAndTheStepsAfterThem) {
  Host h("fitfail", "[CONFIGID]\nconfigid=0042\n", "[CUSTOMIZE]\nReadLoaclFitFirst=1\n");
  OConfiguration& c = *h.cfg;
  fs::create_directories(h.Hlx() / "state");
  // One state file, so a successful reload gives exactly one state table.
  std::ofstream(h.Hlx() / "state" / "000.txt") << "A001002003004005006007008";
  CStateManager::GetInstance().iClearStateTables();
  // A FIT file that cannot be read fails the last load: -5, no state tables.
  fs::create_directories(h.Hlx() / "Localfit" / "003.txt");
  trace_test::OwnDay day;
  trace_test::Mark failed;
  EXPECT_EQ(-5, c.iReloadHostConfig());
  EXPECT_STREQ("0042", c.m_szConfigId);
  EXPECT_EQ(0, CStateManager::GetInstance().iStateCount());
  // A failure in the first of two loads is forgotten when the second succeeds.
  c.ReadLoaclFitFirst = 0;
  trace_test::Mark loaded;
  EXPECT_EQ(0, c.iReloadHostConfig());
  EXPECT_EQ(1, CStateManager::GetInstance().iStateCount());
  fs::remove_all(h.Hlx() / "Localfit");
  // After Localfit is removed, loading with argument 1 still returns 0.
  EXPECT_EQ(0, c.iLoadFitFiles(1));  // missing files are simply absent
}

TEST(HostConfigTest, DenominationCountsFollowTheOptions) {
  Host h("deno", "[HLXENPARAM]\no76=1\no79=1\n");
  CMarkup xml;
  // Seven <d> elements: the first and seventh carry currency, denomination and used; the others
  // are empty.
  xml.SetDoc("<zep><Denomination><d icurrency=\"A\" denomination=\"1\" used=\"1\"/><d/><d/><d/><d/><d/>"
             "<d icurrency=\"G\" denomination=\"7\" used=\"1\"/></Denomination></zep>");
  h.cfg->vSetConfigXml(&xml);
  TraceCapture trace;
  ASSERT_EQ(0, h.cfg->iReloadHostConfig());
  // Seven note types are counted and passed on to OProcFunction. The seventh entry keeps
  // denomination 7, and the coin count traced is 8.
  EXPECT_EQ(7, h.cfg->m_iNoteTypeCount);
  EXPECT_EQ(7, OProcFunction::GetInstance().m_iNoteTypeCount);
  EXPECT_EQ(7, h.cfg->m_aDenomination[6].iDenomination);
  EXPECT_TRUE(trace.Has("ReConfigDenomination (Ret: 0), (Denonum: 7)"));
  EXPECT_TRUE(trace.Has("ReConfigDenomination (Ret: 0), (CoinDenonum: 8)"));
  trace.lines.clear();
  ASSERT_EQ(0, h.cfg->iReloadHostConfig());
  // A second reload with the same counts skips the denomination reconfiguration, so no trace line
  // appears.
  EXPECT_FALSE(trace.Has("ReConfigDenomination"));  // unchanged counts: no reload
}

TEST(HostConfigTest, EncryptionModesAndNoteIdAnswer) {
  Host h("enc", "[encryption]\npinblock=2\nmacing=1\npbmode=3\n");
  OConfiguration& c = *h.cfg;
  // pinblock, macing and pbmode fill the three modes; m_iEncryptionValue3, which has no key here,
  // stays 0.
  ASSERT_EQ(0, c.iLoadEncryptionModes());
  EXPECT_EQ(2, c.m_iPinBlockMode);
  EXPECT_EQ(1, c.m_iMacMode);
  EXPECT_EQ(3, c.m_iPinBlockFormatMode);
  EXPECT_EQ(0, c.m_iEncryptionValue3);

  WriteFile(h.Hlx() / "NoteDefinitions.ini",
            "[CashBox00]\nNoteID=11\n[CashBox01]\nNoteID=12\n"
            "[Note_001]\nNoteID=05\nUseFor=R\n[Note_002]\nNoteID=05\nUseFor=R\n[Note_003]\nNoteID=06\nUseFor=D\n");
  c.m_vecMoneyBox = {{"IDR", 1, 50000, 1}, {"IDR", 2, 100000, 1}, {"IDR", 3, 1, 0}};
  // The answer goes to the host link window; the cash units come from the
  // cash-unit model (none read here), the notes from the definitions.
  RecordingWindow hlx("Protocol Window");
  c.m_iCashIn = 0;
  ASSERT_EQ(0, c.iSendNoteIDConfig());
  const std::vector<RecordingWindow::Got> got = RecordingWindow::Received();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(43u, got[0].code);
  ASSERT_EQ(2048u, got[0].data.size());
  // Code 43 carries a 2048-byte buffer. Of the three notes, two share ID 05, so the note part
  // reads "02" with "05R" and "06D". The leading "00" matches no cash units read.
  EXPECT_EQ(std::string("00") + '\x1c' + "0205R06D" + '\x1c' + '\x1c' + '\x1c' + "0" + '\x1d' + "00",
            std::string(got[0].data.c_str()));

  uint16_t host = 7;
  uint32_t device = 0;
  EXPECT_EQ(0, c.iMapNoteID(&host, &device));  // no cash-in facade: no map
  EXPECT_EQ(0u, device);
}

}  // namespace
