/*
 * Checks screen page files against an RC4-enciphered release digest list and restores altered
 * protected files from in-memory snapshots. The list sits in PlatformConfig under the run folder.
 * It is deciphered with a 32-hex-character password from CommonConfig and parsed into
 * name-to-SHA-256 pairs. Names are lower-case paths with the install root written as "$zep".
 * iUpdateScreenHash records a page's new digest by writing a plain list and enciphering it back
 * over the list file.
 */
#include "aux/CUpdateHash.h"

#include <openssl/crypto.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/AppGlobals.h"
#include "aux/CryptographyExt.h"
#include "aux/ReleaseSnapshots.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "screen/OScreen.h"
#include "states/OInService.h"

// Both maps run from a lower-case full path to file content that vRestore writes back. The second
// map's paths are also digested on every check.
std::map<std::string, std::string> g_mapReleaseSnapshot1;
std::map<std::string, std::string> g_mapReleaseSnapshot2;

namespace {

constexpr size_t kPasswordLength = 32;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string ListFolder() { return std::string(g_szRunFolder) + "\\PlatformConfig\\"; }
// The list name ends in "0" because bEncryptHashList writes to the plain path plus "0":
// AppReleaseKeyFiles becomes AppReleaseKeyFiles0.
std::string ListFile() { return ListFolder() + "AppReleaseKeyFiles0"; }
std::string ConfigFile() { return ListFolder() + "AppReleaseKeyConfig0"; }

// The list password: CommonConfig.ini [CUSTOMIZE] ReleaseListPassword, 32
// hexadecimal characters used as they stand. Empty when missing or malformed.
std::string ListPassword() {
  // The buffer holds up to 63 characters. A longer value is cut there and then fails the
  // 32-character check.
  char value[64] = {};
  GetPrivateProfileStringA("CUSTOMIZE", "ReleaseListPassword", "", value, sizeof(value),
                           g_oConfiguration.m_szCommonConfigPath);
  std::string password(value);
  // The stack copy is wiped, so the password remains only in the returned string, which callers
  // wipe with Forget.
  OPENSSL_cleanse(value, sizeof(value));
  const bool hex = std::all_of(password.begin(), password.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
  if (password.size() != kPasswordLength || !hex) {
    g_oTrace.vPrint("Release list password setting missing or malformed\n");
    return {};
  }
  return password;
}

// The bytes are wiped before clearing, because clear alone leaves them in the string's buffer.
void Forget(std::string& secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

std::string PagePath(const std::string& folder, const std::string& name) {
  // Example: language 2 with folder and name "012" gives <display folder>\html\002\012\012.html.
  char path[1024];
  snprintf(path, sizeof(path), "%s\\html\\%03d\\%s\\%s.html", g_szDisplayFolder,
           static_cast<int>(OScreen::GetInstance().m_nLanguage), folder.c_str(), name.c_str());
  return path;
}

}  // namespace

bool CUpdateHash::bFileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string CUpdateHash::strStoredName(const std::string& path) {
  // Both strings are lowered, so matching ignores case, and every occurrence of the root is
  // replaced, not only a prefix. Example: root "C:\Zep" and path "C:\ZEP\Html\a.html" give
  // "$zep\html\a.html".
  const std::string base = Lower(g_szInstallRoot);
  std::string lower = Lower(path);
  // This guard is required: with an empty root, compare would match at every position without
  // advancing, and the loop would never end.
  if (base.empty()) return lower;
  std::string out;
  for (size_t at = 0; at < lower.size();) {
    if (lower.compare(at, base.size(), base) == 0) {
      out += "$zep";
      at += base.size();
    } else {
      out += lower[at++];
    }
  }
  return out;
}

int CUpdateHash::bDecryptHashList(const std::string& path, std::string& text) {
  text.clear();
  std::vector<unsigned char> data;
  if (!bReadWholeFile(path.c_str(), data)) {
    OutputDebugStringA("The release list cannot be read\n");
    return 0;
  }
  // An empty list file counts as a failure.
  if (data.empty()) return 0;
  std::string password = ListPassword();
  if (password.empty()) return 0;
  // The output is zero-filled, and RC4 output has the input's length. The search below therefore
  // stops at the first NUL in the deciphered bytes, or at data.size().
  std::vector<unsigned char> plain(data.size() + 4096, 0);
  // With RC4 the same call deciphers.
  const int ok = EncryptBuffer(data.data(), data.size(), plain.data(), plain.size(), kCalgRc4, password.c_str());
  Forget(password);
  if (!ok) return 0;
  const auto end = std::find(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(data.size()), 0);
  text.assign(plain.begin(), end);
  // A damaged list, or one under another password, deciphers to bytes that
  // are not records: refused rather than read as a list naming nothing.
  const bool form = !text.empty() && text[0] == '"' && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7f);
  });
  // A valid list starts with a quote and holds only printable ASCII, CR and LF.
  if (!form) {
    g_oTrace.vPrint("The release digest list is damaged and was refused\n");
    text.clear();
    return 0;
  }
  return 1;
}

