// Names of shared objects made from any name: as UTF-8 bytes from CUPS (a printer name), and as
// wide characters of any value (no Unicode scalar value, NULs, surrogates). Every lock file and
// shared-memory name the program builds from them stays inside its directory; see
// object_path_check.h for the properties.
//
// Input: a byte choosing the reading (even: UTF-8; odd: 32-bit wide characters, high byte first),
// then the name.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/object_path_check.h"

namespace {

std::wstring WideCharacters(CFuzzInput& input)
{
    std::wstring name;
    while (!input.AtEnd()) {
        const std::uint32_t high = input.Uint16();
        name.push_back(static_cast<wchar_t>(high << 16 | input.Uint16()));
    }
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CFuzzInput input(data, size);
    if (input.Byte() % 2 == 0) {
        const FuzzBytes bytes = input.Rest();
        CheckObjectPaths(Utf8ToWide(std::string(bytes.begin(), bytes.end())));
    } else {
        CheckObjectPaths(WideCharacters(input));
    }
    return 0;
}
