// The About box with the build's version information, the window menu that opens it, and the logo
// on the dialog's background.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <optional>
#include <vector>

#include "app/about_dlg.h"
#include "app/alpha_bitmap.h"
#include "app/qt/dialog_builder.h"
#include "app/qt/qt_text.h"
#include "app/qt/resource_images.h"
#include "app/qt/window_menu.h"
#include "resources/string_table.h"
#include "tests/app/modal_wait.h"

namespace {

// Holds copies of the texts, because the box is gone by the time a test compares them.
struct AboutBoxLines {
    QString title;
    QString version;
    QString copyright;
};

// Reads the About box once it shows and closes it with OK.
void ReadAboutBoxWhenShown(std::optional<AboutBoxLines>& lines)
{
    // DoModal blocks its caller, so this is queued beforehand and runs inside the event loop of
    // the box. The optional is captured by reference and must outlive the timer; it stays empty
    // when no box appears within the limit.
    QTimer::singleShot(0, [&lines] {
        CAboutDlg* box = WaitForModal<CAboutDlg>();
        if (box == nullptr) {
            return;
        }
        lines = AboutBoxLines{box->windowTitle(), ToQString(GetDlgItemText(box, kIdAboutVersion)),
                              ToQString(GetDlgItemText(box, kIdAboutCopyright))};
        // The texts are copied before this click, since it ends the dialog.
        QTest::mouseClick(GetDlgItemAs<QPushButton>(box, kIdOk), Qt::LeftButton);
    });
}

// Builds version information as lines of path=value. The translation and the block name are
// separate arguments so that a test can make them disagree: with "040904b0" and "041104b0" the
// Translation line names a block for which there are no strings.
std::string VersionBlock(const char* translation, const char* block, const char* fileVersion, bool withCopyright)
{
    std::string text = std::string("\\VarFileInfo\\Translation=") + translation + "\n";
    const std::string prefix = std::string("\\StringFileInfo\\") + block + "\\";
    text += prefix + "FileVersion=" + fileVersion + "\n";
    if (withCopyright) {
        text += prefix + "LegalCopyright=Copyright (C) 2022 KOVALTA Corporation\n";
    }
    return text;
}

} // namespace

class AboutTest : public QObject {
    Q_OBJECT

private slots:
    void versionLinesFollowTheFileVersion_data()
    {
        QTest::addColumn<QString>("block");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("copyright");
        QTest::addColumn<bool>("found");
        const QString copyright = QStringLiteral("Copyright (C) 2022 KOVALTA Corporation");
        auto block = [](const char* translation, const char* name, const char* version, bool withCopyright) {
            return QString::fromStdString(VersionBlock(translation, name, version, withCopyright));
        };
        QTest::newRow("four parts") << block("041104b0", "041104b0", "3.1.0.0", true) << "Version 3.10" << copyright
                                    << true;
        QTest::newRow("third part joins the second") << block("041104b0", "041104b0", "1.2.3.4", true)
                                                     << "Version 1.23" << copyright << true;
        QTest::newRow("two parts stand as they are") << block("041104b0", "041104b0", "2.05", true)
                                                     << "Version 2.05" << copyright << true;
        QTest::newRow("another translation") << block("040904b0", "040904b0", "4.2.1.0", true) << "Version 4.21"
                                             << copyright << true;
        // FileVersion is present, but under a block the Translation line does not name, so it must
        // not be used.
        QTest::newRow("strings of another translation") << block("040904b0", "041104b0", "3.1.0.0", true)
                                                        << "Version ----" << copyright << false;
        // One missing entry fails the whole read: the version falls back to dashes although its
        // own line is there.
        QTest::newRow("no copyright line") << block("041104b0", "041104b0", "3.1.0.0", false) << "Version ----"
                                           << copyright << false;
        QTest::newRow("no translation") << QStringLiteral("\\StringFileInfo\\041104b0\\FileVersion=3.1.0.0\n")
                                        << "Version ----" << copyright << false;
    }

    void versionLinesFollowTheFileVersion()
    {
        QFETCH(QString, block);
        QFETCH(QString, version);
        QFETCH(QString, copyright);
        QFETCH(bool, found);
        std::wstring versionLine;
        std::wstring copyrightLine;

        // Both lines are compared even when the read fails, because the fallback texts are part of
        // the result.
        const bool read = CAboutDlg::ReadVersionInfo(CVersionInfo(block.toStdString()), versionLine, copyrightLine);

        QCOMPARE(ToQString(versionLine), version);
        QCOMPARE(ToQString(copyrightLine), copyright);
        QCOMPARE(read, found);
    }

    void aboutBoxShowsTheBuildsVersion()
    {
        // The strings start with a text of their own so that the check below proves they were
        // cleared, not merely left alone. Having no version information at all gives empty lines,
        // unlike an incomplete block, which gives the fallback texts.
        std::wstring version = L"unread";
        std::wstring copyright = L"unread";
        QVERIFY(!CAboutDlg::ReadVersionInfo(std::nullopt, version, copyright));
        QVERIFY(version.empty() && copyright.empty());

        std::optional<AboutBoxLines> lines;
        // Has to be armed before DoModal, which returns only after the box is closed.
        ReadAboutBoxWhenShown(lines);
        const int result = CAboutDlg(LoadString(kStringAppTitle)).DoModal();

        QVERIFY(lines.has_value());
        QCOMPARE(lines->title, QStringLiteral("About TRV-61KZ Firmware Installer"));
        QCOMPARE(lines->version, QStringLiteral("Version 3.10"));
        QVERIFY(lines->copyright.contains(QStringLiteral("2022")));
        QVERIFY(lines->copyright.contains(QStringLiteral("KOVALTA Corporation")));
        // Accepted shows that the box was ended by the OK button.
        QCOMPARE(result, int{QDialog::Accepted});
    }

