/*
 * Finds the visible static text controls among a window's direct children and measures whether
 * each one's current text fits its client area. The window style is translated into DrawText
 * flags, which decide both whether a control counts as text and how its text is measured. No state
 * is kept between calls, so each result describes the window only at that moment.
 */
#include "tests/windows/wizard/static_text_fit.h"

#include <iterator>

#include "platform/text.h"

namespace {

// All bits set, a value that no combination of flags built below reaches.
constexpr unsigned kNotText = ~0u;

bool IsStaticControl(HWND control)
{
    wchar_t className[16] = {};
    GetClassNameW(control, className, static_cast<int>(std::size(className)));
    return _wcsicmp(className, L"Static") == 0;
}

// The DrawText format a static control of the style draws its text with; kNotText for the styles
// that show a picture, a frame or nothing.
unsigned DrawFormatOf(LONG_PTR style)
{
    unsigned format = 0;
    switch (style & SS_TYPEMASK) {
    case SS_LEFT:
        format = DT_LEFT | DT_EXPANDTABS | DT_WORDBREAK;
        break;
    case SS_CENTER:
        format = DT_CENTER | DT_EXPANDTABS | DT_WORDBREAK;
        break;
    case SS_RIGHT:
        format = DT_RIGHT | DT_EXPANDTABS | DT_WORDBREAK;
        break;
    case SS_SIMPLE:
        format = DT_LEFT | DT_SINGLELINE;
        break;
    case SS_LEFTNOWORDWRAP:
        format = DT_LEFT | DT_EXPANDTABS;
        break;
    default:
        return kNotText;
    }
    if ((style & SS_NOPREFIX) != 0) {
        format |= DT_NOPREFIX;
    }
    // Such a control keeps its text on one line, so a long text shows up as too wide rather than
    // too high.
    if ((style & SS_CENTERIMAGE) != 0) {
        format |= DT_SINGLELINE | DT_VCENTER;
    }
    if ((style & SS_EDITCONTROL) != 0) {
        format |= DT_EDITCONTROL;
    }
    return format;
}

std::wstring WindowText(HWND window)
{
    // The length leaves out the terminating null, so one more character is reserved; the resize
    // then cuts to the count really copied. "Next" takes a buffer of 5 and ends as 4.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The text's extent in the control's font, wrapped at the client width as the control wraps it.
SIZE DrawnExtent(HWND control, const std::wstring& text, unsigned format, LONG width)
{
    RECT extent = {0, 0, width, 0};
    HDC dc = GetDC(control);
    const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0));
    // A null font means the control uses the system font, which the device context already has
    // selected.
    const HGDIOBJ previous = font != nullptr ? SelectObject(dc, font) : nullptr;
    // DT_CALCRECT draws nothing and only adjusts the rectangle: wrapped text grows downwards,
    // while a single line or an overlong word widens it. Five lines of 18 px need 90, too much for
    // a client height of 80.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &extent, format | DT_CALCRECT);
    if (previous != nullptr) {
        SelectObject(dc, previous);
    }
    ReleaseDC(control, dc);
    return {extent.right - extent.left, extent.bottom - extent.top};
}

} // namespace

std::vector<HWND> StaticTextControls(HWND window)
{
    std::vector<HWND> controls;
    for (HWND control = GetWindow(window, GW_CHILD); control != nullptr; control = GetWindow(control, GW_HWNDNEXT)) {
        // IsWindowVisible also requires visible parents, so a hidden window yields an empty list.
        if (IsStaticControl(control) && IsWindowVisible(control) &&
            DrawFormatOf(GetWindowLongPtrW(control, GWL_STYLE)) != kNotText) {
            controls.push_back(control);
        }
    }
    return controls;
}

// The control must be one StaticTextControls would accept, as kNotText is no usable format.
STextFit MeasureStaticText(HWND control)
{
    const std::wstring text = WindowText(control);
    RECT client = {};
    GetClientRect(control, &client);
    const unsigned format = DrawFormatOf(GetWindowLongPtrW(control, GWL_STYLE));
    // A client rectangle starts at 0,0, so its right and bottom are the width and height.
    return {GetDlgCtrlID(control), text, DrawnExtent(control, text, format, client.right),
            {client.right, client.bottom}};
}

std::vector<STextFit> MeasureStaticTexts(HWND window)
{
    std::vector<STextFit> fits;
    for (const HWND control : StaticTextControls(window)) {
        if (GetWindowTextLengthW(control) > 0) {
            fits.push_back(MeasureStaticText(control));
        }
    }
    return fits;
}

std::ostream& operator<<(std::ostream& out, const STextFit& fit)
{
    return out << "control " << fit.controlId << " needs " << fit.needed.cx << "x" << fit.needed.cy << " px, has "
               << fit.available.cx << "x" << fit.available.cy << ": \"" << WideToUtf8(fit.text) << "\"";
}
