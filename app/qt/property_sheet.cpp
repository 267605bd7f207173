/*
 * Runs a wizard on Qt: DoModal builds the frame, OnInitDialog shows the first page, and exec
 * handles events until EndModalLoop. The frame must exist before a page is shown or a button
 * changed, since its widget pointers are null until CreateFrame. SetActivePage brings pages up,
 * creating each on first use. Button states go through a queued call to ApplyWizardButtons.
 * Cancel, Esc and the close box meet in OnCancel, where the active page may refuse. Timer ticks
 * and device notices go on to virtual handlers.
 */
#include "app/qt/property_sheet.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QFrame>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimerEvent>

#include "app/dialog_font_request.h"
#include "app/qt/dialog_builder.h"
#include "app/qt/property_page.h"
#include "app/qt/qt_text.h"
#include "app/qt/resource_images.h"
#include "app/qt/window_menu.h"
#include "resources/dialog_template.h"
#include "resources/string_table.h"

namespace {

// The frame's own font when no font is requested.
const DialogFont kFrameFont{8, L"MS Shell Dlg"};

constexpr int kFrameMargin = 7;  // dialog units
// Only the size counts; the layout places the buttons.
constexpr DialogRect kButtonSize{0, 0, 50, 14};

DialogFont FontOr(const DialogFont& templateFont)
{
    DialogFont requested;
    // A requested font wins over the frame's own font and over a page's template font alike.
    return GetDialogFontRequest(requested) ? requested : templateFont;
}

QPushButton* AddFrameButton(QBoxLayout* row, int labelId, const QSize& size)
{
    auto* button = new QPushButton(ToQString(LoadString(labelId)));
    button->setFixedSize(size);
    // Leaves the choice of the button that Enter presses to ApplyWizardButtons.
    button->setAutoDefault(false);
    row->addWidget(button);
    return button;
}

} // namespace

CPropertySheet::CPropertySheet(const std::wstring& caption)
    : CNoticeWindow(this)
    , m_nActiveIndex(0)
    , m_bEnded(false)
    , m_pPageStack(nullptr)
    , m_pBackButton(nullptr)
    , m_pNextButton(nullptr)
    , m_pFinishButton(nullptr)
    , m_pCancelButton(nullptr)
{
    setWindowTitle(ToQString(caption));
}

// The pages belong to the derived sheet; each leaves the page stack when it is destroyed.
CPropertySheet::~CPropertySheet() = default;

void CPropertySheet::AddPage(CPropertyPage* page)
{
    // Stores just the pointer, so the page must stay alive while the sheet uses it; the order of
    // the calls is the order of the wizard.
    m_pages.push_back(page);
}

int CPropertySheet::DoModal()
{
    CreateFrame();
    OnInitDialog();
    // The first page's OnInitDialog or OnSetActive may already have ended the wizard; exec would
    // show it again and wait.
    if (m_bEnded) {
        return result();
    }
    return exec();
}

CPropertyPage* CPropertySheet::GetActivePage() const
{
    // The index is 0 even before a page is built, hence the IsCreated test; a sheet without pages
    // fails the range test.
    if (m_nActiveIndex < 0 || m_nActiveIndex >= GetPageCount() || !m_pages[m_nActiveIndex]->IsCreated()) {
        return nullptr;
    }
    return m_pages[m_nActiveIndex];
}

void CPropertySheet::SetWizardButtons(unsigned buttons)
{
    // Queuing keeps a call made in OnSetActive from disabling or hiding Next while its click is
    // still being handled. Requests run in order, so the last one stands.
    QMetaObject::invokeMethod(this, [this, buttons] { ApplyWizardButtons(buttons); }, Qt::QueuedConnection);
}

void CPropertySheet::CancelToClose()
{
    m_pCancelButton->setText(ToQString(LoadString(kStringButtonClose)));
}

void CPropertySheet::EnableCancelButton(bool enable)
{
    m_pCancelButton->setEnabled(enable);
}

void CPropertySheet::EndModalLoop(int result)
{
    m_bEnded = true;
    setResult(result);
    done(result);
}

void CPropertySheet::SetTitle(const std::wstring& title)
{
    setWindowTitle(ToQString(title));
}

bool CPropertySheet::OnInitDialog()
{
    SetActivePage(0);
    return true;
}

