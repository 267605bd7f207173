/*
 * Makes object names fit for use as file names and places them in namespaces. EscapeObjectName
 * escapes the UTF-8 bytes and shortens only a result that is too long; NamespacedObjectName does
 * no escaping itself.
 */
#include "platform/object_name.h"

#include "platform/text.h"

#include <cstdint>

namespace {

constexpr std::size_t kMaxEscapedLength = 200;
// 183 kept bytes, '~' and 16 digits make exactly the 200 allowed.
constexpr std::size_t kKeptPrefixLength = 183;
constexpr std::uint64_t kFnvOffsetBasis = 0xCBF29CE484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001B3ull;
constexpr const wchar_t* kObjectDirectoryPrefixes[] = {L"Global\\", L"Local\\"};

bool IsPlainByte(unsigned char byte, bool first)
{
    // Escaping a leading dot keeps "." and ".." from naming directories: ".." becomes "%2E.".
    if (byte == '.') {
        return !first;
    }
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
        || byte == ' ' || byte == '_' || byte == '-';
}

std::string EscapeBytes(const std::string& bytes)
{
    static constexpr char kUpperHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Unsigned, because a negative char would index outside the digit table. A '/' (0x2F)
        // becomes "%2F".
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (IsPlainByte(byte, i == 0)) {
            escaped += static_cast<char>(byte);
        } else {
            escaped += '%';
            escaped += kUpperHex[byte >> 4];
            escaped += kUpperHex[byte & 0xF];
        }
    }
    return escaped;
}

std::uint64_t Fnv1a64(const std::string& bytes)
{
    std::uint64_t hash = kFnvOffsetBasis;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= kFnvPrime;
    }
    return hash;
}

std::string ToLowerHex(std::uint64_t value)
{
    static constexpr char kLowerHex[] = "0123456789abcdef";
    std::string hex(16, '0');
    // Fills from the last digit backwards; leading zeros stay, so the length is fixed.
    for (auto digit = hex.rbegin(); digit != hex.rend(); ++digit) {
        *digit = kLowerHex[value & 0xF];
        value >>= 4;
    }
    return hex;
}

} // namespace

std::string EscapeObjectName(const std::wstring& name)
{
    const std::string escaped = EscapeBytes(WideToUtf8(name));
    if (escaped.size() <= kMaxEscapedLength) {
        return escaped;
    }
    // EscapeBytes never yields a bare '~', so a shortened name cannot equal an unshortened one.
    // The cut may split a %XX group.
    return escaped.substr(0, kKeptPrefixLength) + '~' + ToLowerHex(Fnv1a64(escaped));
}

std::wstring NamespacedObjectName(const std::wstring& nameSpace, const std::wstring& name)
{
    if (nameSpace.empty()) {
        return name;
    }
    for (const std::wstring prefix : kObjectDirectoryPrefixes) {
        if (name.starts_with(prefix)) {
            // "Global\X" in namespace "T" becomes "Global\T/X".
            return prefix + nameSpace + L"/" + name.substr(prefix.size());
        }
    }
    return nameSpace + L"/" + name;
}
