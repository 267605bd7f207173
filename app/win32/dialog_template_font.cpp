#include "app/win32/dialog_template_font.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace {

constexpr std::uint32_t kSetFontStyle = 0x40;  // DS_SETFONT
constexpr std::uint16_t kExtendedSignature = 0xFFFF;
constexpr std::size_t kExtendedStyleOffset = 12;  // after dlgVer, signature, helpID, exStyle
constexpr std::size_t kExtendedHeaderSize = 26;
constexpr std::size_t kHeaderSize = 18;
// Weight, italic and character set follow the point size in an extended template.
constexpr std::size_t kExtendedFontFieldsSize = 4;

// Where a template's font lies: the point size, the face, and the end of the font (the face's
// terminating zero, then padding to a 4-byte boundary), where the controls begin.
struct SFontPlace {
    std::size_t pointSize;
    std::size_t face;
    std::size_t end;
};

std::size_t AlignToDword(std::size_t offset)
{
    return (offset + 3) & ~static_cast<std::size_t>(3);
}

// Reads 16-bit words of a template, never past its size.
class CTemplateReader {
public:
    CTemplateReader(const std::byte* data, std::size_t size) : m_pData(data), m_nSize(size) {}

    std::size_t Offset() const { return m_nOffset; }
    void Seek(std::size_t offset) { m_nOffset = offset; }

    bool ReadWord(std::uint16_t& word)
    {
        if (m_nOffset > m_nSize || m_nSize - m_nOffset < sizeof word) {
            return false;
        }
        std::memcpy(&word, m_pData + m_nOffset, sizeof word);
        m_nOffset += sizeof word;
        return true;
    }

    bool ReadDword(std::uint32_t& value)
    {
        std::uint16_t low = 0;
        std::uint16_t high = 0;
        if (!ReadWord(low) || !ReadWord(high)) {
            return false;
        }
        value = low | (static_cast<std::uint32_t>(high) << 16);
        return true;
    }

    // A zero-terminated UTF-16 string.
    bool SkipString()
    {
        std::uint16_t character = 0;
        do {
            if (!ReadWord(character)) {
                return false;
            }
        } while (character != 0);
        return true;
    }

    // A menu or class field: nothing (0), an ordinal (0xFFFF and a word) or a string.
    bool SkipNameOrOrdinal()
    {
        std::uint16_t first = 0;
        if (!ReadWord(first)) {
            return false;
        }
        if (first == 0xFFFF) {
            return ReadWord(first);
        }
        return first == 0 || SkipString();
    }

private:
    const std::byte* m_pData;
    std::size_t m_nSize;
    std::size_t m_nOffset = 0;
};

std::optional<SFontPlace> FindFontPlace(const std::byte* data, std::size_t size)
{
    CTemplateReader reader(data, size);
    std::uint16_t version = 0;
    std::uint16_t signature = 0;
    if (!reader.ReadWord(version) || !reader.ReadWord(signature)) {
        return std::nullopt;
    }
    const bool extended = signature == kExtendedSignature;
    reader.Seek(extended ? kExtendedStyleOffset : 0);
    std::uint32_t style = 0;
    if (!reader.ReadDword(style) || (style & kSetFontStyle) == 0) {
        return std::nullopt;
    }
    reader.Seek(extended ? kExtendedHeaderSize : kHeaderSize);
    if (!reader.SkipNameOrOrdinal() || !reader.SkipNameOrOrdinal() || !reader.SkipString()) {
        return std::nullopt;
    }
    SFontPlace place{};
    place.pointSize = reader.Offset();
    place.face = place.pointSize + sizeof(std::uint16_t) + (extended ? kExtendedFontFieldsSize : 0);
    reader.Seek(place.face);
    if (!reader.SkipString()) {
        return std::nullopt;
    }
    place.end = AlignToDword(reader.Offset());
    return place;
}

void AppendWord(std::vector<std::byte>& bytes, std::uint16_t word)
{
    const auto* first = reinterpret_cast<const std::byte*>(&word);
    bytes.insert(bytes.end(), first, first + sizeof word);
}

// The font as it lies in a template from place.pointSize on: the point size, the extended fields
// as they were, the face and its zero, and the padding to place.pointSize's next 4-byte boundary.
std::vector<std::byte> EncodeFont(const std::byte* data, const SFontPlace& place, const DialogFont& font)
{
    std::vector<std::byte> bytes;
    AppendWord(bytes, static_cast<std::uint16_t>(font.pointSize));
    bytes.insert(bytes.end(), data + place.pointSize + sizeof(std::uint16_t), data + place.face);
    for (const wchar_t character : font.faceName) {
        AppendWord(bytes, static_cast<std::uint16_t>(character));
    }
    AppendWord(bytes, 0);
    bytes.resize(AlignToDword(place.pointSize + bytes.size()) - place.pointSize, std::byte{0});
    return bytes;
}

} // namespace

std::vector<std::byte> CopyWithDialogFont(std::span<const std::byte> dialogTemplate, const DialogFont& font)
{
    const std::optional<SFontPlace> place = FindFontPlace(dialogTemplate.data(), dialogTemplate.size());
    if (!place) {
        return {};
    }
    std::vector<std::byte> copy(dialogTemplate.begin(), dialogTemplate.begin() + place->pointSize);
    const std::vector<std::byte> encoded = EncodeFont(dialogTemplate.data(), *place, font);
    copy.insert(copy.end(), encoded.begin(), encoded.end());
    if (place->end < dialogTemplate.size()) {
        copy.insert(copy.end(), dialogTemplate.begin() + place->end, dialogTemplate.end());
    }
    return copy;
}

bool RewriteDialogFontInPlace(void* dialogTemplate, const DialogFont& font)
{
    auto* data = static_cast<std::byte*>(dialogTemplate);
    const std::optional<SFontPlace> place = FindFontPlace(data, std::numeric_limits<std::size_t>::max());
    if (!place) {
        return false;
    }
    const std::vector<std::byte> encoded = EncodeFont(data, *place, font);
    if (encoded.size() != place->end - place->pointSize) {
        return false;
    }
    std::memcpy(data + place->pointSize, encoded.data(), encoded.size());
    return true;
}
