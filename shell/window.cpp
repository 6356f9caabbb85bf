// Main window commands and the menu refresh.
#include "shell/shell.h"

int SaveSlot = 0;
char SlotLabels[10][48];

void ShellCommand(int) {}
void MenuRefresh() {}
