// Sensors and indicators library: the SIU device and the application's five
// views of it (guidance lights, auxiliaries, doors, indicators, sensors).
#pragma once

#include <cstdint>

#include "KIB_XfsDevice.h"

// Status record of the sensors and indicators.
struct _wfs_siu_status_ex : tDeviceStatusRecord<1218> {};
static_assert(sizeof(_wfs_siu_status_ex) == 1218);

class ISIU : public KIB_XfsDevice {
 public:
  ISIU() : KIB_XfsDevice("ISIU") {}
  using KIB_XfsDevice::GetStatus;
  int GetStatus(tDevReturn* ret, _wfs_siu_status_ex* status, int timeoutMs, int) {
    return iGetStatusRecord(ret, status, timeoutMs);
  }
};

// Common part of the five views: each holds the SIU device.
class KIB_SIU_Base : public KIB_XfsDevice {
 public:
  explicit KIB_SIU_Base(const char* family) : KIB_XfsDevice(family) {}
  ISIU* pGetDev() { return &m_oSiu; }
  int UnInit();

 private:
  ISIU m_oSiu;
};

class KIB_SIU_Light : public KIB_SIU_Base {
 public:
  KIB_SIU_Light() : KIB_SIU_Base("KIB_SIU_Light") {}
  int iOpenDev(int timeoutMs, tDevReturn* ret = nullptr) { return OpenDevice(timeoutMs, ret); }
  int iCloseDev(int timeoutMs, tDevReturn* ret = nullptr) { return CloseDevice(timeoutMs, ret); }
  // Sets guidance light `light` to state (0 off, 1 on, 2 flash ...).
  int iSetLight(int light, int state, tDevReturn* ret = nullptr);
};

class KIB_SIU_Auxiliary : public KIB_SIU_Base {
 public:
  KIB_SIU_Auxiliary() : KIB_SIU_Base("KIB_SIU_Auxiliary") {}
  int SetSiuAuxiliaryState(int auxiliary, int state, int option, int flag, tDevReturn* ret = nullptr);
  // The state bits of an auxiliary: the simulated unit's supply word.
  int GetSiuAuxiliaryState(int auxiliary, int* state, int timeoutMs, tDevReturn* ret = nullptr);
};

class KIB_SIU_Door : public KIB_SIU_Base {
 public:
  KIB_SIU_Door() : KIB_SIU_Base("KIB_SIU_Door") {}
  // A door's state (0 not present, 1 closed, 2 open): the simulated unit's
  // media word, the same for every door.
  int GetSiuDoorState(int door, int* state, int timeoutMs, tDevReturn* ret = nullptr);
};

class KIB_SIU_Indicator : public KIB_SIU_Base {
 public:
  KIB_SIU_Indicator() : KIB_SIU_Base("KIB_SIU_Indicator") {}
};

class KIB_SIU_Sensor : public KIB_SIU_Base {
 public:
  KIB_SIU_Sensor() : KIB_SIU_Base("KIB_SIU_Sensor") {}
  // A sensor's state: the simulated unit's media word.
  int GetSiuSensorState(int sensor, int* state, int timeoutMs, tDevReturn* ret = nullptr);
};
