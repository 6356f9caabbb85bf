// The main window's menu bar TOPMENU as data: pop-ups, items with their command ids and labels,
// separators. The desktop host builds its menu bar from it; the shell and the tests read the
// labels from it. Labels keep their "&" mnemonics.
#pragma once

enum MenuEntryKind : int { MenuPopupBegin, MenuPopupEnd, MenuItem, MenuSeparator };

struct MenuEntry {
    MenuEntryKind Kind;
    int Id;            // command id of an item, 0 otherwise
    const char* Label; // UTF-8
    int Checkable;     // the item shows a check mark when the menu refresh checks it
};

// Command ids.
enum : int {
    CmdOpen = 256,
    CmdClose = 257,
    CmdQuit = 259,
    CmdDiskSide1 = 260, // .. 263: insert disk side 1..4
    CmdDiskEject = 264,
    CmdReset = 272,
    CmdPause = 273,
    CmdFullScreen = 336,
    CmdZoom1 = 352, // .. 355
    CmdModeGb = 512,
    CmdModeSgb = 513,
    CmdModeCgb = 514,
    CmdModeGbBorder = 515,
    CmdModeCgbBorder = 516,
    CmdModeCgbInitialBorder = 517,
    CmdSaveState = 592,
    CmdLoadState = 593,
    CmdSlot0 = 608, // .. 617
    CmdKeyDialog = 768,
};

inline constexpr MenuEntry TopMenu[] = {
    {MenuPopupBegin, 0, "&Файл", 0},
    {MenuItem, CmdOpen, "&Запустить Rom", 0},
    {MenuItem, CmdClose, "&Закрыть Rom", 0},
    {MenuSeparator, 0, "", 0},
    {MenuItem, CmdReset, "&Сброс", 0},
    {MenuItem, CmdPause, "&Пауза", 1},
    {MenuSeparator, 0, "", 0},
    {MenuItem, CmdQuit, "&Выход", 0},
    {MenuPopupEnd, 0, "", 0},

    {MenuPopupBegin, 0, "&Статус", 0},
    {MenuItem, CmdSaveState, "&Сохранить статус", 0},
    {MenuItem, CmdLoadState, "&Загрузить статус", 0},
    {MenuSeparator, 0, "", 0},
    {MenuItem, CmdSlot0 + 0, "Слот &0", 1},
    {MenuItem, CmdSlot0 + 1, "Слот &1", 1},
    {MenuItem, CmdSlot0 + 2, "Слот &2", 1},
    {MenuItem, CmdSlot0 + 3, "Слот &3", 1},
    {MenuItem, CmdSlot0 + 4, "Слот &4", 1},
    {MenuItem, CmdSlot0 + 5, "Слот &5", 1},
    {MenuItem, CmdSlot0 + 6, "Слот &6", 1},
    {MenuItem, CmdSlot0 + 7, "Слот &7", 1},
    {MenuItem, CmdSlot0 + 8, "Слот &8", 1},
    {MenuItem, CmdSlot0 + 9, "Слот &9", 1},
    {MenuPopupEnd, 0, "", 0},

    {MenuPopupBegin, 0, "&Диск", 0},
    {MenuItem, CmdDiskSide1 + 0, "Сторона &1", 0},
    {MenuItem, CmdDiskSide1 + 1, "Сторона &2", 0},
    {MenuItem, CmdDiskSide1 + 2, "Сторона &3", 0},
    {MenuItem, CmdDiskSide1 + 3, "Сторона &4", 0},
    {MenuSeparator, 0, "", 0},
    {MenuItem, CmdDiskEject, "&Извлечь диск", 0},
    {MenuPopupEnd, 0, "", 0},

    {MenuPopupBegin, 0, "&Опции", 0},
    {MenuPopupBegin, 0, "&Видео", 0},
    {MenuItem, CmdFullScreen, "&Полноэкранное", 1},
    {MenuItem, CmdZoom1 + 0, "x&1 Размер", 0},
    {MenuItem, CmdZoom1 + 1, "x&2 Размер", 0},
    {MenuItem, CmdZoom1 + 2, "x&3 Размер", 0},
    {MenuItem, CmdZoom1 + 3, "x&4 Размер", 0},
    {MenuPopupEnd, 0, "", 0},
    {MenuPopupBegin, 0, "&GB", 0},
    {MenuItem, CmdModeGb, "Gameboy", 1},
    {MenuItem, CmdModeSgb, "Super Gameboy", 1},
    {MenuItem, CmdModeCgb, "Gameboy Color", 1},
    {MenuItem, CmdModeGbBorder, "Gameboy + SGB Border", 1},
    {MenuItem, CmdModeCgbBorder, "Gameboy Color + SGB Border", 1},
    {MenuItem, CmdModeCgbInitialBorder, "Gameboy Color + Initial SGB Border", 1},
    {MenuPopupEnd, 0, "", 0},
    {MenuItem, CmdKeyDialog, "Управление", 0},
    {MenuPopupEnd, 0, "", 0},
};

inline constexpr int TopMenuSize = int(sizeof TopMenu / sizeof TopMenu[0]);

// ModeSetting value of each Game Boy hardware item, 512..517.
inline constexpr unsigned char ModeOfItem[6] = {0x00, 0x01, 0x02, 0x81, 0x03, 0x40};
