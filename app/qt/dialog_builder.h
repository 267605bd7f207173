#pragma once
// Windows built from the program's dialog templates. Positions and sizes are in dialog units: a
// horizontal unit is a quarter of the font's average character width, a vertical unit an eighth of
// its height.
#include <QFont>
#include <QRect>
#include <string>

#include "resources/dialog_template.h"

class QWidget;

struct DialogBaseUnits {
    int x;  // average character width in pixels
    int y;  // character height in pixels
};

// The dialog font: the template's face when this computer has it, else the sans face that
// fontconfig picks for Japanese text, so both languages show with one face.
QFont MakeDialogFont(const DialogFont& font);
DialogBaseUnits GetDialogBaseUnits(const QFont& font);
QRect MapDialogRect(const DialogRect& rect, DialogBaseUnits units);

// Gives the dialog the template's font, controls (placed, styled, in tab order) and client size.
void CreateDialogControls(QWidget* dialog, const DialogTemplate& dialogTemplate, const QFont& font);

// The control of the id among the dialog's children; null when there is none.
QWidget* GetDlgItem(const QWidget* dialog, int id);
template <typename Control>
Control* GetDlgItemAs(const QWidget* dialog, int id)
{
    return dynamic_cast<Control*>(GetDlgItem(dialog, id));
}
void SetDlgItemText(QWidget* dialog, int id, const std::wstring& text);
std::wstring GetDlgItemText(const QWidget* dialog, int id);
