// Date-times live in the platform layer, below the JSON text they are read from and
// written to; this name stays for the files that still include it from here.
#pragma once

#include "platform/datetime.hpp"
