// The DDC dispenser status thread and texts over the simulated dispenser:
// raised event flags become MDS texts in Device.ini and notices to the host
// link window; the solicited status of a dispense.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "../../generic/tests/recording_window.h"
#include "Hardware/OCDM.h"
#include "base/LOGMODULE/TJournalLog.h"
#include "platform/path.h"
#include "cash/ODDCMsgDI01.h"
#include "cash_fixture.h"
#include "states/OInService.h"
#include "trans/OProcFunction.h"

namespace {

using cashtest::Cas;

// Separates the DDC code and supply data from the MDS part in the stored texts, and the MDS text
// from the per-cassette letters in MDSStatus.
const std::string FS = "\x1c";

// Each test starts in the DDC dialect with four bill cassettes and the singleton DI01 bound to the
// simulated dispenser. Both error slots, the event flags and the cached unit info and status are
// cleared first, because the singleton keeps them from one test to the next.
class DdcDispenserStatus : public cashtest::CashTerminal {
 protected:
  void SetUp() override {
    // Set before the base SetUp and put back to 0 (the HLX dialect) in TearDown, so every test
    // begins and ends in a known dialect.
    g_oConfiguration.m_iProtocol = 1;
    CashTerminal::SetUp();
    std::filesystem::create_directories(run_ / "VARNEL" / "DDCConfig");
    // With misc15 at 1 the texts carry FS and an MDS part; at 0 only the DDC code and supply data
    // are stored, as the ends of SolicitedStatusByRootReason and the cash door test check.
    MdsExtension(true);
    // Cassette 2 holds only 3 notes, which the later tests treat as low; the other three are good.
    Load({Cas("CAS1", '1', 100, 50), Cas("CAS2", '2', 50, 3), Cas("CAS3", '3', 20, 60), Cas("CAS4", '4', 10, 80)});
    di01().SetDevice(g_pCDM->pGetDev());
    di01().ResetEvent2Flag();
    di01().vSetDispenseErrorMDS(0, 0, "", 0);
    // Slot 1 is cleared as well as slot 0; only slot 0 is set by the tests below.
    di01().vSetDispenseErrorMDS(0, 0, "", 1);
    di01().RefreshLatestCashUnitInfo();
    di01().RefreshLatestStatus();
    di01().RefreshLastStatus();
    // Out of service counts as idle here, so raised flags are served at once;
    // FlagsWaitWhileTheTerminalIsBusy shows the in-service case.
    g_iTerminalMode = MODE_OUTOFSERVICE;
  }
  void TearDown() override {
    // The thread is stopped before the device pointer is cleared, so no pass runs while the device
    // is unset.
    di01().vStopThread();
    di01().ResetEvent2Flag();
    di01().SetDevice(nullptr);
    g_oConfiguration.m_iProtocol = 0;
    g_iZeroStateFlag = 0;
    CashTerminal::TearDown();
  }
  // A process-wide instance, which is why SetUp and TearDown reset its flags and slots.
  static ODDCMsgDI01& di01() { return *ODDCMsgDI01::GetInstance(); }
  static void MdsExtension(bool on) {
    WritePrivateProfileStringA("HLXENPARAM", "misc15", on ? "1" : "0", g_oConfiguration.m_szZEPConfigPath);
  }
  // Counts messages with code 8 whose data starts with "?O1", the dispenser notices; the count
  // only grows while the window lives.
  static int Notices() {
    int n = 0;
    for (const auto& got : RecordingWindow::Received())
      if (got.code == 8 && got.data.substr(0, 3) == "?O1") ++n;
    return n;
  }
  // Polls every 10 ms, at most 400 times (about 4 s), because the thread sends its notices
  // asynchronously; returns whether n or more arrived.
  static bool WaitNotices(int n) {
    for (int i = 0; i < 400 && Notices() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Notices() >= n;
  }
  // The length passed includes the terminating null.
  void Event(int code, const char* text) { g_pCDM->vHandleCashUnitEvent(code, text, static_cast<int>(strlen(text) + 1)); }
};

TEST_F(DdcDispenserStatus, DispenserFaultsAndAnEmptiedCassetteReachTheHostLinkWindow) {
  RecordingWindow host(HOST_LINK_WINDOW);
  ASSERT_EQ(di01().Start(0, 0, nullptr), 0);

  // A hardware fault of the dispenser: the status event raises the flag, the
  // thread stores the dispenser text and notifies the window.
  sim::CashDispenser::Instance().SetHardwareFault(-14);
  // Status event 344 with data "4" raises CDM_STAT_HWERROR, which the thread serves and clears.
  Event(344, "4");
  ASSERT_TRUE(WaitNotices(1));
  // The trailing letters hold one letter per cassette; a lowercase letter marks a unit that is not
  // good, here b for the low cassette 2.
  EXPECT_EQ(DeviceKey("CashHandler", "MDSStatus"), "000DI01:3A:35:39" + FS + "AbCD");
  EXPECT_EQ(di01().iGetFlag("CDM_STAT_HWERROR"), 0) << "served";

  // Online again: the good text, once more notified.
  sim::CashDispenser::Instance().SetHardwareFault(0);
  Event(344, "0");
  ASSERT_TRUE(WaitNotices(2));
  EXPECT_EQ(DeviceKey("CashHandler", "MDSStatus"), "000DI01:00:00:00" + FS + "AbCD");

  // Cassette 3 runs empty: the hopper text with the note type's bit.
  ASSERT_TRUE(sim::CashDispenser::Instance().SetCassette("CAS3", 0));
  // The unit id is the second comma-separated field of the event data.
  Event(304, "1,CAS3,4");
  ASSERT_TRUE(WaitNotices(3));
  // Cassette 3 is now empty, so its letter turns from C to c.
  EXPECT_EQ(DeviceKey("CashHandler", "MDSStatus"), "000DI01:3D:04:00" + FS + "AbcD");

  // Both status flags in one pass cancel out: nothing is sent.
  di01().vStopThread();
  di01().vRaiseFlag("CDM_STAT_HWERROR");
  di01().vRaiseFlag("CDM_STAT_ONLINE");
  ASSERT_EQ(di01().Start(0, 0, nullptr), 0);
  // Waits for the online flag to clear, which shows that the pass that saw both flags has run.
  for (int i = 0; i < 200 && di01().iGetFlag("CDM_STAT_ONLINE"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(di01().iGetFlag("CDM_STAT_HWERROR"), 0);
  // The extra 100 ms gives any stray notice time to arrive before the count is checked to stay at
  // 3.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Notices(), 3);
}

TEST_F(DdcDispenserStatus, FlagsWaitWhileTheTerminalIsBusyAndTheHlxDialectSendsNothing) {
  RecordingWindow host(HOST_LINK_WINDOW);
  // A running transaction is not idle, so the thread leaves the flag raised.
  g_iTerminalMode = MODE_INSERVICE;  // a transaction runs: not idle
  ASSERT_EQ(di01().Start(0, 0, nullptr), 0);
  Event(344, "4");
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(Notices(), 0);
  EXPECT_EQ(di01().iGetFlag("CDM_STAT_HWERROR"), 1) << "kept for the next idle pass";
  // With the zero-state flag set the pending flag is served even though the mode stays in service.
  g_iZeroStateFlag = 1;  // back in the zero state
  ASSERT_TRUE(WaitNotices(1));
  di01().vStopThread();

  g_oConfiguration.m_iProtocol = 0;
  // The stored text is cleared, so the check below cannot pass on a text left by the DDC part.
  WritePrivateProfileStringA("CashHandler", "MDSStatus", "", g_oConfiguration.m_szDevicePath);
  di01().vRaiseFlag("CDM_STAT_HWERROR");
  ASSERT_EQ(di01().Start(0, 0, nullptr), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // The flag raised under the HLX dialect adds no notice to the one from the DDC part.
  EXPECT_EQ(Notices(), 1);
  di01().vSetSolicitedMsg(nullptr, "0005", nullptr);
  // Under the HLX dialect nothing is written, so the key stays unset.
  EXPECT_EQ(DeviceKey("CashHandler", "solicitedstatus"), "<none>");
}

// The dispense request (5 notes from hopper 1, 112 from hopper 2) feeds the supply part, and the
// command counter 7 shows up as "007" before "D901".
TEST_F(DdcDispenserStatus, SolicitedStatusByRootReason) {
  tDispense* request = OCashBox::GetInstance().pGetDispenseAllot();
  request->aNotes[0].cHopper = '1';
  request->aNotes[0].iDispensed = 5;
  request->aNotes[1].cHopper = '2';
  request->aNotes[1].iDispensed = 112;
  OProcFunction::GetInstance().m_iFuncCmdCounter = 7;
  const std::string supply = "1A0500000" "2b1200100" "3C0000000" "4D0000000";
  // The code for an online dispenser depends on whether the device has a shutter.
  const std::string online = g_pCDM->bHasShutter() ? "0003" : "0005";
  const struct {
    int code;
    int sub;
    const char* text;
    std::string ddc;
    std::string mds;
  } rows[] = {
      {0, 0, "", "0000", ":00:00:00"},
      {13, 0, "", "0005", ":22:00:00"},
      {13, 1, "", "0354", ":39:36:40"},
      {15, 0, "0354==:3D:33:35", "0354", ":3D:33:35"},
      {15, 0, "1==2==3", "0573", ":3D:33:35"},  // not exactly two parts
      {10, 0, "", online, ":00:00:00"},
      {11, 0, "", "0573", ":3D:33:35"},  // a good reject bin leaves the defaults
      {2, 0, "", "0185", ":2D:02:00"},   // note type 2 is low
      {7, 0, "", "0354", ":39:36:40"},   // no unit of note type 7
      {14, 0, "", "0005", ":2D:02:00"},  // the worst bill cassette is low
  };
  for (const auto& r : rows) {
    // Only slot 0 is set; the solicited text is then built from it and the request.
    di01().vSetDispenseErrorMDS(r.code, r.sub, r.text, 0);
    di01().vSetSolicitedMsg(nullptr, nullptr, nullptr);
    EXPECT_EQ(DeviceKey("CashHandler", "solicitedstatus"), r.ddc + supply + FS + "007D901" + r.mds) << r.code;
  }
  // A given DDC code wins over the slot; without the MDS extension only the
  // code and the dispense data.
  MdsExtension(false);
  // A code passed in replaces the one from the slot.
  di01().vSetSolicitedMsg(nullptr, "0912", nullptr);
  EXPECT_EQ(DeviceKey("CashHandler", "solicitedstatus"), "0912" + supply);
  di01().vSetUnsolicitedMsg(nullptr, ":3D:36:39", false, nullptr);
  // Without the MDS extension the unsolicited text is stored empty.
  EXPECT_EQ(DeviceKey("CashHandler", "MDSStatus"), "");
}

// A reject bin but no retract cassette: the check stores the missing-retract-bin text (the same
// MDS that RejectAndRetractBinTexts expects for a missing RET) and sends one notice, yet raises no
// retract bin flag.
TEST_F(DdcDispenserStatus, CheckAfterMaintenanceRaisesFlagsAndReportsAMissingRetractBin) {
  RecordingWindow host(HOST_LINK_WINDOW);
  // A dispenser without a retract cassette; cassette 2 is low.
  std::vector<sim::Cassette> units = {Cas("CAS1", '1', 100, 50), Cas("CAS2", '2', 50, 3), Cas("CAS3", '3', 20, 60),
                                      Cas("CAS4", '4', 10, 80)};
  sim::Cassette reject = Cas("REJ", '0', 0, 0);
  reject.kind = sim::CassetteKind::Reject;
  reject.capacity = 150;
  units.push_back(reject);
  sim::CashDispenser::Instance().Configure(units);
  // Raises the flags of the present state: CAS2 is low, so only its flag is set.
  di01().CheckAllStatusAfterMaintainanceMode();
  EXPECT_EQ(DeviceKey("CashHandler", "MDSStatus"), "000DI01:3D:36:39" + FS + "AbCD");
  EXPECT_EQ(Notices(), 1);
  EXPECT_EQ(di01().iGetFlag("CDM_CU_POS_2_EVENT"), 1);
  EXPECT_EQ(di01().iGetFlag("CDM_CU_POS_1_EVENT"), 0);
  EXPECT_EQ(di01().iGetFlag("CDM_STAT_HWERROR"), 0);
  EXPECT_EQ(di01().iGetFlag("CDM_RET_BIN_EVENT"), 0);

  // Cassette presence: all present, then cassette 4 taken out.
  di01().SetCassetteTamperMsg();
  // With every cassette present the tamper text is ":61:60:00"; once CAS4 is missing it becomes
  // ":61:70:00" and its letter turns to lowercase d.
  EXPECT_EQ(DeviceKey("CashHandler", "MDSStatus"), "000DI01:61:60:00" + FS + "AbCD");
  ASSERT_TRUE(sim::CashDispenser::Instance().SetMissing("CAS4", true));
  di01().SetCassetteTamperMsg();
  EXPECT_EQ(DeviceKey("CashHandler", "MDSStatus"), "000DI01:61:70:00" + FS + "AbCd");
}

TEST_F(DdcDispenserStatus, DeviceErrorCodesMapThroughTheDdcMapFile) {
  // The map file is read from the run folder, so the folder is pointed at this test's VARNEL
  // directory.
  std::snprintf(g_szRunFolder, sizeof g_szRunFolder, "%s", (run_ / "VARNEL").string().c_str());
  const std::string map = std::string(g_szRunFolder) + "\\DispenserCodeToDDCMap.ini";
  WritePrivateProfileStringA("KIBCDM", "12051", "354", map.c_str());
  WritePrivateProfileStringA("MDS_DI01", "12051", ":3D:33:35", map.c_str());
  WritePrivateProfileStringA("NMD100", "1101", "0042", map.c_str());
  // 12051 is also listed under Others, but the rows expect the KIBCDM value, since the error's
  // range picks the section.
  WritePrivateProfileStringA("Others", "12051", "9999", map.c_str());  // the range picks the section
  const struct {
    int error;
    const char* code;
    const char* mds;
  } rows[] = {{12051, "0354", ":3D:33:35"}, {1101, "0042", ":3A:35:39"}, {12030, "0592", ":3A:35:39"}, {0, "0592", ":3A:35:39"}};
  for (const auto& r : rows) {
    char code[128];
    char mds[128];
    di01().vTransDispErrToDDCDispErr(r.error, code, mds);
    EXPECT_STREQ(code, r.code) << r.error;
    EXPECT_STREQ(mds, r.mds) << r.error;
  }
}

TEST_F(DdcDispenserStatus, RejectAndRetractBinTexts) {
  // The bins are empty; a limit of 0 notes makes them count as full.
  const struct {
    const char* bin;
    bool missing;
    int limit;
    const char* code;
    const char* mds;
  } rows[] = {{"REJ", false, 0, "0782", ":3D:35:38"}, {"REJ", true, 150, "0792", ":3D:35:39"},
              {"REJ", false, 150, "", ""},           {"RET", false, 0, "0782", ":3D:36:38"},
              {"RET", true, 200, "0792", ":3D:36:39"}, {"RET", false, 200, "", ""}};
  for (const auto& r : rows) {
    // WithBins adds the bins whose ids are REJ and RET to the given cassette.
    std::vector<sim::Cassette> units = cashtest::WithBins({Cas("CAS1", '1', 100, 50)});
    // Only the row's bin is marked missing; every other unit is set present.
    for (sim::Cassette& c : units) c.missing = c.id == r.bin && r.missing;
    sim::CashDispenser::Instance().Configure(units);
    // REJ and RET share 'E' at index 1, so the third letter picks the bin; the bin not under test
    // keeps its usual limit of 150 or 200.
    g_pCDM->m_iMaxRejectNum = r.bin[1] == 'E' && r.bin[2] == 'J' ? r.limit : 150;
    g_pCDM->m_iMaxRetractNum = r.bin[1] == 'E' && r.bin[2] == 'T' ? r.limit : 200;
    // The getters read the cached unit info, so it must be refreshed after each new configuration.
    di01().RefreshLatestCashUnitInfo();
    std::string code;
    std::string mds;
    if (r.bin[1] == 'E' && r.bin[2] == 'J') di01().strGetRejectBinErrMDS(code, mds);
    else di01().strGetRetractBinErrMDS(code, mds);
    EXPECT_EQ(code, r.code) << r.bin << " " << r.limit << " " << r.missing;
    EXPECT_EQ(mds, r.mds) << r.bin << " " << r.limit << " " << r.missing;
  }
}

TEST_F(DdcDispenserStatus, MessageTypesFollowTheLastKnownStatus) {
  // last status, current status -> type (0 nothing, 1 empty, 2 low, 3 missing, 4 fault)
  const struct {
    int last;
    int now;
    int type;
  } rows[] = {{0, 2, 0}, {0, 4, 1}, {0, 3, 2}, {0, 6, 3}, {0, 5, 4}, {4, 0, 1}, {3, 1, 2}, {6, 0, 3}, {5, 0, 4}};
  for (const auto& r : rows) {
    tCashBox u{};
    std::snprintf(u.szId, sizeof u.szId, "CAS1");
    u.cNumber = '1';
    u.ucCuStatus = static_cast<uint8_t>(r.last);
    // A first call with the old status primes the last known status; its result is ignored.
    di01().GetCashUnitMsgType(u, true);
    u.ucCuStatus = static_cast<uint8_t>(r.now);
    EXPECT_EQ(di01().GetCashUnitMsgType(u, true), r.type) << r.last << "->" << r.now;
  }
}

std::string Journal() { return atm_test::ReadWhole(platform::MapPath(g_oEJ.GetFullPath())); }

// The journal once the lines of earlier steps have all been written (two
// reads 100 ms apart agree, at most 3 s).
std::string SettledJournal() {
  // Stops once two reads 100 ms apart agree, or after 30 more reads.
  std::string last = Journal();
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string now = Journal();
    if (now == last) break;
    last = now;
  }
  return last;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one past each hit, so overlapping matches are counted too.
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// An empty prefix counts every message that carries the code.
int Received(ULONG_PTR code, const char* data) {
  int n = 0;
  for (const auto& got : RecordingWindow::Received())
    if (got.code == code && got.data.compare(0, std::strlen(data), data) == 0) ++n;
  return n;
}

class DdcNotesNotTaken : public DdcDispenserStatus {
 protected:
  // Requests type1 notes at index 0 and type3 notes at index 2, allots and dispenses them, then
  // presents them; fails if allotting fails.
  bool Present(int type1, int type3) {
    int32_t requested[8] = {type1, 0, type3};
    if (OCashBox::GetInstance().iAllotDispenseNotes(requested) != 0) return false;
    // A present leaves the retract count to the retracts of notes not taken.
    return g_pCDM->iDispense(OCashBox::GetInstance().pGetDispenseAllot()) && g_pCDM->bDeliver();
  }
};

TEST_F(DdcNotesNotTaken, RetractsUnderTheRetractLimitAndReportsTheCashDoor) {
  // Two transactions whose notes are not taken, under MaxRetractTime 0, 1, 3.
  const struct {
    const char* limit;
    std::vector<std::string> lines;  // "Retract times" lines
    int presentCount;
    int limitApplied;  // out-of-service requests of the retract limit
    std::string secondDoor;
  } rows[] = {
      {"0", {}, 0, 0, "000DR01:3F:46:14"},
      {"1", {"Retract times  1/1", "Retract times  2/1"}, 2, 2, "000DR01:3F:46:14"},
      // The limit drops to two; the second retract uses the retract record,
      // which reports no count.
      {"3", {"Retract times  1/3", "Retract times  2/2"}, 2, 1, "000DR01:3F:46:00"},
  };
  for (const auto& r : rows) {
    RecordingWindow host(HOST_LINK_WINDOW);
    WritePrivateProfileStringA("CDM", "MaxRetractTime", r.limit, g_oConfiguration.m_szCommonConfigPath);
    // The present count is reset as well, so one row's presents do not carry into the next.
    di01().m_iMaxRetractTime = -1;
    g_pCDM->m_iPresentCount = 0;
    sim::CashDispenser::Instance().Configure(cashtest::WithBins({Cas("CAS1", '1', 100, 50), Cas("CAS2", '2', 50, 3),
                                                                 Cas("CAS3", '3', 20, 60), Cas("CAS4", '4', 10, 80)}));
    ASSERT_EQ(OCashBox::GetInstance().iInitCashBox(0), 0);
    const std::string before = Journal();
    ASSERT_TRUE(Present(26, 0)) << r.limit;
    di01().vRetractForgottenNotes();
    // The first retract always gives the same door text; only the second one depends on the row's
    // limit.
    EXPECT_EQ(DeviceKey("CashDoor", "MDSStatus"), "000DR01:3F:46:1A") << r.limit;
    EXPECT_EQ(DeviceKey("CashDoor", "unsolicitedstatus"), "00");
    ASSERT_TRUE(Present(0, 20)) << r.limit;
    di01().vRetractForgottenNotes();
    // Under limit 3 the limit drops to 2 after the first retract, and the second retract reports
    // no count in its text.
    EXPECT_EQ(DeviceKey("CashDoor", "MDSStatus"), r.secondDoor) << r.limit;
    EXPECT_EQ(sim::CashDispenser::Instance().NotesAtOutput(), 0);
    // Only journal lines written after this row's start are checked.
    const std::string journal = Journal().substr(before.size());
    EXPECT_EQ(Count(journal, "Retract times"), r.lines.size()) << r.limit;
    for (const std::string& line : r.lines) EXPECT_EQ(Count(journal, line), 1u) << line;
    EXPECT_EQ(Count(journal, "*******RETRACT*******"), 2u) << r.limit;
    EXPECT_EQ(g_pCDM->m_iPresentCount, r.presentCount) << r.limit;
    // The count of out-of-service requests, which the retract limit makes; it is 0 when the limit
    // is 0.
    EXPECT_EQ(Received(TERM_OUTOFSERVICE, ""), r.limitApplied) << r.limit;
    EXPECT_EQ(Received(8, "@21"), 2) << "one cash door notice per retract";
  }
  // After every row the note counts must still balance.
  ExpectBalance();
}

// The serial numbers of retracted notes reach the journal and the abnormal
// record, and nothing of them with the serial-number function off.
TEST_F(DdcNotesNotTaken, RetractedNoteSerialNumbersReachTheJournalAndTheAbnormalRecord) {
  RecordingWindow host(HOST_LINK_WINDOW);
  WritePrivateProfileStringA("CDM", "MaxRetractTime", "0", g_oConfiguration.m_szCommonConfigPath);
  WritePrivateProfileStringA("CIM", "LogOcrInEJ", "1", g_oConfiguration.m_szCommonConfigPath);
  di01().m_iMaxRetractTime = -1;
  // Returns the last line of the abnormal record with trailing CR and LF trimmed, or an empty
  // string when the file holds only line ends or nothing.
  auto lastRecord = [] {
    const std::string all = atm_test::ReadWhole(platform::MapPath(".\\ab_record\\Timeout\\ab_record.txt"));
    const size_t end = all.find_last_not_of("\r\n");
    if (end == std::string::npos) return std::string();
    const size_t start = all.rfind('\n', end);
    return all.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
  };
  // Waits for earlier lines to settle, so the offset taken from this text matches the journal
  // before the present.
  std::string before = SettledJournal();
  ASSERT_TRUE(Present(4, 0));
  std::string serials;
  // Each serial is followed by a space, matching the text at the end of the abnormal record.
  for (const std::string& s : sim::CashDispenser::Instance().LastDispenseSerials()) serials += s + " ";
  ASSERT_FALSE(serials.empty());
  di01().vRetractForgottenNotes();
  std::string journal = Journal().substr(before.size());
  EXPECT_EQ(Count(journal, "*******RETRACT*******"), 1u);
  // Four notes at three serials a line take two lines.
  EXPECT_EQ(Count(journal, "NOTE SERIAL NO:"), 2u) << "four notes, three a line";
  EXPECT_NE(journal.find(sim::CashDispenser::Instance().LastDispenseSerials()[0]), std::string::npos);
  std::string record = lastRecord();
  EXPECT_EQ(record.substr(record.rfind(';') + 1), serials) << record;

  WritePrivateProfileStringA("CUSTOMIZE", "FunctionOCR", "0", g_oConfiguration.m_szCommonConfigPath);
  before = SettledJournal();
  ASSERT_TRUE(Present(2, 0));
  di01().vRetractForgottenNotes();
  journal = Journal().substr(before.size());
  EXPECT_EQ(Count(journal, "*******RETRACT*******"), 1u);
  EXPECT_EQ(Count(journal, "NOTE SERIAL NO:"), 0u);
  record = lastRecord();
  // With the serial-number function off, the last field of the record is three spaces.
  EXPECT_EQ(record.substr(record.rfind(';') + 1), "   ") << "no serial text";
  WritePrivateProfileStringA("CUSTOMIZE", "FunctionOCR", "1", g_oConfiguration.m_szCommonConfigPath);
  WritePrivateProfileStringA("CIM", "LogOcrInEJ", "0", g_oConfiguration.m_szCommonConfigPath);
  ExpectBalance();
}

// The reply's present only marks notes that were not taken: the cash door
// text, the notice and the counters per hopper; the transaction request
// state's end retracts them.
TEST_F(DdcNotesNotTaken, TheReplysPresentLeavesTheRetractToTheRequestStateEnd) {
  RecordingWindow host(HOST_LINK_WINDOW);
  WritePrivateProfileStringA("CDM", "MaxRetractTime", "0", g_oConfiguration.m_szCommonConfigPath);
  di01().m_iMaxRetractTime = -1;
  di01().vResetTotalNoteRetractInfoByHopper();
  di01().vSetForgottenNotesFlag(0);
  OProcFunction& reply = OProcFunction::GetInstance();
  reply.m_tReplyInfo.aiNotes[0] = 3;
  // A reply with 3 notes from the first type dispenses them and moves on to the next command.
  ASSERT_EQ(reply.iProcFuncType08('C'), NEXT_CMD);
  reply.m_tReplyInfo.aiNotes[0] = 0;
  const int timer = g_oConfiguration.m_aiHostTimer[5];
  // A take time of 0 ends the wait at once; the old value is put back right after the call.
  g_oConfiguration.m_aiHostTimer[5] = 0;  // the take-notes time is over at once
  reply.m_iFuncCmdCounter = 2;
  EXPECT_EQ(reply.ProcFuncType09(), NEXT_MSG);
  g_oConfiguration.m_aiHostTimer[5] = timer;
  EXPECT_EQ(di01().bGetForgottenNotesFlag(), 1);
  EXPECT_EQ(sim::CashDispenser::Instance().NotesAtOutput(), 3) << "not retracted by the reply";
  // The command counter 2 appears as "002" in the MDS part.
  EXPECT_EQ(DeviceKey("CashDoor", "solicitedstatus"), "04" + FS + "002DR01:23:00:01");
  // The per-hopper counter is stored as five digits.
  EXPECT_EQ(DeviceKey("SupplyCounters", "notesretracted_pos1"), "00003");
  EXPECT_EQ(Received(8, "@21"), 1);
  di01().vRetractForgottenNotes();
  // The forgotten-notes flag is cleared once the notes are retracted.
  di01().vSetForgottenNotesFlag(0);
  EXPECT_EQ(sim::CashDispenser::Instance().NotesAtOutput(), 0);
  EXPECT_EQ(sim::CashDispenser::Instance().Count().inRetractBin, 3);
  ExpectBalance();
}

TEST_F(DdcNotesNotTaken, NothingToRetractAFailedRetractAndTheCountersPerHopper) {
  RecordingWindow host(HOST_LINK_WINDOW);
  WritePrivateProfileStringA("CDM", "MaxRetractTime", "0", g_oConfiguration.m_szCommonConfigPath);
  di01().m_iMaxRetractTime = -1;
  const std::string before = SettledJournal();
  // With nothing at the output the door text differs and no RETRACT block is written to the
  // journal.
  di01().vRetractForgottenNotes();  // the customer took the notes at the last moment
  EXPECT_EQ(DeviceKey("CashDoor", "MDSStatus"), "000DR01:3F:30:45");
  std::string journal = Journal().substr(before.size());
  EXPECT_EQ(Count(journal, "CASH TAKEN IN JUST TIMEOUT."), 1u);
  EXPECT_EQ(Count(journal, "*******RETRACT*******"), 0u) << "no abnormal record";

  // A failed retract is reported and still recorded.
  ASSERT_TRUE(Present(5, 0));
  sim::CashDispenser::Instance().SetHardwareFault(-14);
  // Cleared first, so the expectation of 1 counts only the reset tried during this retract.
  g_iCdmResetFailCount = 0;
  di01().vRetractForgottenNotes();
  // The fault is cleared right away, so the steps below run on a good device.
  sim::CashDispenser::Instance().SetHardwareFault(0);
  EXPECT_EQ(DeviceKey("CashDoor", "MDSStatus"), "000DR01:3E:35:45");
  EXPECT_EQ(g_iCdmResetFailCount, 1) << "the reset failed under the fault";
  journal = Journal().substr(before.size());
  EXPECT_EQ(Count(journal, "CASH DISPENSER | RETRACT("), 1u);

  // Retracted notes per hopper add up over the dispense request's entries.
  WritePrivateProfileStringA("SupplyCounters", "notesretracted_pos2", "00010", g_oConfiguration.m_szDevicePath);
  tDispense* request = OCashBox::GetInstance().pGetDispenseAllot();
  *request = {};
  request->aNotes[0].cHopper = '2';
  request->aNotes[0].iDispensed = 3;
  request->aNotes[1].cHopper = '2';
  request->aNotes[1].iDispensed = 4;
  request->aNotes[2].cHopper = '1';
  request->aNotes[2].iDispensed = 1;
  di01().vSetTotalNoteRetractInfoByHopper();
  EXPECT_EQ(DeviceKey("SupplyCounters", "notesretracted_pos2"), "00017");
  EXPECT_EQ(DeviceKey("SupplyCounters", "notesretracted_pos1"), "00001");
  // The reset writes zero to the per-hopper counters, still as five digits.
  di01().vResetTotalNoteRetractInfoByHopper();
  EXPECT_EQ(DeviceKey("SupplyCounters", "notesretracted_pos2"), "00000");

  // Cash door texts without the MDS extension: the code alone.
  MdsExtension(false);
  di01().vSetCashDoorSolicitedMsg("04", "DR01:23:00:01");
  di01().vSetCashDoorUnsolicitedMsg("00", "DR01:3F:46:00");
  EXPECT_EQ(DeviceKey("CashDoor", "solicitedstatus"), "04");
  EXPECT_EQ(DeviceKey("CashDoor", "MDSStatus"), "");
  MdsExtension(true);
  // With the extension back on, the counter 3 shows up as "003" after FS.
  OProcFunction::GetInstance().m_iFuncCmdCounter = 3;
  di01().vSetCashDoorSolicitedMsg("04", "DR01:23:00:01");
  EXPECT_EQ(DeviceKey("CashDoor", "solicitedstatus"), "04" + FS + "003DR01:23:00:01");
}

}  // namespace
