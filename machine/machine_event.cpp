/*
 * Builds event records and renders them as text. Text, Number and Hex append named fields and
 * return the event, so calls can be chained; RequestEvent and BulkOutEvent fill in whole records.
 * Both formatters walk the fields in the order they were added, quote the text values, and write
 * the payload as hex or, when printBytes is false, as a size and a CRC-32.
 */
#include "machine/machine_event.h"

#include <cstdio>

#include "platform/crc32.h"

namespace {

std::string HexBytes(const std::vector<std::uint8_t>& bytes, const char* separator)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        text += (i == 0 ? "" : separator);
        text += digits;
    }
    return text;
}

std::string JsonString(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        // Plain char may be signed; without the cast a byte such as 0xC3 would be negative, pass
        // the test below 0x20 and be escaped as a control character.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// The first field of that name wins. The pointer leads into event.fields, so it holds only until
// that vector changes.
const MachineEventField* FindField(const MachineEvent& event, const std::string& name)
{
    for (const MachineEventField& field : event.fields) {
        if (field.name == name) {
            return &field;
        }
    }
    return nullptr;
}

} // namespace

MachineEvent& MachineEvent::Text(const std::string& name, const std::string& value)
{
    fields.push_back({name, value, false});
    return *this;
}

MachineEvent& MachineEvent::Number(const std::string& name, long long value)
{
    // The number is kept as its decimal text; the flag makes the formatters print it without
    // quotes and lets GetNumber read it.
    fields.push_back({name, std::to_string(value), true});
    return *this;
}

// Stored as text, so JSON shows it quoted and GetNumber returns nothing for it.
MachineEvent& MachineEvent::Hex(const std::string& name, std::uint32_t value)
{
    // "0x", eight digits and the terminating zero.
    char digits[11];
    std::snprintf(digits, sizeof digits, "0x%08X", value);
    return Text(name, digits);
}

std::optional<std::string> MachineEvent::GetText(const std::string& name) const
{
    const MachineEventField* field = FindField(*this, name);
    return field ? std::optional<std::string>(field->value) : std::nullopt;
}

std::optional<long long> MachineEvent::GetNumber(const std::string& name) const
{
    const MachineEventField* field = FindField(*this, name);
    if (!field || !field->isNumber) {
        return std::nullopt;
    }
    return std::stoll(field->value);
}

MachineEvent RequestEvent(const char* direction, std::uint16_t code, const std::vector<std::uint8_t>& bytes)
{
    MachineEvent event("request");
    event.Number("code", code).Text("direction", direction);
    event.bytes = bytes;
    return event;
}

MachineEvent BulkOutEvent(const std::uint8_t* data, std::size_t length)
{
    MachineEvent event("bulk-out");
    event.bytes.assign(data, data + length);
    event.printBytes = false;
    return event;
}

std::string FormatEventLine(const MachineEvent& event)
{
    char stamp[32];
    // 61234 ms prints as "   61.234 ".
    std::snprintf(stamp, sizeof stamp, "%5u.%03u ", event.time / 1000, event.time % 1000);
    std::string line = stamp + event.kind;
    for (const MachineEventField& field : event.fields) {
        line += " " + field.name + "=" + (field.isNumber ? field.value : JsonString(field.value));
    }
    if (!event.printBytes) {
        char summary[64];
        std::snprintf(summary, sizeof summary, " size=%zu crc32=%08X", event.bytes.size(), Crc32(event.bytes));
        line += summary;
    } else if (!event.bytes.empty()) {
        line += " bytes=" + HexBytes(event.bytes, " ");
    }
    return line;
}

std::string FormatEventJson(const MachineEvent& event)
{
    std::string json = "{\"time\":" + std::to_string(event.time) + ",\"event\":" + JsonString(event.kind);
    for (const MachineEventField& field : event.fields) {
        json += "," + JsonString(field.name) + ":" + (field.isNumber ? field.value : JsonString(field.value));
    }
    if (!event.printBytes) {
        // JSON has no hexadecimal numbers, so the checksum is decimal here, while FormatEventLine
        // prints it as eight hex digits.
        json += ",\"size\":" + std::to_string(event.bytes.size()) + ",\"crc32\":" + std::to_string(Crc32(event.bytes));
    } else {
        // An empty payload still gives "bytes":"" here; the line format leaves it out.
        json += ",\"bytes\":" + JsonString(HexBytes(event.bytes, ""));
    }
    return json + "}";
}
