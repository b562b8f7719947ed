// The contactless reader forwarding to the reader library's XFS commands.
#pragma once

class CEmvclessCardReader {
 public:
  static CEmvclessCardReader& GetInstance();
  virtual ~CEmvclessCardReader() = default;
  // One execute command of the reader (221: the EMV contactless configure record); 0 = done.
  int ExecuteCMD(int command, const void* data, int flag, void* output, int timeoutMs);

 private:
  CEmvclessCardReader() = default;
};
