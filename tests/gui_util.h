// Helpers shared by the GUI tests that drive the real window.
#pragma once

#include <QAction>
#include <QtTest>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/desktop/window.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "shell/window.h"

inline void Pump(int times = 3) {
    for (int i = 0; i < times; ++i) PlatformPumpEvents();
}

// Chooses a menu item the way a click does, after the refresh that opening the menu runs,
// and lets its command run.
inline void Choose(int id) {
    QAction* a = DesktopMenuAction(id);
    QVERIFY2(a, "menu item missing");
    MenuRefresh();
    QVERIFY2(a->isEnabled(), "menu item disabled");
    a->trigger();
    Pump();
}

// Starts the shell as the program does, in a fresh start folder named after the test.
inline void StartShellIn(const char* tag, std::string* dir) {
    *dir = (std::filesystem::temp_directory_path() / (std::string(tag) + "-" + std::to_string(getpid())))
               .string();
    std::filesystem::remove_all(*dir);
    std::filesystem::create_directories(*dir);
    WorkPictureAllocate();
    SetDefaultBindings();
    SettingsSetPaths(*dir);
    QCOMPARE(VideoSetUp(), 0);
    SoundSetUp();
    Pump();
}
