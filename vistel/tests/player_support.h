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
#include "recording_page_host.h"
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

// A host call as "operation|text"; a page function call as
// "function|argument|..." with its string arguments decoded.
inline std::string Readable(const platform::RecordingPageHost::Call& c) {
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

// The host's last call, readable.
inline std::string LastCall(const platform::RecordingPageHost& host) {
  return host.calls.empty() ? "" : Readable(host.calls.back());
}

// A player whose pages go to a recording presenter.
struct ShownPlayer : PlayerFixture {
  explicit ShownPlayer(int protocol, const std::string& extra = "") : PlayerFixture(protocol, "ShowHtmlByMemery=1\r\n" + extra) {
    host.AnswerScript("document.getElementById", "null");
  }
  // Plays a script as the SHOW SCRIPT command does.
  void PlayScript(const std::u16string& script) {
    tScreenCommand c;
    c.vFromBytes(nullptr, 0);
    c.iCommand = SCREENCMD_SHOWSCRIPT;
    bPutCommandText(c, 0, 4097, script);
    host.calls.clear();
    player->bPlayScriptText(c);
  }
  CScreenCoordinator* coordinator = CScreenCoordinator::oResetInstance();
  RecordingPresenter presenter;  // registers with the coordinator above
  platform::RecordingPageHost& host = presenter.host;
};

// An inserted fragment's script text with its JSON escapes of < and line ends undone.
inline std::string Inserted(std::string text) {
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"\\u003c", "<"}, {"\\u000a", "\n"}, {"\\\"", "\""}})
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  return text;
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

inline bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

}  // namespace vistel_test
