#include "transport/linux/usb_printer_device.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <libusb.h>
#include <mutex>
#include <unistd.h>

#include "platform/system_error.h"
#include "trace/trace_log.h"
#include "transport/system_failure_cause.h"

namespace {

// The machine answers a control request at once; a second is ample and keeps a machine that has
// stopped answering from holding up the 300 ms status poll for long.
constexpr unsigned int kControlTimeout = 1000;
// The whole of one bulk write, which is at most a few KiB.
constexpr unsigned int kBulkWriteTimeout = 5000;
// A bulk read only looks whether the machine has something waiting; the protocol polls again.
constexpr unsigned int kBulkReadTimeout = 200;

// What libusb said about a call that failed, for the debug log.
void NoteLibusbFailure(const char* call, int result)
{
    if (IsTraced(TraceDomain::kUsb)) {
        TraceSystemNote(TraceDomain::kUsb, call, libusb_error_name(result));
    }
}

// One libusb context for the process, made on the first open. It is never freed: devices may be
// closed during static destruction, after any owner of the context would be gone. An attempt that
// fails (no usbfs yet) is made again on the next open.
libusb_context* SharedContext()
{
    static std::mutex mutex;
    static libusb_context* context = nullptr;
    std::lock_guard lock(mutex);
    if (!context) {
        // Devices are only ever opened by their node: no bus scan, no hotplug monitor.
        libusb_set_option(nullptr, LIBUSB_OPTION_NO_DEVICE_DISCOVERY);
        const int result = libusb_init(&context);
        if (result != LIBUSB_SUCCESS) {
            NoteLibusbFailure("libusb_init", result);
            context = nullptr;
        }
    }
    return context;
}

// The node opened for reading and writing, as the device is used; -1, with the cause, when it
// cannot be.
int OpenNode(const std::string& path, FailureCause& cause)
{
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    const int error = errno;
    cause = fd < 0 ? CauseOfSystemError(error) : FailureCause::kNone;
    if (fd < 0 && IsTraced(TraceDomain::kUsb)) {
        TraceSystemNote(TraceDomain::kUsb, "open " + path, SystemErrorText(static_cast<unsigned long>(error)));
    }
    return fd;
}

FailureCause CauseOfLibusbError(int error)
{
    switch (error) {
    case LIBUSB_SUCCESS:
        return FailureCause::kNone;
    case LIBUSB_ERROR_ACCESS:
        return FailureCause::kAccessDenied;
    case LIBUSB_ERROR_NOT_FOUND:
        return FailureCause::kNoDevice;
    case LIBUSB_ERROR_NO_DEVICE:
        return FailureCause::kGone;
    case LIBUSB_ERROR_BUSY:
        return FailureCause::kBusy;
    case LIBUSB_ERROR_TIMEOUT:
        return FailureCause::kTimedOut;
    // A stall is the device refusing the request; an overflow, a reply longer than asked for.
    case LIBUSB_ERROR_PIPE:
    case LIBUSB_ERROR_OVERFLOW:
        return FailureCause::kBadReply;
    default:
        return FailureCause::kOther;
    }
}

struct SPrinterInterface {
    std::uint8_t interfaceNumber = 0;
    std::uint8_t alternateSetting = 0;
    std::uint8_t bulkOutEndpoint = 0;
    std::uint8_t bulkInEndpoint = 0;
};

bool IsBulk(const libusb_endpoint_descriptor& endpoint)
{
    return (endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK;
}

SPrinterInterface DescribePrinterInterface(const libusb_interface_descriptor& setting)
{
    SPrinterInterface printer;
    printer.interfaceNumber = setting.bInterfaceNumber;
    printer.alternateSetting = setting.bAlternateSetting;
    for (int i = 0; i < setting.bNumEndpoints; ++i) {
        const libusb_endpoint_descriptor& endpoint = setting.endpoint[i];
        if (!IsBulk(endpoint)) {
            continue;
        }
        const bool in = (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
        (in ? printer.bulkInEndpoint : printer.bulkOutEndpoint) = endpoint.bEndpointAddress;
    }
    return printer;
}

// The first printer-class interface setting of the configuration.
bool FindPrinterInterface(const libusb_config_descriptor& config, SPrinterInterface& printer)
{
    for (int i = 0; i < config.bNumInterfaces; ++i) {
        const libusb_interface& interface = config.interface[i];
        for (int j = 0; j < interface.num_altsetting; ++j) {
            if (interface.altsetting[j].bInterfaceClass == LIBUSB_CLASS_PRINTER) {
                printer = DescribePrinterInterface(interface.altsetting[j]);
                return true;
            }
        }
    }
    return false;
}

// The position of the configuration of that value among the device's configurations.
bool FindConfigurationIndex(libusb_device* device, std::uint8_t configurationValue, std::uint8_t& index)
{
    libusb_device_descriptor descriptor;
    const int described = libusb_get_device_descriptor(device, &descriptor);
    if (described != LIBUSB_SUCCESS) {
        NoteLibusbFailure("libusb_get_device_descriptor", described);
        return false;
    }
    for (std::uint8_t i = 0; i < descriptor.bNumConfigurations; ++i) {
        libusb_config_descriptor* config = nullptr;
        const int read = libusb_get_config_descriptor(device, i, &config);
        if (read != LIBUSB_SUCCESS) {
            NoteLibusbFailure("libusb_get_config_descriptor", read);
            continue;
        }
        const bool found = config->bConfigurationValue == configurationValue;
        libusb_free_config_descriptor(config);
        if (found) {
            index = i;
            return true;
        }
    }
    return false;
}

// The printer interface of the active configuration and where that configuration stands.
bool DescribeActiveConfiguration(libusb_device* device, SPrinterInterface& printer, std::uint8_t& configurationIndex)
{
    libusb_config_descriptor* config = nullptr;
    const int read = libusb_get_active_config_descriptor(device, &config);
    if (read != LIBUSB_SUCCESS) {
        NoteLibusbFailure("libusb_get_active_config_descriptor", read);
        return false;
    }
    const bool found = FindPrinterInterface(*config, printer) &&
                       FindConfigurationIndex(device, config->bConfigurationValue, configurationIndex);
    libusb_free_config_descriptor(config);
    return found;
}

// A failed control request, with its type, request and value.
void NoteControlFailure(int result, std::uint8_t requestType, std::uint8_t request, std::uint16_t value)
{
    if (result < 0 && IsTraced(TraceDomain::kUsb)) {
        char call[80];
        std::snprintf(call, sizeof call, "libusb_control_transfer type 0x%02x request %u value %u", requestType,
                      request, value);
        TraceSystemNote(TraceDomain::kUsb, call, libusb_error_name(result));
    }
}

// One bulk transfer with the interface claimed for it. A kernel driver bound to the interface
// (usblp) is detached together with the claim and attached again when the interface is released.
// The libusb result; transferred gets the count moved.
int ClaimedBulkTransfer(libusb_device_handle* handle, std::uint8_t interfaceNumber, std::uint8_t endpoint,
                        void* data, int length, unsigned int timeout, int& transferred)
{
    transferred = 0;
    if (endpoint == 0) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    const bool driverBound = libusb_kernel_driver_active(handle, interfaceNumber) == 1;
    libusb_set_auto_detach_kernel_driver(handle, driverBound ? 1 : 0);
    int result = libusb_claim_interface(handle, interfaceNumber);
    if (result != LIBUSB_SUCCESS) {
        NoteLibusbFailure("libusb_claim_interface", result);
        return result;
    }
    result = libusb_bulk_transfer(handle, endpoint, static_cast<unsigned char*>(data), length, &transferred, timeout);
    libusb_release_interface(handle, interfaceNumber);
    const bool in = (endpoint & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
    // A bulk read that times out only found nothing waiting.
    if (result != LIBUSB_SUCCESS && !(in && result == LIBUSB_ERROR_TIMEOUT)) {
        NoteLibusbFailure(in ? "libusb_bulk_transfer in" : "libusb_bulk_transfer out", result);
    }
    return result;
}

} // namespace

std::unique_ptr<CUsbPrinterDevice> CUsbPrinterDevice::Open(const std::string& path, FailureCause& cause)
{
    libusb_context* context = SharedContext();
    if (!context) {
        cause = FailureCause::kOther;
        return nullptr;
    }
    std::unique_ptr<CUsbPrinterDevice> device(new CUsbPrinterDevice);
    device->m_fd = OpenNode(path, cause);
    if (device->m_fd < 0) {
        return nullptr;
    }
    const int wrapped = libusb_wrap_sys_device(context, device->m_fd, &device->m_pHandle);
    if (wrapped != LIBUSB_SUCCESS) {
        NoteLibusbFailure("libusb_wrap_sys_device", wrapped);
        cause = CauseOfLibusbError(wrapped);
        return nullptr;
    }
    SPrinterInterface printer;
    if (!DescribeActiveConfiguration(libusb_get_device(device->m_pHandle), printer, device->m_nConfigurationIndex)) {
        cause = FailureCause::kBadReply;
        return nullptr;
    }
    device->m_nInterface = printer.interfaceNumber;
    device->m_nAlternateSetting = printer.alternateSetting;
    device->m_nBulkOutEndpoint = printer.bulkOutEndpoint;
    device->m_nBulkInEndpoint = printer.bulkInEndpoint;
    cause = FailureCause::kNone;
    return device;
}

FailureCause UsbDeviceNodeAccess(const std::string& path)
{
    FailureCause cause;
    const int fd = OpenNode(path, cause);
    if (fd >= 0) {
        close(fd);
    }
    return cause;
}

CUsbPrinterDevice::~CUsbPrinterDevice()
{
    // libusb leaves a wrapped descriptor open: it is ours to close, after the handle.
    if (m_pHandle) {
        libusb_close(m_pHandle);
    }
    if (m_fd >= 0) {
        close(m_fd);
    }
}

int CUsbPrinterDevice::ControlIn(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                 std::uint16_t index, void* buffer, std::uint16_t length)
{
    const int result = libusb_control_transfer(m_pHandle, requestType, request, value, index,
                                               static_cast<unsigned char*>(buffer), length, kControlTimeout);
    NoteControlFailure(result, requestType, request, value);
    return Record(result < 0 ? result : LIBUSB_SUCCESS) ? result : -1;
}

bool CUsbPrinterDevice::ControlOut(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                  std::uint16_t index, const void* data, std::uint16_t length)
{
    // libusb takes a mutable buffer for both directions; it only reads an outgoing one.
    auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
    const int result = libusb_control_transfer(m_pHandle, requestType, request, value, index, bytes, length,
                                               kControlTimeout);
    NoteControlFailure(result, requestType, request, value);
    return RecordWhole(result < 0 ? result : LIBUSB_SUCCESS, result, length);
}

bool CUsbPrinterDevice::BulkWrite(const void* data, int length)
{
    int transferred = 0;
    const int result = ClaimedBulkTransfer(m_pHandle, m_nInterface, m_nBulkOutEndpoint, const_cast<void*>(data),
                                           length, kBulkWriteTimeout, transferred);
    return RecordWhole(result, transferred, length);
}

int CUsbPrinterDevice::BulkRead(void* buffer, int length)
{
    int transferred = 0;
    const int result =
        ClaimedBulkTransfer(m_pHandle, m_nInterface, m_nBulkInEndpoint, buffer, length, kBulkReadTimeout, transferred);
    // A time-out is the short wait running out: what came before it (often nothing) is the answer.
    return Record(result == LIBUSB_ERROR_TIMEOUT ? LIBUSB_SUCCESS : result) ? transferred : -1;
}

bool CUsbPrinterDevice::Record(int result)
{
    m_lastCause = CauseOfLibusbError(result);
    return result == LIBUSB_SUCCESS;
}

bool CUsbPrinterDevice::RecordWhole(int result, int transferred, int length)
{
    if (!Record(result)) {
        return false;
    }
    if (transferred != length) {
        m_lastCause = FailureCause::kBadReply;
        return false;
    }
    return true;
}
