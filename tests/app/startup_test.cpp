// The program's start as a user meets it: a second copy refused, a lock file that cannot be opened
// told as such, the machines of the private scheduler's queues offered below the prompt, Start only
// on a machine.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/qt/dialog_builder.h"
#include "app/firm_inst_app.h"
#include "app/message_box.h"
#include "app/qt/qt_text.h"
#include "app/select_machine_dlg.h"
#include "platform/named_lock.h"
#include "platform/object_name.h"
#include "protocol/vesk_remote_controller.h"
#include "protocol/vesk_usb_remote_controller.h"
#include "resources/string_table.h"
#include "tests/app/modal_wait.h"
#include "tests/support/private_cupsd.h"
#include "updater/installer_lock.h"

namespace {

// Qt lists hidden top-level widgets too, so the presence of one is not enough and visibility is
// tested.
bool HasVisibleWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget* window) { return window->isVisible(); });
}

// Every message box the program shows, answered with OK, with what the user could see beside it.
class CMessageBoxRecorder {
public:
    // The two flags are taken at the moment the box is shown, as they may have changed once Run
    // has returned.
    struct Box {
        MessageBoxRequest request;
        bool windowVisible;
        bool instanceLockFree;
    };

    // Replaces the program's message box presenter for as long as the recorder lives. Answering at
    // once with OK lets Run go on without anyone at the screen.
    explicit CMessageBoxRecorder(QString lockDirectory)
        : m_lockDirectory(std::move(lockDirectory))
    {
        SetMessageBoxPresenter([this](const MessageBoxRequest& request) {
            m_boxes.push_back({request, HasVisibleWindow(), IsInstanceLockFree()});
            return int{kResultOk};
        });
    }
    // The presenter captures this object, so it must be taken out before the object goes away.
    ~CMessageBoxRecorder() { SetMessageBoxPresenter(nullptr); }

    const std::vector<Box>& Boxes() const { return m_boxes; }

    // Tries to take the lock without waiting and gives it back at once. Called from the presenter,
    // it tells whether the program holds the lock while its box is up; called after Run, whether
    // the lock was given back. A test that holds the lock itself would see false.
    bool IsInstanceLockFree() const
    {
        CNamedLock probe(kInstanceLockName, m_lockDirectory.toStdString());
        if (!probe.Wait(0)) {
            return false;
        }
        probe.Release();
        return true;
    }

private:
    // Must be the directory the program under test was given, or the probe would look at a
    // different lock.
    QString m_lockDirectory;
    std::vector<Box> m_boxes;
};

// Runs the action on the selection dialog once it shows; closes it if the action leaves it open,
// so a failed check never leaves the test waiting.
void WhenSelectionShows(const std::function<void(CVeskSelectMachineDlg&)>& action)
{
    // The action is copied into the timer, because the caller's temporary function is gone before
    // the timer fires. Whatever the action itself captures by reference must live until the dialog
    // has closed. Call this before DoModal, which blocks.
    QTimer::singleShot(0, [action] {
        CVeskSelectMachineDlg* dialog = WaitForModal<CVeskSelectMachineDlg>();
        if (dialog == nullptr) {
            return;
        }
        action(*dialog);
        if (dialog->isVisible()) {
            dialog->reject();
        }
    });
}

// Includes the prompt, which the device list has as its first entry.
QStringList Items(const QComboBox& list)
{
    QStringList items;
    for (int index = 0; index < list.count(); ++index) {
        items << list.itemText(index);
    }
    return items;
}

QComboBox& DeviceList(const CVeskSelectMachineDlg& dialog)
{
    return *GetDlgItemAs<QComboBox>(&dialog, kIdDeviceName);
}

QPushButton& StartButton(const CVeskSelectMachineDlg& dialog)
{
    return *GetDlgItemAs<QPushButton>(&dialog, kIdStart);
}

QString Text(int id)
{
    return ToQString(LoadString(id));
}

// The controls' ids in the order Tab visits them.
std::vector<int> TabOrder(const QWidget& dialog)
{
    std::vector<int> ids;
    // The focus chain is a ring, so the walk ends when it comes back to the dialog.
    for (QWidget* widget = dialog.nextInFocusChain(); widget != &dialog; widget = widget->nextInFocusChain()) {
        // Only the focus policy is asked, not whether the control is enabled, so a disabled
        // control still appears in the result. Widgets without a controlId are skipped.
        if ((widget->focusPolicy() & Qt::TabFocus) != 0 && widget->property("controlId").isValid()) {
            ids.push_back(widget->property("controlId").toInt());
        }
    }
    return ids;
}

