#pragma once
// The simulated machine's model as a USB machine on a computer: a queue of a private CUPS scheduler
// names it by its usb:// URI, and the emulated usbfs printer (CEmulatedUsbPrinter) is its device.
// The model answers the device's vendor requests and its GET_DEVICE_ID (the bulk pipes, which the
// installer does not use on USB, stay the emulated printer's own). Each
// restart of the model takes the device away and brings it back under the next device number,
// from the second return on at another port, as the kernel re-enumerates a real machine. Each raw
// job the scheduler's backend has delivered whole to the queue reaches the model as an image.
//
// A thread of its own follows the model's restarts and the delivered jobs. Construct it before the
// test starts any other thread: it starts the scheduler, which libcups reads once per thread, and
// the testbed, which has to exist before libusb starts.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "machine/machine_scenario.h"
#include "platform/clock.h"
#include "tests/support/emulated_usb_printer.h"
#include "tests/support/private_cupsd.h"

// Kept out of the header: the model's state constants would meet the updater's in a test.
class CMachineLog;
class CMachineModel;
class CMachineRunner;

class CEmulatedUsbMachine final : private IUsbPrinterBehaviour {
public:
    explicit CEmulatedUsbMachine(const MachineScenario& scenario);
    ~CEmulatedUsbMachine() override;
    CEmulatedUsbMachine(const CEmulatedUsbMachine&) = delete;
    CEmulatedUsbMachine& operator=(const CEmulatedUsbMachine&) = delete;

    // The scheduler runs and has the machine's queue.
    bool IsReady() const { return m_bReady; }
    // The machine's queue: the device name the installer is given.
    std::wstring QueueName() const;
    // Stops the machine's queue: jobs wait in it and never reach the machine.
    bool StopQueue();
    // Every address the machine had, in order: where it was first, then one per return.
    std::vector<SUsbAddress> Addresses() const;
    // Another printer of the model at the address (see CEmulatedUsbPrinter::AddOtherPrinter).
    void AddOtherPrinter(const std::string& serial, const SUsbAddress& address);
    std::vector<SSetupPacket> OtherPrintersSetupPackets() const;
    // The JSON lines of the machine's log of that kind, as the machine program prints them.
    std::vector<std::string> Events(const std::string& kind) const;

private:
    std::optional<Bytes> Control(const SSetupPacket& setup) override;

    void Follow();
    // Unplugs the device after each departure of the model and plugs it in at the next address
    // once the model is back.
    void FollowRestarts(bool attached, unsigned departures);
    void FeedDeliveredJobs();
    SUsbAddress NextAddress() const;

    const std::string m_strQueue;
    CPrivateCupsd m_cupsd;
    CSystemClock m_clock;
    std::unique_ptr<CMachineLog> m_pLog;
    std::unique_ptr<CMachineModel> m_pModel;
    std::unique_ptr<CMachineRunner> m_pRunner;
    CEmulatedUsbPrinter m_printer;
    bool m_bReady = false;

    // Guards the printer's devices and the addresses: the follower and the test both change them.
    // Never taken with the model or the state locked, since the printer's responder calls the
    // model with its own lock held.
    mutable std::mutex m_devicesMutex;
    std::vector<SUsbAddress> m_addresses;
    bool m_bPlugged = true;
    unsigned m_nDeparturesFollowed = 0;

    // What the model showed last; set with the model locked.
    std::mutex m_stateMutex;
    std::condition_variable m_changed;
    bool m_bStopping = false;
    bool m_bModelAttached = true;
    unsigned m_nDepartures = 0;

    std::set<int> m_fedJobs;
    unsigned m_nObserver = 0;
    std::thread m_follower;
};
