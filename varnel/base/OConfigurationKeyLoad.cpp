// Host key changes (CNTR_LOADKEY): each queued command drives the PIN pad
// and is answered to the host link with its result, and for a key with the
// key-loaded message (its check value). Key values are never traced,
// journaled or kept: they go to the PIN pad and are wiped here. Remote key
// loading by RSA (CNTR_RKL_KEYEX_WN) and the PIN pad's information
// (CNTR_RKL_CMD_WN) carry only public keys, enciphered keys, signatures and
// check values.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KIB_PIN.h"
#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "emv/OEPPKey.h"
#include "emv/ORKTHelper.h"
#include "generic/OGeneric.h"
#include "trans/TransUtil.h"

namespace {

// Sent as the code of each tKeyLoaded record passed to vSend.
constexpr int kTermEekcLoaded = 13;
// Sent as the code of each tCmdResult record passed to vSend.
constexpr int kTermCmdExecuteRet = 39;
constexpr char kHostLinkWindow[] = "Protocol Window";

#pragma pack(push, 1)
// Packed so the host link receives the bytes with no padding: 1 + 4 + 1024 = 1029, which the
// static_assert below pins; tKeyLoaded is 1 + 2048 = 2049.
struct tCmdResult {
  char cCode;
  int32_t iStatus;
  char szText[1024];
};
struct tKeyLoaded {
  char cType;
  char szText[2048];
};
#pragma pack(pop)
static_assert(sizeof(tCmdResult) == 1029);
static_assert(sizeof(tKeyLoaded) == 2049);

// Wraps the record in a COPYDATASTRUCT whose dwData carries the message code and cbData the record
// size, and hands it to the host link window by IPC; the record is only pointed to here, so it
// must stay alive for the call.
void vSend(int code, void* record, size_t size) {
  COPYDATASTRUCT cds{static_cast<ULONG_PTR>(code), static_cast<DWORD>(size), record};
  g_oGeneric.iSendIPCMsg(kHostLinkWindow, &cds);
}

// Pops the front record of the key queue; false when it is empty.
bool bPopKeyMsg(tCntrKeyMsg* out) {
  // The queue keeps a dummy head node, so the first real record is head->pNext; when the last
  // record is taken the tail is pointed back at the head so later appends link after it again.
  if (!g_pKeyMsgHead || !g_pKeyMsgHead->pNext) return false;
  tCntrKeyMsgNode* node = g_pKeyMsgHead->pNext;
  g_pKeyMsgHead->pNext = node->pNext;
  if (!g_pKeyMsgHead->pNext) g_pKeyMsgTail = g_pKeyMsgHead;
  *out = node->msg;
  // The node's copy of the record may hold a key value, so it is wiped before the node is freed;
  // the caller's copy is wiped after it is answered.
  vWipeMemory(&node->msg, sizeof node->msg);
  delete node;
  return true;
}

// The m guard is needed because strchr also matches the string's terminator when searching for 0.
// This list only chooses the trace wording in iLoadKey.
bool bIsCommandModifier(char m) { return m && strchr("BCFGHNQ@?XYZabch", m); }

// Modifiers in this list make iLoadKey check the PIN pad's device status before running the
// command.
bool bNeedsReadyPad(char m) { return m && strchr("123456BCDFGHNQ@?XYZabch", m); }

// Six hexadecimal characters; "000000" for an empty check value.
std::string sKvv(const char* kcv) {
  // Spaces are dropped and at most six characters kept, so "1A 2B 3C 4D" gives "1A2B3C"; a shorter
  // value stays short, so "AB" gives "AB".
  std::string out;
  for (const char* c = kcv; *c && out.size() < 6; ++c)
    if (*c != ' ') out += *c;
  return out.empty() ? "000000" : out;
}

// Holds the state of one iLoadKey drain; result and loaded are reused from record to record.
// status 0 or 1 is answered as a command result, 2 and 3 get "-60", and supported false marks a
// modifier that vRun does not handle.
struct KeyLoad {
  tCntrKeyMsg msg{};
  bool epp = false;
  int status = 0;
  int importResult = 0;
  bool supported = true;
  tCmdResult result{};
  tKeyLoaded loaded{};

