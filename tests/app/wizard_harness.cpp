/*
 * Runs the wizard sheet in its modal loop and lets a script act on it from a callback inside that
 * loop. The script's waits spin nested event loops, so the wizard's timers keep working while the
 * script blocks. Both the waits and a repeating timer call Sample, which builds the record of
 * texts and progress that tests read after Run. Message boxes arrive through the presenter
 * installed in the constructor and are logged and answered without a real dialog. The sheet
 * pointer is set only during Run, and PageIndex turns its absence into -1, on which most page
 * queries rely.
 */
#include "tests/app/wizard_harness.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <unistd.h>
#include <utility>

#include "app/dialog_font_request.h"
#include "app/firmware_installer_sheet.h"
#include "app/qt/dialog_builder.h"
#include "app/vesk_wizard_sheet.h"
#include "platform/device_notice.h"
#include "protocol/controller_service.h"
#include "protocol/remote_controller.h"
#include "protocol/remote_request.h"
#include "protocol/vesk_remote_controller.h"
#include "resources/dialog_template.h"
#include "tests/support/access_lock_file.h"
#include "updater/firmware_updater.h"

namespace {

// A box stays open for three polls and a little more, as long as a user would take to read it.
constexpr int kBoxReadingTime = 3 * kStatusTimerPeriod + 100;
constexpr int kSampleInterval = 10;

} // namespace

// The process id keeps the device name, and the access lock file named after it, apart from those
// of another test process running at the same time.
CWizardHarness::CWizardHarness() : CWizardHarness("wizard test " + std::to_string(getpid()), true)
{
}

CWizardHarness::CWizardHarness(const std::string& queueName) : CWizardHarness(queueName, false)
{
}

// The name is copied into m_strName before it is moved into m_machine; members initialize in their
// declaration order, so m_strName must stay declared ahead of m_machine.
CWizardHarness::CWizardHarness(std::string deviceName, bool simulated)
    : m_strName(deviceName)
    , m_selectionNotices(&m_selectionWindow)
    // As the program does: the service takes the simulated machine before the wizard connects.
    , m_bReady(!simulated || UseSimulatedMachine(m_selectionNotices.GetNoticeTarget()))
    , m_machine(std::move(deviceName))
    , m_pSheet(nullptr)
    , m_nOpenBoxes(0)
    , m_bProgressHooked(false)
    , m_nProgressMismatches(0)
    , m_bSawMachineAway(false)
{
    m_previousPresenter =
        SetMessageBoxPresenter([this](const MessageBoxRequest& request) { return OnMessageBox(request); });
}

CWizardHarness::~CWizardHarness()
{
    // The installed presenter captures this object, so the previous one goes back before anything
    // else is torn down.
    SetMessageBoxPresenter(std::move(m_previousPresenter));
    DisconnectMachine();
    StopMachine();
    RemoveAccessLockFile(DeviceName());
}

MachineOptions OneImageMachine(const MachineOptions& more)
{
    // Options from the caller go last, after the two unit versions, so the base set stays at the
    // front of the list.
    MachineOptions options = {"--unit0", "V200 B300", "--unit1", "V300 B300"};
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

bool CWizardHarness::StartMachine(const MachineOptions& options)
{
    return m_machine.Start(options);
}

void CWizardHarness::StopMachine()
{
    m_machine.Stop();
}

// The sheet lives on this call's stack, so everything that points at it, the notice target and
// m_pSheet, is cleared before returning.
int CWizardHarness::Run(const std::function<void()>& script)
{
    CVeskWizardSheet sheet(DeviceName(), kConnectionTypeUSB, m_flowLimits);
    m_pSheet = &sheet;
    SetMainNoticeTarget(sheet.GetNoticeTarget());
    SetDialogFontRequest(12, L"MS Shell Dlg");

    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &sampler, [this] { Sample(); });
    sampler.start(kSampleInterval);
    bool scriptRan = false;
    // A zero timeout fires only once an event loop turns, so the script starts inside DoModal,
    // with the sheet as its context object.
    QTimer::singleShot(0, &sheet, [&] {
        scriptRan = true;
        script();
        if (sheet.isVisible()) {
            sheet.EndModalLoop(kWizardClosedByTest);
        }
    });
    // The property sheet's own loop, as the program runs it, so that the font request holds.
    const int result = sheet.CPropertySheet::DoModal();

    sampler.stop();
    SetMainNoticeTarget(0);
    m_pSheet = nullptr;
    // If the modal loop ended before the script got its turn, the sheet's own result would look
    // like a genuine outcome, so kWizardClosedByTest replaces it.
    return scriptRan ? result : kWizardClosedByTest;
}

