// The voice control state (';' of the DDC dialect): the voice guidance mode
// that the voice and beep calls ask before they play.
#pragma once

#include <atomic>
#include <cstdint>

#include "states/CStateManager.h"

class CVoiceCtrlState {
 public:
  static CVoiceCtrlState& GetInstance();
  virtual ~CVoiceCtrlState() = default;

  // The state procedure: the mode from the current state, then its next
  // state (field 1). Nothing with the HLX dialect.
  void vProcessVoiceCtrlState();
  // Clears the object and sets the mode and next state from the current
  // state's record.
  void vSetVoiceMode();
  // The mode of fields 0, 2 and 3 (0-4).
  static int iModeOfFields(int f0, int f2, int f3);
  int iGetVoiceMode() const { return m_iVoiceMode.load(); }
  int iGetNextState() const { return m_iVoiceNextState; }
  // False in modes 1 and 3; in mode 4 false while a voice prompt starts.
  bool bCanPlayVoice() const;
  bool bIsVoiceModeWithF0() const;
  // Prompts play in every mode but 2 and 3.
  bool bPromptsAllowed() const;

 private:
  CVoiceCtrlState() = default;
  tStateRecord m_tVoiceRecord{};
  // Written on the mode thread, read by the voice calls of any thread.
  std::atomic<int32_t> m_iVoiceMode{0};
  int32_t m_iVoiceNextState = 0;
};
