// The SIU light thread: guidance-light and indicator requests are queued
// under the queue's lock and set by the thread, in order.
#pragma once

#include <windows.h>

#include <deque>
#include <mutex>

#include "XThread.h"

class CSiuLight : public XThread {
 public:
  static CSiuLight& GetInstance();
  CSiuLight();
  ~CSiuLight() override;
  // Queue a guidance light (index, value) or an indicator; 0.
  int iRequestLight(int index, int value, int reserved);
  int iRequestIndicator(int indicator, int value, int reserved);
  // Ends the thread after the queued requests (bounded wait).
  void vStop();

 protected:
  int Svc() override;

 private:
  struct Request {
    bool indicator;
    int index;
    int value;
  };
  std::mutex m_lock;
  std::deque<Request> m_queue;
  HANDLE m_hWake;
  volatile bool m_bStop = false;
};
