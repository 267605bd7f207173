#pragma once
// Reads a compiled extended dialog template (DLGTEMPLATEEX and its DLGITEMTEMPLATEEX items), as a
// program's RT_DIALOG resource holds it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A name or a number, as the template gives a class, a text or a menu.
struct SNameOrNumber {
    std::wstring name;
    std::optional<std::uint16_t> number;
};

struct SDialogItem {
    std::uint32_t style = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t cx = 0;
    std::int16_t cy = 0;
    std::int32_t id = 0;
    SNameOrNumber windowClass;
    SNameOrNumber text;
};

struct SDialogResource {
    std::uint32_t style = 0;
    std::int16_t cx = 0;
    std::int16_t cy = 0;
    std::wstring caption;
    std::uint16_t pointSize = 0;  // font fields: zero unless the style has DS_SETFONT
    std::uint8_t charset = 0;
    std::wstring faceName;
    std::vector<SDialogItem> items;
};

// The template; nothing when the bytes are no extended template or end inside it.
std::optional<SDialogResource> ReadDialogTemplateEx(std::span<const std::byte> bytes);
