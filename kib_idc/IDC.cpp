#include "IDC.h"

IDC::IDC(int iCreateArg) : XFS_IDC(iCreateArg, "IDC") {}

IDC::~IDC() = default;
