#pragma once
// A fuzzer's input read front to back as the fields a harness needs. Past the end every number
// reads as 0 and every byte string as empty, so that any input is a whole script.
//
// Most harnesses read their input as records: a tag byte, then a field of its own length (two
// bytes, high first, then that many bytes, fewer when the input ends first). The tag says what to
// do, the field holds the arguments.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using FuzzBytes = std::vector<std::uint8_t>;

class CFuzzInput {
public:
    CFuzzInput(const std::uint8_t* data, std::size_t size) : m_pData(data), m_nSize(size) {}
    explicit CFuzzInput(const FuzzBytes& bytes) : CFuzzInput(bytes.data(), bytes.size()) {}

    bool AtEnd() const { return m_nAt >= m_nSize; }

    std::uint8_t Byte() { return AtEnd() ? 0 : m_pData[m_nAt++]; }

    std::uint16_t Uint16()
    {
        const std::uint8_t high = Byte();
        return static_cast<std::uint16_t>(high << 8 | Byte());
    }

    // At most count bytes: fewer when the input ends first.
    FuzzBytes Bytes(std::size_t count)
    {
        const std::size_t taken = std::min(count, m_nSize - std::min(m_nAt, m_nSize));
        FuzzBytes bytes(m_pData + m_nAt, m_pData + m_nAt + taken);
        m_nAt += taken;
        return bytes;
    }

    FuzzBytes Field() { return Bytes(Uint16()); }

    FuzzBytes Rest() { return Bytes(m_nSize); }

private:
    const std::uint8_t* m_pData;
    std::size_t m_nSize;
    std::size_t m_nAt = 0;
};

// One record of a script: what to do and its arguments.
struct SFuzzRecord {
    std::uint8_t tag;
    FuzzBytes field;
};

// Every record of the rest of the input.
inline std::vector<SFuzzRecord> ReadRecords(CFuzzInput& input)
{
    std::vector<SFuzzRecord> records;
    while (!input.AtEnd()) {
        const std::uint8_t tag = input.Byte();
        records.push_back({tag, input.Field()});
    }
    return records;
}
