// Driver for the systems this build does not emulate yet: loading refuses with a message.
#pragma once

#include "shell/shell.h"

DriverSlots UnsupportedDriver(uint8_t systemType);
