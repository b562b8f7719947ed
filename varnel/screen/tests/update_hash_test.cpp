// The release-file check around a screen: the page and the protected files
// against the enciphered digest list, restores from the start-up copies, and
// the page's digest recorded again.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <windows.h>

#include "aux/CUpdateHash.h"
#include "aux/ReleaseSnapshots.h"
#include "base/tests/trace_text.h"
#include "ipc/CIPCService.h"
#include "screen/tests/display_tree.h"
#include "states/OInService.h"

namespace {

using screen_test::DisplayTree;
namespace fs = std::filesystem;

// The password that the constructor writes into CommonConfig.ini; WriteList and ReadList encipher
// and decipher under this same text, so the list only reads back when both sides agree.
constexpr char kHashPassword[] = "00112233445566778899AABBCCDDEEFF";

// RC4 under the MD5 value of the password, written out here so the list's
// format is checked against an independent cipher.
std::string HashListRc4(const std::string& data, const std::string& password) {
  // Sixteen bytes because MD5 yields 16; the key schedule below cycles through them with i % 16.
  unsigned char key[16];
  unsigned int size = 0;
  EVP_Digest(password.data(), password.size(), key, &size, EVP_md5(), nullptr);
  unsigned char s[256];
  // RC4 key scheduling: start from the identity permutation, then swap entries driven by the key
  // bytes.
  for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % 16]) & 255;
    std::swap(s[i], s[j]);
  }
  // Keystream XOR over a copy of the input; since s starts fresh in each call, applying the
  // function twice with the same password gives back the input, which is why ReadList reuses it to
  // decipher.
  std::string out = data;
  for (size_t n = 0, i = 0, j = 0; n < out.size(); ++n) {
    i = (i + 1) & 255;
    j = (j + s[i]) & 255;
    std::swap(s[i], s[j]);
    out[n] = static_cast<char>(out[n] ^ s[(s[i] + s[j]) & 255]);
  }
  return out;
}

// Hex SHA-256 in uppercase, two characters per byte with the high nibble first, so byte 0x3A
// becomes "3A" and the whole digest is 64 characters.
std::string HashHex(const std::string& data) {
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : digest) out += {kHex[b >> 4], kHex[b & 15]};
  return out;
}

class HashTree : public DisplayTree {
 public:
  // Each fixture starts with the password line in [CUSTOMIZE] and an empty AppReleaseKeyConfig0,
  // which must exist (the second test removes it and the check fails). Both snapshot tables are
  // emptied so no restore source carries over from another test.
  HashTree() {
    Write("VARNEL/CommonConfig.ini", std::string("[CUSTOMIZE]\r\nReleaseListPassword=") + kHashPassword + "\r\n");
    Write("VARNEL/PlatformConfig/AppReleaseKeyConfig0", "");
    g_mapReleaseSnapshot1.clear();
    g_mapReleaseSnapshot2.clear();
  }
  ~HashTree() {
    g_mapReleaseSnapshot1.clear();
    g_mapReleaseSnapshot2.clear();
  }
  // The Windows form of a tree path, and its stored name.
  std::string Win(const std::string& relative) const {
    // Joins g_szInstallRoot and the relative path with backslashes, e.g. "VARNEL/a.ini" becomes
    // "<root>\VARNEL\a.ini".
    std::string out = std::string(g_szInstallRoot) + "\\";
    for (char c : relative) out += c == '/' ? '\\' : c;
    return out;
  }
  // The name as the list stores it: "$zep\" prefix, backslashes and lower case throughout, so
  // "VARNEL/a.ini" becomes "$zep\varnel\a.ini".
  static std::string Stored(const std::string& relative) {
    std::string out = "$zep\\" + relative;
    for (char& c : out) c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  }
  void WriteList(const std::string& plain) {
    Write("VARNEL/PlatformConfig/AppReleaseKeyFiles0", HashListRc4(plain, kHashPassword));
  }
  std::string ReadList() { return HashListRc4(Read("VARNEL/PlatformConfig/AppReleaseKeyFiles0"), kHashPassword); }
  // One list record, "name"=digest followed by CRLF, the form vParseHashList reads.
  static std::string Record(const std::string& name, const std::string& digest) {
    return "\"" + name + "\"=" + digest + "\r\n";
  }
};

