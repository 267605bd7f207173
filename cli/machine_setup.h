#pragma once
// What setup finds for each TRV-61KZ on USB: the queue that already leads to it, or the name of
// the queue to create for it.
//
// A queue leads to a machine when its usb:// device URI resolves to that machine as the installer
// resolves it at every open. The first machine without a queue gets "TRV-61KZ" while no queue has
// that name, the others "TRV-61KZ-SERIAL"; a name already taken gets "-2", "-3", ... after it, so
// that no existing queue is ever changed. A machine no device URI leads to (without a printer
// interface, or without a serial beside another machine of the model) gets no name.

#include <string>
#include <vector>

#include "transport/print_queue.h"
#include "transport/linux/usb_device_lookup.h"

inline constexpr const wchar_t* kMachineQueueName = L"TRV-61KZ";

struct SMachineQueuePlan {
    SUsbDevice machine;
    std::wstring queue;  // the queue that leads to the machine, the name of the one to create, or empty
    bool queuePresent;
};

// One plan per TRV-61KZ among the devices, in their order. Queues that lead to no machine keep their
// names, so another device's queue is never taken over.
std::vector<SMachineQueuePlan> PlanMachineQueues(const std::vector<SUsbDevice>& devices,
                                                 const std::vector<SPrinterQueue>& queues);

// "TRV-61KZ-SERIAL" as a printer name CUPS takes: at most 127 bytes, of the serial only ASCII
// letters, digits, '-', '_' and '.' kept and every other byte made '_'.
std::wstring SerialQueueName(const std::string& serial);
