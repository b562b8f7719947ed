// The voice player: wave files of the display program's audio folder, beeps
// and the camera tones.
#pragma once

class OVoice {
 public:
  static OVoice& GetInstance();
  virtual ~OVoice() = default;
  // Plays a wave file when voice is enabled: wait 1 plays to the end (else
  // in the background), loop 1 repeats, noDefault 1 stays silent when the
  // file cannot be played. 0 played, 1 not.
  int iPlaySound(const char* path, int wait, int loop, int noDefault);
  // A beep of frequency Hz for duration ms; 0.
  int iBeep(int frequency, int duration);
  // [audio] <key> of CommonConfig.ini: "duration|file|gap".
  int iLoadCameraTone(const char* key, int* duration, int* gap, char* file);
  // Plays "<display>\audio\<file>" again and again, the gap after each
  // start, until duration ms passed or g_bStopBeep is set; 1.
  int iPlayCameraTone(unsigned duration, int gap, const char* file);
  int m_iVoiceEnabled = 1;

  // Called by the hub.
 public:
  void vPlayPrompt(int prompt);
};
