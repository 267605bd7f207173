/*
 * Builds the identity string around a serial number and frames a text as a device ID reply.
 */
#include "machine/machine_identity.h"

#include <algorithm>

std::string MachineIdentityText(const std::string& serial)
{
    return "MFG:KOVALTA;MDL:TRV-61KZ;CLS:PRINTER;SN:" + serial + ";";
}

std::vector<std::uint8_t> DeviceIdReply(const std::string& text, std::size_t length)
{
    // The prefix counts its own two bytes: 46 characters give 48, sent as 00 30. Longer text is
    // cut to what 16 bits can count.
    const std::size_t total = std::min<std::size_t>(text.size() + 2, 0xFFFF);
    std::vector<std::uint8_t> reply(total);
    reply[0] = static_cast<std::uint8_t>(total >> 8);
    reply[1] = static_cast<std::uint8_t>(total & 0xFF);
    std::copy_n(text.begin(), total - 2, reply.begin() + 2);
    // The prefix keeps the full total even when the reply is cut here.
    reply.resize(std::min(reply.size(), length));
    return reply;
}
