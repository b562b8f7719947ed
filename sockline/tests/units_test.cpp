// Framing, masking, log lines and files, digests and text conversions.
#include <gtest/gtest.h>

#include "FileUtil.h"
#include "NetHeader.h"
#include "RecvAssembly.h"
#include "SHA1.h"
#include "SessionLog.h"
#include "StringConvert.h"
#include "WebSocket.h"
#include "platform/clock.h"
#include "sockline_fixture.h"

using namespace sockline_test;

namespace {

// One row of the ParseNetHeader table: the header kind, the flag that the length counts the header
// too, the end marker for kind 0, the input bytes, the expected result (also expected in the
// incomplete out-parameter), the message the block must hold when complete, and the expected
// header length.
struct ParseCase {
  int kind;
  int included;
  std::string marker;
  std::string data;
  int result;  // 0 complete, 1 incomplete
  std::string message;
  int headLen;
};

// As the rows show, kind 1 reads two length bytes low byte first ({5,0} is 5), kind 4 two bytes
// high byte first, kind 2 four ASCII digits, kind 5 four bytes high byte first, kinds 0 and 6 go
// by where the marker or the ETX byte lies, and kind 3 takes the data as it is.
TEST(NetHeader, ParseCases) {
  const ParseCase cases[] = {
      {1, 0, "", Bytes({5, 0, 'A', 'B'}), 1, "", 2},
      {1, 0, "", Bytes({5, 0, 'A', 'B', 'C', 'D', 'E'}), 0, "ABCDE", 2},
      {1, 0, "", Bytes({3, 0, 'A', 'B', 'C', '0', '0'}), 0, "ABC", 2},  // the rest is the next message
      {1, 1, "", Bytes({5, 0, 'A', 'B', 'C'}), 0, "ABC", 2},
      {1, 0, "", Bytes({0x00, 0x80, 'A'}), 1, "", 2},                    // 32,768 reads negative
      {4, 0, "", Bytes({0, 3, 'A', 'B', 'C'}), 0, "ABC", 2},
      {2, 0, "", "0000", 0, "", 4},                                      // an empty message
      {2, 0, "", "0003AB", 1, "", 4},
      {2, 0, "", "x3zzAB", 0, "", 4},                                    // no leading digits: 0
      {5, 0, "", Bytes({0, 0, 0, 3, 'A', 'B', 'C'}), 0, "ABC", 4},
      {5, 1, "", Bytes({0, 0, 0, 2, 'A'}), 1, "", 4},                    // below 4 wraps: never complete
      {0, 0, "##", "AB##X", 0, "AB##X", 0},                              // marker one byte before the end
      {0, 0, "##", "AB##", 1, "", 0},
      {0, 0, "##", "A", 0, "A", 0},
      {0, 0, "##", "##", 1, "", 0},
      {6, 0, "", std::string("AB\x03", 3), 0, std::string("AB\x03", 3), 0},
      {6, 0, "", "AB", 1, "", 0},
      {3, 0, "", "ABC", 0, "ABC", 0},
  };
  // headLen starts at -1, which no row expects, so a parser that never sets it fails every row;
  // msgLen is passed but never checked.
  for (const ParseCase& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " data " + c.data);
    _DATA_BLOCK block;
    SetBlock(&block, c.data.data(), static_cast<uint32_t>(c.data.size()));
    int32_t incomplete = 0, msgLen = -1, headLen = -1;
    EXPECT_EQ(c.result, ParseNetHeader(c.kind, c.included, &block, &incomplete, &msgLen, &headLen, c.marker));
    EXPECT_EQ(c.result, incomplete);
    EXPECT_EQ(c.headLen, headLen);
    // On completion ParseNetHeader rewrites the block to the message alone, header stripped: for
    // the row {3,0,'A','B','C','0','0'} the block keeps "ABC" and the trailing "00" is left out.
    if (c.result == 0) {
      EXPECT_EQ(c.message, std::string(block.data, block.length));
    }
  }
  // ETX: data longer than 102,145 bytes is complete without one.
  static _DATA_BLOCK big;
  ClearBlock(&big);
  // 102,146 is one byte past the limit named above, and the 'a' bytes hold no ETX, so only the
  // length makes the message complete.
  big.length = 102146;
  memset(big.data, 'a', big.length);
  int32_t incomplete = 1, msgLen = 0, headLen = 0;
  EXPECT_EQ(0, ParseNetHeader(6, 0, &big, &incomplete, &msgLen, &headLen, ""));
}

