// The text-to-speech library of the display program: speech requests by
// code and the speaking of a text in the speech markup (voice selection and
// silence elements). Speech runs in the background; the stand-in renders it
// with espeak-ng into "<runtime>/tts/speech.wav" and plays no sound.
#pragma once

#include <sys/types.h>

#include <string>

constexpr int VOCARN_STOP = 2;
constexpr int VOCARN_GET_RATE = 5;
constexpr int VOCARN_SET_RATE = 6;
constexpr int VOCARN_GET_VOLUME = 7;
constexpr int VOCARN_SET_VOLUME = 8;

class CVocarn {
 public:
  CVocarn();
  virtual ~CVocarn();
  CVocarn(const CVocarn&) = delete;
  CVocarn& operator=(const CVocarn&) = delete;

  // 0 done; 1 an unknown code or a missing value; 16 a value out of range.
  int iProcSpeech(int code, int* value);
  // Starts speaking the zero-terminated markup text; 0 started, 1 refused.
  int iPlay(const char16_t* text);

  // The file the last speech is written to.
  static std::string sWavePath();
  // Waits up to timeoutMs for the speech in progress; true when none runs.
  bool bWaitIdle(unsigned timeoutMs);

  // The espeak-ng input of a markup text: SSML with voices and breaks.
  static std::string sToSsml(const std::u16string& markup);

 private:
  void vReap(bool kill);
  int m_iRate = 0;     // -10 (slow) to 10 (fast)
  int m_iVolume = 100;  // 0 to 100
  pid_t m_pid = -1;
};
