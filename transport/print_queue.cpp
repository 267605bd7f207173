#include "transport/print_queue.h"

#include "platform/text.h"

bool UsesDriver(const SPrinterQueue& queue, const wchar_t* driverName)
{
    return driverName == nullptr || (queue.makeAndModel && EqualsIgnoringCase(*queue.makeAndModel, driverName));
}

const wchar_t* ListedQueueName(const std::vector<std::wstring>& names, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= names.size()) {
        return nullptr;
    }
    return names[static_cast<std::size_t>(index)].c_str();
}
