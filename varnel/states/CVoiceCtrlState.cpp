/*
 * Turns the current state's fields 0, 2 and 3 into a voice mode of 0-4 and keeps field 1 as the
 * next state. The play checks read the mode atomically, so voice calls on other threads see each
 * new mode.
 */
#include "states/CVoiceCtrlState.h"

#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "screen/OVoice.h"
#include "states/OInService.h"

CVoiceCtrlState& CVoiceCtrlState::GetInstance() {
  static CVoiceCtrlState* state = new CVoiceCtrlState();
  return *state;
}

// Example: f0 1, f2 1, f3 0 give mode 4; with f3 of 1 the mode is 0, and any other f3 gives 2. f0
// alone set gives 1, f2 alone gives 2, and neither gives 3.
int CVoiceCtrlState::iModeOfFields(int f0, int f2, int f3) {
  if (f0 == 1 && f2 == 1) return f3 == 1 ? 0 : f3 == 0 ? 4 : 2;
  if (f0 == 1) return 1;
  if (f2 == 1) return 2;
  return 3;
}

void CVoiceCtrlState::vSetVoiceMode() {
  OInService& service = OInService::GetInstance();
  m_tVoiceRecord = CStateManager::GetInstance().GetState(service.iGetCurrentState());
  m_iVoiceNextState = m_tVoiceRecord.value[1];
  m_iVoiceMode = iModeOfFields(m_tVoiceRecord.value[0], m_tVoiceRecord.value[2], m_tVoiceRecord.value[3]);
  g_oTrace.vPrint("VOICE CONTROL STATE: MODE %d.\n", m_iVoiceMode.load());
}

void CVoiceCtrlState::vProcessVoiceCtrlState() {
  if (!g_oConfiguration.bIsDDC()) return;
  vSetVoiceMode();
  OInService::GetInstance().vSetNextState(m_iVoiceNextState);
}

bool CVoiceCtrlState::bCanPlayVoice() const {
  const int mode = m_iVoiceMode.load();
  if (mode == 1 || mode == 3) return false;
  // Mode 4 only blocks while the voice object reports a prompt playing (value 1).
  if (mode == 4) return g_oVoice.m_iPromptPlaying != 1;
  return true;
}

bool CVoiceCtrlState::bIsVoiceModeWithF0() const {
  const int mode = m_iVoiceMode.load();
  return mode == 0 || mode == 1 || mode == 4;
}

bool CVoiceCtrlState::bPromptsAllowed() const {
  const int mode = m_iVoiceMode.load();
  return mode != 2 && mode != 3;
}