TEST(ReleaseHash, GoodFilesPassAndChangedOnesAreReportedAndRestored) {
  HashTree tree;
  tree.Write("Vistel/html/000/123/123.html", "<p>page</p>");
  tree.Write("VARNEL/a.ini", "A GOOD");
  tree.Write("VARNEL/b.ini", "B GOOD");
  tree.Write("VARNEL/c.ini", "C GOOD");
  // Table 2 lists the protected files; table 1 wins as the restore source.
  auto lower = [&](const char* f) {
    std::string out = tree.Win(f);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
  };
  g_mapReleaseSnapshot2[lower("VARNEL/a.ini")] = "A FROM 2";
  g_mapReleaseSnapshot2[lower("VARNEL/b.ini")] = "B GOOD";
  g_mapReleaseSnapshot2[lower("VARNEL/c.ini")] = "GOOD FROM 2";
  // Thirteen bytes including an embedded zero; the restore must stop at that zero (checked at the
  // end).
  g_mapReleaseSnapshot1[lower("VARNEL/a.ini")] = std::string("A FROM 1\0tail", 13);
  // b.ini appears twice; the later record wins, so b.ini matches and is never reported.
  tree.WriteList(HashTree::Record(HashTree::Stored("Vistel/html/000/123/123.html"), HashHex("<p>page</p>")) +
                 HashTree::Record(HashTree::Stored("VARNEL/a.ini"), HashHex("A GOOD")) +
                 HashTree::Record(HashTree::Stored("VARNEL/b.ini"), "0000") +  // replaced by the later record
                 HashTree::Record(HashTree::Stored("VARNEL/b.ini"), HashHex("B GOOD")) +
                 HashTree::Record(HashTree::Stored("VARNEL/c.ini"), HashHex("C GOOD")));
  CUpdateHash hash;
  // Only trace text written after this offset counts for this check.
  const size_t traced = TraceText().size();
  // Every listed file matches its digest, so the check returns 1 and reports nothing.
  EXPECT_EQ(hash.iCheckScreenFiles("123"), 1);
  EXPECT_EQ(TraceText().find("Invalid file :", traced), std::string::npos);

  tree.Write("VARNEL/a.ini", "A CHANGED");
  tree.Write("VARNEL/c.ini", "C CHANGED");
  // a.ini and c.ini now differ from their digests: the check returns 0 and restores them.
  EXPECT_EQ(hash.iCheckScreenFiles("123"), 0);
  // Taken before the d.ini step so the ordering checks below look at this run's report only.
  const std::string trace = TraceText();
  // A protected file that cannot be read or rewritten: reported, the restore fails.
  fs::create_directories(tree.root() / "VARNEL/d.ini");
  g_mapReleaseSnapshot2[lower("VARNEL/d.ini")] = "D";
  tree.WriteList(HashTree::Record(HashTree::Stored("VARNEL/d.ini"), HashHex("D")));
  EXPECT_EQ(hash.iCheckScreenFiles("123"), 0);
  const std::string failed = TraceText();
  EXPECT_NE(failed.find(HashTree::Stored("VARNEL/d.ini") + ",The file restore failed"), std::string::npos);
  // The device service pipes were switched off: their sends are refused.
  EXPECT_EQ(g_oIPCCardReader.SendData("IPC_PIPE_NAME_NOBODY", "x", 1), CONDUIX_ERR_DISABLED);
  OInService::GetInstance().vNotifyDeviceServices(1);
  // The last header in the saved trace starts the report of the second check.
  const size_t head = trace.rfind("Invalid file :");
  ASSERT_NE(head, std::string::npos);
  const std::string tail = trace.substr(head);
  const std::string a = HashTree::Stored("VARNEL/a.ini");
  const std::string c = HashTree::Stored("VARNEL/c.ini");
  // Order expected: a named, a restored, c named, c restored, i.e. each file is restored right
  // after it is named, in list order.
  const size_t at[] = {tail.find(" " + a), tail.find(a + ",The file has been restored"), tail.find(" " + c),
                       tail.find(c + ",The file has been restored")};
  for (size_t i = 0; i < 4; ++i) ASSERT_NE(at[i], std::string::npos) << i << "\n" << tail;
  EXPECT_TRUE(at[0] < at[1] && at[1] < at[2] && at[2] < at[3]) << tail;
  // Searching from position 1 skips the header at 0, so a second hit means a repeated header.
  EXPECT_EQ(tail.find("Invalid file :", 1), std::string::npos) << "written once";
  EXPECT_EQ(tail.find(HashTree::Stored("VARNEL/b.ini")), std::string::npos);
  // Table 1 is used before table 2 ("A FROM 2"), and the bytes after the zero are dropped.
  EXPECT_EQ(tree.Read("VARNEL/a.ini"), "A FROM 1") << "table 1 first, up to its zero byte";
  // c.ini is only in table 2, so table 2 supplies it.
  EXPECT_EQ(tree.Read("VARNEL/c.ini"), "GOOD FROM 2");
}