// AddNetHeader returns the framed length or -1 when the kind cannot express it.
TEST(NetHeader, AddRefusesWhatCannotBeFramed) {
  static _DATA_BLOCK block;
  SetBlock(&block, "ABC", 3);
  EXPECT_EQ(3, AddNetHeader(3, 0, &block));
  EXPECT_EQ(3, AddNetHeader(6, 0, &block));
  ClearBlock(&block);
  block.length = 10000;
  // With the header not counted, 10,000 needs five digits.
  EXPECT_EQ(-1, AddNetHeader(2, 0, &block));  // four digits hold 9,999 at most
  block.length = 9995;
  // 9,995 bytes plus the four header bytes give 9,999, the largest four-digit length, so counting
  // the header fits here where 10,000 without it did not.
  EXPECT_EQ(9999, AddNetHeader(2, 1, &block));
  EXPECT_EQ("9999", std::string(block.data, 4));
  ClearBlock(&block);
  block.length = 65536;
  // 65,536 is one more than two bytes can hold.
  EXPECT_EQ(-1, AddNetHeader(1, 0, &block));
  // MAX_DATA_LEN - 3 plus a four-byte header is one byte past MAX_DATA_LEN.
  block.length = MAX_DATA_LEN - 3;
  EXPECT_EQ(-1, AddNetHeader(5, 0, &block));
}

// Whole messages of one read are taken where they lie; an unfinished one at
// the end waits for the next read.
TEST(RecvAssembly, BurstWithAnUnfinishedMessageAtTheEnd) {
  // Feed splits each read into messages and calls deliver once for each whole one; the callbacks
  // are the last two arguments.
  CRecvAssembly assembly;
  std::vector<std::string> got;
  auto log = [](int, const std::string&) {};
  auto deliver = [&](const char* data, uint32_t length) { got.emplace_back(data, length); };
  // Traced: {0,2}"AB" gives "AB", {0,0} an empty message, {0,3}"CDE" gives "CDE", and {0,4}"FG"
  // announces four bytes but holds two, so it stays pending.
  std::string first = Bytes({0, 2}) + "AB" + Bytes({0, 0}) + Bytes({0, 3}) + "CDE" + Bytes({0, 4}) + "FG";
  assembly.Feed(first.data(), static_cast<uint32_t>(first.size()), NETHEADER_BIN2_HIGH, 0, "", 5000, log, deliver);
  EXPECT_EQ((std::vector<std::string>{"AB", "", "CDE"}), got);
  EXPECT_EQ(1, assembly.IsPending());
  std::string second = "HI" + Bytes({0, 1}) + "J";
  // "HI" completes the pending message as "FGHI", and {0,1}"J" is a whole message of its own, so
  // nothing is left pending.
  assembly.Feed(second.data(), static_cast<uint32_t>(second.size()), NETHEADER_BIN2_HIGH, 0, "", 5000, log, deliver);
  EXPECT_EQ((std::vector<std::string>{"AB", "", "CDE", "FGHI", "J"}), got);
  EXPECT_EQ(0, assembly.IsPending());

  // A reset while a message is handled drops the rest of the read.
  got.clear();
  // Reset is called from inside deliver, so Feed must notice it before it goes on to the rest of
  // the read.
  auto resetting = [&](const char* data, uint32_t length) {
    got.emplace_back(data, length);
    assembly.Reset();
  };
  assembly.Feed(first.data(), static_cast<uint32_t>(first.size()), NETHEADER_BIN2_HIGH, 0, "", 5000, log, resetting);
  EXPECT_EQ((std::vector<std::string>{"AB"}), got);
  EXPECT_EQ(0, assembly.IsPending());
}

// With flag 1 an 11-byte text gets bytes 5 to 7 starred, while a 10-byte text stays whole; with
// flag 0 the masked text is left as it is.
TEST(SessionLog, MaskAndScramble) {
  std::string ten = "0123456789", eleven = "0123456789A";
  MaskTrace(1, ten.data(), 10);
  MaskTrace(1, eleven.data(), 11);
  EXPECT_EQ("0123456789", ten);
  EXPECT_EQ("01234***89A", eleven);
  MaskTrace(0, eleven.data(), 11);
  EXPECT_EQ("01234***89A", eleven);
  // The scramble maps 1..126 one to one onto itself and ends the text at any other byte.
  std::string all;
  // all holds each byte 1..126 once, so a sorted copy of the scrambled text equal to all shows the
  // scramble only reorders values, and EXPECT_NE shows it changed something.
  for (int c = 1; c <= 126; ++c) all.push_back(static_cast<char>(c));
  std::string scrambled = all;
  ScrambleLogText(scrambled);
  EXPECT_NE(all, scrambled);
  std::string sorted = scrambled;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(all, sorted);
  // The literal is split because a hex escape takes every hex digit after it, and 'c' and 'd' are
  // hex digits; the text is cut at 0x80, leaving "ab" (2 bytes).
  std::string cut = "ab\x80" "cd";
  ScrambleLogText(cut);
  EXPECT_EQ(2u, cut.size());
}

