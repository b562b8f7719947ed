// The card reader of the tests: the simulated reader installed as the XFS
// card service of the current folder and the program's card device opened
// over it; cards put in and taken in by the reader.
#pragma once

#include <xfs/sim_services.h>

#include <fstream>
#include <string>

#include "Hardware/CCardReader.h"
#include "OCardDev.h"
#include "base/OConfiguration.h"
#include "sim/card_slot.h"

extern CCardReader* g_pCardReader;

namespace simreader {

class Reader {
 public:
  // Writes the XFS settings into dir (the current folder), installs the
  // motorised reader and opens the card device; false when the device fails.
  bool Install(const std::string& dir) {
    std::ofstream(dir + "/ZEP_XFS_Config.ini")
        << "[IDC]\r\nServiceName=IDC30\r\nReadCardCount=4\r\n"
        << "[XFS_Version]\r\nCurrentXFSVersion=Version30\r\nVersion30=0x00030003\r\n";
    slot.Configure(sim::ReaderKind::Motorised, 50);
    slot.Reset();
    xfs::InstallSimulatedCardReader("IDC30", slot);
    g_pCardReader = new CCardReader();
    tDevReturn ret[DEV_RETURN_COUNT];
    const bool opened = Device()->iInit(ret) == 0;
    g_oConfiguration.m_iCardReaderType = 1;
    return opened;
  }
  void Remove() {
    delete g_pCardReader;
    g_pCardReader = nullptr;
    xfs::UnregisterService("IDC30");
    g_oConfiguration.m_iCardReaderType = 0;
  }
  // The card inserted and taken in; false when either fails.
  bool Intake(const sim::Card& card) {
    if (!slot.InsertCard(card)) return false;
    tDevReturn ret[DEV_RETURN_COUNT];
    return Device()->iIntakeExMag(ret, 2000) == 0;
  }
  static OCardDev* Device() { return static_cast<OCardDev*>(g_pCardReader->pGetDev()); }

  sim::CardSlot slot;
};

}  // namespace simreader