  // The key value as the PIN pad takes it: an EPP gets an 8-byte key twice.
  int iImport(const char* key, const char* under, unsigned char use, bool withValue) {
    // Only 8, 16 or 24 bytes are accepted; any other length becomes 0, and then a value import
    // returns -1 without calling the PIN pad. An 8-byte key K is passed as the 16 bytes K||K.
    unsigned char value[48] = {};
    int length = msg.iLength;
    if (length != 8 && length != 16 && length != 24) length = 0;
    if (withValue && length) memcpy(value, msg.acData, static_cast<size_t>(length));
    if (withValue && length == 8) {
      memcpy(value + 8, value, 8);
      length = 16;
    }
    char kcv[64] = {};
    tDevReturn ret[kDevReturnEntries] = {};
    const int rc = withValue && !length ? -1
                                        : g_pEPPKey->iImportKey(key, under, use, withValue ? value : nullptr,
                                                                static_cast<uint16_t>(withValue ? length : 0), kcv, ret);
    // The plain key copy is wiped on every path before the result is looked at.
    vWipeMemory(value, sizeof value);
    // An import without a value returns no check value, so it is read back from the PIN pad.
    if (rc == 0 && !withValue) g_pEPPKey->iGetKVV(key, kcv, ret);
    importResult = rc;
    if (rc != 0) vFail();
    // Every import answers with a type '3' key-loaded record; a failed one carries "000000",
    // because sKvv of an empty string gives that.
    vLoaded('3', sKvv(rc == 0 ? kcv : "").c_str());
    return rc;
  }
  void vFail() {
    // Status 1 with "-60" is the failure answer used by most commands; bRklCheck and the
    // certificate modifiers use "-71" instead.
    status = 1;
    snprintf(result.szText, sizeof result.szText, "-60");
  }
  void vLoaded(char type, const char* text) {
    loaded.cType = type;
    // Text longer than 2047 characters is cut off by snprintf.
    snprintf(loaded.szText, sizeof loaded.szText, "%s", text);
  }
  std::string sKvvOf(const char* key) {
    char kcv[64] = {};
    tDevReturn ret[kDevReturnEntries] = {};
    // A failed read gives "000000" rather than stale buffer contents.
    if (g_pEPPKey->iGetKVV(key, kcv, ret) != 0) kcv[0] = 0;
    return sKvv(kcv);
  }
};

// ---- remote key loading by RSA: 256-byte public keys, enciphered keys and
// signatures; only check values and public data come back.

constexpr int kRsaBlock = ORKTHelper::kKeyBlock;
using RsaBlock = ORKTHelper::Block;

// The PIN pad's device status is usable (online or busy).
bool bPinPadReady() {
  // False when there is no PIN pad object or the status call fails; only fwDevice 0 or 6 is
  // accepted.
  _pin_status_ex status{};
  tDevReturn ret[kDevReturnEntries] = {};
  if (!g_pEPPKey || g_pEPPKey->pGetPin()->GetStatus(ret, &status, 10000, 0) != 0) return false;
  return status.fwDevice == 0 || status.fwDevice == 6;
}

// A 256-byte value of Base64 text; false for any other length.
bool bDecodeBase64Block(const char* text, int32_t length, RsaBlock* out) {
  // The buffer is sized before decoding, then cut to the decoded count. Text of zero length or
  // longer than 2048 characters is rejected without decoding.
  out->assign(1536, 0);
  if (length <= 0 || length > 2048) return false;
  const int n = ORKTHelper::iBase64Decode(out->data(), text, length);
  out->resize(static_cast<size_t>(n));
  return n == kRsaBlock;
}

// The value and the signature of a key command's first block: two
// base-94 fields of 320 characters, or (as the host link passes digit
// triples) their 512 bytes.
bool bDecodeKeyFields(const tCntrKeyMsg& msg, RsaBlock* value, RsaBlock* signature) {
  // Exactly 512 bytes are taken as raw data: the first 256 are the value and the next 256 the
  // signature. Any other length goes to the text decoder.
  if (msg.iLength == 2 * kRsaBlock) {
    const auto* raw = reinterpret_cast<const unsigned char*>(msg.acData);
    value->assign(raw, raw + kRsaBlock);
    signature->assign(raw + kRsaBlock, raw + 2 * kRsaBlock);
    return true;
  }
  return ORKTHelper::bDecodeKeyFields(msg.acData, msg.iLength, value, signature);
}

const char* pszCapabilityText(int scheme) {
  // Used only for trace text; any scheme other than 1 to 3 prints the no-capability line.
  switch (scheme) {
    case 1: return "encryptor support Signature\n";
    case 2: return "encryptor support Certificate\n";
    case 3: return "encryptor support Signature and certificate\n";
    default: return "encryptor don't have RKL capability\n";
  }
}

// The host security module's public key, signed by the PIN pad's issuer.
bool bImportHostKey(const RsaBlock& value, const RsaBlock& signature) {
  // The key is stored as PK_HSM, the name bImportSignedKey passes with each signed key.
  return g_pEPPKey->iImportRSAPublicKey({"PK_HSM", nullptr, 0x8000000, value.data(), signature.data(), 180000}) == 0;
}

// A key enciphered under the PIN pad's public key and signed by the host
// security module; kvv gets its six-character check value.
bool bImportSignedKey(const char* name, uint32_t use, const RsaBlock& value, const RsaBlock& signature,
                      std::string* kvv) {
  return g_pEPPKey->iImportRSASignedDESKey({name, "PK_HSM", use, value.data(), signature.data(), 180000}, kvv) == 0;
}

// The PIN pad's serial number (item 1) or public key (2) with the issuer's signature.
bool bExportItem(int item, RsaBlock* value, RsaBlock* signature) {
  return g_pEPPKey->iExportRSASignedItem(item, 180000, value, signature) == 0;
}

// A PIN pad with remote key loading; else status 1, "-71".
bool bRklCheck(KeyLoad& k) {
  // Passes only for an EPP that reports a nonzero remote key scheme.
  int scheme = 0;
  if (k.epp && g_pEPPKey->iGetRemoteKeyScheme(&scheme) == 0 && scheme != 0) return true;
  k.status = 1;
  snprintf(k.result.szText, sizeof k.result.szText, "-71");
  g_oTrace.vPrint("Device does not support!\n");
  return false;
}

// The user-key PIN pad holds the locally entered B key as its key 2.
void vUserKeyCommKey(KeyLoad& k) {
  const OConfiguration& cfg = g_oConfiguration;
  // With no user-key PIN pad, rc is -1, so the command fails. The answer always carries "000000",
  // whatever was loaded.
  const int rc = g_pUserKey ? g_pUserKey->iLoadCryptKey(2, 0, 0, 1, cfg.m_szBKeyText) : -1;
  k.importResult = rc;
  if (rc != 0) k.vFail();
  k.vLoaded('3', "000000");
}

void vRun(KeyLoad& k) {
  // Modifiers not listed fall to default (status 3, unsupported). Commands that set no status keep
  // status 0 and are answered as a plain command result unless the record asks for a key answer.
  const char m = k.msg.cModifier;
  // Only the low byte of the configured usage is kept; the default is 16.
  const unsigned char commUse = static_cast<unsigned char>(
      GetPrivateProfileIntA("PIN", "CommKeyUsage", 16, g_oConfiguration.m_szCommonConfigPath) & 0xFF);
  // Modifiers 'h', 'i', 'M' and 'a' act only when hlx is true; otherwise they leave status 0 and
  // do nothing. 'X', 'Y' and 'Z' are handled in both cases.
  const bool hlx = !g_oConfiguration.bIsDDC();
  switch (m) {
    case '1':
      g_oGeneric.vJournalMsg(13, "DECIPHER NEW MASTERKEY WITH CURRENT MASTERKEY\n");
      if (k.epp) k.iImport("MK1", "MK1", 1, true);
      else k.vFail(), k.vLoaded('3', "000000");
      break;
    case '2':
      g_oGeneric.vJournalMsg(13, "###DECIPHER NEW COMMKEY WITH CURRENT MASTERKEY");
      if (k.epp) k.iImport("W01", "MK1", commUse, true);
      else k.vFail(), k.vLoaded('3', "000000");
      break;
    case '3':
      g_oGeneric.vJournalMsg(13, "###DECIPHER NEW COMMKEY WITH CURRENT COMMKEY");
      if (k.epp) k.iImport("W01", "MK2", 16, true);
      else k.vFail(), k.vLoaded('3', "000000");
      break;
    case '4':
      // A false withValue imports without a key value, and the check value is then read back from
      // the pad.
      if (k.epp) k.iImport("W01", "MK2", 32, false);
      else vUserKeyCommKey(k);
      break;
    case '5':
      g_oGeneric.vJournalMsg(13, "###DECIPHER NEW MAC KEY WITH CURRENT MASTER KEY");
      if (k.epp) k.iImport("W04", "MK1", 2, true);
      else k.vLoaded('3', "000000");
      break;
    case '6':
      g_oGeneric.vJournalMsg(13, "###DECIPHER NEW MAC KEY WITH CURRENT COMM KEY");
      if (k.epp) k.iImport("W04", "MK2", 2, true);
      else k.vLoaded('3', "000000");
      break;
    case '7':
      g_oGeneric.vJournalMsg(13, "###USE LOCALLY-ENTERED COMMUNICATIONS KEY('B' KEY) AS CURRENT MAC KEY");
      g_oTrace.vPrint("Use locally-entered communications key ('B' key) as current MAC key\n");
      if (!k.epp || k.iImport("W04", "MK2", 2, false) != 0) {
        if (!k.epp) k.vFail(), k.vLoaded('3', "000000");
        g_oTrace.vPrint("'7' command fail!\n");
      }
      break;
    case '8': case '9': case 'A': case 'E': case 'I': case 'J':
      // Status 2 with supported false: iLoadKey answers a key answer with a '0' record and a
      // journal error, and anything else with "-60".
      k.status = 2;
      k.supported = false;
      break;
    case 'H': {
      // Five six-character check values and 72 zeros make a 102-character type '4' answer. Keys
      // that cannot be read give "000000".
      std::string text = k.sKvvOf("MK1") + k.sKvvOf("W01") + k.sKvvOf("W04") + k.sKvvOf("W01") + "000000";
      text += std::string(72, '0');
      k.vLoaded('4', text.c_str());
      k.status = 3;
      break;
    }
    case 'K':
      g_oTrace.vPrint("Information Identifier:'6' and return '3' in Triple DES");
      k.vLoaded('6', "3");
      k.status = 3;
      break;
    case 'Q': {
      k.status = 4;
      int scheme = 0;
      if (!k.epp || g_pEPPKey->iGetRemoteKeyScheme(&scheme) != 0) {
        k.vFail();
        g_oTrace.vPrint("'Q' - Send encryptor capabilities and state: FAILED!!!\n");
        break;
      }
      g_oTrace.vPrint(pszCapabilityText(scheme));
      g_oTrace.vPrint("'Q' - Send encryptor capabilities and state: return 'B'\n");
      char text[16];
      // Scheme 3 gives "03000".
      snprintf(text, sizeof text, "%02d000", scheme);
      k.vLoaded('B', text);
      break;
    }
    case 'B': {
      k.status = 4;
      if (!bRklCheck(k)) break;
      RsaBlock value, signature;
      // Set before decoding, so a successful load is answered as type '5' with empty text.
      k.vLoaded('5', "");
      const bool ok = bDecodeKeyFields(k.msg, &value, &signature) && bImportHostKey(value, signature);
      g_oTrace.vPrint(ok ? "'B' - Load HSM public key and signature: SUCCESS\n"
                         : "'B' - Load HSM public key and signature: FAILED!!!\n");
      if (!ok) k.importResult = -1, k.vFail();
      break;
    }
    case 'C': case 'D': {
      if (!bRklCheck(k)) break;
      const bool aKey = m == 'C';
      RsaBlock value, signature;
      std::string kvv;
      const bool ok = bDecodeKeyFields(k.msg, &value, &signature) &&
                      bImportSignedKey(aKey ? "MK1" : "COMM B-KEY", aKey ? 32 : 34, value, signature, &kvv);
      if (!ok) {
        k.importResult = -1;
        k.vFail();
        k.vLoaded('3', "000000");
        g_oTrace.vPrint(aKey ? "'C' - Load initial master key (A - key) with RSA key: FAILED!!!\n"
                             : "'D' - Load new initial communications key (B-key) with RSA key: FAILED!!!\n");
        break;
      }
      g_oGeneric.vJournalMsg(13, aKey ? "A KEY LOADED THROUGH RSA KEY, KVV:[%s]" : "B KEY LOADED THROUGH RSA KEY, KVV:[%s]",
                             kvv.c_str());
      g_oTrace.vPrint(aKey ? "'C' - Load initial master key (A - key) with RSA key: return '3' New key KVV[%s]\n"
                           : "'D' - Load new initial communications key (B-key) with RSA key: return '3', New key KVV[%s]\n",
                      kvv.c_str());
      k.vLoaded('3', kvv.c_str());
      break;
    }
    case 'F': case 'G': {
      const bool serial = m == 'F';
      if (!bRklCheck(k)) break;
      k.status = 4;
      RsaBlock value, signature;
      if (!bExportItem(serial ? PIN_ITEM_SERIAL : PIN_ITEM_PUBLIC_KEY, &value, &signature) ||
          signature.size() != static_cast<size_t>(kRsaBlock)) {
        k.vFail();
        g_oTrace.vPrint(serial ? "'F' - Send EPP serial number failed. %s\n" : "'G' - Send EPP public key failed. %s\n",
                        "PIN PAD REFUSED");
        break;
      }
      if (serial) {
        const std::string number(value.begin(), value.end());
        g_oTrace.vPrint("the serial no is: %s\n", number.c_str());
        g_oTrace.vPrint("'F' - Send EPP serial number: return '1'EPP serial number(8-byte) and signature(320-byte)\n");
        k.vLoaded('1', ORKTHelper::sEncodeSerialReply(value, signature).c_str());
      } else {
        g_oTrace.vPrint("'G' - Send EPP public key: return '2' EPP public key(320-byte) and signature (320-byte)\n");
        k.vLoaded('2', ORKTHelper::sEncodePublicKeyReply(value, signature).c_str());
      }
      break;
    }
    case 'h':
      // Outside hlx the record is answered with status 0 and no text.
      if (!hlx) break;
      k.status = 4;
      g_oTrace.vPrint("'h' - Send Extended Capabilities: return 'J'\n");
      k.vLoaded('J', "00000000");
      break;
    case 'i': {
      if (!hlx) break;
      static const char* const kKeys[] = {"MK1", "W01", "W01", "W04"};
      std::string text;
      // Each entry is "00", the 1-based position, a flag of 1 or 0, and the check value. For
      // example, the second key with "1A2B3C" gives "00211A2B3C", and a missing fourth key gives
      // "0040"; entries are joined by 0x1D.
      for (int i = 0; i < 4; ++i) {
        char kcv[64] = {};
        tDevReturn ret[kDevReturnEntries] = {};
        const bool has = g_pEPPKey->iGetKVV(kKeys[i], kcv, ret) == 0 && kcv[0];
        char entry[32];
        snprintf(entry, sizeof entry, "00%d%d%s", i + 1, has ? 1 : 0, has ? sKvv(kcv).c_str() : "");
        if (i) text += '\x1D';
        text += entry;
      }
      k.status = 4;
      g_oTrace.vPrint("'i' - Send Extended Key Status: return 'K'\n");
      k.vLoaded('K', text.c_str());
      break;
    }
    case 'X': case 'Y': case 'Z':
      // In hlx, X/Y/Z fail with "-60"; otherwise they fall through to the "-71" answer below.
      if (hlx) {
        // TR-34 certificates and key blocks: not offered by this PIN pad.
        k.vFail();
        g_oTrace.vPrint("Device does not support!\n");
        break;
      }
      [[fallthrough]];
    case '?': case '@': case 'N':
      // Certificates, PKCS#7 envelopes and the random-bound key: not offered
      // by this PIN pad, whose remote key loading works by signatures.
      k.status = 1;
      snprintf(k.result.szText, sizeof k.result.szText, "-71");
      g_oTrace.vPrint("Device does not support!\n");
      break;
    case 'M': case 'a':
      if (!hlx) break;
      k.vFail();
      g_oTrace.vPrint("Device does not support!\n");
      break;
    default:
      // status 3 with supported false: a key answer is sent as a '0' record, and anything else
      // gets "-60".
      k.status = 3;
      k.supported = false;
      break;
  }
}

// One RSA key exchange command ('L', 'M', 'P'); true when the PIN pad took it.
bool bRunKeyExchange(const tCntrKeyMsg& msg, tCmdResult* result) {
  // Both blocks must decode to exactly 256 bytes before the PIN pad is called. Any modifier other
  // than 'L' or 'M' is run as 'P'; the caller passes only these three.
  RsaBlock value, signature;
  const bool decoded = bDecodeBase64Block(msg.acData, msg.iLength, &value) &&
                       bDecodeBase64Block(msg.acData2, msg.iLength2, &signature);
  const char m = msg.cModifier;
  if (m == 'L' || m == 'M') {
    const bool bKey = m == 'L';
    std::string kvv;
    if (!decoded || !bImportSignedKey(bKey ? "COMM B-KEY" : "MK1", bKey ? 34 : 32, value, signature, &kvv)) {
      g_oTrace.vPrint(bKey ? "'L' - Load new Local Communication key (Bkey) and signature: FAILED!!!\n"
                           : "'M' - Load new Initial Master key (A-key) and signature: FAILED!!!\n");
      return false;
    }
    // On success the answer text is the new key's check value.
    snprintf(result->szText, sizeof result->szText, "%s", kvv.c_str());
    g_oGeneric.vJournalMsg(13, bKey ? "B KEY LOADED THROUGH RSA KEY, KVV:[%s]" : "A KEY LOADED THROUGH RSA KEY, KVV:[%s]",
                           kvv.c_str());
    g_oTrace.vPrint(bKey ? "'L' - Load new Local Communication key (Bkey) and signature, new key KVV[%s]\n"
                         : "'M' - Load new Initial Master key (A-key) and signature, new key KVV[%s]\n",
                    kvv.c_str());
    return true;
  }
  const bool ok = decoded && bImportHostKey(value, signature);
  g_oTrace.vPrint(ok ? "'P' - Load new Host Security Module (HSM) public key and signature: SUCCESS\n"
                     : "'P' - Load new Host Security Module (HSM) public key and signature: FAILED!!!\n");
  return ok;
}

// One PIN pad information command ('C', 'I', 'K', 'P', 'V'); true on success.
bool bRunEppInfo(char m, tCmdResult* result) {
  // 'K' and 'V' succeed with the empty text the caller has already set.
  if (m == 'K' || m == 'V') return true;
  if (m == 'C') {
    int scheme = 0;
    if (g_pEPPKey->iGetRemoteKeyScheme(&scheme) != 0) {
      snprintf(result->szText, sizeof result->szText, "-60");
      return false;
    }
    g_oTrace.vPrint(pszCapabilityText(scheme));
    // The scheme is followed by "09", so scheme 2 gives "209".
    snprintf(result->szText, sizeof result->szText, "%01d09", scheme);
    return true;
  }
  // Any other modifier fails with empty text; the caller then sets status 1.
  if (m != 'I' && m != 'P') return false;
  const bool serial = m == 'I';
  RsaBlock value, signature;
  if (!bExportItem(serial ? PIN_ITEM_SERIAL : PIN_ITEM_PUBLIC_KEY, &value, &signature)) {
    snprintf(result->szText, sizeof result->szText, "-60");
    g_oTrace.vPrint(serial ? "'I' - Send EPP serial number: FAILED!!!\n"
                           : "'P' - EPP public key and signature: FAILED!!!\n");
    return false;
  }
  // The serial number is passed as raw text and the public key as Base64. The 0x1D separator and
  // the Base64 signature follow.
  const std::string first = serial ? std::string(value.begin(), value.end())
                                   : ORKTHelper::sBase64(value);
  if (serial) g_oTrace.vPrint("the serial no is: %s\n", first.c_str());
  snprintf(result->szText, sizeof result->szText, "%s\x1D%s", first.c_str(),
           ORKTHelper::sBase64(signature).c_str());
  g_oTrace.vPrint(serial ? "'I' - Send EPP serial number: SUCCESS\n" : "'P' - EPP public key and signature: SUCCESS\n");
  return true;
}

// Drains the key queue for the RSA commands: each record is run and
// answered as command code; 0 when the last one succeeded.
template <class Run>
int iRunRsaQueue(int code, Run run) {
  // result is reused for every record; iStatus and szText are reset at the start of each one.
  tCntrKeyMsg msg{};
  tCmdResult result{};
  result.cCode = static_cast<char>(code);
  int last = 0;
  try {
    while (bPopKeyMsg(&msg)) {
      const char m = msg.cModifier ? msg.cModifier : ' ';
      if (code == 22)
        g_oTrace.vPrint("'%c' - encryption key change. keysize[%d], keysize2[%d]\n", m, msg.iLength, msg.iLength2);
      else
        g_oTrace.vPrint("Terminal command received. (modifier=%c)\n", m);
      // A successful answer carries the modifier byte as its status; a failure replaces it with 1.
      result.iStatus = static_cast<unsigned char>(msg.cModifier);
      result.szText[0] = 0;
      bool ok = false;
      // The PIN pad's state is checked before each record, not once per drain.
      if (!bPinPadReady()) {
        snprintf(result.szText, sizeof result.szText, "-60");
        g_oTrace.vPrintError("HARDWARE ERROR, COMMAND FAILED.\n");
      } else {
        ok = run(msg, &result);
        g_oTrace.vPrint(ok ? "COMMAND SUCCEED.\n" : "COMMAND FAILED.\n");
      }
      if (!ok) result.iStatus = 1;
      vSend(kTermCmdExecuteRet, &result, sizeof result);
      // Only the outcome of the final record decides the return value.
      last = ok ? 0 : 1;
      vWipeMemory(&msg, sizeof msg);
    }
  } catch (...) {
    // After an exception, one failure answer is sent and the drain stops; records not yet popped
    // stay queued.
    vWipeMemory(&msg, sizeof msg);
    g_oTrace.vPrintError("Exception: OConfiguration::iLoadKey().\n");
    result.iStatus = 1;
    vSend(kTermCmdExecuteRet, &result, sizeof result);
    return 1;
  }
  return last;
}

}  // namespace

