// jyn: the desktop program. "jyn [IMAGE]" keeps its settings and saves in the current
// directory; the desktop entry runs "jyn --desktop-entry [IMAGE]", which keeps them in the
// user's data folder (shell/start_folder.h).
#include <string>

#include "platform/platform.h"
#include "shell/shell.h"
#include "shell/start_folder.h"

int main(int argc, char** argv) {
    if (PlatformInit(&argc, argv)) return 1;
    std::string image = argc > 1 ? argv[1] : "";
    if (image == DesktopEntryOption) {
        image = argc > 2 ? argv[2] : "";
        if (EnterDesktopStartFolder(&image)) {
            PlatformShutdown();
            return 1;
        }
    }
    const int code = ShellMain(image.empty() ? nullptr : image.c_str());
    PlatformShutdown();
    return code;
}