void CUpdateHash::vParseHashList(const std::string& text, tHashTable& table) {
  size_t at = 0;
  while (at < text.size()) {
    // Trace for "a.html"=0A1B CR LF: open is 0, close is 7, cr is 13, and digestAt is 9, past the
    // quote and '='. The key is a.html, the value is 0A1B, and the next record starts at 15.
    const size_t open = text.find('"', at);
    if (open == std::string::npos) return;
    const size_t close = text.find('"', open + 1);
    if (close == std::string::npos) return;
    size_t cr = text.find('\r', close);
    const size_t end = cr == std::string::npos ? text.size() : cr;
    // min keeps a record that ends right after its closing quote from reaching past the end; the
    // digest is then empty.
    const size_t digestAt = std::min(close + 2, end);
    table[text.substr(open + 1, close - open - 1)] = text.substr(digestAt, end - digestAt);
    if (cr == std::string::npos) return;
    // Each record is taken to end with CR LF, so two characters are skipped.
    at = cr + 2;
  }
}

int CUpdateHash::bEncryptHashList(const std::string& plainPath) {
  std::string password = ListPassword();
  // The enciphered list replaces the file at plainPath plus "0". Without a password, nothing is
  // written.
  const int ok = !password.empty() && EncryptFileToFile(plainPath.c_str(), (plainPath + "0").c_str(), kCalgRc4,
                                                        password.c_str());
  Forget(password);
  // The plain file is deleted whatever the outcome, so no plain list remains.
  DeleteFileA(plainPath.c_str());
  return ok ? 1 : 0;
}

std::string CUpdateHash::strDigest(const std::string& path) {
  // The calculator is a reused member, so all three settings are set on every call.
  m_oCalculator.SetHashType(CHashCalculator::kTypeSha2);
  m_oCalculator.SetInputKind(CHashCalculator::kInputFile);
  m_oCalculator.SetFilePath(path);
  return m_oCalculator.CalcHash();
}

void CUpdateHash::vRestore(const std::string& storedName) {
  std::string path = storedName;
  // This reverses strStoredName: each "$zep" becomes the install root. The position moves past the
  // inserted root, so a root that itself contains "$zep" is not replaced again.
  for (size_t at = path.find("$zep"); at != std::string::npos; at = path.find("$zep", at + 1)) {
    path.replace(at, 4, g_szInstallRoot);
    at += strlen(g_szInstallRoot) - 1;
  }
  // The lookup uses the lower-cased path, so only snapshot keys stored in lower case can match.
  path = Lower(path);
  auto found = g_mapReleaseSnapshot1.find(path);
  if (found == g_mapReleaseSnapshot1.end()) {
    found = g_mapReleaseSnapshot2.find(path);
    // A name found in neither snapshot is left alone, without any trace.
    if (found == g_mapReleaseSnapshot2.end()) return;
  }
  // The file is truncated before writing. Any open, write or close failure is traced and reported
  // through vNotifyDeviceServices(0).
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) {
    g_oTrace.vPrint("%s,The file restore failed\n", storedName.c_str());
    OInService::GetInstance().vNotifyDeviceServices(0);
    return;
  }
  const std::string& text = found->second;
  // Content is written only up to its first NUL, as strlen bounds the size.
  const size_t size = std::min(text.size(), strlen(text.c_str()));
  const bool written = fwrite(text.data(), 1, size, file) == size;
  if (fclose(file) != 0 || !written) {
    g_oTrace.vPrint("%s,The file restore failed\n", storedName.c_str());
    OInService::GetInstance().vNotifyDeviceServices(0);
    return;
  }
  g_oTrace.vPrint("%s,The file has been restored\n", storedName.c_str());
}

