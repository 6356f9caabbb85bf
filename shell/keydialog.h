// The key dialog's behaviour without a window: the player page, the binding that has the
// focus, and the timer tick that binds a newly pressed key. The host builds the window from
// the layout below and forwards its focus changes and timer ticks here.
#pragma once

#include <cstdint>
#include <string>

#include "shell/shell.h"

// Control ids.
enum : int {
    KeyDialogPageList = 1002,
    KeyDialogFirstBox = 1003, // box id = 1003 + assignment x 10 + button
    KeyDialogLastBox = 1042,
    KeyDialogOk = 1100,
    KeyDialogCancel = 1101,
};

constexpr int KeyDialogTickMs = 100;

// Layout in dialog units (font Verdana 9).
struct KeyDialogRect {
    int X, Y, Width, Height;
};
constexpr KeyDialogRect KeyDialogSize{0, 0, 250, 200};
constexpr KeyDialogRect KeyDialogPageListRect{5, 5, 30, 60};
constexpr KeyDialogRect KeyDialogOkRect{128, 180, 50, 14};
constexpr KeyDialogRect KeyDialogCancelRect{185, 180, 50, 14};
inline KeyDialogRect KeyDialogRowLabelRect(int button) {
    return {40, 25 + 15 * button, 25, 10};
}
inline KeyDialogRect KeyDialogColumnLabelRect(int assignment) {
    return {70 + 40 * assignment, 10, 35, 10};
}
inline KeyDialogRect KeyDialogBoxRect(int assignment, int button) {
    return {70 + 40 * assignment, 25 + 15 * button, 35, 12};
}

extern const char* const KeyDialogTitle;
extern const char* const KeyDialogPageNames[4];
extern const char* const KeyDialogRowLabels[ButtonCount];
extern const char* const KeyDialogColumnLabels[4];
extern const char* const KeyDialogOkLabel;
extern const char* const KeyDialogCancelLabel;

struct KeyDialogState {
    int Page = 0;     // player page 0..3, kept between openings
    int Selected = 0; // binding of the page with the focus, 1..40; 0 = none
    uint8_t PreviousKeys[4096] = {};
};
extern KeyDialogState KeyDialog;

// Opening: nothing selected, one poll so the keys already held are not taken as new presses.
void KeyDialogOpen();
void KeyDialogSelectPage(int page);
// The binding word shown in a box of the current page (id 1003..1042).
uint32_t& KeyDialogBinding(int boxId);
std::string KeyDialogBoxText(int boxId);
// An edit box gained or lost the focus.
void KeyDialogFocus(int boxId);
void KeyDialogBlur(int boxId);
// The box after boxId, wrapping from the last to the first.
int KeyDialogNextBox(int boxId);
// One timer tick: polls the input and, when a binding is selected and a key went down since
// the previous poll, binds the first such key and selects the next box. Returns the id of the
// box the focus must move to, or 0 when nothing was bound.
int KeyDialogTick();
