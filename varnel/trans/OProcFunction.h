// The transaction reply interpreter: the function commands of a host reply.
#pragma once

#include <cstdint>

class OProcFunction {
 public:
  static OProcFunction& GetInstance();
  virtual ~OProcFunction() = default;
  // Frees the function command and print lists of the previous reply.
  void vFreeFuncCmdMsg();
  // Parses the 571,544-byte reply record into the function command list.
  int iSetFuncCmdMsg(const void* reply);
  // Executes the function commands; 9001: a further host message is expected.
  int iParseFuncCmdMsg();
  // The card disposition of the close state ('0' return, '1' retain, '2' handled).
  void vSetCardRetainFlag(char disposition);
  // The number of note types (4 HLX, 8 DDC; the host reload may change it).
  int32_t m_iNoteTypeCount = 4;

 private:
  OProcFunction() = default;
};
