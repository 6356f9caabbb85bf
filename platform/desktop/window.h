// The desktop main window: what the host layer's other files and the GUI tests reach of it.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

class QAction;
class QMainWindow;
class QMenuBar;
class QWidget;

// Where the picture is drawn inside a picture area of the given size. Windowed: the whole
// area (the picture is scaled to it). Full screen: a virtual 640 x 480 screen scaled by the
// largest whole factor that fits (at least 1) and centred, with the picture 1:1 in its middle.
QRect PictureTarget(int fullScreen, int areaWidth, int areaHeight, int viewWidth, int viewHeight);

// Where a window of the given outer size goes when another copy of the program already runs
// with its window at (x, y): beside it on the right, else on the left, below or above,
// whichever fits in the screen area first; else offset down and right, so it never covers the
// other exactly.
QPoint BesidePosition(const QRect& screenArea, int x, int y, int width, int height);

// The window's icon, drawn at the given size.
QImage DesktopIconImage(int size);

QMainWindow* DesktopMainWindow();   // nullptr when no window exists
QWidget* DesktopPictureWidget();    // the client area below the menu bar
QAction* DesktopMenuAction(int id); // the menu item of a command id, or nullptr
QImage DesktopPresentedPicture();   // the picture as last presented (RGB32)
int DesktopOpenMenus();             // number of menus open now