TEST(ReleaseHash, MissingFilesAndDamagedListsAreRefused) {
  HashTree tree;
  tree.Write("Vistel/html/000/123/123.html", "<p>page</p>");
  // The page's digest is taken from other text, so this record never matches the page.
  const std::string good = HashTree::Record(HashTree::Stored("Vistel/html/000/123/123.html"), HashHex("other"));
  CUpdateHash hash;
  // No list file yet, so the check fails.
  EXPECT_EQ(hash.iCheckScreenFiles("123"), 0) << "no list";
  tree.WriteList(good);
  // A page that does not exist still passes the check, but it cannot be recorded by the update.
  EXPECT_EQ(hash.iCheckScreenFiles("999"), 1) << "no page";
  EXPECT_EQ(hash.iUpdateScreenHash("999"), 0) << "no page";
  fs::remove(tree.root() / "VARNEL/PlatformConfig/AppReleaseKeyConfig0");
  EXPECT_EQ(hash.iCheckScreenFiles("123"), 0) << "no configuration file";
  tree.Write("VARNEL/PlatformConfig/AppReleaseKeyConfig0", "");

  // list is written raw to the file, without enciphering; trace is the expected report, or null
  // when none is required.
  struct Case {
    const char* what;
    std::string list;  // the file as stored
    const char* trace;
  } cases[] = {
      {"empty", "", nullptr},
      {"damaged", "\x13\x99garbage bytes of a broken copy\x01\x02", "The release digest list is damaged and was refused"},
      {"other password", HashListRc4(good, "FFEEDDCCBBAA99887766554433221100"),
       "The release digest list is damaged and was refused"},
  };
  for (const Case& c : cases) {
    tree.Write("VARNEL/PlatformConfig/AppReleaseKeyFiles0", c.list);
    const size_t traced = TraceText().size();
    EXPECT_EQ(hash.iCheckScreenFiles("123"), 0) << c.what;
    EXPECT_EQ(hash.iUpdateScreenHash("123"), 0) << c.what;
    if (c.trace) {
      EXPECT_NE(TraceText().find(c.trace, traced), std::string::npos) << c.what;
    }
    // Neither the check nor the update rewrites a list it refused.
    EXPECT_EQ(tree.Read("VARNEL/PlatformConfig/AppReleaseKeyFiles0"), c.list) << c.what << ": left as it was";
  }
  tree.WriteList(good);
  // A malformed password setting is refused, and the report leaves the value out.
  tree.Write("VARNEL/CommonConfig.ini", "[CUSTOMIZE]\r\nReleaseListPassword=SHORT\r\n");
  const size_t traced = TraceText().size();
  EXPECT_EQ(hash.iCheckScreenFiles("123"), 0);
  const std::string trace = TraceText().substr(traced);
  EXPECT_NE(trace.find("Release list password setting missing or malformed"), std::string::npos);
  EXPECT_EQ(trace.find("SHORT"), std::string::npos) << "the password is never logged";
}