TEST(SessionLog, LinesGoToTheFileOfTheirDay) {
  // The fake clock starts one millisecond before midnight, so the first line belongs to the 14th
  // and, after Advance(1), the others to the 15th; SetClock(nullptr) below gives the real clock
  // back.
  platform::FakeClock clock(platform::LocalEpochMsOf(2026, 12, 14, 23, 59, 59, 999));
  platform::SetClock(&clock);
  // The nested folders do not exist yet; the log's first write must create them.
  std::string dir = atm_test::MakeScratchDir("daylog") + "/deep/er/Log/";
  CSessionLog log;
  log.SetFolder(dir.c_str());
  log.Write(LOG_TRANSMIT, "sent\r\n", "");
  clock.Advance(1);
  log.Write(LOG_RECEIVE, "got", "");
  log.Write(LOG_PLAIN, "plain", "");
  // Each entry starts with the time and a space; TRANSMIT and RECEIVE lines put CR LF after it,
  // then the prefix and the text, then CR LF, so "sent\r\n" ends in two; a plain line goes on the
  // time line after ':'. Files are named Sockline plus yymmdd.
  EXPECT_EQ("2026-12-14 23:59:59.999 \r\nTRANSMIT:sent\r\n\r\n", ReadFile(dir + "Sockline261214.log"));
  EXPECT_EQ("2026-12-15 00:00:00.000 \r\nRECEIVE:got\r\n2026-12-15 00:00:00.000 :plain\r\n",
            ReadFile(dir + "Sockline261215.log"));
  // Another folder takes the next line at once.
  std::string other = atm_test::MakeScratchDir("daylog2") + "/Log/";
  // After SetFolder the very next line goes to the new folder, and the old day file gets nothing
  // more.
  log.SetFolder(other.c_str());
  log.Write(LOG_PLAIN, "moved", "");
  platform::SetClock(nullptr);
  EXPECT_EQ("2026-12-15 00:00:00.000 :moved\r\n", ReadFile(other + "Sockline261215.log"));
  EXPECT_EQ(std::string::npos, ReadFile(dir + "Sockline261215.log").find("moved"));
}

// A batch reaches the file only when flushed, as the lines Write would have
// written one by one, each scrambled on its own, and a batch of the day
// before goes to that day's file first.
TEST(SessionLog, BatchWritesTheSameLinesInOneGo) {
  platform::FakeClock clock(platform::LocalEpochMsOf(2026, 12, 14, 23, 59, 59, 998));
  platform::SetClock(&clock);
  struct Case {
    int scramble;
    int mask;
  };
  // The passes are scramble off and mask off, mask only, and scramble only; the trace labels them
  // 0, 1 and 10.
  for (const Case c : {Case{0, 0}, Case{0, 1}, Case{1, 0}}) {
    SCOPED_TRACE(c.scramble * 10 + c.mask);
    // Each pass moves the clock two milliseconds on, so it is set back before midnight every time.
    clock.SetLocal(platform::LocalEpochMsOf(2026, 12, 14, 23, 59, 59, 998));
    std::string one = atm_test::MakeScratchDir("batch1") + "/Log/";
    std::string batched = atm_test::MakeScratchDir("batch2") + "/Log/";
    CSessionLog single, log;
    single.SetFolder(one.c_str());
    log.SetFolder(batched.c_str());
    single.SetScramble(c.scramble);
    log.SetScramble(c.scramble);
    // The length 18 constructor keeps the bytes after the embedded NUL; cut holds 0x80, where the
    // scramble ends a text.
    const std::string message("0123456789ABC\0tail", 18), cut = std::string("x\x80y");
    SLogBatch batch;
    ASSERT_TRUE(log.Add(batch, LOG_PLAIN, cut.data(), cut.size()));
    single.Write(LOG_PLAIN, cut, "");
    // The single log writes the same trace that AddReceived makes, built by ReceivedMessageTrace
    // with the same mask flag, so the two files can be compared byte for byte.
    ASSERT_TRUE(log.AddReceived(batch, message.data(), message.size(), c.mask));
    single.Write(LOG_RECEIVE, ReceivedMessageTrace(message.data(), message.size(), c.mask), "");
    EXPECT_EQ("", ReadLogs(batched));  // nothing before the flush
    // At 23:59:59.999 this line still belongs to the 14th.
    clock.Advance(1);
    ASSERT_TRUE(log.Add(batch, LOG_TRANSMIT, "sent\r\n", 6));
    single.Write(LOG_TRANSMIT, "sent\r\n", "");
    clock.Advance(1);  // the next day: the batch so far goes to the day before
    ASSERT_TRUE(log.Add(batch, LOG_PLAIN, "next day", 8));
    single.Write(LOG_PLAIN, "next day", "");
    log.Flush(batch);
    EXPECT_TRUE(batch.text.empty());
    // Both day files must be written and must match, so a batch line that went to the wrong day
    // shows as a mismatch.
    for (const char* file : {"Sockline261214.log", "Sockline261215.log"}) {
      EXPECT_FALSE(ReadFile(one + file).empty()) << file;
      EXPECT_EQ(ReadFile(one + file), ReadFile(batched + file)) << file;
    }
  }
  platform::SetClock(nullptr);
  // With the console on, lines are not batched: the caller writes them.
  CSessionLog console;
  // With the console set, Add and AddReceived return false and leave the batch untouched.
  console.SetConsole(2);
  SLogBatch batch;
  EXPECT_FALSE(console.Add(batch, LOG_PLAIN, "x", 1));
  EXPECT_FALSE(console.AddReceived(batch, "x", 1, 0));
  EXPECT_TRUE(batch.text.empty());
}