    // Right click, Shift+F10 and the Menu key each open the menu, also from a control with the
    // focus; its About entry opens the box.
    void windowMenuOffersAboutByMouseAndKeyboard()
    {
        QDialog window;
        auto* control = new QPushButton(QStringLiteral("Start"), &window);
        std::vector<unsigned> commands;
        // The callback notes the command before passing it on, as handling it opens the About box,
        // and the count is compared afterwards.
        AppendWindowMenuItem(&window, kSysCommandAbout, LoadString(kStringAboutMenuItem), [&commands](unsigned command) {
            commands.push_back(command);
            HandleSysCommand(command);
        });
        window.resize(300, 200);
        window.show();
        // The focus is on the button, so the keyboard openers show that the menu also opens when a
        // child control gets the key.
        control->setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Each opener is kept with its name, which is printed once it has passed, so the output
        // shows how far the loop came.
        const std::vector<std::pair<const char*, std::function<void()>>> openers = {
            {"right click", [&window] { QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, QPoint(150, 150)); }},
            {"Shift+F10", [control] { QTest::keyClick(control, Qt::Key_F10, Qt::ShiftModifier); }},
            // The X11 platform turns the Menu key into this event; the offscreen one does not.
            {"Menu key", [control] {
                 const QPoint centre = control->rect().center();
                 QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, centre, control->mapToGlobal(centre));
                 QApplication::sendEvent(control, &menuKey);
             }},
        };
        for (const auto& [name, open] : openers) {
            QStringList entries;
            std::optional<AboutBoxLines> about;
            // Queued before the menu opens, because an open menu may run its own event loop and
            // keep open() from returning.
            QTimer::singleShot(0, [&entries, &about] {
                QMenu* menu = WaitForVisible<QMenu>([] { return QApplication::activePopupWidget(); });
                if (menu == nullptr) {
                    return;
                }
                for (const QAction* action : menu->actions()) {
                    // A separator is written as a dash so that the comparison covers its place as
                    // well as the text entries.
                    entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
                }
                // The reader of the About box is queued before the click, since the click opens
                // that box modally and may not return until it is closed.
                ReadAboutBoxWhenShown(about);
                // About is the last entry, so the click goes to the centre of the last action.
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().last()).center());
            });
            const std::size_t commandsBefore = commands.size();
            open();
            // The menu and the box are handled by timers, so open() may return before the texts
            // have been read.
            QTRY_VERIFY_WITH_TIMEOUT(about.has_value(), kWindowWaitLimit);

            QCOMPARE(entries, (QStringList{QStringLiteral("-"), ToQString(LoadString(kStringAboutMenuItem))}));
            // Exactly one more command than before means that an opener did not trigger the entry
            // twice.
            QCOMPARE(commands.size(), commandsBefore + 1);
            QCOMPARE(commands.back(), kSysCommandAbout);
            QCOMPARE(about->version, QStringLiteral("Version 3.10"));
            qInfo("%s opened the menu", name);
        }
    }

    void logoBackgroundTakesTheDialogColour()
    {
        const QImage stored = LoadBitmapResource(kLogoBitmapId);
        QCOMPARE(stored.size(), QSize(265, 50));
        QCOMPARE(stored.format(), QImage::Format_Indexed8);
        // The bottom left pixel is taken as the background colour, and the next check pins its
        // value so that a changed image is noticed here first.
        const QRgb storedBackground = stored.pixel(0, stored.height() - 1);
        QCOMPARE(storedBackground, qRgb(250, 250, 250));
        const QColor dialogColour(236, 233, 216);

        // The order matters: Load fetches the bitmap, Prepare recolours it for the dialog, and
        // GetBitmap then gives the result.
        CAlphaBitmap& logo = GetProgramLogo();
        QVERIFY(logo.Load());
        QVERIFY(logo.Prepare(dialogColour));

        const QImage& shown = logo.GetBitmap();
        QCOMPARE(shown.size(), stored.size());
        int backgroundPixels = 0;
        for (int y = 0; y < stored.height(); ++y) {
            for (int x = 0; x < stored.width(); ++x) {
                const bool background = stored.pixel(x, y) == storedBackground;
                backgroundPixels += background ? 1 : 0;
                // Background pixels must become exactly the dialog colour and the others must stay
                // as stored, which also catches a recolouring that spreads into the logo.
                QCOMPARE(shown.pixel(x, y), background ? dialogColour.rgb() : stored.pixel(x, y));
            }
        }
        // Keeps the loop above from passing on an image with hardly any background: of 265 x 50 =
        // 13250 pixels, more than 6625 must be background.
        QVERIFY(backgroundPixels > stored.width() * stored.height() / 2);
        QVERIFY(!logo.Prepare(dialogColour));  // the loaded bitmap is handed over once
    }
};

QTEST_MAIN(AboutTest)
#include "about_test.moc"
