// The DDC state texts of the tests and the full request record that an @I
// state of the loaded table builds.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "states/enhanced/CEnhanceStateProc.h"
#include "states/enhanced/CEnhanceStates.h"
#include "states/enhanced/CTransRequestMsg_DDC.h"
#include "trans/TransRecords.h"

// The numeric fields of a state text, three digits each.
inline std::string Fields(std::initializer_list<int> values) {
  std::string out;
  char t[8];
  for (int v : values) {
    snprintf(t, sizeof t, "%03d", v);
    out += t;
  }
  return out;
}

// The full request record of the @I state numbered state.
inline std::vector<char> FullRequestOf(int state) {
  CEnhanceStateProc::GetInstance().vSetStateNum(state);
  CEnhanceTransRequestStateaI::GetInstance().vLoad();
  CTransRequestMsg_DDC& ddc = CTransRequestMsg_DDC::GetInstance();
  ddc.vBuildRequest();
  std::vector<char> rec(sizeof(tDDCTransReqFull));
  ddc.vCopyFullRecord(rec.data());
  return rec;
}
