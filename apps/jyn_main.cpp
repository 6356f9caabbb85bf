// jyn: the desktop program.
#include "platform/platform.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
    if (PlatformInit(&argc, argv)) return 1;
    const int code = ShellMain(argc > 1 ? argv[1] : nullptr);
    PlatformShutdown();
    return code;
}
