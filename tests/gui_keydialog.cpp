// The key dialog window on Qt's offscreen platform: its controls, binding presses to the
// focused box, the page list, OK and Cancel through the menu command.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cstring>
#include <functional>

#include "platform/platform.h"
#include "shell/keydialog.h"
#include "shell/shell.h"

namespace {

// Runs the dialog; `drive` acts on it while it is up and must end it. *driven tells whether
// a dialog came up at all.
int RunDialog(bool* driven, const std::function<void(QDialog*)>& drive, int (*open)() = PlatformKeyDialog) {
    *driven = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [driven, drive] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        *driven = true;
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        drive(dialog);
        if (dialog->isVisible()) dialog->reject(); // a failed check must not hang the test
    });
    timer.start(0);
    return open();
}

QLineEdit* Box(QDialog* d, int id) {
    return d->findChild<QLineEdit*>(QString::number(id));
}
QPushButton* Button(QDialog* d, int id) {
    return d->findChild<QPushButton*>(QString::number(id));
}

int OpenThroughMenu() {
    ShellCommand(768);
    return 0;
}

} // namespace

class KeyDialogWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        SetDefaultBindings();
        KeyDialog = KeyDialogState{};
        InputSetUp();
        InputAcquire(1);
    }
    void cleanup() { InputRelease(); }

    void layoutAsDesigned() {
        bool driven;
        const int result = RunDialog(&driven, [](QDialog* d) {
            QCOMPARE(d->windowTitle(), QString::fromUtf8("Настройка управления"));
            auto* pages = d->findChild<QComboBox*>("1002");
            QVERIFY(pages);
            QCOMPARE(pages->count(), 4);
            for (int i = 0; i < 4; ++i) QCOMPARE(pages->itemText(i), QString("%1P").arg(i + 1));
            QCOMPARE(pages->currentIndex(), 0);

            QStringList labels;
            for (QLabel* l : d->findChildren<QLabel*>()) labels << l->text();
            labels.sort();
            QStringList expected = QString::fromUtf8("Вверх Вниз Влево Вправо A B AutoA AutoB Start Select "
                                                     "1игрок 2игрок 3игрок 4игрок")
                                       .split(' ');
            expected.sort();
            QCOMPARE(labels, expected);

            QCOMPARE(d->findChildren<QLineEdit*>().size(), 40);
            for (int id = 1003; id <= 1042; ++id) {
                QLineEdit* box = Box(d, id);
                QVERIFY2(box, qPrintable(QString::number(id)));
                QVERIFY(box->isReadOnly());
            }
            // Columns are the assignments, rows the buttons.
            QCOMPARE(Box(d, 1013)->y(), Box(d, 1003)->y());
            QVERIFY(Box(d, 1013)->x() > Box(d, 1003)->x() + Box(d, 1003)->width() - 1);
            QCOMPARE(Box(d, 1004)->x(), Box(d, 1003)->x());
            QVERIFY(Box(d, 1004)->y() > Box(d, 1003)->y() + Box(d, 1003)->height() - 1);
            QVERIFY(Box(d, 1012)->geometry().bottom() < Button(d, 1100)->y());
            QVERIFY(d->rect().contains(Button(d, 1101)->geometry()));

            QCOMPARE(Box(d, 1003)->text(), QString("Up"));
            QCOMPARE(Box(d, 1007)->text(), QString("X"));
            QCOMPARE(Box(d, 1017)->text(), QString("E"));
            QCOMPARE(Box(d, 1023)->text(), QString("???"));

            QCOMPARE(Button(d, 1100)->text(), QString("OK"));
            QCOMPARE(Button(d, 1101)->text(), QString::fromUtf8("Отмена"));
            auto* timer = d->findChild<QTimer*>("poll");
            QVERIFY(timer);
            QCOMPARE(timer->interval(), 100);
            QVERIFY(timer->isActive());
            QTest::mouseClick(Button(d, 1101), Qt::LeftButton);
        });
        QVERIFY(driven);
        QCOMPARE(result, 0);
    }

    void pressesBindAndMoveOn() {
        bool driven;
        const int result = RunDialog(&driven, [](QDialog* d) {
            Box(d, 1003)->setFocus();
            QTRY_COMPARE(KeyDialog.Selected, 1);
            QTest::keyPress(Box(d, 1003), Qt::Key_X);
            QTRY_COMPARE(KeyBinding(0, 0, ButtonUp), 0x22Du);
            QTRY_COMPARE(QApplication::focusWidget(), Box(d, 1004));
            QCOMPARE(Box(d, 1003)->text(), QString("X"));
            // X stays down over several ticks: bound once.
            QTest::qWait(350);
            QCOMPARE(KeyBinding(0, 0, ButtonDown), 0x2D0u);
            QTest::keyRelease(Box(d, 1004), Qt::Key_X);
            QTest::keyClick(Box(d, 1004), Qt::Key_Space);
            QTRY_COMPARE(KeyBinding(0, 0, ButtonDown), 0x239u);
            QCOMPARE(Box(d, 1004)->text(), QString("Space"));

            // Second player's page; its last box wraps to the first.
            auto* pages = d->findChild<QComboBox*>("1002");
            pages->setCurrentIndex(1);
            QCOMPARE(Box(d, 1003)->text(), QString("???"));
            Box(d, 1042)->setFocus();
            QTRY_COMPARE(KeyDialog.Selected, 40);
            QTest::keyClick(Box(d, 1042), Qt::Key_Down);
            QTRY_COMPARE(KeyBinding(1, 3, ButtonSelect), 0x2D0u);
            QTRY_COMPARE(QApplication::focusWidget(), Box(d, 1003));
            QCOMPARE(Box(d, 1042)->text(), QString("Down"));
            QTest::mouseClick(Button(d, 1100), Qt::LeftButton);
        });
        QVERIFY(driven);
        QCOMPARE(result, 1);
        QCOMPARE(KeyBinding(0, 0, ButtonUp), 0x22Du);
        QCOMPARE(KeyBinding(1, 3, ButtonSelect), 0x2D0u);

        // The page is kept for the next opening.
        RunDialog(&driven, [](QDialog* d) {
            QCOMPARE(d->findChild<QComboBox*>("1002")->currentIndex(), 1);
            QCOMPARE(Box(d, 1042)->text(), QString("Down"));
            d->reject();
        });
        QVERIFY(driven);
    }

    // Escape and Return are keys like any other: they bind and leave the dialog up; only OK ends
    // it, keeping both.
    void escapeAndReturnAreBindable() {
        bool driven;
        const int result = RunDialog(&driven, [](QDialog* d) {
            Box(d, 1003)->setFocus();
            QTRY_COMPARE(KeyDialog.Selected, 1);
            QTest::keyClick(Box(d, 1003), Qt::Key_Escape);
            QTRY_COMPARE(KeyBinding(0, 0, ButtonUp), 0x201u);
            QTRY_COMPARE(QApplication::focusWidget(), Box(d, 1004));
            QVERIFY(d->isVisible());
            QTest::keyClick(Box(d, 1004), Qt::Key_Return);
            QTRY_COMPARE(KeyBinding(0, 0, ButtonDown), 0x21Cu);
            QTest::qWait(150);
            QVERIFY(d->isVisible());
            QCOMPARE(d->result(), int(QDialog::Rejected)); // not ended: still up
            QTest::mouseClick(Button(d, 1100), Qt::LeftButton);
        });
        QVERIFY(driven);
        QCOMPARE(result, 1);
        QCOMPARE(KeyBinding(0, 0, ButtonUp), 0x201u);
        QCOMPARE(KeyBinding(0, 0, ButtonDown), 0x21Cu);
    }

    void cancelThroughTheMenuRestoresEveryWord() {
        for (int i = 0; i < 161; ++i) KeyBindingBlock[i] = uint32_t(0x400 + i);
        uint32_t before[161];
        std::memcpy(before, KeyBindingBlock, sizeof before);
        bool driven;
        RunDialog(
            &driven,
            [](QDialog* d) {
                Box(d, 1003)->setFocus();
                QTest::keyPress(Box(d, 1003), Qt::Key_Q);
                QTRY_COMPARE(KeyBinding(0, 0, ButtonUp), 0x210u);
                QTest::keyRelease(Box(d, 1004), Qt::Key_Q);
                QTest::mouseClick(Button(d, 1101), Qt::LeftButton);
            },
            OpenThroughMenu);
        QVERIFY(driven);
        QCOMPARE(std::memcmp(before, KeyBindingBlock, sizeof before), 0);
    }
};

QTEST_MAIN(KeyDialogWindowTest)
#include "gui_keydialog.moc"
