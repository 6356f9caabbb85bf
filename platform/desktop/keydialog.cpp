// Placeholder until the key dialog lands.
#include "platform/platform.h"
int PlatformKeyDialog() { return 0; }
