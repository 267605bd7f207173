#include "app/firmware_installer_sheet.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QFrame>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimerEvent>

#include "app/dialog_builder.h"
#include "app/firmware_installer_page.h"
#include "app/message_box.h"
#include "app/qt_text.h"
#include "app/window_menu.h"
#include "protocol/controller_service.h"
#include "resources/dialog_template.h"
#include "resources/string_table.h"
#include "updater/install_flow.h"

namespace {

thread_local DialogFont t_fontRequest{0, L""};

// The frame's own font when no font is requested.
const DialogFont kFrameFont{8, L"MS Shell Dlg"};

constexpr int kFrameMargin = 7;  // dialog units
constexpr DialogRect kButtonSize{0, 0, 50, 14};

bool HasFontRequest()
{
    return t_fontRequest.pointSize != 0 && !t_fontRequest.faceName.empty();
}

QPushButton* AddFrameButton(QBoxLayout* row, int labelId, const QSize& size)
{
    auto* button = new QPushButton(ToQString(LoadString(labelId)));
    button->setFixedSize(size);
    button->setAutoDefault(false);
    row->addWidget(button);
    return button;
}

} // namespace

void SetDialogFontRequest(int pointSize, const std::wstring& faceName)
{
    t_fontRequest = {pointSize, faceName};
}

CFirmwareInstallerSheet::CFirmwareInstallerSheet(const std::wstring& caption)
    : CNoticeWindow(this)
    , m_pUpdater(nullptr)
    , m_pFlow(nullptr)
    , m_nTimerId(0)
    , m_nBusy(0)
    , m_strCaption(caption)
    , m_nActiveIndex(0)
    , m_bEnded(false)
    , m_pPageStack(nullptr)
    , m_pBackButton(nullptr)
    , m_pNextButton(nullptr)
    , m_pFinishButton(nullptr)
    , m_pCancelButton(nullptr)
{
}

// The pages belong to the derived sheet; each leaves the page stack when it is destroyed.
CFirmwareInstallerSheet::~CFirmwareInstallerSheet()
{
    SetStatusNoticeTarget(0);
}

void CFirmwareInstallerSheet::AddPage(CFirmwareInstallerPage* page)
{
    m_pages.push_back(page);
}

int CFirmwareInstallerSheet::DoModal()
{
    SetDialogFontRequest(0, L"");
    return RunModalLoop();
}

int CFirmwareInstallerSheet::RunModalLoop()
{
    CreateFrame();
    OnInitDialog();
    if (m_bEnded) {
        return result();
    }
    return exec();
}

CFirmwareInstallerPage* CFirmwareInstallerSheet::GetActivePage() const
{
    if (m_nActiveIndex < 0 || m_nActiveIndex >= GetPageCount() || !m_pages[m_nActiveIndex]->IsCreated()) {
        return nullptr;
    }
    return m_pages[m_nActiveIndex];
}

void CFirmwareInstallerSheet::SetWizardButtons(unsigned buttons)
{
    QMetaObject::invokeMethod(this, [this, buttons] { ApplyWizardButtons(buttons); }, Qt::QueuedConnection);
}

void CFirmwareInstallerSheet::CancelToClose()
{
    m_pCancelButton->setText(ToQString(LoadString(kStringButtonClose)));
}

void CFirmwareInstallerSheet::EnableCancelButton(bool enable)
{
    m_pCancelButton->setEnabled(enable);
}

void CFirmwareInstallerSheet::EndModalLoop(int result)
{
    m_bEnded = true;
    setResult(result);
    done(result);
}

bool CFirmwareInstallerSheet::OnInitDialog()
{
    InstallWindowMenu(this, [this](unsigned command) { OnSysCommand(command); });
    setWindowIcon(m_hIcon);
    m_nBusy = 0;
    SetActivePage(0);
    setWindowTitle(ToQString(m_strCaption));
    m_nTimerId = startTimer(kStatusTimerPeriod);
    SetStatusNoticeTarget(GetNoticeTarget());
    return true;
}

void CFirmwareInstallerSheet::OnTimer(int id)
{
    if (id == m_nTimerId) {
        PollFlow();
    }
}