// Needs a running wizard: m_pSheet is dereferenced unchecked, so callers outside Run must test it
// first, as OnMessageBox does.
CFirmwareUpdater& CWizardHarness::Updater() const
{
    return *m_pSheet->m_pUpdater;
}

bool CWizardHarness::IsOpen() const
{
    return m_pSheet != nullptr && m_pSheet->isVisible();
}

int CWizardHarness::PageIndex() const
{
    return m_pSheet != nullptr && m_pSheet->GetActivePage() != nullptr ? m_pSheet->GetActiveIndex() : -1;
}

int CWizardHarness::PageTemplateId() const
{
    return PageIndex() >= 0 ? m_pSheet->GetActivePage()->GetTemplateId() : 0;
}

QString CWizardHarness::PageText() const
{
    return ControlText(kIdPageText);
}

const QWidget* CWizardHarness::ActivePage() const
{
    return PageIndex() >= 0 ? m_pSheet->GetActivePage() : nullptr;
}

QString CWizardHarness::ControlText(int controlId) const
{
    return PageIndex() >= 0 ? ToQString(GetDlgItemText(m_pSheet->GetActivePage(), controlId)) : QString();
}

QString CWizardHarness::PageNumber() const
{
    return PageIndex() >= 0 ? ToQString(GetDlgItemText(m_pSheet->GetActivePage(), kIdPageNumber)) : QString();
}

QString CWizardHarness::ButtonRow() const
{
    if (m_pSheet == nullptr) {
        return {};
    }
    ApplyPostedButtons();
    QList<QPushButton*> buttons = m_pSheet->findChildren<QPushButton*>();
    buttons.removeIf([this](const QPushButton* button) { return !button->isVisibleTo(m_pSheet); });
    std::sort(buttons.begin(), buttons.end(), [this](const QPushButton* left, const QPushButton* right) {
        // Positions are mapped to the sheet because x() alone is relative to each button's own
        // parent.
        return left->mapTo(m_pSheet, QPoint()).x() < right->mapTo(m_pSheet, QPoint()).x();
    });
    QStringList labels;
    for (const QPushButton* button : buttons) {
        labels << (button->isEnabled() ? button->text() : "[" + button->text() + "]");
    }
    return labels.join(' ');
}

QPushButton* CWizardHarness::FindButton(int labelId) const
{
    if (m_pSheet == nullptr) {
        return nullptr;
    }
    ApplyPostedButtons();
    const QString label = TableText(labelId);
    for (QPushButton* button : m_pSheet->findChildren<QPushButton*>()) {
        if (button->text() == label && button->isVisibleTo(m_pSheet)) {
            return button;
        }
    }
    return nullptr;
}