// Overlapping or clipped controls are what a too wide font or a wrong unit conversion shows.
void VerifyControlsFitApart(const QWidget& dialog)
{
    std::vector<QWidget*> controls;
    // Only direct children are compared: their geometry is in the dialog's coordinates, and parts
    // nested inside a control would count as overlapping it.
    for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->property("controlId").isValid() && child->isVisible()) {
            controls.push_back(child);
        }
    }
    // Without a lower limit, a dialog in which no control was found would pass the loops below. A
    // failed check in this helper returns from the helper alone; the test is marked as failed but
    // its caller runs on.
    QVERIFY(controls.size() >= 4);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        QVERIFY2(dialog.rect().contains(controls[i]->geometry()), qPrintable(controls[i]->objectName()));
        // Starting at i + 1 compares each pair once and no control with itself; four controls make
        // six pairs.
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            QVERIFY2(!controls[i]->geometry().intersects(controls[j]->geometry()),
                     qPrintable(QStringLiteral("controls %1 and %2 overlap")
                                    .arg(controls[i]->property("controlId").toInt())
                                    .arg(controls[j]->property("controlId").toInt())));
        }
    }
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and data row. If a check fails here, Qt Test does not run the
    // test body.
    void init()
    {
        QVERIFY(m_lockDirectory.isValid());
        QVERIFY(m_cupsd.IsRunning());
    }

    void secondCopyIsRefusedBeforeAnyWindow()
    {
        // Plays the part of the first copy by holding the lock until the test ends.
        CNamedLock firstCopy(kInstanceLockName, m_lockDirectory.path().toStdString());
        QVERIFY(firstCopy.Wait(0));
        // With a usable machine in the queues, the box can come only from the lock and not from a
        // missing driver.
        QVERIFY(m_cupsd.AddQueue("TRV-61KZ", "usb://KOVALTA/TRV-61KZ?serial=KZ61000001"));
        CMessageBoxRecorder boxes(m_lockDirectory.path());

        CVeskFirmInstApp(false, m_lockDirectory.path().toStdString()).Run();

        QCOMPARE(boxes.Boxes().size(), std::size_t{1});
        const CMessageBoxRecorder::Box& box = boxes.Boxes().front();
        QCOMPARE(ToQString(box.request.text), Text(kStringAlreadyRunning));
        QCOMPARE(ToQString(box.request.caption), Text(kStringAppTitle));
        QCOMPARE(box.request.type, unsigned{kMbIconInformation});
        // The first check covers the moment of the box, the second the time after Run has
        // returned.
        QVERIFY(!box.windowVisible);
        QVERIFY(!HasVisibleWindow());
    }

    void lockFileThatCannotBeOpenedIsToldWithItsPathAndCause_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::addColumn<int>("cause");
        // Each row plants a different kind of object at the lock file's path and names the cause
        // the user should read.
        QTest::newRow("fifo") << true << int{kStringLockCauseNotRegularFile};
        QTest::newRow("symbolicLink") << false << int{kStringLockCauseSymbolicLink};
    }

    // Neither another copy nor a window: one box with the file and why it cannot be opened.
    void lockFileThatCannotBeOpenedIsToldWithItsPathAndCause()
    {
        QFETCH(bool, fifo);
        QFETCH(int, cause);
        // The path has to be built just as the lock builds its own, from the escaped name and the
        // suffix; otherwise the planted object would not be in its way.
        const QString lockFile =
            m_lockDirectory.filePath(QString::fromStdString(EscapeObjectName(kInstanceLockName) + ".lock"));
        const QByteArray path = lockFile.toUtf8();
        // Both calls return 0 on success. The link points to a path that is not meant to exist, so
        // only the link itself can be found there.
        QCOMPARE(fifo ? mkfifo(path.constData(), 0666) : symlink("/nonexistent/trv-61kz", path.constData()), 0);
        QVERIFY(m_cupsd.AddQueue("TRV-61KZ", "usb://KOVALTA/TRV-61KZ?serial=KZ61000001"));
        CMessageBoxRecorder boxes(m_lockDirectory.path());

        CVeskFirmInstApp(false, m_lockDirectory.path().toStdString()).Run();

        QCOMPARE(boxes.Boxes().size(), std::size_t{1});
        const CMessageBoxRecorder::Box& box = boxes.Boxes().front();
        const QString text = ToQString(box.request.text);
        // Only the beginning is compared, up to the blank line, so the advice after it can be
        // reworded without touching this test.
        QVERIFY2(text.startsWith(QStringLiteral("The lock file %1 cannot be opened: %2.\n\n").arg(lockFile, Text(cause))),
                 qPrintable(text));
        QVERIFY(text != Text(kStringAlreadyRunning));
        QCOMPARE(ToQString(box.request.caption), Text(kStringAppTitle));
        QVERIFY(!box.windowVisible);
        QVERIFY(!HasVisibleWindow());
        // What was planted is left as it was.
        struct stat info {};
        // lstat looks at the link itself, where stat would follow it to its absent target and
        // fail.
        QCOMPARE(lstat(path.constData(), &info), 0);
        QVERIFY(fifo ? S_ISFIFO(info.st_mode) : S_ISLNK(info.st_mode));
    }

    void noMachineSaysTheDriverIsMissingWhileHoldingTheLock()
    {
        // A printer of another make is present, so the test shows that queues are filtered and not
        // just counted.
        QVERIFY(m_cupsd.AddQueue("Office", "usb://OTHER/Laser?serial=1", "OTHER Laser Printer"));
        CMessageBoxRecorder boxes(m_lockDirectory.path());

        CVeskFirmInstApp(false, m_lockDirectory.path().toStdString()).Run();

        QCOMPARE(boxes.Boxes().size(), std::size_t{1});
        const CMessageBoxRecorder::Box& box = boxes.Boxes().front();
        QCOMPARE(ToQString(box.request.text), Text(kStringDriverMissing));
        QCOMPARE(ToQString(box.request.caption), Text(kStringAppTitle));
        QVERIFY(!box.windowVisible);
        // The lock is held while the box is up, which keeps a second copy out until the user has
        // answered, and is free again once Run has returned.
        QVERIFY(!box.instanceLockFree);
        QVERIFY(boxes.IsInstanceLockFree());
    }

    void selectionListsTheMachinesSortedBelowThePrompt()
    {
        AddMachineQueues();
        QStringList machines;
        QStringList connections;
        // Both flags start as the opposite of what is expected, so the test fails if the dialog
        // never shows and the action does not run.
        bool connectionChoosable = true;
        bool startEnabled = true;
        WhenSelectionShows([&](CVeskSelectMachineDlg& dialog) {
            // The state is copied out here because the dialog exists only inside RunSelection.
            machines = Items(DeviceList(dialog));
            const auto& connectionList = *GetDlgItemAs<QComboBox>(&dialog, kIdConnectionType);
            connections = Items(connectionList);
            connectionChoosable = connectionList.isEnabled();
            startEnabled = StartButton(dialog).isEnabled();
            QTest::mouseClick(GetDlgItemAs<QPushButton>(&dialog, kIdCancel), Qt::LeftButton);
        });

        const SelectionResult selection = RunSelection();

        // The order ignores case: by plain character codes "Zeta" would come before "mill-b". The
        // Office queue was added too but is another make, so it must not appear.
        QCOMPARE(machines, (QStringList{Text(kStringSelectDevice), QStringLiteral("Fräse-フライス"),
                                        QStringLiteral("mill-b"), QStringLiteral("Zeta")}));
        QCOMPARE(connections, QStringList{QStringLiteral("USB")});
        QVERIFY(!connectionChoosable);
        QVERIFY(!startEnabled);
        // Cancel ends the dialog with 2 and leaves the device name empty.
        QCOMPARE(selection.result, 2);
        QVERIFY(selection.deviceName.empty());
    }

    void startNeedsAMachineAndHandsItsNameOn()
    {
        AddMachineQueues();
        std::vector<bool> startEnabled;
        WhenSelectionShows([&](CVeskSelectMachineDlg& dialog) {
            QComboBox& list = DeviceList(dialog);
            // Down goes from the prompt to the first machine, Up returns to the prompt, and Down
            // selects the machine again. Start must follow with on, off, on, which shows that it
            // is also switched off again.
            for (const int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Down}) {
                QTest::keyClick(&list, static_cast<Qt::Key>(key));
                startEnabled.push_back(StartButton(dialog).isEnabled());
            }
            QTest::mouseClick(&StartButton(dialog), Qt::LeftButton);
        });

        const SelectionResult selection = RunSelection();

        QCOMPARE(startEnabled, (std::vector<bool>{true, false, true}));
        QCOMPARE(selection.result, kSelectStarted);
        // The first machine in sorted order, which is where the last Down key left the selection.
        QCOMPARE(ToQString(selection.deviceName), QStringLiteral("Fräse-フライス"));
        QCOMPARE(selection.connectionType, int{kConnectionTypeUSB});
    }

    void controlsFollowTheTabOrderOfTheLayout()
    {
        AddMachineQueues();
        std::vector<int> order;
        WhenSelectionShows([&](CVeskSelectMachineDlg& dialog) {
            order = TabOrder(dialog);
            VerifyControlsFitApart(dialog);
        });

        RunSelection();

        // The connection type is in the list although it cannot be changed, because TabOrder does
        // not ask whether a control is enabled.
        QCOMPARE(order, (std::vector<int>{kIdStart, kIdCancel, kIdConnectionType, kIdDeviceName}));
    }

    void japaneseLocaleShowsTheJapaneseTexts()
    {
        // Nothing in this test sets the language, so it has to run under a Japanese locale; this
        // check makes a wrong environment fail at once.
        QCOMPARE(GetUserLanguage(), Language::kJapanese);
        AddMachineQueues();
        QString title;
        QString prompt;
        QString cancel;
        WhenSelectionShows([&](CVeskSelectMachineDlg& dialog) {
            title = dialog.windowTitle();
            prompt = DeviceList(dialog).itemText(0);
            cancel = GetDlgItemAs<QPushButton>(&dialog, kIdCancel)->text();
            // The texts differ in width from the English ones, so the layout is checked again in
            // this language.
            VerifyControlsFitApart(dialog);
        });

        RunSelection();

        QCOMPARE(title, Text(kStringAppTitle));
        QCOMPARE(prompt, Text(kStringSelectDevice));
        std::wstring englishPrompt;
        // The prompt was compared with the current language's text above. Loading the English one
        // as well proves that this was not simply the English text.
        QVERIFY(LoadString(kStringSelectDevice, Language::kEnglish, englishPrompt));
        QVERIFY(prompt != ToQString(englishPrompt));
        QCOMPARE(cancel, QStringLiteral("キャンセル"));
    }

