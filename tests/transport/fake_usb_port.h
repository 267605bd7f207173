#pragma once
// A USB port whose device hooks record every call and answer as the test tells them, so the port's
// own open, lock and request logic runs without a device; and a fixture that gives each test
// device names of its own, whose lock files it removes afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/named_lock.h"
#include "platform/object_name.h"
#include "tests/support/bytes.h"
#include "transport/usb_remote_control_port.h"


struct SDeviceOpen {
    std::wstring name;
    std::wstring path;
    bool operator==(const SDeviceOpen&) const = default;
};

// A fake device: a number of its own for each open.
using FakeDevice = int;
inline constexpr FakeDevice kNoFakeDevice = 0;

struct SDeviceIdQuery {
    FakeDevice device;
    int size;
    bool zeroed;  // the buffer offered held only zero bytes
};

// A vendor command as the device receives it.
struct SVendorCommand {
    FakeDevice device;
    Bytes block;
    int length;  // get: the reply length asked for; set: the block length
};

// A call of one of the two vendor hooks, as the port makes it.
struct SVendorHookCall {
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
    int length;
    bool operator==(const SVendorHookCall&) const = default;
};

inline std::wstring AccessLockName(const std::wstring& deviceName)
{
    return L"Global\\RemoteController " + deviceName;
}

class CFakeUSBPort final : public CUSBRemoteControlPort {
public:
    CFakeUSBPort() = default;

    // Set-up. A name without a path is not found; a device ID query without a reply fails, and so
    // does a vendor get.
    void SetDevicePath(const std::wstring& name, const std::wstring& path) { m_paths[name] = path; }
    void SetOpenFails(bool fails) { m_bOpenFails = fails; }
    void SetCloseFails(bool fails) { m_bCloseFails = fails; }
    void SetDeviceIdReply(std::optional<std::string> reply) { m_deviceIdReply = std::move(reply); }
    void SetVendorGetReply(std::optional<Bytes> reply) { m_vendorGetReply = std::move(reply); }
    void SetVendorSetResult(bool accepted) { m_bVendorSetResult = accepted; }
    void SetListedDevices(std::vector<std::wstring> devices) { m_devices = std::move(devices); }

    // Names the port and opens it under a path of its own.
    bool OpenAs(const std::wstring& name)
    {
        SetDevicePath(name, L"/dev/bus/usb/fake/" + name);
        SetDeviceName(name);
        return Open();
    }

    // The hooks' inputs, in order.
    std::vector<std::wstring> lookups;
    std::vector<SDeviceOpen> opens;
    std::vector<FakeDevice> closes;
    std::vector<SDeviceIdQuery> deviceIdQueries;
    std::vector<SVendorCommand> getCommands;
    std::vector<SVendorCommand> setCommands;
    std::vector<SVendorHookCall> vendorGetCalls;
    std::vector<SVendorHookCall> vendorSetCalls;

    FakeDevice Device() const { return m_nDevice; }
    bool IsDeviceOpen() const override { return m_nDevice != kNoFakeDevice; }
    const std::wstring& Path() const { return m_strPath; }
    std::uint32_t LockLevel() const { return m_nLockLevel; }
    bool HasAccessLock() const { return m_pAccessLock != nullptr; }

    int CallVendorGet(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* buffer, int length)
    {
        return VendorGet(request, value, index, buffer, length);
    }
    bool CallVendorSet(std::uint8_t request, std::uint16_t value, std::uint16_t index, const void* data, int length)
    {
        return VendorSet(request, value, index, data, length);
    }

    bool SendFile(CFile&, const wchar_t*) override { return false; }
    bool BulkWrite(const void*, int) override { return false; }
    int BulkRead(void*, int) override { return -1; }

protected:
    bool FindDevicePath(const std::wstring& name, std::wstring& path) override
    {
        lookups.push_back(name);
        const auto found = m_paths.find(name);
        if (found == m_paths.end()) {
            return false;
        }
        path = found->second;
        return true;
    }

    bool OpenDevice(const std::wstring& name, const std::wstring& path) override
    {
        opens.push_back({name, path});
        if (m_bOpenFails) {
            return false;
        }
        m_nDevice = m_nNextDevice++;
        return true;
    }

    bool CloseDevice() override
    {
        closes.push_back(m_nDevice);
        m_nDevice = kNoFakeDevice;
        return !m_bCloseFails;
    }

    bool QueryDeviceId(void* buffer, int size) override
    {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        bool zeroed = true;
        for (int i = 0; i < size; ++i) {
            zeroed = zeroed && bytes[i] == 0;
        }
        deviceIdQueries.push_back({m_nDevice, size, zeroed});
        if (!IsDeviceOpen() || !m_deviceIdReply) {
            return false;
        }
        std::memcpy(buffer, m_deviceIdReply->data(), std::min<std::size_t>(m_deviceIdReply->size(), size));
        return true;
    }

    int VendorGet(std::uint8_t request, std::uint16_t value, std::uint16_t index, void* buffer, int length) override
    {
        vendorGetCalls.push_back({request, value, index, length});
        return CUSBRemoteControlPort::VendorGet(request, value, index, buffer, length);
    }

    bool VendorSet(std::uint8_t request, std::uint16_t value, std::uint16_t index, const void* data,
                   int length) override
    {
        vendorSetCalls.push_back({request, value, index, length});
        return CUSBRemoteControlPort::VendorSet(request, value, index, data, length);
    }

    int IssueVendorGetCommand(const std::uint8_t (&block)[3], void* buffer, std::uint16_t length) override
    {
        getCommands.push_back({m_nDevice, Bytes(block, block + 3), length});
        if (!IsDeviceOpen() || !m_vendorGetReply) {
            return -1;
        }
        const std::size_t count = std::min<std::size_t>(m_vendorGetReply->size(), length);
        std::memcpy(buffer, m_vendorGetReply->data(), count);
        return static_cast<int>(count);
    }

    bool IssueVendorSetCommand(const std::uint8_t* block, int blockLength) override
    {
        setCommands.push_back({m_nDevice, Bytes(block, block + blockLength), blockLength});
        return IsDeviceOpen() && m_bVendorSetResult;
    }

private:
    std::map<std::wstring, std::wstring> m_paths;
    bool m_bOpenFails = false;
    bool m_bCloseFails = false;
    std::optional<std::string> m_deviceIdReply;
    std::optional<Bytes> m_vendorGetReply;
    bool m_bVendorSetResult = true;
    FakeDevice m_nDevice = kNoFakeDevice;
    FakeDevice m_nNextDevice = 100;
};

// Every open of a port creates the lock file of its name in the system's lock directory, so each
// test takes names no other test (and no other run) uses, and removes their lock files.
class UsbPortTest : public testing::Test {
protected:
    void TearDown() override
    {
        for (const std::wstring& name : m_names) {
            unlink((DefaultLockDirectory() + "/" + EscapeObjectName(AccessLockName(name)) + ".lock").c_str());
        }
    }

    std::wstring UniqueName(const std::wstring& tag)
    {
        return RemoveLockFileAfterwards(L"TRV-61KZ " + tag + L" " + std::to_wstring(getpid()) + L"-" +
                                        std::to_wstring(m_names.size()));
    }

    std::wstring RemoveLockFileAfterwards(const std::wstring& name)
    {
        m_names.push_back(name);
        return name;
    }

    CFakeUSBPort port;

private:
    std::vector<std::wstring> m_names;
};
