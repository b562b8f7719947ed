// The enhanced card-read state "CR" of the DDC dialect, as the idle state
// uses it.
#pragma once

#include <cstdint>

class CCardReaderStateCR {
 public:
  static CCardReaderStateCR& GetInstance();
  virtual ~CCardReaderStateCR() = default;
  // The state number the CR state runs for.
  void vEnterState(int32_t state);
  // Loads the CR state's record and its extension states.
  void vLoad();
  void vShowScreen();
  // 1 when the CR state runs from the idle state, 0 otherwise.
  void vSetFromIdle(int32_t fromIdle);
  void vSetFromMultiTask(int32_t fromMultiTask);
  // Runs the card read flow; reload 0 keeps the loaded state.
  void vFlowProcess(int32_t reload);
  int32_t iGetNextState();

 private:
  CCardReaderStateCR() = default;
};
