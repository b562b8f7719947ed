// The interactive transaction response: the host shows a screen, enables
// keys and waits for the cardholder's answer during a transaction request.
#include <cstdint>
#include <cstring>
#include <string>

#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OCommonFunction.h"
#include "screen/OScreen.h"
#include "states/OInService.h"
#include "states/OKey.h"

namespace {

// The record: timer in seconds (int32), display flag, 32 bytes of keys,
// 8,104 bytes of screen data (the screen number's three characters, then
// its text).
constexpr size_t kTimerOffset = 0;
constexpr size_t kDisplayOffset = 4;
constexpr size_t kKeysOffset = 5;
constexpr size_t kKeysSize = 32;
constexpr size_t kScreenOffset = 37;
constexpr size_t kScreenSize = 8104;
static_assert(kScreenOffset + kScreenSize == 8141);
constexpr int kBufB = 66;
constexpr int32_t kMaxSeconds = 999;

}  // namespace

int OInService::iParseInteractionMsg(const unsigned char* msg) {
  g_oTrace.vPrint("PARSING INTERACTIVE MSG.\n");
  if (!msg) return 1;
  int32_t seconds = 0;
  memcpy(&seconds, msg + kTimerOffset, sizeof seconds);
  const char* keys = reinterpret_cast<const char*>(msg + kKeysOffset);
  const char* screenData = reinterpret_cast<const char*>(msg + kScreenOffset);
  std::string text(screenData, strnlen(screenData, kScreenSize));
  const std::string keyText(keys, strnlen(keys, kKeysSize));
  if (seconds < 0 || keyText.empty() || text.size() < 3) {
    g_oTrace.vPrintError("INTERACTIVE MSG REFUSED: TIMER %d, %u KEYS, %u SCREEN BYTES.\n", seconds,
                         static_cast<unsigned>(keyText.size()), static_cast<unsigned>(text.size()));
    m_szInteractionKeys[0] = 0;
    return 1;
  }
  snprintf(m_szInteractionKeys, sizeof m_szInteractionKeys, "%s", keyText.c_str());
  // The host link sends at most 799 seconds; the wait stays bounded whatever comes.
  m_iInteractionSeconds = seconds < kMaxSeconds ? seconds : kMaxSeconds;
  const int number = OCommonFunction().iAtoiN(text.c_str(), 3);
  std::string body = text.substr(3);
  g_oTrace.vPrint("INTERACTIVE MSG: SCREEN %03d, DISPLAY FLAG %c, KEYS [%s], %d SECONDS.\n", number,
                  msg[kDisplayOffset] ? static_cast<char>(msg[kDisplayOffset]) : ' ', m_szInteractionKeys, seconds);
  OScreen& screen = OScreen::GetInstance();
  // An audio-guidance transaction may take the text, or its first part, as audio.
  if (screen.iInterpretAudioScreenUpdate(body.data()) != 0) body.resize(strlen(body.c_str()));
  if (!body.empty()) screen.iWriteScreenFile(number, body.c_str());
  screen.iShowScreen(number, -1, 0);
  return 0;
}

int OInService::iReplyInteractionMsg(const tStateRecord& state, char* mcn) {
  g_oTrace.vPrint("REPLY INTERACTION MSG...\n");
  if (!m_szInteractionKeys[0] || !mcn) return 1;
  const char key = OKey::cUserGetKey(m_iInteractionSeconds, 0, m_szInteractionKeys, 0);
  if (key == '?' || !key) {
    g_oTrace.vPrint("INTERACTION: NO KEY.\n");
    return 1;
  }
  const char answer[2] = {key, 0};
  OBufferMgr::GetInstance().vSetBufferStr(kBufB, answer);
  return iSendTransRequest(state, answer, mcn);
}
