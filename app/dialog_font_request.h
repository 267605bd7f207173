#pragma once
// The font the next wizard's windows are laid out with, one request per thread: with a request
// the property sheet gives its frame and every page this font, whatever their templates name;
// without one (a size of 0 or no face) each window keeps its template's font.
#include <string>

#include "resources/dialog_template.h"

void SetDialogFontRequest(int pointSize, const std::wstring& faceName);
// True, with the font, when a size and a face are both set.
bool GetDialogFontRequest(DialogFont& font);
