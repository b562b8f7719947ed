// Guidance sounds while a customer takes or inserts something, and the
// audio mixer wrapper through which the hub reads and sets the speakers.
#pragma once

#include <windows.h>
#include <win32/mmsystem.h>

#include <cstdint>
#include <string>

// Nonzero asks every running sound thread to stop at its next check.
extern volatile int32_t g_bStopBeep;
// 1 while the take-card beep worker runs.
extern volatile int32_t g_iBeepThreadRunning;
// Tone set of the next camera-tone sequence (0: tones 1-3, 1: tones 4-6).
extern int32_t g_iCameraToneSet;

// Worker procedures, each started as its own thread; they return 0.
unsigned __stdcall PlayBeepThread(void* unused);
// The argument points to the seconds (int32) or is null.
unsigned __stdcall PlayVoiceThread(void* seconds);
unsigned __stdcall PlayCameraToneThread(void* seconds);

class OMixer {
 public:
  OMixer();
  virtual ~OMixer();
  // 1 when mixer device 0 is open and the control and its details are
  // ready; else 0 with the mixer closed. sourceType 4107: no source.
  int Init(DWORD destinationType, DWORD sourceType, DWORD controlType, HWND callback);
  int InitMXDetails();
  int iGetMixerControlValue();
  int iSetMixerControlValue();
  // The values: the hub reads and writes the first in place.
  DWORD* pValues() { return static_cast<DWORD*>(m_pDetails); }
  const MIXERCONTROLA& Control() const { return m_tControl; }

 private:
  void vReport(const char* place, const char* text) const;
  void vClose();
  std::string m_strLineName;
  std::string m_strDestinationName;
  std::string m_strShortName;
  HMIXER m_hMixer;
  MIXERCONTROLA m_tControl;
  int32_t m_iChannels;
  MIXERCONTROLDETAILS m_tDetails;
  void* m_pDetails;
};

constexpr DWORD kMixerNoSource = 4107;
