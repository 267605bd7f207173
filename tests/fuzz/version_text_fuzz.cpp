// The machine's version texts and its identity text, from the bytes it answers through the protocol
// and the thread's locale, and the updater's version check on the texts. Whatever the machine says:
// - the check succeeds exactly when both units' texts hold both versions (more than 5 characters);
// - an image is marked for installing only when the machine's version is below the image's, never
//   when they are equal; for plain ASCII versions the order is checked in full (a shorter version
//   is below a longer one that begins with it), otherwise only that equal versions are left alone;
// - the count of images to install is the count of images marked;
// - a version text fits the 255 bytes of a reply, an identity text its 2048-byte buffer.
//
// Input: locale byte (see fuzz_locale.h); for units 0 and 1: status flags byte (bits 0 to 7 of the
// flags word), ready byte (bits 24 to 31), the reply as a field (the first ready bytes of it are
// delivered); then for the identity: status flags byte (its running bit left out) and the bulk
// chunks, each a field of at most 2048 bytes (an empty one is nothing waiting; after the last one
// the bulk channel fails).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_locale.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_port.h"
#include "tests/support/test_controller.h"
#include "tests/support/thread_locale.h"
#include "tests/updater/scripted_service.h"
#include "updater/vesk_updater.h"

namespace {

constexpr std::size_t kBootVersionEnd = 5;
constexpr std::size_t kDeviceIdChunk = 2048;

// The low byte of the flags word as the input gives it, with the ready count on top.
std::uint32_t StatusFlags(std::uint8_t low, std::uint8_t ready)
{
    return static_cast<std::uint32_t>(ready) << 24 | low;
}

// A unit's version text as the machine answers it; nothing when the query fails.
std::optional<std::wstring> QueryVersionText(int unit, CFuzzInput& input)
{
    const std::uint8_t flags = input.Byte();
    const std::uint8_t ready = input.Byte();
    FuzzBytes reply = input.Field();
    // A port hands back no more than it was asked for: the ready count.
    reply.resize(std::min<std::size_t>(reply.size(), ready));
    CScriptedPort port;
    // The status the input gives, then a failed command, so that a wait for ready bytes ends at
    // once instead of running out its time.
    port.PlayStatus(0, StatusFlags(flags, ready));
    port.PlayStatus(0, kFlagCommandFailed);
    port.PlayVendorRead(kRequestReply, PortReply::Data(reply));
    CTestController controller(&port);
    std::wstring text;
    if (!controller.GetVersionText(unit, text)) {
        return std::nullopt;
    }
    FUZZ_CHECK(text.size() < 256);
    return text;
}

void QueryDeviceId(CFuzzInput& input)
{
    CScriptedPort port;
    // A command that keeps running only runs the wait out; a bulk channel that has nothing more
    // fails, rather than making the protocol ask a thousand times.
    port.PlayStatus(0, StatusFlags(input.Byte() & ~kFlagCommandRunning, 0));
    while (!input.AtEnd()) {
        FuzzBytes chunk = input.Field();
        chunk.resize(std::min(chunk.size(), kDeviceIdChunk));
        port.PlayBulkRead(PortReply::Data(chunk));
    }
    port.PlayBulkRead(PortReply::Failure());
    CTestController controller(&port);
    std::wstring id;
    if (controller.GetDeviceId(id)) {
        FUZZ_CHECK(id.size() < kDeviceIdChunk && id.find(L'\0') == std::wstring::npos);
    }
}

bool IsAscii(const std::wstring& text)
{
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= 0 && c < 0x80; });
}

void CheckVersions(const std::optional<std::wstring>& unit0, const std::optional<std::wstring>& unit1)
{
    CScriptedService service;
    for (const auto& [unit, text] : {std::pair{0, &unit0}, std::pair{1, &unit1}}) {
        if (*text) {
            service.SetVersionText(unit, **text);
        }
    }
    CVeskUpdater updater(L"fuzz", kConnectionTypeUSB);
    FUZZ_CHECK(updater.LoadImages());
    const bool checked = updater.CheckVersions();
    const auto holdsBoth = [](const std::optional<std::wstring>& text) {
        return text && text->size() > kBootVersionEnd;
    };
    FUZZ_CHECK(checked == (holdsBoth(unit0) && holdsBoth(unit1)));
    int marked = 0;
    for (const FirmwareImage& image : updater.GetImages()) {
        marked += image.needsInstall ? 1 : 0;
        if (!checked) {
            continue;
        }
        const std::wstring machine = updater.GetMachineVersion(image.unitId, image.isMain);
        if (IsAscii(machine) && IsAscii(image.version)) {
            FUZZ_CHECK(image.needsInstall == (machine < image.version));
        } else if (machine == image.version) {
            FUZZ_CHECK(!image.needsInstall);
        }
    }
    FUZZ_CHECK(updater.GetInstallCount() == (checked ? marked : 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The protocol's waits pass at once.
    static CFakeClock* const clock = new CFakeClock;
    (void)clock;

    CFuzzInput input(data, size);
    const CThreadLocale locale(FuzzLocale(input.Byte()));
    const std::optional<std::wstring> unit0 = QueryVersionText(0, input);
    const std::optional<std::wstring> unit1 = QueryVersionText(1, input);
    CheckVersions(unit0, unit1);
    QueryDeviceId(input);
    return 0;
}
