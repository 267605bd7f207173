#pragma once
// Whether the static texts a window shows fit their controls: each control's current text measured
// in the control's own font and wrapped as the control draws it (its alignment, word breaks and
// prefix setting), against the control's client area.
#include "platform/win32/windows_api.h"

#include <ostream>
#include <string>
#include <vector>

struct STextFit {
    int controlId;
    std::wstring text;
    SIZE needed;     // pixels the text takes as the control draws it
    SIZE available;  // the control's client area

    bool Fits() const { return needed.cx <= available.cx && needed.cy <= available.cy; }
};

// The visible static text controls among the window's own controls (not pictures or frames).
std::vector<HWND> StaticTextControls(HWND window);
STextFit MeasureStaticText(HWND control);
// Every one of them that shows a text.
std::vector<STextFit> MeasureStaticTexts(HWND window);

// For the test's messages: "control 10351 needs 312x90 px, has 300x80: \"text\"".
std::ostream& operator<<(std::ostream& out, const STextFit& fit);
