/*
 * Tests the shared-buffer manager singleton against a store that a second program can also open: a
 * helper process started through popen reads and writes the same buffers by name. The fixture
 * makes sure the store exists. Before and after each test it resets the protocol and
 * buffer-logging globals, and after each test it also clears the pipe client, because all of these
 * are process-wide. Buffers are addressed by number, and the tests check sizes, start values,
 * cut-off copies, shifts and rotations, decimal arithmetic, the message coordination character,
 * creation of unknown buffers, masking in trace lines and template files. The manager and its
 * store are shared by every test in the process, so each case first writes the buffers it reads.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "base/OBufferMgr.h"
#include "base/OConfigParameter.h"
#include "base/OConfiguration.h"
#include "config_fixture.h"
#include "generic/OGeneric.h"
#include <functional>

namespace {

using namespace cfgtest;

// Runs the peer helper with the shared-memory name and the given arguments. It returns everything
// the helper printed and, when rc is given, its exit code, or -1 if it did not exit normally.
std::string Peer(const std::string& args, int* rc = nullptr) {
  std::string cmd = atm_test::BinPath("holdwell_peer") + " ZEP_WOSA_SHARE_MEMORY_NAME " + args;
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (rc) *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

class ShareBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store must be ready before any buffer call.
    EnsureStore();
    g_oConfiguration.m_iProtocol = 0;
    g_oConfiguration.IsShowBufferDataToLog = 0;
  }
  void TearDown() override {
    g_oConfiguration.m_iProtocol = 0;
    g_oConfiguration.IsShowBufferDataToLog = 0;
    // Removes any pipe client a test installed on its stack, so that later tests never call an
    // object that is gone.
    g_oGeneric.vSetAppPipeClient(nullptr);
  }
  OBufferMgr& m = OBufferMgr::GetInstance();
};

TEST_F(ShareBufferTest, TheTableIsCreatedWithItsSizes) {
  m.vInitBuffers();  // again: the buffers stay, the start values are set
  std::set<int> ids;
  for (const tBufferDef& def : OBufferMgr::s_aBufferDef) {
    ids.insert(def.iId);
    EXPECT_EQ(def.iSize, g_oHoldwell.GetBufferSize(def.pszName)) << def.pszName;
  }
  // The definition table holds 86 distinct ids, and every entry's size equals what the store
  // reports for its name.
  EXPECT_EQ(86u, ids.size());
  EXPECT_STREQ("ZEP_ECB_Suspected_Info", OBufferMgr::s_aBufferDef[85].pszName);
  // A second program sees the same buffers.
  EXPECT_EQ("4500", Peer("size Current_Cash_Detail_Info"));
  EXPECT_EQ("2", Peer("size ZEP_RearSetState"));
  // Start values set by vInitBuffers: 8911 holds "1", 8918 holds "0", and 8894 holds the root path
  // with a trailing backslash.
  EXPECT_STREQ("1", m.pszGetBuffer(8911));
  EXPECT_STREQ("0", m.pszGetBuffer(8918));
  std::string bin = m.pszGetBuffer(8894);
  EXPECT_EQ(OConfigParameter::GetInstance().strGetRootPath() + "\\", bin);
  // An id with a table name gives that name; ids without one, such as 12345 and 79, come back as
  // their number in text.
  EXPECT_STREQ("Pin_Buffer", m.pszGetBufferName(64));
  EXPECT_STREQ("12345", m.pszGetBufferName(12345));
  EXPECT_STREQ("79", m.pszGetBufferName(79));
}

TEST_F(ShareBufferTest, ASecondProgramReadsAndWrites) {
  // The manager's writes by id are seen by the peer by name, and the reverse also holds; per these
  // checks Amount_Buffer is id 65 and Current_State is id 8889.
  m.vSetBufferStr(65, "000000012345");
  EXPECT_EQ("000000012345", Peer("get Amount_Buffer"));
  int rc = -1;
  Peer("set Current_State 123", &rc);
  ASSERT_EQ(0, rc);
  EXPECT_STREQ("123", m.pszGetBuffer(8889));
  // Integers are stored as decimal text, so 12 reads back as "12" in the peer.
  m.vSetBufferInt(8902, 12);
  EXPECT_EQ("12", Peer("get Amount_Buffer_Length"));
  m.vSetBufferDouble(8955, 12.5);
  EXPECT_DOUBLE_EQ(12.5, m.dGetBufferDouble(8955));
  // The double 12.5 reads back exactly and takes 8 bytes of the buffer.
  EXPECT_EQ(8, m.iGetBufferLen(8955));
  m.vClearBuffer(65);
  EXPECT_TRUE(m.bIsBufferEmpty(65));
}

TEST_F(ShareBufferTest, CopiesStopAtTheBufferSize) {
  m.vSetBufferStr(8889, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");  // 12 bytes: 11 characters and the zero
  EXPECT_STREQ("ABCDEFGHIJK", m.pszGetBuffer(8889));
  // Buffer 8908 has room for only one character, so "12345" becomes "1".
  m.vSetFormatStr(8908, "%d", 12345);
  EXPECT_STREQ("1", m.pszGetBuffer(8908));
  char small[4];
  // A copy into a 4-byte array ends after three characters and the zero.
  m.vGetBufferStr(8889, small);
  EXPECT_STREQ("ABC", small);
  char bytes[5] = {};
  int len = 4;
  // With a length of 4, four bytes are copied and the count is returned; the fifth byte, already
  // zero, keeps the text a string.
  EXPECT_EQ(4, m.vGetBuffer(8889, bytes, &len));
  EXPECT_STREQ("ABCD", bytes);
  // Operations at the limit keep the length.
  EXPECT_TRUE(m.bShift(8889, 2, '0', 0));
  EXPECT_STREQ("00ABCDEFGHI", m.pszGetBuffer(8889));
  // Index 11 is the zero's slot and 5000 is outside the buffer, so both writes are ignored; index
  // 10 is the last character.
  m.vSetBufferAt(8889, 11, 'Z');  // past the text room
  m.vSetBufferAt(8889, 5000, 'Z');
  EXPECT_STREQ("00ABCDEFGHI", m.pszGetBuffer(8889));
  m.vSetBufferAt(8889, 10, 'Z');
  EXPECT_STREQ("00ABCDEFGHZ", m.pszGetBuffer(8889));
  m.vSetBufferStr(8890, "12");
  // Writing past the end of a shorter text fills the gap with spaces: "12" with 'X' at index 5
  // becomes "12   X".
  m.vSetBufferAt(8890, 5, 'X');
  EXPECT_STREQ("12   X", m.pszGetBuffer(8890));
}

TEST_F(ShareBufferTest, ShiftRotatePadAndReplace) {
  struct Case {
    const char* name;
    std::function<bool(OBufferMgr&)> op;
    bool result;
    const char* after;
  };
  const Case cases[] = {
      {"shift right", [](OBufferMgr& b) { return b.bShift(66, 2, '0', 0); }, true, "00ABCD"},
      {"shift left", [](OBufferMgr& b) { return b.bShift(66, 2, '0', 1); }, true, "CDEF00"},
      {"shift too far", [](OBufferMgr& b) { return b.bShift(66, 7, '0', 0); }, false, "ABCDEF"},
      {"rotate right", [](OBufferMgr& b) { return b.bRotate(66, 2, 0); }, true, "EFABCD"},
      {"rotate left", [](OBufferMgr& b) { return b.bRotate(66, 2, 1); }, true, "CDEFAB"},
      {"rotate whole", [](OBufferMgr& b) { return b.bRotate(66, 6, 0); }, true, "ABCDEF"},
      {"pad tail", [](OBufferMgr& b) { return b.bFillPadTail(66, 0, 2, '*') == 1; }, true, "ABC***"},
      {"pad head back", [](OBufferMgr& b) { return b.bFillPadHead(66, 1, 2, '*') == 1; }, true, "ABC***"},
      {"pad head", [](OBufferMgr& b) { return b.bFillPadHead(66, 0, 2, '*') == 1; }, true, "**CDEF"},
      {"copy range",
       [](OBufferMgr& b) {
         b.vSetBufferStr(67, "XYZ");
         return b.bReplace(67, 1, 0, 66, 0, 1, 3);
       },
       true, "AZYXEF"},
      {"copy range out",
       [](OBufferMgr& b) {
         b.vSetBufferStr(67, "XYZ");
         return b.bReplace(67, 0, 0, 66, 0, 4, 3);
       },
       false, "ABCDXY"},
      {"overlay",
       [](OBufferMgr& b) {
         b.vSetBufferStr(67, "XY");
         return b.bReplace(67, 66, 6);
       },
       true, "ABCDEX"},
  };
  // Each case starts from "ABCDEF" in buffer 66. A shift by 7 is more than the 6 characters, so it
  // fails and leaves the text unchanged, while the copy that runs out of range fails but keeps the
  // two bytes it wrote.
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    m.vSetBufferStr(66, "ABCDEF");
    EXPECT_EQ(tc.result, tc.op(m));
    EXPECT_STREQ(tc.after, m.pszGetBuffer(66));
  }
  // An unknown buffer reads as failed: nothing changes, the result is 1.
  EXPECT_TRUE(m.bShift(4242, 2, '0', 0));
  // The ExecuteCMD lookup of "4242" answers nonzero as well.
  EXPECT_NE(0, g_oHoldwell.ExecuteCMD(1, "4242", 0, nullptr, nullptr, 0));
}

TEST_F(ShareBufferTest, DecimalArithmetic) {
  struct Case {
    const char* a;
    const char* b;
    bool sub;
    const char* r;
    bool ok;
  };
  const Case cases[] = {
      {"0005", "17", false, "0022", true}, {"95", "7", false, "102", true}, {"", "x", false, "0", true},
      {"0005", "17", true, "0012", false}, {"17", "5", true, "12", true},
  };
  // The result keeps the width of the first operand (0005 + 17 gives 0022) and grows when it must
  // (95 + 7 gives 102). Text that is not a number counts as zero. A subtraction that would go
  // negative fails, but it still leaves 0012 in the result.
  for (const Case& tc : cases) {
    SCOPED_TRACE(std::string(tc.a) + (tc.sub ? "-" : "+") + tc.b);
    m.vSetBufferStr(66, tc.a);
    m.vSetBufferStr(67, tc.b);
    // bAdd gives an int that is compared with 1, while bSubTracted's result is used as a bool.
    bool ok = tc.sub ? m.bSubTracted(66, 67, 65) : m.bAdd(66, 67, 65) == 1;
    EXPECT_EQ(tc.ok, ok);
    EXPECT_STREQ(tc.r, m.pszGetBuffer(65));
  }
}

TEST_F(ShareBufferTest, MessageCoordinationCharacter) {
  g_oConfiguration.m_aiHostOption[34] = 0;
  m.vSetBufferStr(8911, "?");
  // With host option 34 off, "?" is followed by '1'. With it on, "?" is followed by the next
  // character, '@', and "~" wraps to '1', which is also stored back in 8911.
  EXPECT_EQ('1', m.cNextMCON());
  g_oConfiguration.m_aiHostOption[34] = 1;
  m.vSetBufferStr(8911, "?");
  EXPECT_EQ('@', m.cNextMCON());
  m.vSetBufferStr(8911, "~");
  EXPECT_EQ('1', m.cNextMCON());
  EXPECT_STREQ("1", m.pszGetBuffer(8911));
  m.vClearBuffer(8911);
  // An empty buffer reads as '0'.
  EXPECT_EQ('0', m.cGetMCON());
  // The option and the character are restored for the tests that follow.
  g_oConfiguration.m_aiHostOption[34] = 0;
  m.vSetMCON('1');
}

TEST_F(ShareBufferTest, AliasMirrorOnlyWithDdc) {
  m.vSetBufferStr(67, "hlx");
  EXPECT_NE(0, g_oHoldwell.ExecuteCMD(1, "67", 0, nullptr, nullptr, 0));
  // Under protocol 1 the numbered names reach the store: the peer reads buffer 66 as "66", a write
  // by the name "66" lands in buffer 66, and a write to 79 also shows in 8892.
  g_oConfiguration.m_iProtocol = 1;
  m.vSetBufferStr(66, "ddc-b");
  EXPECT_EQ("ddc-b", Peer("get 66"));
  m.iSetBufferString("66", "back");
  EXPECT_STREQ("back", m.pszGetBuffer(66));
  m.vSetBufferStr(79, "OPCODE");
  EXPECT_EQ(256, g_oHoldwell.GetBufferSize("79"));
  EXPECT_STREQ("OPCODE", m.pszGetBuffer(8892));
  // A null name or a null value is refused with 0.
  EXPECT_EQ(0, m.iSetBufferString(nullptr, "x"));
  EXPECT_EQ(0, m.iSetBufferValue("BufferB", nullptr, 3));
}

TEST_F(ShareBufferTest, NewBufferAnswersAreChecked) {
  TraceCapture trace;
  // With no pipe client, an unknown id is created at 256 bytes, and a trace line records the
  // creation.
  m.vSetBufferStr(5001, "x");
  EXPECT_TRUE(trace.Has("Create New Buffer Name=5001, Size=256"));
  EXPECT_EQ(256, g_oHoldwell.GetBufferSize("5001"));
  struct Case {
    int id;
    std::function<void(tNewBufferRecord&)> answer;
    int size;
  };
  // An answer of 64 is used as given. A negative or huge size, a name field filled with no zero,
  // or an empty name all fall back to 256.
  const Case cases[] = {
      {5002, [](tNewBufferRecord& r) { r.iSize = 64; }, 64},
      {5003, [](tNewBufferRecord& r) { r.iSize = -1; }, 256},
      {5004, [](tNewBufferRecord& r) { r.iSize = 1 << 30; }, 256},
      {5005, [](tNewBufferRecord& r) { std::memset(r.szName, 'N', sizeof r.szName); }, 256},
      {5006, [](tNewBufferRecord& r) { r.szName[0] = 0; }, 256},
  };
  // The control application answers request 3149 on its pipe with the
  // record changed as each case says.
  struct NewBufferApp : IAppPipeClient {
    std::function<void(tNewBufferRecord&)> change;
    int requests = 0;
    int iSendAndReceive(const char* pipe, const std::string& request, std::string& answer, DWORD) override {
      EXPECT_STREQ(IPC_PIPE_NAME_KIB_APP_FOR_VARNEL, pipe);
      EXPECT_EQ(request.substr(0, 16), "0000314900000132");
      ++requests;
      tNewBufferRecord record;
      // The record follows the 16-character header; the fake copies it out, changes it and answers
      // with the same header and the changed record.
      std::memcpy(&record, request.data() + 16, sizeof record);
      change(record);
      answer = request.substr(0, 16) + std::string(reinterpret_cast<const char*>(&record), sizeof record);
      return 0;
    }
    int iSend(const char*, const std::string&) override { return 0; }
  } app;
  g_oGeneric.vSetAppPipeClient(&app);
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.id);
    app.change = tc.answer;
    m.vSetBufferInt(tc.id, 1);
    EXPECT_EQ(tc.size, g_oHoldwell.GetBufferSize(std::to_string(tc.id).c_str()));
  }
  // Exactly one request per case.
  EXPECT_EQ(5, app.requests);
  // Requests to the control application switched off: the default buffer.
  g_oGeneric.m_iAppRequestsOff = 1;
  app.change = [](tNewBufferRecord& r) { r.iSize = 64; };
  m.vSetBufferInt(5007, 1);
  EXPECT_EQ(256, g_oHoldwell.GetBufferSize("5007"));
  EXPECT_EQ(5, app.requests);
  g_oGeneric.m_iAppRequestsOff = 0;
  g_oGeneric.vSetAppPipeClient(nullptr);
}

TEST_F(ShareBufferTest, TraceLinesMaskCardData) {
  TraceCapture trace;
  m.vSetBufferStr(89, "4000001234567890123=25121010000000000000");
  // With buffer logging off, a write leaves no trace line.
  EXPECT_TRUE(trace.lines.empty());
  g_oConfiguration.IsShowBufferDataToLog = 1;
  g_oConfiguration.FontLen = 6;
  g_oConfiguration.BackLen = 4;
  // With FontLen 6 and BackLen 4, the 40-character track keeps 6 characters at the front and 4 at
  // the end and hides the other 30.
  m.vSetBufferStr(89, "4000001234567890123=25121010000000000000");
  ASSERT_EQ(1u, trace.lines.size());
  EXPECT_EQ("Fun:OBufferMgr::vSetBufferStr,BufferID:89,BufferName: 'Track2_Data', data:'400000" +
                std::string(30, '*') + "0000'.\n",
            trace.lines[0]);
  m.vSetBufferStr(88, "123456789012345");  // too short to keep both ends
  EXPECT_NE(std::string::npos, trace.lines.back().find("data:'" + std::string(15, '*') + "'"));
  m.vSetBufferStr(8906, "4000001234567890");
  // Buffer 8906 follows the same rule: the 16 digits keep six and four, and six are hidden.
  EXPECT_NE(std::string::npos, trace.lines.back().find("data:'400000******7890'"));
  // The chip's track 2 like the tracks; the PIN buffer, the PIN blocks and
  // the PIN key masked whole.
  struct Secret {
    int id;
    const char* text;
    const char* logged;
  } const secrets[] = {{92, "4000001234567890D2512", "data:'400000***********2512'"},
                       {64, "1234", "data:'****'"},
                       {8907, "0123456789ABCDEF", "data:'****************'"},
                       {8944, "A1B2C3D4E5F60718", "data:'****************'"},
                       {8945, "0011223344556677", "data:'****************'"}};
  // For each secret, the masked form must appear in the last line and the raw text must not;
  // buffer 92 keeps 6 and 4 of its 21 characters.
  for (const Secret& c : secrets) {
    m.vSetBufferStr(c.id, c.text);
    EXPECT_NE(std::string::npos, trace.lines.back().find(c.logged)) << c.id << ": " << trace.lines.back();
    EXPECT_EQ(std::string::npos, trace.lines.back().find(c.text)) << c.id;
  }
  // A buffer without secrets is logged as written.
  m.vSetBufferStr(8889, "123");
  EXPECT_NE(std::string::npos, trace.lines.back().find("BufferName: 'Current_State', data:'123'"));
  // Other operations also trace, each under its own function name.
  m.bShift(8889, 1, '0', 0);
  EXPECT_NE(std::string::npos, trace.lines.back().find("Fun:OBufferMgr::bShift"));
}

TEST_F(ShareBufferTest, TemplateFileForTheDisplayProgram) {
  // The program path sits under VARNEL, and the templates go to Vistel/script/Templates beside it
  // in the same tree.
  fs::path root = MakeTree("templates");
  fs::create_directories(root / "Vistel" / "script" / "Templates");
  OConfigParameter::GetInstance().vSetProgramPath((root / "VARNEL" / "Varnel").string());
  m.vSetBufferStr(65, "000000050000");
  // The name "A" selects buffer 65, and the file name carries the id in three digits, as
  // buffer_065.txt.
  EXPECT_TRUE(m.bWriteBufferTemplate("A", 0));
  EXPECT_EQ("000000050000", ReadFile(root / "Vistel" / "script" / "Templates" / "buffer_065.txt"));
  m.vSetBufferStr(8934, "42");
  EXPECT_TRUE(m.bWriteBufferTemplate("8934", 0));
  EXPECT_EQ("42", ReadFile(root / "Vistel" / "script" / "Templates" / "buffer_8934.txt"));
  fs::remove_all(root / "Vistel");
  // Once the template folder is gone, the write fails.
  EXPECT_FALSE(m.bWriteBufferTemplate("B", 0));
  // The program path is reset so that later tests do not use this tree.
  OConfigParameter::GetInstance().vSetProgramPath("");
}

}  // namespace
