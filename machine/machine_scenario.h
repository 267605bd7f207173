#pragma once
// What a simulated machine is and which faults it plays. With the defaults it behaves like a
// healthy machine whose two units carry old versions, so all four images need installing.
//
// Counts of "the n-th" thing start at 1; 0 switches the fault off.

#include <cstdint>
#include <set>
#include <string>

struct MachineScenario {
    // Version texts of the two units: firmware in characters 0 to 3, boot program in 5 to 8.
    std::string unit0Version = "V200 B200";
    std::string unit1Version = "V200 B200";
    // The images an output file with an empty path stands for, in the same text form.
    std::string unit0Offer = "V310 B300";
    std::string unit1Offer = "V300 B300";
    std::string serial = "KZ61000001";
    // Every multi-byte value in big-endian order (probe answer 01 00 12 34).
    bool bigEndian = false;

    // How long a restart keeps the machine away, and how long writing one image takes.
    std::uint32_t restartMilliseconds = 3000;
    std::uint32_t writeMilliseconds = 5000;
    // Each restart and each write lasts a random 0 to jitterMilliseconds longer, so that their ends
    // do not keep step with a host polling at a fixed period.
    std::uint32_t jitterMilliseconds = 0;

    // The n-th restart never ends: the machine stays away.
    unsigned neverReturnAfterRestart = 0;
    // A restart into update mode comes back in phase 1 at once, without the settling phase 0.
    bool returnInPhase1 = false;
    // Image number errorImage (counted over the machine's life) ends in phase errorPhase (8 to 15)
    // as soon as it arrives, and is not written.
    unsigned errorPhase = 0;
    unsigned errorImage = 1;
    // The two numbers request 707 answers.
    std::uint16_t errorFirst = 0;
    std::uint16_t errorSecond = 0;
    // The setup stage of control transfer number lateAcknowledgeTransfer is acknowledged
    // lateAcknowledgeMilliseconds late (later than the host waits).
    unsigned lateAcknowledgeTransfer = 0;
    std::uint32_t lateAcknowledgeMilliseconds = 700;
    // The machine goes away (for the restart time, keeping its state) during the data stage of
    // control transfer number detachAtTransfer, which it leaves unanswered.
    unsigned detachAtTransfer = 0;
    // The machine goes away (for the restart time, keeping its state) half-way through writing
    // image number detachAtImage.
    unsigned detachAtImage = 0;
    // The progress of a write counts down from 100 to 0 instead of up.
    bool progressGoesDown = false;
    // Print jobs of these numbers (counted over the machine's life) are accepted by the spooler
    // and then aborted, as when its backend fails: the machine never receives them.
    std::set<unsigned> abortedJobs;
    // Handovers of these numbers of an output file (counted with the print jobs above) are
    // refused, as by a spooler that does not take the job: they are not acknowledged, so the host's
    // send fails, and the machine does not take them. The next handover is taken as usual.
    std::set<unsigned> refusedJobs;
    // Image number flippedByteImage (counted as errorImage) arrives with the middle byte of its
    // body inverted, as if damaged on the way.
    unsigned flippedByteImage = 0;
    // Image number cutImage arrives cut short: the machine takes only its first half.
    unsigned cutImage = 0;

    // Faults of the TCP end. Vendor requests and reply frames are counted over all control
    // connections of the machine's life.
    // Vendor requests busyAtRequest to busyAtRequest + busyRequestCount - 1 are answered busy
    // (status 2) and not carried out.
    unsigned busyAtRequest = 0;
    unsigned busyRequestCount = 1;
    // Reply number badChecksumReply has a checksum off by one.
    unsigned badChecksumReply = 0;
    // Reply number badLengthReply has a length field one more than its payload (and a checksum
    // that fits the changed field).
    unsigned badLengthReply = 0;
    // Reply number splitReply goes out in two sends with a pause between them.
    unsigned splitReply = 0;
};
