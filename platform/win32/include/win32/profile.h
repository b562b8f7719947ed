// Filled in by its own part of the layer.
#pragma once

#include "types.h"
