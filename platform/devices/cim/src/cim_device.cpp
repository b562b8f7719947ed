// The family's device operations are the common ones of the base.
#include "KIB_CIM.h"