TEST(ReleaseHash, UpdateRecordsAChangedPageAndLeavesAnEqualListAlone) {
  HashTree tree;
  // Update for screen "12" records the page under 012/012.html, while the check looks at
  // 12/12.html, which has no record and passes.
  tree.Write("Vistel/html/000/012/012.html", "<p>new</p>");
  tree.Write("Vistel/html/000/12/12.html", "<p>check page</p>");
  const std::string page = HashTree::Stored("Vistel/html/000/012/012.html");
  const std::string other = "$zep\\varnel\\z.ini";
  // The record for z.ini has to survive the update untouched.
  tree.WriteList(HashTree::Record(other, "ZZ") + HashTree::Record(page, HashHex("<p>old</p>")));
  CUpdateHash hash;
  EXPECT_EQ(hash.iCheckScreenFiles("12"), 1) << "the check's page 12\\12.html is not listed";
  EXPECT_EQ(hash.iUpdateScreenHash("12"), 1);
  // "$zep\varnel\z.ini" sorts before "$zep\vistel\..." because 'a' is before 'i' in the sixth
  // byte.
  EXPECT_EQ(tree.ReadList(), HashTree::Record(other, "ZZ") + HashTree::Record(page, HashHex("<p>new</p>")))
      << "in byte order of the names";
  // The plain working file is gone after a successful update.
  EXPECT_FALSE(fs::exists(tree.root() / "VARNEL/PlatformConfig/AppReleaseKeyFiles"));

  const std::string before = tree.Read("VARNEL/PlatformConfig/AppReleaseKeyFiles0");
  fs::create_directories(tree.root() / "VARNEL/PlatformConfig/AppReleaseKeyFiles");  // the plain list cannot open
  // The digest is unchanged, so nothing is written and the blocked path does not matter.
  EXPECT_EQ(hash.iUpdateScreenHash("12"), 1) << "equal digest: nothing to write";
  tree.Write("Vistel/html/000/012/012.html", "<p>newer</p>");
  // With a new digest the write is attempted and fails; the enciphered list keeps its earlier
  // bytes.
  EXPECT_EQ(hash.iUpdateScreenHash("12"), 0) << "the plain list cannot be written";
  EXPECT_EQ(tree.Read("VARNEL/PlatformConfig/AppReleaseKeyFiles0"), before);
}

// Cases: a duplicate name keeps its last value; a last record without CRLF still counts; a name
// with no closing quote is dropped; a name without '=' gets an empty digest; text without quotes
// yields nothing.
TEST(ReleaseHash, ListRecordsParse) {
  struct Case {
    std::string text;
    CUpdateHash::tHashTable expected;
  } cases[] = {
      {"\"a\"=1\r\n\"b\"=2\r\n\"a\"=3\r\n", {{"a", "3"}, {"b", "2"}}},
      {"\"a\"=1\r\n\"b\"=2", {{"a", "1"}, {"b", "2"}}},
      {"\"a\"=1\r\n\"b=2\r\n", {{"a", "1"}}},
      {"\"a\"", {{"a", ""}}},
      {"no records", {}},
  };
  for (const Case& c : cases) {
    CUpdateHash::tHashTable table;
    CUpdateHash::vParseHashList(c.text, table);
    EXPECT_EQ(table, c.expected) << c.text;
  }
}

}  // namespace
