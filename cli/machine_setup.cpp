/*
 * Plans one queue for each machine on USB from the devices and queues passed in, without creating
 * anything itself. PlanMachineQueues first looks for a queue that resolves to the device, then
 * checks that a newly made URI would resolve to it, and only then picks a name. The names in use
 * and those handed out on the way share one list, so two plans for new queues never get the same
 * name.
 */
#include "cli/machine_setup.h"

#include <algorithm>
#include <optional>

#include "platform/text.h"

namespace {

// The longest printer name CUPS takes.
constexpr std::size_t kMaxQueueNameLength = 127;

bool IsNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
        || c == '.';
}

// The scheduler ignores case in names.
bool IsTaken(const std::vector<std::wstring>& taken, const std::wstring& name)
{
    return std::any_of(taken.begin(), taken.end(),
                       [&name](const std::wstring& other) { return EqualsIgnoringCase(other, name); });
}

std::wstring FreeName(const std::wstring& wanted, const std::vector<std::wstring>& taken)
{
    std::wstring name = wanted;
    for (int number = 2; IsTaken(taken, name); ++number) {
        const std::wstring suffix = L"-" + std::to_wstring(number);
        // The wanted name is cut, not the suffix, to stay within the limit: 127 characters with
        // "-2" keep their first 125.
        name = wanted.substr(0, kMaxQueueNameLength - suffix.size()) + suffix;
    }
    return name;
}

bool LeadsTo(const std::string& deviceUri, const SUsbDevice& device, const std::vector<SUsbDevice>& devices)
{
    const std::optional<SUsbDeviceUri> uri = ParseUsbDeviceUri(deviceUri);
    // Compares addresses, so device must be an element of devices itself; a copy would never
    // match.
    return uri && FindDeviceOfUri(devices, *uri) == &device;
}

// The name of the first queue whose device URI leads to the device; nothing when none does.
std::optional<std::wstring> QueueOfDevice(const SUsbDevice& device, const std::vector<SUsbDevice>& devices,
                                          const std::vector<SPrinterQueue>& queues)
{
    for (const SPrinterQueue& queue : queues) {
        if (LeadsTo(queue.deviceUri, device, devices)) {
            return queue.name;
        }
    }
    return std::nullopt;
}

} // namespace

std::wstring SerialQueueName(const std::string& serial)
{
    std::wstring name = std::wstring(kMachineQueueName) + L"-";
    for (const char c : serial) {
        // Goes byte by byte, so a two-byte UTF-8 character becomes two underscores.
        name += IsNameCharacter(c) ? static_cast<wchar_t>(c) : L'_';
    }
    // All characters are ASCII by now, so 127 characters are also 127 bytes.
    return name.substr(0, kMaxQueueNameLength);
}

std::vector<SMachineQueuePlan> PlanMachineQueues(const std::vector<SUsbDevice>& devices,
                                                 const std::vector<SPrinterQueue>& queues)
{
    std::vector<std::wstring> taken;
    for (const SPrinterQueue& queue : queues) {
        taken.push_back(queue.name);
    }
    std::vector<SMachineQueuePlan> plans;
    for (const SUsbDevice& device : devices) {
        if (!IsUsbMachine(device)) {
            continue;
        }
        SMachineQueuePlan plan{device, {}, false};
        if (const std::optional<std::wstring> present = QueueOfDevice(device, devices, queues)) {
            plan.queue = *present;
            plan.queuePresent = true;
        } else if (LeadsTo(MakeUsbDeviceUri(device.identity), device, devices)) {
            // A machine without a serial wants the plain name even when it is taken, and then gets
            // a number: "TRV-61KZ-2".
            const bool firstFree = !IsTaken(taken, kMachineQueueName);
            plan.queue = FreeName(firstFree || device.identity.serial.empty() ? std::wstring(kMachineQueueName)
                                                                               : SerialQueueName(device.identity.serial),
                                  taken);
            // Reserved at once, since the queue is not yet among those listed when the next
            // machine needs a name.
            taken.push_back(plan.queue);
        }
        // A plan with an empty name is kept too, so that the machine can still be reported.
        plans.push_back(std::move(plan));
    }
    return plans;
}
