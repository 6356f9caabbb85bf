// Headless input devices: the keyboard and joysticks are the key table HeadlessHost.Held, which
// the runner's input script and the tests fill; opening and acquiring only leave a trace.
#include "platform/headless/headless.h"
#include "platform/platform.h"

int PlatformInputOpen() {
    HeadlessHost.Events.push_back("input-open");
    return 0;
}
void PlatformInputClose() {
    HeadlessHost.Events.push_back("input-close");
}
void PlatformInputAcquire(int on) {
    HeadlessHost.Events.push_back(on ? "input-acquire" : "input-unacquire");
}
