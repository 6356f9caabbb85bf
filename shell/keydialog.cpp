// The key dialog's behaviour: page, focus and the binding of a newly pressed key.
#include "shell/keydialog.h"

#include <cstring>

const char* const KeyDialogTitle = "Настройка управления";
const char* const KeyDialogPageNames[4] = {"1P", "2P", "3P", "4P"};
const char* const KeyDialogRowLabels[ButtonCount] = {"Вверх", "Вниз",  "Влево", "Вправо", "A",
                                                     "B",     "AutoA", "AutoB", "Start",  "Select"};
const char* const KeyDialogColumnLabels[4] = {"1игрок", "2игрок", "3игрок", "4игрок"};
const char* const KeyDialogOkLabel = "OK";
const char* const KeyDialogCancelLabel = "Отмена";

KeyDialogState KeyDialog;

namespace {

int IsBox(int boxId) {
    return boxId >= KeyDialogFirstBox && boxId <= KeyDialogLastBox;
}

} // namespace

void KeyDialogOpen() {
    KeyDialog.Selected = 0;
    InputPoll();
}

void KeyDialogSelectPage(int page) {
    if (page >= 0 && page < 4) KeyDialog.Page = page;
}

uint32_t& KeyDialogBinding(int boxId) {
    if (!IsBox(boxId)) boxId = KeyDialogFirstBox;
    const int index = boxId - KeyDialogFirstBox;
    return KeyBinding(KeyDialog.Page, index / 10, index % 10);
}

std::string KeyDialogBoxText(int boxId) {
    return KeyName(KeyDialogBinding(boxId));
}

void KeyDialogFocus(int boxId) {
    if (IsBox(boxId)) KeyDialog.Selected = boxId - (KeyDialogFirstBox - 1);
}

void KeyDialogBlur(int boxId) {
    if (KeyDialog.Selected == boxId - (KeyDialogFirstBox - 1)) KeyDialog.Selected = 0;
}

int KeyDialogNextBox(int boxId) {
    return boxId >= KeyDialogLastBox ? KeyDialogFirstBox : boxId + 1;
}

int KeyDialogTick() {
    std::memcpy(KeyDialog.PreviousKeys, KeyState, sizeof KeyState);
    InputPoll();
    if (!KeyDialog.Selected) return 0;
    // While the keyboard is read by scan code the virtual-key range only mirrors it; binding
    // the scan code keeps the binding independent of the keyboard layout.
    const int first = InputKeyboardByScanCode() ? 0x100 : 0;
    for (int code = first; code < 4096; ++code) {
        if (!KeyState[code] || KeyState[code] == KeyDialog.PreviousKeys[code]) continue;
        const int box = KeyDialog.Selected + (KeyDialogFirstBox - 1);
        KeyDialogBinding(box) = uint32_t(code);
        const int next = KeyDialogNextBox(box);
        KeyDialogFocus(next);
        return next;
    }
    return 0;
}