int OConfiguration::iLoadKeyByRSA() {
  return iRunRsaQueue(22, [](const tCntrKeyMsg& msg, tCmdResult* result) {
    // A PIN pad failure is answered "-60", which overwrites any text set by bRunKeyExchange; other
    // modifiers get "-1".
    if (msg.cModifier == 'L' || msg.cModifier == 'M' || msg.cModifier == 'P') {
      if (bRunKeyExchange(msg, result)) return true;
      snprintf(result->szText, sizeof result->szText, "-60");
      return false;
    }
    snprintf(result->szText, sizeof result->szText, "-1");
    return false;
  });
}

int OConfiguration::iSendEPPInfo() {
  return iRunRsaQueue(21, [](const tCntrKeyMsg& msg, tCmdResult* result) { return bRunEppInfo(msg.cModifier, result); });
}

int OConfiguration::iLoadKey() {
  KeyLoad k;
  // Command results go out with code 5. The key-loaded type starts at '5' until vRun sets it.
  k.result.cCode = 5;
  k.loaded.cType = '5';
  k.epp = m_iKeyboardType == 2;
  int last = 0;
  try {
    while (bPopKeyMsg(&k.msg)) {
      const char m = k.msg.cModifier;
      if (bIsCommandModifier(m))
        g_oTrace.vPrint("command: (modifier=%c)\n", m);
      else
        g_oTrace.vPrint("The encrypted key is as follow: (modifier=%c)\n", m ? m : ' ');
      k.status = 0;
      k.importResult = 0;
      k.supported = true;
      if (bNeedsReadyPad(m)) {
        tDevReturn ret[kDevReturnEntries] = {};
        const int rc = g_pEPPKey ? g_pEPPKey->iGetDevStatus(ret) : -1;
        // Only logic codes 0 and 6 let the command run. Otherwise the command is answered "-60"
        // and iLoadKey returns 0 at once, leaving later records queued and skipping vSetMode.
        if (rc != 0 || (ret[0].iLogicCode != 0 && ret[0].iLogicCode != 6)) {
          g_oTrace.vPrintError("HARDWARE ERROR, COMMAND FAILED.\n");
          k.result.iStatus = 1;
          snprintf(k.result.szText, sizeof k.result.szText, "-60");
          vSend(kTermCmdExecuteRet, &k.result, sizeof k.result);
          vWipeMemory(&k.msg, sizeof k.msg);
          return 0;
        }
      }
      vRun(k);
      bool sent = false;
      // A key answer is used when the record asks for one (iLength3 is 1) and its length is not 8.
      const bool keyAnswer = k.msg.iLength != 8 && k.msg.iLength3 == 1;
      k.result.iStatus = k.status;
      if ((k.status == 0 || k.status == 1) && !keyAnswer) {
        vSend(kTermCmdExecuteRet, &k.result, sizeof k.result);
        sent = true;
      } else if (keyAnswer) {
        if (k.supported) {
          // For example, a failed 16-byte import with iLength3 1 turns the type into '0'. In
          // non-HLX mode the "-60" command result is sent instead; in HLX mode the '0' key-loaded
          // record is sent.
          if (k.importResult != 0 || k.status == 1) k.loaded.cType = '0';
          if (!bIsHLX() && k.loaded.cType == '0')
            vSend(kTermCmdExecuteRet, &k.result, sizeof k.result);
          else
            vSend(kTermEekcLoaded, &k.loaded, sizeof k.loaded);
        } else {
          g_oGeneric.vJournalError(13, "LOAD KEY FAILED: MODIFIER='%c', LENGTH=%d\n", m, k.msg.iLength * 8);
          k.loaded.cType = '0';
          vSend(kTermEekcLoaded, &k.loaded, sizeof k.loaded);
        }
        sent = true;
      }
      // This applies only when nothing was sent yet: status 2 or 3 without a key answer. Status 4
      // is sent with whatever text vRun left.
      if (k.status == 2 || k.status == 3) snprintf(k.result.szText, sizeof k.result.szText, "-60");
      if (!sent) vSend(kTermCmdExecuteRet, &k.result, sizeof k.result);
      last = k.status;
      vWipeMemory(&k.msg, sizeof k.msg);
    }
  } catch (...) {
    vWipeMemory(&k.msg, sizeof k.msg);
    g_oTrace.vPrintError("Exception: OConfiguration::iLoadKey().\n");
    return 1;
  }
  if (g_pEPPKey) g_pEPPKey->vSetMode(0);
  // Only the final record's status counts: 1 to 3 return 1, and 0 or 4 return 0. The pad mode is
  // reset only after a full drain.
  return last >= 1 && last <= 3 ? 1 : 0;
}
