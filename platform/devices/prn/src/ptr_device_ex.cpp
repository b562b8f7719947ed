// The receipt printer device operations are the common ones of the base.
#include "KIB_PTR_Ex.h"
