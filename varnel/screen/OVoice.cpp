/*
 * Plays the terminal's sounds through the Win32 wave and beep calls: wave files, beeps, numbered
 * prompts and configured tones, all on the global g_oVoice. iPlaySound is the common path.
 * vPlayPrompt and iPlayToneFor build a file path and hand it to iPlaySound, which checks
 * m_iEnabled and, for modes 0 and 1, the voice control state. Prompt files are found through
 * resources.ini and the language folder of the common configuration; tones come from the [audio]
 * section read by bReadTone. Delayed voice runs on a detached thread, and g_bStopBeep ends both
 * the delayed start and a tone loop.
 */
#include "screen/OVoice.h"

#include <windows.h>
#include <win32/mmsystem.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/AppGlobals.h"
#include "app/OSound.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "screen/OScreen.h"
#include "screen/ScreenFileText.h"
#include "states/CVoiceCtrlState.h"

OVoice g_oVoice;

namespace {

// Each set names a file path and suppresses the default system sound when the file is missing. The
// loop set adds SND_LOOP to the asynchronous set. The synchronous set has SND_NOSTOP, so it does
// not play when another sound is already playing.
constexpr DWORD kFlagsOnce = SND_FILENAME | SND_ASYNC | SND_NODEFAULT;
constexpr DWORD kFlagsLoop = kFlagsOnce | SND_LOOP;
constexpr DWORD kFlagsSync = SND_FILENAME | SND_NODEFAULT | SND_NOSTOP;
// Indexed by prompt number minus one; the 13 names match the 1..13 range checked in vPlayPrompt.
constexpr const char* kPromptNames[] = {"InputPassword", "SelectType", "InputAmount",   "EJCard",          "TakeRcpt",
                                        "TransactionEnd", "TakeCash",  "VoiceProcessing", "WrongAmount", "CardCaptured",
                                        "NoMatchedFit",  "TakeCashAgain", "Continue"};

// The voice control state of the state machine decides whether voice and
// prompts play.
bool bCanPlayVoice() { return CVoiceCtrlState::GetInstance().bCanPlayVoice(); }
bool bPromptsAllowed() { return CVoiceCtrlState::GetInstance().bPromptsAllowed(); }

// True for any existing path, directories included.
bool bExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// Runs only in service with prompts allowed. It sleeps for the absolute difference between
// configuration timer 9 and 3, in seconds, so 30 gives 27 s and 1 gives 2 s. A g_bStopBeep set
// during that sleep cancels the beep thread.
DWORD WINAPI DelayedVoiceThread(LPVOID) {
  if (g_iTerminalMode != MODE_INSERVICE || !bPromptsAllowed()) return 0;
  Sleep(static_cast<DWORD>(std::abs(g_oConfiguration.iGetTimer(9) - 3)) * 1000u);
  if (g_bStopBeep) return 0;
  // The handle is closed at once; the beep thread keeps running and nothing waits for it.
  HANDLE thread = CreateThread(nullptr, 0, [](LPVOID arg) -> DWORD { return PlayBeepThread(arg); }, nullptr, 0, nullptr);
  if (thread) CloseHandle(thread);
  return 0;
}

}  // namespace

OVoice::OVoice() : XThread(0) {}

OVoice::~OVoice() {
  // Stops any sound still playing before the sound memory is freed.
  PlaySoundA(nullptr, nullptr, 0);
  free(m_pSoundMemory);
  m_pSoundMemory = nullptr;
  m_iLoaded = 0;
  // No operation opens a sound device here.
  m_usDevice = 0;
}

OVoice& OVoice::GetInstance() { return g_oVoice; }

// Returns 0 when disabled or given no path. Modes other than 0 and 1 skip the voice control check.
// Synchronous takes precedence over loop. Otherwise the result is PlaySoundA's nonzero-on-success
// value.
int OVoice::iPlaySound(const char* path, bool synchronous, bool loop, int mode) {
  if (!m_iEnabled || !path) return 0;
  if ((mode == 0 || mode == 1) && !bCanPlayVoice()) return 0;
  const DWORD flags = synchronous ? kFlagsSync : loop ? kFlagsLoop : kFlagsOnce;
  return PlaySoundA(path, nullptr, flags);
}

void OVoice::vStopSound() { PlaySoundA(nullptr, nullptr, 0); }

int OVoice::iBeep(int frequency, int durationMs) {
  if (!bCanPlayVoice()) return 0;
  // Beep blocks the calling thread for the whole duration.
  return Beep(static_cast<DWORD>(frequency), static_cast<DWORD>(durationMs));
}

