/*
 * Asks fontconfig which sans-serif family it would choose for a language and returns that family's
 * name, or an empty string when a step fails.
 */
#include "platform/font_fallback.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace {

struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

} // namespace

std::string FindSansFamilyForLanguage(const std::string& language)
{
    const std::string request = "sans-serif:lang=" + language;
    Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>(request.c_str())));
    if (!pattern || !FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) {
        return {};
    }
    // FcFontMatch expects a pattern that has been through both the configuration's substitutions
    // and these defaults.
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    FcChar8* family = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch) {
        return {};
    }
    // The name points into memory owned by match, so it is copied into the result before match is
    // destroyed.
    return reinterpret_cast<const char*>(family);
}
