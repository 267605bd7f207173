// The connect page on a computer where the machine's USB device cannot be opened: the wizard on
// the real USB port, the machine's queue in a private CUPS scheduler, its device on an emulated
// usbfs (umockdev). The line under the page's text says why and what to do, in the user's
// language, and goes once the machine answers.
#include <QLabel>
#include <QtTest>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include <unistd.h>

#include "app/qt/dialog_builder.h"
#include "app/firmware_installer_page.h"
#include "protocol/remote_controller.h"
#include "protocol/remote_request.h"
#include "resources/dialog_template.h"
#include "tests/app/wizard_harness.h"
#include "tests/support/emulated_usb_printer.h"
#include "tests/support/file_capabilities_dropped.h"
#include "tests/support/private_cupsd.h"
#include "updater/firmware_updater.h"

namespace {

constexpr const char* kSerial = "K61Z0042";
const std::string kMachineUri = std::string("usb://KOVALTA/TRV-61KZ?serial=") + kSerial;

enum class Fault { kNodeNotGranted, kUnplugged, kSchedulerStopped };

// The machine behind the emulated device, answering the byte-order probe and its status in
// normal mode once it can be reached.
void AnswerAsTheMachine(CEmulatedUsbPrinter& printer)
{
    printer.SetVendorReply(kRequestByteOrder, {0x01, 0x00, 0x34, 0x12});
    printer.SetVendorReply(kRequestStatus, Bytes(8, 0));
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class WizardCauseTest : public QObject {
    Q_OBJECT

private slots:
    void connectPageTellsWhyTheMachineCannotBeOpened_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("cause");

        for (const auto& [name, locale] : {std::pair{"english", "C.UTF-8"}, std::pair{"japanese", "ja_JP.UTF-8"}}) {
            QTest::addRow("accessDenied:%s", name) << QByteArray(locale) << Fault::kNodeNotGranted
                                                    << int{kStringCauseAccessDenied};
            QTest::addRow("noDevice:%s", name) << QByteArray(locale) << Fault::kUnplugged << int{kStringCauseNoDevice};
        }
        QTest::addRow("schedulerStopped:english") << QByteArray("C.UTF-8") << Fault::kSchedulerStopped
                                                  << int{kStringCauseSchedulerStopped};
    }

    void connectPageTellsWhyTheMachineCannotBeOpened()
    {
        QFETCH(QByteArray, locale);
        QFETCH(Fault, fault);
        QFETCH(int, cause);
        setenv("LANG", locale.constData(), 1);
        // The device first: libusb looks for usbfs when the first device opens.
        CEmulatedUsbPrinter printer(kSerial);
        AnswerAsTheMachine(printer);
        CPrivateCupsd cupsd;
        QVERIFY(cupsd.IsRunning());
        const std::string queue = "TRV-61KZ-wizard-" + std::to_string(getpid());
        QVERIFY(cupsd.AddQueue(queue, kMachineUri));

        // The wizard's threads start from this one, and take its capabilities with them.
        std::optional<CFileCapabilitiesDropped> capabilitiesDropped;
        switch (fault) {
        case Fault::kNodeNotGranted:
            printer.SetNodeMode(0000);
            capabilitiesDropped.emplace();
            break;
        case Fault::kUnplugged:
            printer.Unplug();
            break;
        case Fault::kSchedulerStopped:
            cupsd.Stop();
            break;
        }
        const QString expected = TableText(cause);
        CWizardHarness h(queue);
        QVERIFY(h.IsReady());

        h.Run([&] {
            QVERIFY(h.GoToPage(kPageConnect));
            QVERIFY2(h.WaitFor([&] { return h.ControlText(kIdConnectCause) == expected; }),
                     qPrintable(h.ControlText(kIdConnectCause)));
            QCOMPARE(h.PageText(), TableText(kStringConnectPage));
            QCOMPARE(h.ButtonRow(), TableText(kStringButtonBack) + " [" + TableText(kStringButtonNext) + "] " +
                                        TableText(kStringButtonCancel));
            VerifyTheLineFits(h);
            if (fault == Fault::kSchedulerStopped) {
                return;
            }
            // Put right, the machine answers and the line goes.
            if (fault == Fault::kNodeNotGranted) {
                printer.SetNodeMode(0660);
            } else {
                printer.PlugIn();
            }
            QVERIFY(h.WaitFor([&] { return h.Updater().GetLastState() != kNoStatus; }));
            QVERIFY(h.WaitFor([&] { return h.ControlText(kIdConnectCause).isEmpty(); }));
        });
    }

private:
    // The cause's whole text shows under the page's text, which also shows whole.
    static void VerifyTheLineFits(const CWizardHarness& h)
    {
        const QWidget* page = h.ActivePage();
        auto* text = GetDlgItemAs<QLabel>(page, kIdPageText);
        auto* line = GetDlgItemAs<QLabel>(page, kIdConnectCause);
        QVERIFY(text != nullptr && line != nullptr);
        QVERIFY2(line->heightForWidth(line->width()) <= line->height(),
                 qPrintable(QString("the line needs %1 pixels of %2").arg(line->heightForWidth(line->width()))
                                .arg(line->height())));
        QVERIFY(text->y() + text->heightForWidth(text->width()) <= line->y());
    }
};

QTEST_MAIN(WizardCauseTest)
#include "wizard_cause_test.moc"
