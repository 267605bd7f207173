/*
 * Keeps the reads of one stretch sorted by offset and looks up answers and presence in them.
 * FirstAfter serves both insertion and lookup, so "at or before" means the same everywhere.
 */
#include "machine/replay_timeline.h"

#include <algorithm>

void CReplayTimeline::AddAnswer(std::uint32_t offset, std::uint16_t code, std::vector<std::uint8_t> reply)
{
    Add({offset, true, code, std::move(reply)});
}

void CReplayTimeline::AddPresent(std::uint32_t offset)
{
    Add({offset, true, std::nullopt, {}});
}

void CReplayTimeline::AddAway(std::uint32_t offset)
{
    Add({offset, false, std::nullopt, {}});
}

void CReplayTimeline::Add(Read read)
{
    // Inserting behind equal offsets makes the read added last the one that counts at that offset.
    const auto at = FirstAfter(read.offset);
    m_reads.insert(at, std::move(read));
}

std::vector<CReplayTimeline::Read>::const_iterator CReplayTimeline::FirstAfter(std::uint32_t offset) const
{
    return std::upper_bound(m_reads.begin(), m_reads.end(), offset,
                            [](std::uint32_t wanted, const Read& read) { return wanted < read.offset; });
}

const std::vector<std::uint8_t>* CReplayTimeline::FindAnswer(std::uint16_t code, std::uint32_t offset) const
{
    const Read* found = nullptr;
    for (const Read& read : m_reads) {
        // Reads that only tell presence have no code and never match.
        if (read.code != code) {
            continue;
        }
        // The first answer is accepted however late it is. With answers at 100 and 300, offsets 50
        // and 200 give the first, 300 the second.
        if (found && read.offset > offset) {
            break;
        }
        found = &read;
    }
    return found ? &found->reply : nullptr;
}

std::optional<bool> CReplayTimeline::IsPresentAt(std::uint32_t offset) const
{
    if (m_reads.empty()) {
        return std::nullopt;
    }
    const auto after = FirstAfter(offset);
    return after == m_reads.begin() ? m_reads.front().present : std::prev(after)->present;
}

std::optional<std::uint32_t> CReplayTimeline::NextPresenceChange(std::uint32_t offset) const
{
    const std::optional<bool> present = IsPresentAt(offset);
    if (!present) {
        return std::nullopt;
    }
    // Skips reads that agree with the present state, so the result is where the presence really
    // flips.
    const auto change = std::find_if(FirstAfter(offset), m_reads.cend(),
                                     [&](const Read& read) { return read.present != *present; });
    return change != m_reads.cend() ? std::optional(change->offset) : std::nullopt;
}