void CFirmwareInstallerSheet::PollFlow()
{
    if (m_nBusy != 0 || m_pFlow == nullptr) {
        return;
    }
    m_nBusy = 1;
    m_pFlow->Poll();
    if (CFirmwareInstallerPage* page = GetActivePage()) {
        page->OnStatusTimer();
    }
    m_nBusy -= 1;
}

void CFirmwareInstallerSheet::OnSysCommand(unsigned command)
{
    HandleSysCommand(command);
}

void CFirmwareInstallerSheet::timerEvent(QTimerEvent* event)
{
    OnTimer(event->timerId());
    QDialog::timerEvent(event);
}

void CFirmwareInstallerSheet::customEvent(QEvent* event)
{
    if (event->type() == CDeviceChangeEvent::kType &&
        static_cast<CDeviceChangeEvent*>(event)->GetEvent() == kNoticeMachineStatusChanged) {
        PollFlow();
    }
    QDialog::customEvent(event);
}

void CFirmwareInstallerSheet::closeEvent(QCloseEvent* event)
{
    event->ignore();
    OnCancel();
}

void CFirmwareInstallerSheet::reject()
{
    OnCancel();
}

void CFirmwareInstallerSheet::OnCancel()
{
    CFirmwareInstallerPage* page = GetActivePage();
    if (page == nullptr || page->OnQueryCancel()) {
        EndModalLoop(kResultCancel);
    }
}

void CFirmwareInstallerSheet::CreateFrame()
{
    setFont(MakeDialogFont(HasFontRequest() ? t_fontRequest : kFrameFont));
    const DialogBaseUnits units = GetDialogBaseUnits(font());
    const QSize buttonSize = MapDialogRect(kButtonSize, units).size();
    const int margin = MapDialogRect({0, 0, kFrameMargin, kFrameMargin}, units).width();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, margin);
    layout->setSpacing(margin);
    m_pPageStack = new QStackedWidget;
    layout->addWidget(m_pPageStack);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(margin, 0, margin, 0);
    row->setSpacing(0);
    row->addStretch();
    m_pBackButton = AddFrameButton(row, kStringButtonBack, buttonSize);
    m_pNextButton = AddFrameButton(row, kStringButtonNext, buttonSize);
    m_pFinishButton = AddFrameButton(row, kStringButtonFinish, buttonSize);
    row->addSpacing(margin);
    m_pCancelButton = AddFrameButton(row, kStringButtonCancel, buttonSize);
    layout->addLayout(row);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_pBackButton, &QPushButton::clicked, this, [this] { SetActivePage(m_nActiveIndex - 1); });
    connect(m_pNextButton, &QPushButton::clicked, this, [this] { SetActivePage(m_nActiveIndex + 1); });
    connect(m_pFinishButton, &QPushButton::clicked, this, [this] { EndModalLoop(kWizardFinished); });
    connect(m_pCancelButton, &QPushButton::clicked, this, &CFirmwareInstallerSheet::OnCancel);
    ApplyWizardButtons(kWizardNone);
}

void CFirmwareInstallerSheet::SetActivePage(int index)
{
    if (index < 0 || index >= GetPageCount()) {
        return;
    }
    CFirmwareInstallerPage* page = m_pages[index];
    m_nActiveIndex = index;
    if (!page->IsCreated()) {
        const DialogTemplate* pageTemplate = FindDialogTemplate(page->GetTemplateId(), GetUserLanguage());
        page->Create(this, MakeDialogFont(HasFontRequest() ? t_fontRequest : pageTemplate->font));
        m_pPageStack->addWidget(page);
    }
    m_pPageStack->setCurrentWidget(page);
    page->OnSetActive();
}

void CFirmwareInstallerSheet::ApplyWizardButtons(unsigned buttons)
{
    const bool finish = (buttons & kWizardFinish) != 0;
    m_pBackButton->setEnabled((buttons & kWizardBack) != 0);
    m_pNextButton->setVisible(!finish);
    m_pNextButton->setEnabled((buttons & kWizardNext) != 0);
    m_pFinishButton->setVisible(finish);
    m_pNextButton->setDefault(!finish && m_pNextButton->isEnabled());
    m_pFinishButton->setDefault(finish);
}
