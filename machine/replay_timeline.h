#pragma once
// What a recorded machine answered over one stretch of time (a stretch between two requests that
// change it, or one query), each read at its offset in milliseconds from the stretch's beginning.
// A replay asks it at the time passed since the stretch began in the replay: a read gets the
// answer recorded last at or before that offset, or the first one when none was recorded so early.
// A read the machine left unanswered (gone, no device, timed out) means it was away then.

#include <cstdint>
#include <optional>
#include <vector>

class CReplayTimeline {
public:
    // A vendor read of code answered with the reply.
    void AddAnswer(std::uint32_t offset, std::uint16_t code, std::vector<std::uint8_t> reply);
    // A read that found the machine there, with nothing to replay (a bulk read).
    void AddPresent(std::uint32_t offset);
    // A read the machine did not answer because it was away.
    void AddAway(std::uint32_t offset);

    bool IsEmpty() const { return m_reads.empty(); }
    // The reply recorded for a vendor read of code at offset; null when the stretch has none.
    const std::vector<std::uint8_t>* FindAnswer(std::uint16_t code, std::uint32_t offset) const;
    // Whether the machine was there at offset; nothing when the stretch has no reads.
    std::optional<bool> IsPresentAt(std::uint32_t offset) const;
    // The first offset after offset at which the machine comes or goes; nothing when it stays.
    std::optional<std::uint32_t> NextPresenceChange(std::uint32_t offset) const;

private:
    struct Read {
        std::uint32_t offset;
        bool present;
        std::optional<std::uint16_t> code;  // nothing for a read that is no vendor read
        std::vector<std::uint8_t> reply;
    };

    // Keeps the reads in the order of their offsets, reads of equal offsets in the order added.
    void Add(Read read);
    std::vector<Read>::const_iterator FirstAfter(std::uint32_t offset) const;

    std::vector<Read> m_reads;
};