private:
    // The dialog writes the name and the connection type straight into these fields through
    // references.
    struct SelectionResult {
        int result;
        std::wstring deviceName;
        int connectionType;
    };

    // Adds three machines in an order that is not the sorted one, with a foreign printer between
    // them, so that both sorting and filtering show. A failed check leaves only this helper, and
    // the calling test goes on.
    void AddMachineQueues()
    {
        QVERIFY(m_cupsd.AddQueue("Zeta", "usb://KOVALTA/TRV-61KZ?serial=KZ61000003"));
        QVERIFY(m_cupsd.AddQueue("Office", "usb://OTHER/Laser?serial=1", "OTHER Laser Printer"));
        QVERIFY(m_cupsd.AddQueue("mill-b", "usb://KOVALTA/TRV-61KZ?serial=KZ61000002"));
        QVERIFY(m_cupsd.AddQueue("Fräse-フライス", "usb://KOVALTA/TRV-61KZ?serial=KZ61000001"));
    }

    static SelectionResult RunSelection()
    {
        // The -1 is a starting value that DoModal's result replaces.
        SelectionResult selection{-1, {}, 0};
        // Declared before the dialog so that it is destroyed after it, as the dialog is given a
        // reference to work with.
        CVeskUSBRemoteController lister;
        CVeskSelectMachineDlg dialog(selection.deviceName, selection.connectionType, lister);
        selection.result = dialog.DoModal();
        return selection;
    }

    QTemporaryDir m_lockDirectory;
    CPrivateCupsd m_cupsd;  // set up before the first libcups call, which reads CUPS_SERVER once a thread
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
