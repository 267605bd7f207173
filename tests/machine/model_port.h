#pragma once
// A port whose machine is a CMachineModel in the same process, so the installer's own protocol
// code can be run against the model. It behaves like the simulated USB port: nothing answers while
// the machine is away, and a file goes over as its path.

#include <algorithm>
#include <cstring>
#include <vector>

#include "machine/machine_model.h"
#include "platform/file.h"
#include "protocol/remote_control_port.h"

class CModelPort final : public IRemoteControlPort {
public:
    explicit CModelPort(CMachineModel& model) : m_model(model) {}

    bool Open() override { return Answers(); }
    bool Close() override { return true; }
    bool IsConnected() override { return Answers(); }
    bool EnsureConnected() override { return Answers(); }
    bool SendFile(CFile& source, const wchar_t*) override
    {
        if (!Answers()) {
            return false;
        }
        m_model.ReceiveOutputFile(source.GetFilePath());
        return true;
    }
    bool VendorWrite(std::uint16_t request, const void* data, int length) override
    {
        if (!Answers()) {
            return false;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        m_model.VendorWrite(request, std::vector<std::uint8_t>(bytes, bytes + length));
        return true;
    }
    int VendorRead(std::uint16_t request, void* buffer, int length) override
    {
        if (!Answers()) {
            return -1;
        }
        const std::vector<std::uint8_t> reply = m_model.VendorRead(request, static_cast<std::size_t>(length));
        std::copy(reply.begin(), reply.end(), static_cast<std::uint8_t*>(buffer));
        return static_cast<int>(reply.size());
    }
    bool BulkWrite(const void* data, int length) override
    {
        if (!Answers()) {
            return false;
        }
        m_model.BulkOut(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(length));
        return true;
    }
    int BulkRead(void* buffer, int length) override
    {
        if (!Answers()) {
            return -1;
        }
        const std::vector<std::uint8_t> data = m_model.BulkIn(static_cast<std::size_t>(length));
        std::copy(data.begin(), data.end(), static_cast<std::uint8_t*>(buffer));
        return static_cast<int>(data.size());
    }
    const wchar_t* GetName() override { return L"TRV-61KZ"; }
    bool Lock(std::uint32_t) override { return true; }
    void Unlock() override {}
    // A machine that does not answer is one that has gone.
    FailureCause GetLastFailureCause() override
    {
        return m_model.IsAttached() ? FailureCause::kNone : FailureCause::kGone;
    }
    // Files reach the model at once, not as jobs.
    SendState GetLastSendState() override { return SendState::kUnknown; }
    bool CancelLastSend() override { return false; }

private:
    bool Answers()
    {
        m_model.Update();
        return m_model.IsAttached();
    }

    CMachineModel& m_model;
};
