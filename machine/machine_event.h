#pragma once
// One thing that happened to the simulated machine: a request it received, an image, a restart,
// the machine going away or coming back, a signal of its link. Events carry named fields so the
// same record prints as a line for people and as a JSON object for programs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct MachineEventField {
    std::string name;
    std::string value;
    bool isNumber;
};

struct MachineEvent {
    std::string kind;
    std::uint32_t time = 0;  // milliseconds since the machine started
    std::vector<MachineEventField> fields;
    // The bytes of a request or an image; an image's bytes are summarised, never printed.
    std::vector<std::uint8_t> bytes;
    bool printBytes = true;

    explicit MachineEvent(std::string eventKind) : kind(std::move(eventKind)) {}
    MachineEvent& Text(const std::string& name, const std::string& value);
    MachineEvent& Number(const std::string& name, long long value);
    MachineEvent& Hex(const std::string& name, std::uint32_t value);

    // The value of a field, or nothing when the event has no such field.
    std::optional<std::string> GetText(const std::string& name) const;
    std::optional<long long> GetNumber(const std::string& name) const;
};

// A request the machine received: its code, "read" or "write", and the bytes of the reply or the
// data.
MachineEvent RequestEvent(const char* direction, std::uint16_t code, const std::vector<std::uint8_t>& bytes);
// Data arriving on the bulk-out pipe, summarised by its size and checksum.
MachineEvent BulkOutEvent(const std::uint8_t* data, std::size_t length);

// "   1.234 request code=1 ..." with the bytes in hex (or, for an image, its size and checksum).
std::string FormatEventLine(const MachineEvent& event);
// One JSON object on one line, without the line end.
std::string FormatEventJson(const MachineEvent& event);
