// IEEE 1284 device IDs as the USB port reads them: the reply of GET_DEVICE_ID with its two-byte
// length prefix (high byte first), any bytes, any count, the prefix saying anything. The text
// handed on is the reply's bytes after the prefix, never more than the reply holds nor than the
// caller's buffer takes, and always terminated; the identifier the port makes of it holds no NUL
// and fits the query's 4093 bytes.
//
// Input: the caller's buffer size(2), a byte whose bit 0 makes the request fail (count -1), then
// the reply as the device sent it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "transport/usb_remote_control_port.h"

namespace {

// Room for the identifier that ReadDeviceId offers, less its terminator and the prefix.
constexpr std::size_t kMaxIdLength = kDeviceIdQuerySize - 1 - 2;

// The USB port with a device that answers GET_DEVICE_ID with the reply given, the way the port's
// own hooks hand a reply on.
class CDeviceIdPort final : public CUSBRemoteControlPort {
public:
    using CUSBRemoteControlPort::CopyDeviceIdText;

    CDeviceIdPort(const FuzzBytes& reply, int count) : m_reply(reply), m_nCount(count) {}

protected:
    bool IsDeviceOpen() const override { return true; }
    bool CloseDevice() override { return true; }
    bool QueryDeviceId(void* buffer, int size) override
    {
        std::uint8_t reply[kDeviceIdReplySize];
        const int count = std::min<int>(m_nCount, kDeviceIdReplySize);
        std::copy_n(m_reply.begin(), std::max(count, 0), reply);
        return CopyDeviceIdText(reply, count, buffer, size);
    }

private:
    const FuzzBytes& m_reply;
    int m_nCount;
};

void CheckCopiedText(const FuzzBytes& reply, int count, int size)
{
    // Exactly as long as the device sent it, so that reading past its end is caught; a reply
    // without bytes still has an address, as the hooks' reply buffers do.
    const std::unique_ptr<std::uint8_t[]> received(new std::uint8_t[reply.size()]);
    std::copy(reply.begin(), reply.end(), received.get());
    FuzzBytes text(static_cast<std::size_t>(size));
    const bool copied = CDeviceIdPort::CopyDeviceIdText(received.get(), count, text.data(), size);
    FUZZ_CHECK(copied == (count >= 0 && size > 0));
    if (!copied) {
        return;
    }
    const auto terminator = std::find(text.begin(), text.end(), 0);
    FUZZ_CHECK(terminator != text.end());
    const auto length = static_cast<std::size_t>(terminator - text.begin());
    FUZZ_CHECK(length + 2 <= std::max<std::size_t>(static_cast<std::size_t>(count), 2));
    FUZZ_CHECK(length == 0 || std::equal(text.begin(), terminator, reply.begin() + 2));
}

void CheckIdentifier(const FuzzBytes& reply, int count)
{
    CDeviceIdPort port(reply, count);
    std::wstring id;
    if (port.ReadDeviceId(id)) {
        FUZZ_CHECK(count >= 0 && id.size() <= kMaxIdLength && id.find(L'\0') == std::wstring::npos);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CFuzzInput input(data, size);
    const int bufferSize = input.Uint16();
    const bool failed = (input.Byte() & 1) != 0;
    const FuzzBytes reply = input.Rest();
    const int count = failed ? -1 : static_cast<int>(reply.size());
    CheckCopiedText(reply, count, bufferSize == 0 ? kDeviceIdQuerySize : bufferSize);
    CheckIdentifier(reply, count);
    return 0;
}
