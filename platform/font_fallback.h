#pragma once
// The face that stands in for a dialog font this computer does not have.
#include <string>

// The family fontconfig chooses for sans-serif text in the language ("ja"): a face that has its
// glyphs. Empty when fontconfig finds none.
std::string FindSansFamilyForLanguage(const std::string& language);
