// The voice player: the thirteen voice prompts, wave files, beeps and the
// repeated tones while notes or a card wait to be taken.
#pragma once

#include <cstdint>

#include "XThread.h"

class OVoice : public XThread {
 public:
  OVoice();
  ~OVoice() override;
  static OVoice& GetInstance();
  // The object's own thread is never started by the terminal.
  int Svc() override { return 0; }

  // Flags: synchronous 0x20012, looped 0x2000B, else 0x20003. Mode 0 or 1
  // plays only when the voice control state allows voice; nothing when disabled.
  int iPlaySound(const char* path, bool synchronous, bool loop, int mode);
  void vStopSound();
  int iBeep(int frequency, int durationMs);
  void vPlayPrompt(int number);
  void vEnablePrompts() { m_iEnabled = 1; }
  void vDisablePrompts() { m_iEnabled = 0; }
  // CommonConfig.ini [audio] <tone>: "duration|file|interval".
  bool bReadTone(const char* tone, int* durationMs, int* intervalMs, char* file);
  // Plays the display folder's audio file again and again for total ms.
  int iPlayToneFor(unsigned totalMs, int intervalMs, const char* file);
  void vStartDelayedVoice();
  void vStopTone();

  int32_t m_iLoaded = 0;
  uint16_t m_usDevice = 0;
  void* m_pSoundMemory = nullptr;
  char m_acFileName[256] = {};
  int32_t m_iPromptNumber = 0;
  volatile int32_t m_iPromptPlaying = 0;
  volatile int32_t m_iEnabled = 1;
  int32_t m_iToneSeconds = 0;
  volatile int32_t m_iStopRequest = 1;
};

extern OVoice g_oVoice;
