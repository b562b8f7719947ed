// Base of the device adapters that report faults to the host, and the
// holder of the device identifiers of the host protocol (HLX and DDC tables).
#pragma once

#include <cstdint>

class CDevManager {
 public:
  static CDevManager* GetInstance();
  virtual ~CDevManager() = default;
  // Device type (1 card reader, 2 journal printer, 3 receipt printer, 4 cash
  // dispenser, 5 cash acceptor, 11 coin dispenser ...) to the host's device
  // identifier of the dialect in force; 'Z' for a type without one.
  char cGetDevIdByType(int type);
  char cGetDevIdByTypeEx(int type);
  int iGetDevTypeByDdcId(char id);
  void vWriteDispenserMdsStatus(int code, int cassette);
  static void vFillMdsBits(char* text, int cassette);
  // Set by the dispenser's event handling when the host answered a notes
  // message; the hub clears it before each request.
  volatile int32_t m_iNotesAnswerFlag = 0;
};
