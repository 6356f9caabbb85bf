// The key dialog window: a page list of the four players, 40 read-only boxes naming the keys
// bound on the page, OK and Cancel. Pressing a key or a joystick button while a box has the
// focus binds it there (the rule is in shell/keydialog.cpp; a 100 ms timer drives it).
#include <cmath>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>

#include "platform/desktop/desktop_input.h"
#include "platform/platform.h"
#include "shell/keydialog.h"

namespace {

// Dialog units to pixels for the dialog font (Verdana 9).
constexpr double UnitX = 1.5, UnitY = 1.75;

QRect Pixels(const KeyDialogRect& r) {
    return QRect(int(std::lround(r.X * UnitX)), int(std::lround(r.Y * UnitY)),
                 int(std::lround(r.Width * UnitX)), int(std::lround(r.Height * UnitY)));
}

class KeyDialogWindow : public QDialog {
  public:
    explicit KeyDialogWindow(QWidget* parent) : QDialog(parent) {
        setWindowTitle(QString::fromUtf8(KeyDialogTitle));
        setFont(QFont("Verdana", 9));
        setFixedSize(Pixels(KeyDialogSize).size());
        installEventFilter(this);

        Pages = new QComboBox(this);
        Pages->setObjectName(QString::number(KeyDialogPageList));
        for (const char* name : KeyDialogPageNames) Pages->addItem(QString::fromUtf8(name));
        // The rectangle's height counts the dropped-down list; the closed box is one line.
        QRect pagesRect = Pixels(KeyDialogPageListRect);
        pagesRect.setHeight(Pages->sizeHint().height());
        Pages->setGeometry(pagesRect);
        Pages->installEventFilter(this);

        for (int b = 0; b < ButtonCount; ++b) {
            auto* label = new QLabel(QString::fromUtf8(KeyDialogRowLabels[b]), this);
            // Up to the boxes, so a wider substitute font does not clip "Вправо".
            KeyDialogRect r = KeyDialogRowLabelRect(b);
            r.Width = KeyDialogBoxRect(0, b).X - r.X - 1;
            label->setGeometry(Pixels(r));
        }
        for (int a = 0; a < 4; ++a) {
            auto* label = new QLabel(QString::fromUtf8(KeyDialogColumnLabels[a]), this);
            label->setGeometry(Pixels(KeyDialogColumnLabelRect(a)));
        }
        // Boxes in id order, so Tab walks them as the ids go: down a column, then the next.
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < ButtonCount; ++b) {
                const int id = KeyDialogFirstBox + a * 10 + b;
                auto* box = new QLineEdit(this);
                box->setObjectName(QString::number(id));
                box->setReadOnly(true);
                box->setGeometry(Pixels(KeyDialogBoxRect(a, b)));
                box->installEventFilter(this);
                Boxes[id - KeyDialogFirstBox] = box;
            }

        auto* ok = new QPushButton(QString::fromUtf8(KeyDialogOkLabel), this);
        ok->setObjectName(QString::number(KeyDialogOk));
        ok->setGeometry(Pixels(KeyDialogOkRect));
        // Every key is a key to bind: Return presses no button and Escape does not cancel.
        ok->setAutoDefault(false);
        ok->installEventFilter(this);
        auto* cancel = new QPushButton(QString::fromUtf8(KeyDialogCancelLabel), this);
        cancel->setObjectName(QString::number(KeyDialogCancel));
        cancel->setGeometry(Pixels(KeyDialogCancelRect));
        cancel->setAutoDefault(false);
        cancel->installEventFilter(this);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

        Pages->setCurrentIndex(KeyDialog.Page);
        connect(Pages, &QComboBox::currentIndexChanged, this, [this](int index) {
            KeyDialogSelectPage(index);
            ShowNames();
        });
        ShowNames();

        // The input is read while the dialog is up, whichever of the program's windows the
        // window system calls active at this moment.
        InputAcquire(1);
        KeyDialogOpen();
        Timer = new QTimer(this);
        Timer->setObjectName("poll");
        Timer->setInterval(KeyDialogTickMs);
        connect(Timer, &QTimer::timeout, this, [this] { Tick(); });
        Timer->start();
        connect(this, &QDialog::finished, Timer, &QTimer::stop);
    }

    void ShowNames() {
        for (int i = 0; i < 40; ++i) {
            Boxes[i]->setText(QString::fromStdString(KeyDialogBoxText(KeyDialogFirstBox + i)));
            Boxes[i]->setCursorPosition(0);
        }
    }

  protected:
    // The dialog's own keys (Escape cancels, Return presses the default button) are keys to
    // bind here; only OK, Cancel and the window's close button end the dialog.
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            // The dialog's key events feed the same key table as the main window's.
            auto* key = static_cast<QKeyEvent*>(event);
            if (!key->isAutoRepeat())
                DesktopKeyEvent(key->nativeScanCode(), key->key(), event->type() == QEvent::KeyPress);
            break;
        }
        case QEvent::FocusIn: KeyDialogFocus(watched->objectName().toInt()); break;
        case QEvent::FocusOut: KeyDialogBlur(watched->objectName().toInt()); break;
        default: break;
        }
        return QDialog::eventFilter(watched, event);
    }

  private:
    void Tick() {
        // Input counts while one of the program's windows is active, as for the main window.
        const int active = QGuiApplication::applicationState() == Qt::ApplicationActive;
        if (active != InputEnabled) InputAcquire(active);
        const int next = KeyDialogTick();
        if (!next) return;
        ShowNames();
        Boxes[next - KeyDialogFirstBox]->setFocus(Qt::OtherFocusReason);
    }

    QComboBox* Pages = nullptr;
    QLineEdit* Boxes[40] = {};
    QTimer* Timer = nullptr;
};

QWidget* MainWindowWidget() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
    return QApplication::activeWindow();
}

} // namespace

int PlatformKeyDialog() {
    KeyDialogWindow dialog(MainWindowWidget());
    const int result = dialog.exec() == QDialog::Accepted ? 1 : 0;
    return result;
}