// Messages pushed are taken only once published, oldest first.
TEST(MessageQueue, TakesOnlyPublishedMessages) {
  // Push queues a message unseen; Publish makes all messages pushed so far available to Take and
  // Wait, so "c", pushed after the first Publish, waits for the second.
  CMessageQueue queue;
  std::string out;
  queue.Push("a", 1);
  queue.Push("b", 1);
  // With nothing published, Take returns 0 at once and Wait returns 0 when its wait ends.
  EXPECT_EQ(0, queue.Take(&out));
  EXPECT_EQ(0, queue.Wait(&out, 20, false));
  queue.Publish();
  queue.Push("c", 1);
  EXPECT_EQ(1, queue.Take(&out));
  EXPECT_EQ("a", out);
  EXPECT_EQ(1, queue.Wait(&out, 20, false));
  EXPECT_EQ("b", out);
  EXPECT_EQ(0, queue.Take(&out));
  queue.Publish();
  EXPECT_EQ(1, queue.Wait(&out, 20, false));
  EXPECT_EQ("c", out);
}

// Finish fills five words; the test checks the first and last word of the "abc" digest and the
// first word of the empty digest after Reset.
TEST(SHA1, DigestAndAcceptKey) {
  class SHA1 sha;
  sha.Append("abc");
  uint32_t words[5];
  ASSERT_TRUE(sha.Finish(words));
  EXPECT_EQ(0xA9993E36u, words[0]);
  EXPECT_EQ(0x9CD0D89Du, words[4]);
  // An Append after Finish makes the next Finish return false until Reset.
  sha.Append("more");  // after Finish: corrupted
  EXPECT_FALSE(sha.Finish(words));
  sha.Reset();
  ASSERT_TRUE(sha.Finish(words));
  EXPECT_EQ(0xDA39A3EEu, words[0]);
  EXPECT_EQ("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", CWebSocket::MakeAcceptKey("dGhlIHNhbXBsZSBub25jZQ=="));
}

// The raw converters return new[] arrays that the caller frees with delete[]; a null input gives
// null.
TEST(StringConvert, Conversions) {
  EXPECT_EQ("", WideToUtf8(u""));
  EXPECT_EQ("abc", WideToUtf8(u"abc"));
  EXPECT_EQ(u"\u4F60\u597D", Utf8ToWide("\xE4\xBD\xA0\xE5\xA5\xBD"));
  EXPECT_EQ("\xC4\xE3\xBA\xC3", Utf8ToCodePage("\xE4\xBD\xA0\xE5\xA5\xBD", 936));
  EXPECT_EQ("\xE4\xBD\xA0\xE5\xA5\xBD", CodePageToUtf8("\xC4\xE3\xBA\xC3", 936));
  EXPECT_EQ(nullptr, MultiByteToWide(nullptr, CP_UTF8));
  WCHAR* w = MultiByteToWide("hi", CP_UTF8);
  EXPECT_EQ(u"hi", std::u16string(w));
  char* n = WideToMultiByte(w);
  EXPECT_STREQ("hi", n);
  delete[] w;
  delete[] n;
}

