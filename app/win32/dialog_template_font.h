#pragma once
// The font of a dialog template in memory (DLGTEMPLATE or DLGTEMPLATEEX, with DS_SETFONT): the
// dialog manager lays a dialog out in its template's font, and a property sheet sizes itself and
// its pages by its own template's font.
#include <cstddef>
#include <span>
#include <vector>

#include "resources/dialog_template.h"

// A copy of the template whose font has the point size and face of the font (weight, italic and
// character set stay); empty when the template is cut short or names no font.
std::vector<std::byte> CopyWithDialogFont(std::span<const std::byte> dialogTemplate, const DialogFont& font);

// Gives the template the font where it lies, when the new face takes exactly the room of the old
// one (so the controls behind it stay where they are); false, the template untouched, otherwise.
// The template's length need not be known: only its header is read, which the caller vouches for
// (a property sheet's own template in its pre-create callback).
bool RewriteDialogFontInPlace(void* dialogTemplate, const DialogFont& font);
