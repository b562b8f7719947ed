// Device-status holders: the last two status records of one supervised
// device, to tell whether it is healthy and whether it changed since the
// last look.
#pragma once

#include <cstdint>
#include <cstring>


// The printer's status as the holders keep it, in the 1072 bytes of the
// printer library's status record: the device state, the media state and
// the (first) paper state. Own name: this header is also read beside the
// card reader library's records.
struct tPtrStatusCopy {
  uint16_t fwDevice;
  uint16_t fwMedia;
  uint16_t fwPaper;  // 0 full, 1 low, 2 out
  char acReserved[1066];
};
static_assert(sizeof(tPtrStatusCopy) == 1072);

// Record sizes of the dispenser's and the card reader's status records.
constexpr int kCdmStatusBytes = 1204;
constexpr int kIdcStatusBytes = 1036;

class ODevicStatus {
 public:
  virtual ~ODevicStatus() = default;
  virtual void vRefreshStatus() { vKeepPrevious(); }
  virtual bool bIsNormal() const;
  bool bIsChanged() const;
  void vSetMsgCode(int code) { m_iMsgCode = code; }
  void vSetPending(int flag) { m_bPending = flag; }
  int iGetPending() const { return m_bPending; }
  int iGetDevType() const { return m_iDevType; }
  const void* pGetCurStatus() const { return m_pCurStatus; }
  void vKeepPrevious();

 protected:
  ODevicStatus() = default;
  int m_iDevType = 0;
  void* m_pCurStatus = nullptr;
  void* m_pPrevStatus = nullptr;
  int m_iStatusLen = 0;
  volatile int m_iMsgCode = 0;
  volatile int m_bPending = 0;
};

class ODevicStatusCDM : public ODevicStatus {
 public:
  ODevicStatusCDM();
  ~ODevicStatusCDM() override = default;
  void vRefreshStatus() override;

 private:
  alignas(4) unsigned char m_aStatus[2][kCdmStatusBytes] = {};
};

class ODevicStatusCoinCDM : public ODevicStatus {
 public:
  ODevicStatusCoinCDM();
  ~ODevicStatusCoinCDM() override = default;
  void vRefreshStatus() override;

 private:
  alignas(4) unsigned char m_aStatus[2][kCdmStatusBytes] = {};
};

class ODevicStatusIDC : public ODevicStatus {
 public:
  ODevicStatusIDC();
  ~ODevicStatusIDC() override = default;
  void vRefreshStatus() override;

 private:
  alignas(4) unsigned char m_aStatus[2][kIdcStatusBytes] = {};
};

class ODevicStatusPrt : public ODevicStatus {
 public:
  explicit ODevicStatusPrt(int type);
  ~ODevicStatusPrt() override = default;
  void vRefreshStatus() override;
  bool bIsNormal() const override;

 private:
  tPtrStatusCopy m_aStatus[2] = {};
};
