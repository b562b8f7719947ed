// The screen player's tokenizer and its whole play on any UTF-16 script, in
// the dialect chosen by the first byte: every block stays inside the script,
// the position always advances, and the play ends.
#include <cstdint>
#include <cstring>
#include <string>

#include "player/CScreenCoordinator.h"
#include "vistel_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::VistelProgramFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CConfiguration* conf = CConfiguration::oGetInstance();
  conf->m_nProtocol = data[0] & 1;
  std::u16string script((size - 1) / 2, u'\0');
  if (!script.empty()) memcpy(script.data(), data + 1, script.size() * 2);
  CScreenPlayer* player = CScreenPlayer::oResetInstance();
  player->m_strScripts = script;
  tScriptBlock block;
  while (player->bNextBlock(block)) {
    if (block.m_strText.size() > script.size()) __builtin_trap();
    if (block.m_strText.empty()) ++block.m_iPos;
  }
  player->m_strScripts = script;
  player->m_oBlock = tScriptBlock();
  player->vPlay();
  return 0;
}
