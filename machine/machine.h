#pragma once
// What a link end (shared memory, TCP) and the runner ask of a machine: its presence, its timed
// changes, and the requests, pipes and jobs that reach it. The simulated machine (CMachineModel)
// and the replay of a recorded machine (CReplayMachine) both stand behind it.
//
// Nothing happens between calls: the runner asks when the next timed change is due and calls
// Update then. Not thread-safe; the runner serialises every call.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class IMachine {
public:
    virtual ~IMachine() = default;

    // Applies every timed change that is due by now.
    virtual void Update() = 0;
    // Milliseconds until the next timed change (0 when one is due); nothing when none is pending.
    virtual std::optional<std::uint32_t> MillisecondsToNextChange() = 0;

    // False while the machine is away (a restart, an outage).
    virtual bool IsAttached() const = 0;
    // True while the bulk-out pipe takes nothing (an image is being written).
    virtual bool IsBulkOutHeld() const = 0;
    // The machine goes away, as when its cable comes loose in the middle of a transfer.
    virtual void GoAway(const std::string& reason) = 0;

    // A vendor read of request code: the reply, at most length bytes.
    virtual std::vector<std::uint8_t> VendorRead(std::uint16_t code, std::size_t length) = 0;
    // A vendor write of request code with its data.
    virtual void VendorWrite(std::uint16_t code, const std::vector<std::uint8_t>& data) = 0;
    // The IEEE 1284 device ID with its length prefix, at most length bytes.
    virtual std::vector<std::uint8_t> ReadDeviceId(std::size_t length) = 0;
    // Data waiting on the bulk-in pipe, at most length bytes.
    virtual std::vector<std::uint8_t> BulkIn(std::size_t length) = 0;
    // Data arriving on the bulk-out pipe.
    virtual void BulkOut(const std::uint8_t* data, std::size_t length) = 0;
    // A print job handed over as a file path (the shared-memory end). False when the handover is
    // refused (the link does not acknowledge it).
    virtual bool ReceiveOutputFile(const std::wstring& path) = 0;
    // A print job handed over as its bytes (a stream on the TCP end's data port).
    virtual void ReceiveJob(const std::vector<std::uint8_t>& bytes) = 0;
};