int CUpdateHash::iCheckScreenFiles(const char* screenName) {
  if (!screenName) return 0;
  const std::string page = PagePath(screenName, screenName);
  // Without the list or the config file, the result is 0. Without the page, the result is 1. The
  // page path uses screenName unpadded, unlike iUpdateScreenHash.
  if (!bFileExists(ListFile()) || !bFileExists(ConfigFile())) return 0;
  if (!bFileExists(page)) return 1;
  std::string text;
  if (!bDecryptHashList(ListFile(), text) || text.empty()) return 0;
  tHashTable list;
  vParseHashList(text, list);
  tHashTable current;
  const std::string pageDigest = strDigest(page);
  // A page whose digest cannot be computed is left out of the check. Protected files stay in even
  // when unreadable.
  if (!pageDigest.empty()) current.emplace(strStoredName(page), pageDigest);
  // A protected file that cannot be read has an empty digest, differs from
  // the list and is restored.
  for (const auto& entry : g_mapReleaseSnapshot2) current.emplace(strStoredName(entry.first), strDigest(entry.first));
  bool invalid = false;
  // Names not in the list are skipped. Each mismatch is traced under one heading and restored. Any
  // mismatch makes the result 0, even when its restore succeeds.
  for (const auto& [name, digest] : current) {
    const auto listed = list.find(name);
    if (listed == list.end() || listed->second == digest) continue;
    if (!invalid) g_oTrace.vPrint("Invalid file :\n");
    invalid = true;
    g_oTrace.vPrint("%s\n", name.c_str());
    vRestore(name);
  }
  return invalid ? 0 : 1;
}

int CUpdateHash::iUpdateScreenHash(const char* screenName) {
  if (!screenName) return 0;
  std::string folder(screenName);
  // Short names are padded to three digits: "12" becomes "012", giving <display
  // folder>\html\<language>\012\012.html.
  if (folder.size() < 3) folder.insert(0, 3 - folder.size(), '0');
  const std::string page = PagePath(folder, folder);
  if (!bFileExists(page) || !bFileExists(ListFile()) || !bFileExists(ConfigFile())) return 0;
  std::string text;
  if (!bDecryptHashList(ListFile(), text) || text.empty()) return 0;
  tHashTable list;
  vParseHashList(text, list);
  const std::string digest = strDigest(page);
  // A page that cannot be digested returns 1 and leaves the list untouched.
  if (digest.empty()) return 1;
  const auto listed = list.find(strStoredName(page));
  // A page that is not listed, or whose digest is unchanged, returns 1 without a rewrite.
  if (listed == list.end() || listed->second == digest) return 1;
  listed->second = digest;
  const std::string plainPath = ListFolder() + "AppReleaseKeyFiles";
  // "a+b" appends to any plain file already there. Every record of the updated map is written in
  // key order.
  FILE* plain = fopen(plainPath.c_str(), "a+b");
  if (!plain) return 0;
  bool written = true;
  for (const auto& [name, value] : list) {
    written = fprintf(plain, "\"%s\"=%s\r\n", name.c_str(), value.c_str()) > 0 && written;
    fflush(plain);
  }
  written = fclose(plain) == 0 && written;
  // Any failed write or close deletes the plain file and returns 0, leaving the enciphered list as
  // it was.
  if (!written) {
    DeleteFileA(plainPath.c_str());
    return 0;
  }
  return bEncryptHashList(plainPath);
}
