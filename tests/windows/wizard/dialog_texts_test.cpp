// The program's two dialogs besides the wizard, opened in process as the program opens them, in
// the user's language: every static text of the About box and of the machine selection dialog fits
// its control.
#include "platform/win32/windows_api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

#include "app/about_dlg.h"
#include "app/message_box.h"
#include "app/select_machine_dlg.h"
#include "protocol/vesk_usb_remote_controller.h"
#include "resources/dialog_template.h"
#include "resources/string_table.h"
#include "tests/windows/transport/test_printer.h"
#include "tests/windows/wizard/static_text_fit.h"

namespace {

using ::testing::IsEmpty;

// A dialog shows within this many ticks of the reader, or not at all.
constexpr int kReaderTicks = 500;
constexpr UINT kReaderInterval = 10;

// What the reader took from the dialog of the thread once it showed.
struct SDialogTexts {
    bool shown = false;
    std::wstring caption;
    std::vector<STextFit> fits;
};

SDialogTexts* g_pReading = nullptr;
int g_nTicksLeft = 0;

BOOL CALLBACK TakeDialog(HWND window, LPARAM found)
{
    wchar_t className[16] = {};
    GetClassNameW(window, className, static_cast<int>(std::size(className)));
    if (wcscmp(className, L"#32770") == 0 && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// A thread timer, so that the dialog's own modal loop runs it: once the dialog shows, its static
// texts are measured and it is closed with Cancel.
void CALLBACK ReadShownDialog(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &TakeDialog, reinterpret_cast<LPARAM>(&dialog));
    if (dialog == nullptr && --g_nTicksLeft > 0) {
        return;
    }
    KillTimer(nullptr, timer);
    if (dialog != nullptr) {
        g_pReading->shown = true;
        wchar_t caption[256] = {};
        GetWindowTextW(dialog, caption, static_cast<int>(std::size(caption)));
        g_pReading->caption = caption;
        g_pReading->fits = MeasureStaticTexts(dialog);
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    }
}

// Runs the dialog (its DoModal) and reads it once it shows.
SDialogTexts ReadDialog(const std::function<int()>& doModal)
{
    SDialogTexts texts;
    g_pReading = &texts;
    g_nTicksLeft = kReaderTicks;
    SetTimer(nullptr, 0, kReaderInterval, &ReadShownDialog);
    doModal();
    g_pReading = nullptr;
    return texts;
}

std::vector<int> ControlIds(const std::vector<STextFit>& fits)
{
    std::vector<int> ids;
    for (const STextFit& fit : fits) {
        ids.push_back(fit.controlId);
    }
    return ids;
}

// The text the control of the id showed; "(none)" when the dialog showed no such text.
std::wstring TextOf(const std::vector<STextFit>& fits, int controlId)
{
    const auto found = std::find_if(fits.begin(), fits.end(), [controlId](const STextFit& fit) {
        return fit.controlId == controlId;
    });
    return found != fits.end() ? found->text : L"(none)";
}

// A string of the program's own version resource, read with the system's functions.
std::wstring OwnVersionString(const wchar_t* name)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD ignored = 0;
    std::vector<std::byte> block(GetFileVersionInfoSizeW(path, &ignored));
    void* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\041104b0\\") + name;
    if (block.empty() || !GetFileVersionInfoW(path, 0, static_cast<DWORD>(block.size()), block.data()) ||
        !VerQueryValueW(block.data(), query.c_str(), &value, &length) || value == nullptr) {
        return L"(none)";
    }
    return static_cast<const wchar_t*>(value);
}

std::vector<STextFit> Clipped(const std::vector<STextFit>& fits)
{
    std::vector<STextFit> clipped;
    for (const STextFit& fit : fits) {
        if (!fit.Fits()) {
            clipped.push_back(fit);
        }
    }
    return clipped;
}

} // namespace

TEST(DialogTexts, AboutBoxLinesFit)
{
    const SDialogTexts about = ReadDialog([] { return CAboutDlg(LoadString(kStringAppTitle)).DoModal(); });

    ASSERT_TRUE(about.shown);
    EXPECT_THAT(ControlIds(about.fits), ::testing::IsSupersetOf({int{kIdAboutVersion}, int{kIdAboutCopyright}}));
    EXPECT_THAT(Clipped(about.fits), IsEmpty());
}

// The program carries the version resource this test program carries: the box reads its lines
// from it, with the version as the About box writes it ("3.1.0.0" is "Version 3.10").
TEST(DialogTexts, AboutBoxReadsTheVersionResource)
{
    ASSERT_EQ(OwnVersionString(L"FileVersion"), L"3.1.0.0");

    const SDialogTexts about = ReadDialog([] { return CAboutDlg(LoadString(kStringAppTitle)).DoModal(); });

    ASSERT_TRUE(about.shown);
    EXPECT_EQ(about.caption, L"About TRV-61KZ Firmware Installer");
    EXPECT_EQ(TextOf(about.fits, kIdAboutVersion), L"Version 3.10");
    EXPECT_EQ(TextOf(about.fits, kIdAboutCopyright), OwnVersionString(L"LegalCopyright"));
}

// The selection dialog lists the machines of the spooler: a queue of the machine's driver of the
// test's own, so that the dialog shows instead of telling that the driver is missing.
TEST(DialogTexts, SelectionDialogLabelsFit)
{
    const CTestPrinter machine(L"TRV-61KZ dialog texts " + std::to_wstring(GetCurrentProcessId()), L"USB001");
    ASSERT_TRUE(machine.IsInstalled());
    std::vector<std::wstring> boxes;
    const MessageBoxPresenter previous = SetMessageBoxPresenter([&](const MessageBoxRequest& request) {
        boxes.push_back(request.text);
        return int{kResultOk};
    });

    const SDialogTexts selection = ReadDialog([] {
        std::wstring deviceName;
        int connectionType = 0;
        CVeskUSBRemoteController lister;
        return CVeskSelectMachineDlg(deviceName, connectionType, lister).DoModal();
    });

    SetMessageBoxPresenter(previous);
    EXPECT_THAT(boxes, IsEmpty());
    ASSERT_TRUE(selection.shown);
    EXPECT_THAT(selection.fits, ::testing::Not(IsEmpty()));
    EXPECT_THAT(Clipped(selection.fits), IsEmpty());
}
