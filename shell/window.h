// Main window logic without a toolkit: the menu state the refresh computes, and the window
// events the host layer forwards (activation, paint, moves, the menu loop, drops, destruction).
#pragma once

// State of one menu item as the last refresh left it.
struct MenuItemState {
    int Id;
    int Enabled;
    int Checked;
    char Label[64];
};

// The item's state, or nullptr for an id that has no item.
const MenuItemState* MenuItemStateOf(int id);

void ShellActivate(int active);    // the main window became active (1) or inactive (0)
void ShellActivateApp(int active); // the program became active (1) or inactive (0)
void ShellPaint();                 // the window needs its picture again
void ShellWindowMoved(int x, int y);
void ShellEnterMenuLoop();
void ShellExitMenuLoop();
void ShellEnterSizeMove();
// Files dropped on the window; only a drop of exactly one file opens it. Returns 1 when the
// drop was taken.
int ShellDropFiles(const char* const* paths, int count);
// The main window was destroyed: ends the program unless it is being rebuilt.
void ShellWindowDestroyed();
