// The enhanced multi-tasking idle state "@X" of the DDC dialect, as the
// idle state uses it.
#pragma once

#include <cstdint>

class CEnhanceMultiTaskingStateaX {
 public:
  static CEnhanceMultiTaskingStateaX& GetInstance();
  virtual ~CEnhanceMultiTaskingStateaX() = default;
  // Reloads from the idle state; 0 when it is not an @X state.
  int32_t vLoad();
  bool bIsMultiTaskState();
  // True when one of the states the @X state names is a CR state.
  bool bHasCardRead();
  void vShowScreens();
  void vResume();
  void vStop();
  // 2 when the card-less start of its information entry state took place.
  int32_t iCheckStart();
  void vStart(int32_t go);

 private:
  CEnhanceMultiTaskingStateaX() = default;
};
