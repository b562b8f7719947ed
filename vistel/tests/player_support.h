// Helpers of the screen player's tests: a program folder with a screen.ini of
// the dialect, a fresh player over it, and block lists as readable texts.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/tScreenFont.h"
#include "recording_page_host.h"
#include "view/CVistelEdgeView.h"
#include "player/CScreenCoordinator.h"
#include "player/PlayerText.h"
#include "vistel_test_support.h"

namespace vistel_test {

struct PlayerFixture {
  explicit PlayerFixture(int protocol, const std::string& extra = "") : tree("player") {
    std::filesystem::create_directories(tree.folder + "/debuglog");
    tree.Write("screen.ini", "[Application]\r\nProtocol=" + std::to_string(protocol) +
                                 "\r\nForegroundColor=FFFFFF\r\nBackgroundColor=000000\r\n" + extra);
    SetCurrentDirectoryA(tree.Windows().c_str());
    conf = tree.Load();
    tScreenFont::vRebuildDefault();
    player = CScreenPlayer::oResetInstance();
  }
  std::string Log() const { return tree.Read("debuglog/debug.txt"); }
  ProgramFolder tree;
  CConfiguration* conf = nullptr;
  CScreenPlayer* player = nullptr;
};

// A presenter view on the recording page host whose page has answered
// InitAllDevice, registered with the current coordinator.
struct RecordingPresenter {
  RecordingPresenter() : view(host) {
    host.AnswerScript("InitAllDevice(", "true");
    view.OnInitialUpdate();
    host.RaiseChildFrameLoaded("https://kib.screen/reserved/blank.html");
    host.calls.clear();
  }
  platform::RecordingPageHost host;
  CVistelEdgeView view;
};

// The host's last call as "operation|text"; a page function call as
// "function|argument|..." with its string arguments decoded.
inline std::string LastCall(const platform::RecordingPageHost& host) {
  if (host.calls.empty()) return "";
  const auto& c = host.calls.back();
  const size_t open = c.text.find('(');
  const size_t close = c.text.rfind(')');
  if (c.operation != "ExecuteScript" || open == std::string::npos || close == std::string::npos || close < open)
    return c.operation + "|" + c.text;
  const nlohmann::json args =
      nlohmann::json::parse("[" + c.text.substr(open + 1, close - open - 1) + "]", nullptr, false);
  if (args.is_discarded()) return c.operation + "|" + c.text;
  std::string out = c.text.substr(0, open);
  for (const auto& a : args) out += "|" + (a.is_string() ? a.get<std::string>() : a.dump());
  return out;
}

// A text with its control characters spelt out: ESC as "^[", others as "^" + letter.
inline std::string Visible(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c == 0x1B) out += "^[";
    else if (c < 0x20) out += std::string("^") + static_cast<char>('@' + c);
    else if (c < 0x80) out += static_cast<char>(c);
    else out += "\\u" + std::to_string(static_cast<int>(c));
  }
  return out;
}

// The blocks of the player's tokenizer as "NAME:text" (an empty text block as "skip").
inline std::vector<std::string> Blocks(CScreenPlayer* player, const std::u16string& script) {
  player->m_strScripts = script;
  tScriptBlock block;
  std::vector<std::string> out;
  while (player->bNextBlock(block)) {
    if (block.m_strText.empty()) {
      out.push_back("skip");
      ++block.m_iPos;
      continue;
    }
    out.push_back(sWideToUtf8(std::u16string(block.m_pDef->pszName)) + ":" + Visible(block.m_strText));
  }
  return out;
}

}  // namespace vistel_test
