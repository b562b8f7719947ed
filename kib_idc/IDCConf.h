// The card reader's name tables 201 to 222.
#pragma once

#include "XFS_Base/XFSConf.h"

class IDCConf : public XFSConf {
 public:
  IDCConf(NAME_MAP* resultNames, NAME_TABLES* nameTables) : XFSConf(resultNames, nameTables) {}
  ~IDCConf() override = default;
  int InitDeviceTables() override;
};
