#pragma once
// The program's compiled dialog templates (DLGTEMPLATE or DLGTEMPLATEEX resources).
#include <cstddef>
#include <span>

// The template of the id in the user's language (GetUserLanguage), else the one the system finds
// (the About box's template exists once, for both languages); empty when the program has none.
std::span<const std::byte> FindDialogResource(int templateId);