TEST(FileUtil, LogFileMarksAndRotation) {
  std::string dir = atm_test::MakeScratchDir("logfile");
  std::string path = dir + "/x.log";
  {
    // Open returns 0, or -1 on an already open LogFile; a length of -1 writes up to the NUL; a new
    // UTF-8 file begins with the EF BB BF mark, and the closing scope closes the file before it is
    // read.
    LogFile f;
    ASSERT_EQ(0, f.Open(path.c_str(), "a+b", LOGFILE_UTF8, 0xFFFFFFFFu));
    EXPECT_EQ(-1, f.Open(path.c_str(), "a+b", LOGFILE_UTF8, 0xFFFFFFFFu));  // already open
    EXPECT_TRUE(f.Write("hi", -1));
  }
  EXPECT_EQ("\xEF\xBB\xBFhi", ReadFile(path));
  // A UTF-8 file opened for UTF-16 is moved aside and a new one started.
  {
    LogFile f;
    ASSERT_EQ(0, f.Open(path.c_str(), "a+b", LOGFILE_UTF16LE, 0xFFFFFFFFu));
    EXPECT_TRUE(f.WriteWide(u"A", -1));
  }
  EXPECT_EQ(std::string("\xFF\xFE" "A\0", 4), ReadFile(path));
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) {
    ++files;
    if (e.path().filename() != "x.log") {
      EXPECT_EQ(0u, e.path().filename().string().find("x - "));
    }
  }
  EXPECT_EQ(2, files);
  // Bytes: no mark; the write that reaches the maximum rotates.
  std::string raw = dir + "/raw.log";
  LogFile f;
  // SetMaxSize raises 1,000 to 65,536 and turns 0 into 0xFFFFFFFF.
  f.SetMaxSize(1000);
  EXPECT_EQ(65536u, f.GetMaxSize());
  f.SetMaxSize(0);
  EXPECT_EQ(0xFFFFFFFFu, f.GetMaxSize());
  ASSERT_EQ(0, f.Open(raw.c_str(), "a+b", LOGFILE_BYTES, 65536));
  std::string chunk(40000, 'z');
  // After 40,000 bytes a second 40,000 would make 80,000, past the 65,536 given to Open, so that
  // write rotates and the written count starts again at 0.
  EXPECT_TRUE(f.Write(chunk.c_str(), static_cast<int>(chunk.size())));
  EXPECT_EQ(40000u, f.GetWritten());
  EXPECT_TRUE(f.Write(chunk.c_str(), static_cast<int>(chunk.size())));
  EXPECT_EQ(0u, f.GetWritten());  // rotated
  EXPECT_TRUE(f.SetEncoding(1) == false);
}

TEST(FileUtil, WriteTextFileMakesFoldersAndReplacesAReadOnlyFile) {
  std::string dir = atm_test::MakeScratchDir("textfile");
  std::string path = dir + "/sub/deeper/t.txt";
  // An empty path writes nothing and returns 0; a path whose folders are missing gets them made.
  EXPECT_EQ(0, WriteTextFile("x", "", "wb", LOGFILE_BYTES));
  ASSERT_EQ(1, WriteTextFile("first", path.c_str(), "wb", LOGFILE_BYTES));
  EXPECT_EQ("first", ReadFile(path));
  // A read-only file is still replaced by the next write, and its read-only attribute is cleared.
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(1, WriteTextFile("second", path.c_str(), "wb", LOGFILE_BYTES));
  EXPECT_EQ("second", ReadFile(path));
  EXPECT_EQ(0u, GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY);
}

TEST(FileUtil, PathHelpers) {
  // ParentFolder drops the last path part and keeps the trailing backslash; a name without a
  // backslash has no parent.
  EXPECT_EQ("C:\\a\\", ParentFolder("C:\\a\\b\\"));
  EXPECT_EQ("", ParentFolder("name.txt"));
  char out[MAX_PATH];
  EXPECT_TRUE(MakePath(out, "C:", "\\dir\\", "x - 2026.12.14 23.05.09", ".log"));
  EXPECT_STREQ("C:\\dir\\x - 2026.12.14 23.05.09.log", out);
  std::string longName(260, 'n');
  // A 260-character name cannot fit in MAX_PATH with its terminator, so MakePath returns false and
  // leaves an empty string.
  EXPECT_FALSE(MakePath(out, "", "", longName.c_str(), ""));
  EXPECT_STREQ("", out);
  char folder[1024];
  ModuleFolder(sizeof(folder), folder);
  EXPECT_EQ(std::string::npos, std::string(folder).find("sockline_tests"));
  EXPECT_NE(0u, strlen(folder));
}

}  // namespace
