// The scripted host's own logic: PIN blocks, the answer rules and the
// download lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "KIB_PIN.h"
#include "host_script.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// The same 16 bytes serve as the DES key for PinPadBlock and as the key handed to BlockOfPin and
// PinOfBlock, so the scripted host and the pin pad's cipher have to agree on every block.
const std::vector<unsigned char> kKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                         0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
// Each request below carries this PAN, and its digits from index 3 to 14, "201234567890", go into
// the PIN block.
const char kPan[] = "5622012345678904";

// The PIN pad's block of 9264 for kPan (format 0 under kKey).
std::string PinPadBlock() {
  // Format 0 PIN field: control nibble 0, length 4, digits 9264, then F padding.
  unsigned char clear[8] = {0x04, 0x92, 0x64, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const std::string pan12 = std::string(kPan).substr(3, 12);
  // Each pair of PAN digits becomes one byte XORed into bytes 2 to 7. The first pair "20" turns
  // 0x64 into 0x44. Bytes 0 and 1 stay as they are because the PAN field starts with four zero
  // nibbles.
  for (int i = 0; i < 6; ++i)
    clear[2 + i] ^= static_cast<unsigned char>((pan12[2 * i] - '0') << 4 | (pan12[2 * i + 1] - '0'));
  unsigned char enc[8];
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
  EXPECT_TRUE(bPinPadDes(kKey.data(), kKey.size(), true, clear, 8, enc));
  char hex[17];
  // Each call writes two hex digits and a NUL. The last NUL lands in hex[16], so the result is
  // exactly 16 characters.
  for (int i = 0; i < 8; ++i) snprintf(hex + 2 * i, 3, "%02X", enc[i]);
  return hex;
}

TEST(HostScript, PinBlocksOfThePinPadDecipherToTheirPin) {
  const std::string block = PinPadBlock();
  EXPECT_EQ(hostscript::BlockOfPin("9264", kKey, kPan), block);
  EXPECT_EQ(hostscript::PinOfBlock(block, kKey, kPan), "9264");
  // With another PAN the XOR comes out different, and PinOfBlock gives an empty string instead of
  // a wrong PIN. It does the same for a foreign block or for text that is not hex.
  EXPECT_EQ(hostscript::PinOfBlock(block, kKey, "5622019876543214"), "") << "another account";
  EXPECT_EQ(hostscript::PinOfBlock("0011223344556677", kKey, kPan), "");
  EXPECT_EQ(hostscript::PinOfBlock("XYZ", kKey, kPan), "");
}

TEST(HostScript, TheFirstMatchingAnswerRepliesWithTheRequestsCoordinationNumber) {
  const std::string dir = atm_test::MakeScratchDir("hostscript");
  // Rules are tried in order. The cases show that "AB_*" matches "AB" followed by blanks but not
  // "ABC". They also show that <FS> becomes 0x1C, {mcn} becomes the 7 of the request's "17" field,
  // and {serial} becomes 0001.
  std::ofstream(dir + "/bank.script") << "# a bank\npinkey 0123456789ABCDEFFEDCBA9876543210\n"
                                      << "card one " << kPan << " 9264\n"
                                      << "answer * * wrong decline 4<FS>{mcn}D\n"
                                      << "answer * AB_* ok approve 4<FS>{mcn}{serial}\n"
                                      << "answer * A* * timeout\n";
  hostscript::Bank bank;
  std::string error;
  ASSERT_TRUE(bank.Load(dir + "/bank.script", &error)) << error;
  auto request = [](const std::string& op, const std::string& pin) {
    return "11\x1C" "000\x1C\x1C" "12345678\x1C" "17\x1C" + std::string(kPan) + "=2512\x1C\x1C" + op +
           "\x1C" "000000015000\x1C" + pin + "\x1C\x1C";
  };
  struct Case {
    // check is the PIN verdict expected in Answer::pin: "ok", "wrong", or "none" when the request
    // has no PIN block.
    std::string op, pin, action, reply, check;
  } cases[] = {
      {"AB      ", PinPadBlock(), "approve", "4\x1C" "70001", "ok"},
      {"AB      ", "0011223344556677", "decline", "4\x1C" "7D", "wrong"},
      {"ABC     ", PinPadBlock(), "timeout", "", "ok"},
      {"ZZ      ", PinPadBlock(), "", "", "ok"},
      {"AA      ", "", "timeout", "", "none"},
  };
  for (const Case& c : cases) {
    const hostscript::Answer a = bank.Respond(request(c.op, c.pin), false);
    EXPECT_TRUE(a.request);
    EXPECT_EQ(a.card, "one");
    EXPECT_EQ(a.pin, c.check) << c.op;
    EXPECT_EQ(a.action, c.action) << c.op;
    EXPECT_EQ(a.send, !c.reply.empty()) << c.op;
    EXPECT_EQ(a.reply, c.reply) << c.op;
  }
  // A class 22 status message is not treated as a transaction request.
  EXPECT_FALSE(bank.Respond("22\x1C" "000\x1C\x1C" "9", false).request);

  std::ofstream(dir + "/bad.script") << "answer * * ok pay 4\n";
  EXPECT_FALSE(bank.Load(dir + "/bad.script", &error));
  EXPECT_NE(error.find("bad.script:1"), std::string::npos) << error;
}

TEST(HostScript, IssuerScriptsFollowTheChipAnswerOnlyForChipRequests) {
  const std::string dir = atm_test::MakeScratchDir("hostscript_emv");
  std::ofstream(dir + "/bank.script") << "answer * * * approve 4<FS>{mcn}{emv:72039F1800}\n";
  hostscript::Bank bank;
  std::string error;
  ASSERT_TRUE(bank.Load(dir + "/bank.script", &error)) << error;
  const std::string head = "11\x1C" "000\x1C\x1C" "12345678\x1C" "17\x1C" + std::string(kPan) +
                           "=2512\x1C\x1C" "AA      \x1C" "000000015000\x1C\x1C\x1C";
  // A chip request of a card whose key the bank does not hold: the ARC 05 and then the scripts.
  hostscript::Answer a = bank.Respond(head + "\x1C\x1C\x1C\x1C" "5CAM0000" "9F3602000A", false);
  EXPECT_EQ(a.chip, "no key");
  EXPECT_EQ(a.reply, "4\x1C" "7\x1C" "5CAM8A023035" "72039F1800");
  // With no chip fields in the request, neither the ARC part nor the script is added.
  a = bank.Respond(head, false);
  EXPECT_EQ(a.reply, "4\x1C" "7") << "no chip data, no scripts";
}

TEST(HostScript, DownloadListsMakeOneMessageALine) {
  const std::string dir = atm_test::MakeScratchDir("download");
  fs::create_directories(dir + "/state");
  std::ofstream(dir + "/state/000.txt") << "A010001011002000000001900\n";
  std::ofstream(dir + "/state/001.txt") << "B020900900255255000002003\n";
  std::ofstream(dir + "/state/note.md") << "not a state\n";
  std::ofstream(dir + "/id.txt") << "3<FS>000<FS><FS>16<FS>0002\n";
  std::ofstream(dir + "/list.txt") << "# power-up\nstates state\nmessage id.txt\ntext 1<FS>000<FS><FS>1\n";
  std::vector<std::string> messages;
  std::string error;
  // Comment lines are skipped, and "states" joins each .txt file of the directory, number before
  // content, into one message. note.md is left out, and each "message" or "text" line adds one
  // message.
  ASSERT_TRUE(hostscript::ReadDownload(dir + "/list.txt", &messages, &error)) << error;
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], "3\x1C" "000\x1C\x1C" "12\x1C" "000A010001011002000000001900\x1C" "001B020900900255255000002003");
  EXPECT_EQ(messages[1], "3\x1C" "000\x1C\x1C" "16\x1C" "0002");
  EXPECT_EQ(messages[2], "1\x1C" "000\x1C\x1C" "1");
  std::ofstream(dir + "/broken.txt") << "message missing.txt\n";
  // A listed file that does not exist makes the whole read fail.
  EXPECT_FALSE(hostscript::ReadDownload(dir + "/broken.txt", &messages, &error));
}

}  // namespace
