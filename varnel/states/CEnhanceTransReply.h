// The enhanced transaction reply parser.
#pragma once

class CEnhanceTransReply {
 public:
  static CEnhanceTransReply& GetInstance();
  virtual ~CEnhanceTransReply() = default;
  // Executes the stored reply's enhanced function entries; 9003.
  int iParseFuncCmdMsg();

 private:
  CEnhanceTransReply() = default;
};
