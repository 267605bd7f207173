/*
 * Decodes a byte span into an SDialogResource by moving one cursor through the header, the
 * optional font fields and then the items. The cursor keeps a lasting failure flag, so most read
 * results are ignored and the flag is checked after the signature and again at the end. Fields the
 * caller does not receive are still read into locals, because each later field is found only by
 * its place in the sequence.
 */
#include "tests/windows/app/dialog_template_reader.h"

#include <cstring>

namespace {

constexpr std::uint32_t kSetFontStyle = 0x40;  // DS_SETFONT
// Serves both as the header's signature and as the mark before a number.
constexpr std::uint16_t kNumberMark = 0xFFFF;

// Reads the template's little-endian fields in order; once a read runs past the end, every read
// fails.
class CTemplateCursor {
public:
    explicit CTemplateCursor(std::span<const std::byte> bytes)
        : m_bytes(bytes)
    {
    }

    template <typename T>
    bool Read(T& value)
    {
        const std::size_t at = m_nOffset;
        if (!Skip(sizeof(T))) {
            return false;
        }
        // Copied bytewise because the offset need not be aligned for T. A failed read leaves value
        // as it was.
        std::memcpy(&value, m_bytes.data() + at, sizeof(T));
        return true;
    }

    // A zero-terminated UTF-16 string.
    bool ReadString(std::wstring& text)
    {
        text.clear();
        std::uint16_t character = 0;
        while (Read(character) && character != 0) {
            text += static_cast<wchar_t>(character);
        }
        return m_bOk;
    }

    // 0xFFFF and a number, or a string (empty for none).
    bool ReadNameOrNumber(SNameOrNumber& value)
    {
        std::uint16_t first = 0;
        if (!Read(first)) {
            return false;
        }
        if (first == kNumberMark) {
            std::uint16_t number = 0;
            Read(number);
            value.number = number;
            return m_bOk;
        }
        // Steps back so that ReadString sees this unit again, as the first character or as the
        // zero of an empty string.
        m_nOffset -= sizeof first;
        return ReadString(value.name);
    }

    // Rounds up to a multiple of 4 counted from the start of the span: 26 becomes 28, 28 stays.
    // The result may lie past the end, which the next Skip detects.
    void AlignToDword() { m_nOffset = (m_nOffset + 3) & ~std::size_t{3}; }

    bool Skip(std::size_t count)
    {
        // The offset is compared first, since size 26 minus offset 28 would wrap to a huge
        // unsigned value.
        m_bOk = m_bOk && m_nOffset <= m_bytes.size() && m_bytes.size() - m_nOffset >= count;
        m_nOffset += m_bOk ? count : 0;
        return m_bOk;
    }

    bool Ok() const { return m_bOk; }

private:
    std::span<const std::byte> m_bytes;
    std::size_t m_nOffset = 0;
    bool m_bOk = true;
};

bool ReadItem(CTemplateCursor& cursor, SDialogItem& item)
{
    std::uint32_t helpId = 0;
    std::uint32_t exStyle = 0;
    std::uint16_t extraCount = 0;
    cursor.AlignToDword();
    cursor.Read(helpId);
    cursor.Read(exStyle);
    cursor.Read(item.style);
    cursor.Read(item.x);
    cursor.Read(item.y);
    cursor.Read(item.cx);
    cursor.Read(item.cy);
    cursor.Read(item.id);
    cursor.ReadNameOrNumber(item.windowClass);
    cursor.ReadNameOrNumber(item.text);
    cursor.Read(extraCount);
    return cursor.Skip(extraCount);
}

} // namespace

std::optional<SDialogResource> ReadDialogTemplateEx(std::span<const std::byte> bytes)
{
    CTemplateCursor cursor(bytes);
    SDialogResource dialog;
    std::uint16_t version = 0;
    std::uint16_t signature = 0;
    std::uint32_t helpId = 0;
    std::uint32_t exStyle = 0;
    std::uint16_t itemCount = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    SNameOrNumber menu;
    SNameOrNumber windowClass;
    cursor.Read(version);
    cursor.Read(signature);
    if (!cursor.Ok() || version != 1 || signature != kNumberMark) {
        return std::nullopt;
    }
    cursor.Read(helpId);
    cursor.Read(exStyle);
    cursor.Read(dialog.style);
    cursor.Read(itemCount);
    cursor.Read(x);
    cursor.Read(y);
    cursor.Read(dialog.cx);
    cursor.Read(dialog.cy);
    cursor.ReadNameOrNumber(menu);
    cursor.ReadNameOrNumber(windowClass);
    cursor.ReadString(dialog.caption);
    // Without this flag the bytes after the caption already belong to the items.
    if ((dialog.style & kSetFontStyle) != 0) {
        std::uint16_t weight = 0;
        std::uint8_t italic = 0;
        cursor.Read(dialog.pointSize);
        cursor.Read(weight);
        cursor.Read(italic);
        cursor.Read(dialog.charset);
        cursor.ReadString(dialog.faceName);
    }
    // The 16-bit count limits this to 65535 items, even when the bytes end early.
    dialog.items.resize(itemCount);
    for (SDialogItem& item : dialog.items) {
        ReadItem(cursor, item);
    }
    if (!cursor.Ok()) {
        return std::nullopt;
    }
    return dialog;
}