bool CWizardHarness::Click(int labelId)
{
    // The button is looked up afresh on each poll, since the label may appear on a button, or the
    // button become enabled, only later.
    QPushButton* button = nullptr;
    if (!WaitFor([&] {
            button = FindButton(labelId);
            return button != nullptr && button->isEnabled();
        })) {
        return false;
    }
    // Records the text showing right before the click, which may replace it at once.
    Sample();
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

// Going from page 0 to page 2 takes two clicks, each waiting for its page. It only moves forward:
// asked for an earlier page than the one showing, it clicks nothing and returns false.
bool CWizardHarness::GoToPage(int page)
{
    while (PageIndex() < page) {
        const int next = PageIndex() + 1;
        if (!Click(kStringButtonNext) || !WaitForPage(next)) {
            return false;
        }
    }
    return PageIndex() == page;
}

bool CWizardHarness::WaitForPage(int page)
{
    return WaitFor([&] { return PageIndex() == page; });
}

bool CWizardHarness::WaitForText(const QString& text, int timeout)
{
    return WaitFor([&] { return PageText() == text; }, timeout);
}

bool CWizardHarness::WaitFor(const std::function<bool()>& condition, int timeout)
{
    // A closed wizard ends the wait as if it had succeeded, so the condition is evaluated once
    // more to decide the result. Conditions therefore run repeatedly and should have no side
    // effects that matter.
    return QTest::qWaitFor([&] {
        Sample();
        return !IsOpen() || condition();
    }, timeout) && condition();
}

bool CWizardHarness::WaitUntilClosed(int timeout)
{
    return QTest::qWaitFor([&] { return !IsOpen(); }, timeout);
}

void CWizardHarness::WaitTicks(int count)
{
    // The extra half period keeps the end of the wait away from a timer tick: a count of 3 waits
    // 3.5 periods.
    QTest::qWait(count * kStatusTimerPeriod + kStatusTimerPeriod / 2);
}

void CWizardHarness::PressEscape()
{
    QTest::keyClick(m_pSheet, Qt::Key_Escape);
}

void CWizardHarness::PressCloseBox()
{
    m_pSheet->close();
}

QStringList CWizardHarness::TextsShownOn(int page) const
{
    QStringList texts;
    for (const SShownText& shown : m_texts) {
        if (shown.page == page) {
            texts << shown.text;
        }
    }
    return texts;
}

bool CWizardHarness::WasShown(const QString& text) const
{
    return std::any_of(m_texts.begin(), m_texts.end(), [&](const SShownText& shown) { return shown.text == text; });
}

QStringList CWizardHarness::BoxTexts() const
{
    QStringList texts;
    for (const SShownBox& box : m_boxes) {
        texts << ToQString(box.request.text);
    }
    return texts;
}

QStringList CWizardHarness::ImagesTaken()
{
    QStringList images;
    for (const std::string& image : m_machine.ImagesTaken()) {
        images << QString::fromStdString(image);
    }
    return images;
}

int CWizardHarness::RequestCount(int code)
{
    return m_machine.RequestCount(code);
}

// The pages post their button changes; the user sees them once the current event is handled.
void CWizardHarness::ApplyPostedButtons()
{
    // A null receiver delivers the queued calls of all objects in this thread, and the event type
    // leaves other posted events in the queue.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

std::wstring CWizardHarness::DeviceName() const
{
    // Widens char by char, which is right for plain ASCII names only.
    return std::wstring(m_strName.begin(), m_strName.end());
}

int CWizardHarness::OnMessageBox(const MessageBoxRequest& request)
{
    ++m_nOpenBoxes;
    // The page, its text and the updater's state are captured before the wait below, during which
    // polls could change them. A second box opening in that wait would be recorded with openBoxes
    // 2.
    m_boxes.push_back({request, PageIndex(), PageText(), m_pSheet != nullptr && Updater().IsWaiting(), m_nOpenBoxes});
    // A modal box runs the events, the poll timer's among them, while it is open.
    QTest::qWait(kBoxReadingTime);
    --m_nOpenBoxes;
    // Boxes without the Yes/No bit return here, so they use up none of the queued answers.
    if ((request.type & kMbYesNo) == 0) {
        return kResultOk;
    }
    if (m_answers.empty()) {
        return kResultNo;
    }
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

void CWizardHarness::Sample()
{
    const int page = PageIndex();
    if (page < 0) {
        return;
    }
    const QString text = PageText();
    // Only a change from the last entry is stored, so a text that goes and comes back is listed
    // twice, while one that stays is listed once.
    if (m_texts.empty() || m_texts.back().page != page || m_texts.back().text != text) {
        m_texts.push_back({page, text});
    }
    if (page == kPageInstall) {
        SampleInstallPage();
    }
}

void CWizardHarness::SampleInstallPage()
{
    auto* bar = GetDlgItemAs<QProgressBar>(m_pSheet->GetActivePage(), kIdProgress);
    if (bar == nullptr) {
        return;
    }
    // valueChanged reports later changes only, so the starting value is stored by hand; the flag
    // prevents a second connection, which would record each value twice.
    if (!m_bProgressHooked) {
        m_bProgressHooked = true;
        m_progress.push_back(bar->value());
        QObject::connect(bar, &QProgressBar::valueChanged, bar, [this](int value) { m_progress.push_back(value); });
    }
    const std::uint32_t state = Updater().GetLastState();
    // Without a status there is no progress to compare. States of phase 8 and above are left out
    // too. Otherwise each differing sample counts, so one lasting difference adds up over several
    // samples.
    if (state == kNoStatus) {
        m_bSawMachineAway = true;
    } else if (StatePhase(state) < 8 && static_cast<std::uint32_t>(bar->value()) != StateProgress(state)) {
        ++m_nProgressMismatches;
    }
}
