// Helpers shared by the GUI tests that drive the real window.
#pragma once

#include <QAction>
#include <QtTest>

#include "platform/desktop/window.h"
#include "platform/platform.h"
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