void OVoice::vPlayPrompt(int number) {
  if (m_iEnabled != 1) return;
  // The number is stored even when the checks below reject the prompt.
  m_iPromptNumber = number;
  try {
    // m_iPromptPlaying keeps a second call from starting while one is inside the lookup and play
    // steps.
    if (g_iTerminalMode != MODE_INSERVICE || !bPromptsAllowed() || m_iPromptPlaying == 1) return;
    if (number < 1 || number > 13) return;
    char resources[600];
    snprintf(resources, sizeof(resources), "%s\\..\\Vistel\\resources.ini", g_szRunFolder);
    char wave[256] = {};
    // An unmapped prompt leaves wave empty, and the check before playing then skips it.
    GetPrivateProfileStringA("LocalVoiceMap", kPromptNames[number - 1], "", wave, sizeof(wave), resources);
    char key[16];
    // Three-digit language key, e.g. language 2 gives "002". DDC terminals take the screen's
    // language, others the generic language base.
    snprintf(key, sizeof(key), "%03d",
             g_oConfiguration.bIsDDC() ? OScreen::GetInstance().m_nLanguage : g_oGeneric.iGetLanguageBase());
    char folder[256] = {};
    GetPrivateProfileStringA("MultiLanguage", key, "000", folder, sizeof(folder), g_oConfiguration.m_szCommonConfigPath);
    char path[900];
    // The folder default "000" applies when the key is missing. Only an explicitly empty value
    // falls back to the audio folder.
    if (folder[0]) snprintf(path, sizeof(path), "%s\\..\\Vistel\\%s\\%s", g_szRunFolder, folder, wave);
    else snprintf(path, sizeof(path), "%s\\..\\Vistel\\audio\\%s", g_szRunFolder, wave);
    m_iPromptPlaying = 1;
    if (wave[0] && bExists(path)) iPlaySound(path, false, false, 1);
    m_iPromptPlaying = 0;
  } catch (...) {
    // Clears the flag on any exception so later prompts are not blocked.
    m_iPromptPlaying = 0;
  }
}

// Parses "duration|file|interval" into up to three parts, e.g. "500|tone.wav|200" gives 500,
// "tone.wav" and 200. Outputs whose part is absent stay untouched, and text after a third bar is
// dropped. Returns false only for a missing or empty entry.
bool OVoice::bReadTone(const char* tone, int* durationMs, int* intervalMs, char* file) {
  char text[257] = {};
  GetPrivateProfileStringA("audio", tone, "", text, sizeof(text), g_oConfiguration.m_szCommonConfigPath);
  if (!text[0]) return false;
  std::string parts[3];
  int n = 0;
  const std::string all(text);
  size_t at = 0;
  while (n < 3) {
    const size_t bar = all.find('|', at);
    parts[n++] = all.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  // A negative duration is clamped to 0.
  if (n > 0 && durationMs) *durationMs = std::max(0, atoi(parts[0].c_str()));
  if (n > 1 && file) {
    const std::string name = screenfile::strTrimBlanks(parts[1]);
    // The trimmed name is copied into at most 256 bytes; a blank name leaves file unchanged.
    if (!name.empty()) snprintf(file, 256, "%s", name.c_str());
  }
  if (n > 2 && intervalMs) {
    const int value = atoi(parts[2].c_str());
    *intervalMs = value < 0 ? 10 : value;
  }
  return true;
}

// Plays the file synchronously and sleeps intervalMs after each play, until totalMs has passed or
// g_bStopBeep is set. The unsigned tick subtraction stays correct across a GetTickCount wrap. Time
// is checked only between plays, so the loop can overrun by one play plus one interval. Without a
// playable file it polls every 10 ms. Returns 1 in every case.
int OVoice::iPlayToneFor(unsigned totalMs, int intervalMs, const char* file) {
  const DWORD start = GetTickCount();
  char path[600] = {};
  const bool playable = file && *file && snprintf(path, sizeof(path), "%s\\audio\\%s", g_szDisplayFolder, file) > 0 &&
                        bExists(path);
  while (GetTickCount() - start < totalMs && !g_bStopBeep) {
    if (playable) {
      iPlaySound(path, true, false, 1);
      Sleep(static_cast<DWORD>(intervalMs));
    } else {
      Sleep(10);
    }
  }
  return 1;
}

void OVoice::vStartDelayedVoice() {
  if (m_iEnabled != 1) return;
  HANDLE thread = CreateThread(nullptr, 0, DelayedVoiceThread, nullptr, 0, nullptr);
  if (thread) CloseHandle(thread);
}

void OVoice::vStopTone() {
  // Does nothing when the thread is not running; the stop request is set before Stop is called.
  if (!IsRunning()) return;
  m_iStopRequest = 1;
  Stop(10000);
}
