// An install tree for the screen tests: VARNEL/ (the current folder), the
// display folder Vistel/ with the stand-in display program as Vistel.exe,
// and the presenter commands the stand-in windows recorded.
#pragma once

#include <gtest/gtest.h>
#include <platform/path.h>
#include <platform/runtime.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/tests/config_fixture.h"
#include "app/AppGlobals.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "screen/OScreen.h"
#include "test_support.h"

namespace screen_test {

namespace fs = std::filesystem;

// One recorded command, decoded.
struct Command {
  tScreenCommand record;
  int code() const { return record.command; }
  int at(int offset) const { return record.iGetInt(offset); }
  // The UTF-16 text at an offset, as units.
  std::u16string units(int offset) const {
    // Offsets use the same numbering as at(), in which the payload begins at 8. The text runs to
    // the first zero unit.
    const char16_t* p = reinterpret_cast<const char16_t*>(record.payload + (offset - 8));
    return std::u16string(p);
  }
  // The text at an offset for ASCII units.
  std::string text(int offset) const {
    std::string out;
    // Each unit is narrowed to one char, so only ASCII text survives intact.
    for (char16_t u : units(offset)) out += static_cast<char>(u);
    return out;
  }
};

class DisplayTree {
 public:
  DisplayTree() {
    // Old recordings are removed before the tree is built, so Received sees only this test's
    // commands.
    cfgtest::EnsureStore();
    Forget();
    root_ = fs::path(atm_test::MakeScratchDir("tree"));
    fs::create_directories(root_ / "VARNEL");
    fs::create_directories(root_ / "Vistel" / "voice" / "000");
    fs::copy_file(atm_test::BinPath("DisplayStandIn"), root_ / "Vistel" / "Vistel",
                  fs::copy_options::overwrite_existing);
    // The current folder becomes VARNEL, and the global paths below are set as Windows paths under
    // the scratch root.
    fs::current_path(root_ / "VARNEL");
    snprintf(g_szInstallRoot, sizeof(g_szInstallRoot), "%s", platform::ToWindowsPath(root_.string()).c_str());
    Copy(g_szRunFolder, sizeof(g_szRunFolder), std::string(g_szInstallRoot) + "\\VARNEL");
    Copy(g_szDisplayFolder, sizeof(g_szDisplayFolder), std::string(g_szInstallRoot) + "\\Vistel");
    Copy(g_szScreenIni, sizeof(g_szScreenIni), std::string(g_szDisplayFolder) + "\\screen.ini");
    Copy(g_szVoiceIni, sizeof(g_szVoiceIni), std::string(g_szDisplayFolder) + "\\voice\\voice.ini");
    Copy(g_oConfiguration.m_szCommonConfigPath, sizeof(g_oConfiguration.m_szCommonConfigPath),
         std::string(g_szRunFolder) + "\\CommonConfig.ini");
    // Resets the screen singleton's window, mode, target, privacy and language so state from
    // earlier tests does not carry over.
    OScreen& s = OScreen::GetInstance();
    s.m_hLastWindow = nullptr;
    s.m_nDisplayMode = -1;
    s.m_nDefaultTarget = 1;
    s.m_bAudioPrivacy = 0;
    s.m_nLanguage = 0;
    g_oGeneric.m_iLanguageBase = 0;
  }
  ~DisplayTree() {
    for (HANDLE p : processes_) {
      TerminateProcess(p, 0);
      // Waits up to 5 s for each terminated process before closing its handle.
      WaitForSingleObject(p, 5000);
      CloseHandle(p);
    }
    // Leaves the scratch tree so the current folder no longer points inside it.
    fs::current_path(fs::temp_directory_path());
  }
  const fs::path& root() const { return root_; }
  static fs::path Folder() { return fs::path(platform::RuntimeDir()) / "DisplayStandIn"; }

  // Starts the stand-in as the display program; returns its process once its window is up.
  HANDLE Start(bool rear = false) {
    // The old ready marker is removed first so a stale one cannot satisfy WaitReady. " REAR" on
    // the command line starts the rear window.
    fs::remove(Folder() / (rear ? "rear.ready" : "front.ready"));
    std::string line = std::string(g_szDisplayFolder) + "\\Vistel.exe" + (rear ? " REAR" : "");
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    if (pi.hThread) CloseHandle(pi.hThread);
    processes_.push_back(pi.hProcess);
    EXPECT_TRUE(WaitReady(rear));
    return pi.hProcess;
  }
  static bool WaitReady(bool rear) {
    // Polls 1000 times at 10 ms, about 10 s, for the window's ready marker.
    for (int i = 0; i < 1000; ++i) {
      if (fs::exists(Folder() / (rear ? "rear.ready" : "front.ready"))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Everything one stand-in window recorded, in order.
  static std::vector<Command> Received(bool rear = false) {
    std::vector<Command> out;
    std::ifstream in(Folder() / (rear ? "rear.rec" : "front.rec"), std::ios::binary);
    Command c;
    while (in.read(reinterpret_cast<char*>(&c.record), sizeof(c.record))) out.push_back(c);
    return out;
  }
  static std::vector<int> Codes(bool rear = false) {
    std::vector<int> codes;
    for (const Command& c : Received(rear)) codes.push_back(c.code());
    return codes;
  }
  static void Forget() {
    fs::remove(Folder() / "front.rec");
    fs::remove(Folder() / "rear.rec");
  }
  void Write(const fs::path& relative, const std::string& content) const {
    fs::create_directories((root_ / relative).parent_path());
    // Parent folders are created first; binary mode keeps line endings as given.
    std::ofstream(root_ / relative, std::ios::binary) << content;
  }
  std::string Read(const fs::path& relative) const { return atm_test::ReadWhole((root_ / relative).string()); }

 private:
  static void Copy(char* out, size_t size, const std::string& text) {
    // Requires room for the terminator. On failure the assertion returns from Copy before anything
    // is written.
    ASSERT_LT(text.size(), size);
    memcpy(out, text.c_str(), text.size() + 1);
  }
  fs::path root_;
  std::vector<HANDLE> processes_;
};

}  // namespace screen_test