unsigned CPropertySheet::SetTimer(unsigned, unsigned period)
{
    // Qt picks the timer's id, and the id passed in is not used. OnTimer receives Qt's id, so a
    // caller must keep the return value to recognise its timer; 0 means that none was started.
    const int id = startTimer(static_cast<int>(period));
    return id > 0 ? static_cast<unsigned>(id) : 0;
}

void CPropertySheet::SetIcon(int iconId)
{
    setWindowIcon(LoadIconResource(iconId));
}

void CPropertySheet::AppendSystemMenuItem(unsigned commandId, const std::wstring& text)
{
    AppendWindowMenuItem(this, commandId, text, [this](unsigned command) { OnSysCommand(command); });
}

void CPropertySheet::timerEvent(QTimerEvent* event)
{
    OnTimer(static_cast<unsigned>(event->timerId()));
    QDialog::timerEvent(event);
}

void CPropertySheet::customEvent(QEvent* event)
{
    if (event->type() == CDeviceChangeEvent::kType) {
        const auto* notice = static_cast<CDeviceChangeEvent*>(event);
        OnDeviceChange(notice->GetEvent(), notice->GetParameter());
    }
    QDialog::customEvent(event);
}

void CPropertySheet::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open; OnCancel then ends the wizard only if the page
    // agrees.
    event->ignore();
    OnCancel();
}

void CPropertySheet::reject()
{
    OnCancel();
}

void CPropertySheet::OnCancel()
{
    CPropertyPage* page = GetActivePage();
    // While no page is built there is nobody to ask, and the wizard closes.
    if (page == nullptr || page->OnQueryCancel()) {
        EndModalLoop(kIdCancel);
    }
}

void CPropertySheet::CreateFrame()
{
    setFont(MakeDialogFont(FontOr(kFrameFont)));
    // The frame's measures come from the font just set: at units of 6 by 13, a button is 75 by 22
    // pixels and the margin 10.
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
    // The window keeps to the layout's size hint: the user cannot resize it, but it grows when a
    // larger page joins the stack.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_pBackButton, &QPushButton::clicked, this, [this] { SetActivePage(m_nActiveIndex - 1); });
    connect(m_pNextButton, &QPushButton::clicked, this, [this] { SetActivePage(m_nActiveIndex + 1); });
    connect(m_pFinishButton, &QPushButton::clicked, this, [this] { EndModalLoop(kWizardFinished); });
    connect(m_pCancelButton, &QPushButton::clicked, this, &CPropertySheet::OnCancel);
    ApplyWizardButtons(kWizardNone);
}

void CPropertySheet::SetActivePage(int index)
{
    // Back on the first page or Next on the last stops here, before the active index changes.
    if (index < 0 || index >= GetPageCount()) {
        return;
    }
    CPropertyPage* page = m_pages[index];
    // Set before the page is built, so GetActiveIndex and GetActivePage already answer for the new
    // page inside its OnInitDialog.
    m_nActiveIndex = index;
    if (!page->IsCreated()) {
        const DialogTemplate* pageTemplate = FindDialogTemplate(page->GetTemplateId(), GetUserLanguage());
        page->Create(this, MakeDialogFont(FontOr(pageTemplate->font)));
        m_pPageStack->addWidget(page);
    }
    m_pPageStack->setCurrentWidget(page);
    // Runs at each showing, whereas OnInitDialog runs once; the page is already the current
    // widget, and its return value plays no part.
    page->OnSetActive();
}

void CPropertySheet::ApplyWizardButtons(unsigned buttons)
{
    const bool finish = (buttons & kWizardFinish) != 0;
    m_pBackButton->setEnabled((buttons & kWizardBack) != 0);
    // Next and Finish hang on the same flag, so one of them shows while the other is hidden.
    m_pNextButton->setVisible(!finish);
    m_pNextButton->setEnabled((buttons & kWizardNext) != 0);
    m_pFinishButton->setVisible(finish);
    // A disabled Next is not the default, so without Finish neither of the two answers Enter. This
    // must follow the setEnabled call above, whose outcome it reads.
    m_pNextButton->setDefault(!finish && m_pNextButton->isEnabled());
    m_pFinishButton->setDefault(finish);
}
