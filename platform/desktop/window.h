// The desktop main window: what the host layer's other files and the GUI tests reach of it.
#pragma once

#include <QImage>
#include <QRect>

class QAction;
class QMainWindow;
class QMenuBar;
class QWidget;

// Where the picture is drawn inside a picture area of the given size. Windowed: the whole
// area (the picture is scaled to it). Full screen: a virtual 640 x 480 screen scaled by the
// largest whole factor that fits (at least 1) and centred, with the picture 1:1 in its middle.
QRect PictureTarget(int fullScreen, int areaWidth, int areaHeight, int viewWidth, int viewHeight);

// The window's icon, drawn at the given size.
QImage DesktopIconImage(int size);

QMainWindow* DesktopMainWindow();   // nullptr when no window exists
QWidget* DesktopPictureWidget();    // the client area below the menu bar
QAction* DesktopMenuAction(int id); // the menu item of a command id, or nullptr
QImage DesktopPresentedPicture();   // the picture as last presented (RGB32)
int DesktopOpenMenus();             // number of menus open now
