/*
 * Turns the program's arguments into a filled options struct and prints the help from the same
 * tables. Each table row carries a setter, mostly built by the small factories from a member
 * pointer, which checks a value and stores it straight into its field. The parser finds the row by
 * name, fetches a value if the row asks for one and calls the setter. Which table a row stands in
 * decides whether it may go with --replay. Rules that concern several options are checked after
 * the last argument, so they hold for any order.
 */
#include "machine/machine_options.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>

#include "platform/text.h"

namespace {

using Setter = std::function<bool(MachineOptions&, const std::string&)>;

// One row serves both parsing and help. The setter returns false to reject a value; a row without
// a value gets an empty string.
struct OptionSpec {
    const char* name;
    const char* value;  // null for an option without a value
    const char* help;
    Setter set;
};

// Both limits are included, and number changes only on success. The whole text has to be digits of
// the base: "12x", a leading space, a plus sign or, in base 16, a "0x" prefix is refused.
template <typename Number>
bool ParseNumber(const std::string& text, Number& number, Number low = 0,
                 Number high = std::numeric_limits<Number>::max(), int base = 10)
{
    Number parsed{};
    const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
    // A value too large for the type comes back as an error in result, so 70000 for a 16-bit port
    // is refused rather than wrapped to 4464.
    if (text.empty() || result != std::errc() || end != text.data() + text.size() || parsed < low || parsed > high) {
        return false;
    }
    number = parsed;
    return true;
}

// Accepts any text, the empty one included. The setter keeps a member pointer, not an address, so
// the static tables work on whichever options object the parser passes.
Setter Text(std::string MachineScenario::*field)
{
    return [field](MachineOptions& options, const std::string& value) {
        options.scenario.*field = value;
        return true;
    };
}

// The field's own type sets the upper limit. The default low lets 0 through, as for --write-ms;
// options that count from 1, such as --busy-at, pass 1 so that 0 is refused.
template <typename Number>
Setter Count(Number MachineScenario::*field, Number low = 0)
{
    return [field, low](MachineOptions& options, const std::string& value) {
        return ParseNumber(value, options.scenario.*field, low);
    };
}

// An option that may be given more than once, each time with one more number.
Setter Numbers(std::set<unsigned> MachineScenario::*field)
{
    // Parsing goes into a local first, so a refused value adds nothing. The set keeps a repeated
    // number once: 2, 2 and 5 add just 2 and 5.
    return [field](MachineOptions& options, const std::string& value) {
        unsigned number = 0;
        if (!ParseNumber(value, number, 1u)) {
            return false;
        }
        (options.scenario.*field).insert(number);
        return true;
    };
}

// Works on a field of the options themselves, not of the scenario. The full 16-bit range passes,
// including 0, which lets the system choose the port.
Setter Port(std::uint16_t MachineOptions::*field)
{
    return [field](MachineOptions& options, const std::string& value) { return ParseNumber(value, options.*field); };
}

// Can only switch a field on; no argument switches it off again.
Setter Flag(bool MachineScenario::*field)
{
    return [field](MachineOptions& options, const std::string&) {
        options.scenario.*field = true;
        return true;
    };
}

// "XXXX-YYYY", two hexadecimal numbers of at most four digits each.
bool SetErrorNumbers(MachineOptions& options, const std::string& value)
{
    // The lengths count characters, so "00012-0" is refused for its five digits although the
    // number is small. An empty half or a second dash fails in the parsing. "12-AB" gives 0x0012
    // and 0x00AB. The first number is stored before the second is checked, so it may have changed
    // even when the result is false.
    const std::size_t dash = value.find('-');
    return dash != std::string::npos && dash <= 4 && value.size() - dash - 1 <= 4 &&
           ParseNumber<std::uint16_t>(value.substr(0, dash), options.scenario.errorFirst, 0, 0xFFFF, 16) &&
           ParseNumber<std::uint16_t>(value.substr(dash + 1), options.scenario.errorSecond, 0, 0xFFFF, 16);
}

// The options that say where and what the machine serves; the only ones that go with --replay.
const std::vector<OptionSpec>& LinkOptions()
{
    // Built on the first call and kept until the program ends. FindOption hands out pointers to
    // its rows and compares its address, so every call has to return the same vector.
    static const std::vector<OptionSpec> kOptions = {
        {"--name", "NAME", "serve the shared-memory end as the machine whose device name is NAME",
         [](MachineOptions& options, const std::string& value) {
             options.name = Utf8ToWide(value);
             // Refused when empty, because an empty name means that no shared-memory end was asked
             // for.
             return !value.empty();
         }},
        {"--namespace", "NS",
         "serve the shared block and events in namespace NS, where an installer run with TRV61KZ_SIM_NAMESPACE=NS "
         "finds them (default: that variable, read here too; empty: the plain names)",
         [](MachineOptions& options, const std::string& value) {
             // Empty is a real choice here: it replaces a namespace taken from the environment
             // with the plain names.
             options.nameSpace = Utf8ToWide(value);
             return true;
         }},
        {"--lan", "ADDRESS", "serve the TCP end on ADDRESS, an address in 127.0.0.0/8",
         [](MachineOptions& options, const std::string& value) {
             options.lanAddress = value;
             return !value.empty();
         }},
        {"--control-port", "N", "the TCP end's port for control frames (default 9500; 0: one the system chooses)",
         Port(&MachineOptions::controlPort)},
        {"--data-port", "N", "the TCP end's port for job streams (default 9100; 0: one the system chooses)",
         Port(&MachineOptions::dataPort)},
        {"--replay", "FILE",
         "play the machine's side of the installer trace FILE instead of simulating a machine (see above)",
         [](MachineOptions& options, const std::string& value) {
             options.replayPath = value;
             // An empty path would mean simulating, the opposite of what was asked, so it is
             // refused.
             return !value.empty();
         }},
        {"--log", "FILE", "also write the event log as JSON lines to FILE (\"-\": standard output, instead of text)",
         [](MachineOptions& options, const std::string& value) {
             options.logPath = value;
             return !value.empty();
         }},
        {"--help", nullptr, "show this text and exit",
         [](MachineOptions& options, const std::string&) {
             // Parsing goes on after this, so a bad argument behind --help still fails.
             options.help = true;
             return true;
         }},
    };
    return kOptions;
}

// The options of the simulated machine: what it is, how long it takes and the faults it plays.
const std::vector<OptionSpec>& SimulationOptions()
{
    static const std::vector<OptionSpec> kOptions = {
        {"--unit0", "TEXT", "version text of the main unit (default \"V200 B200\": firmware, blank, boot program)",
         Text(&MachineScenario::unit0Version)},
        {"--unit1", "TEXT", "version text of the changer unit (default \"V200 B200\")",
         Text(&MachineScenario::unit1Version)},
        {"--offer0", "TEXT",
         "versions of the main unit's images an empty output-file path stands for (default \"V310 B300\")",
         Text(&MachineScenario::unit0Offer)},
        {"--offer1", "TEXT", "the same for the changer unit (default \"V300 B300\")", Text(&MachineScenario::unit1Offer)},
        {"--serial", "TEXT", "serial number in the identity and device ID (default KZ61000001)",
         Text(&MachineScenario::serial)},
        {"--big-endian", nullptr, "answer the probe with 01 00 12 34 and send every word swapped",
         Flag(&MachineScenario::bigEndian)},
        {"--restart-ms", "N", "how long a restart keeps the machine away (default 3000)",
         Count(&MachineScenario::restartMilliseconds)},
        {"--write-ms", "N", "how long writing one image takes (default 5000)",
         Count(&MachineScenario::writeMilliseconds)},
        {"--jitter-ms", "N",
         "make each restart and each write last a random 0 to N ms longer, so that they do not keep step with the "
         "installer's polling (default 0)",
         Count(&MachineScenario::jitterMilliseconds)},
        {"--never-return-after", "N", "restart number N (1 = the first) never ends: the machine stays away",
         Count(&MachineScenario::neverReturnAfterRestart, 1u)},
        {"--return-in-phase1", nullptr, "come back from a restart into update mode directly in phase 1, without phase 0",
         Flag(&MachineScenario::returnInPhase1)},
        {"--error-phase", "N", "end an image in error phase N (8 to 15) instead of writing it",
         [](MachineOptions& options, const std::string& value) {
             // The explicit limits replace the type's full range: 7 and 16 are refused, and the
             // range begins at kPhaseDataError.
             return ParseNumber(value, options.scenario.errorPhase, 8u, 15u);
         }},
        {"--error-image", "K", "the image --error-phase hits: number K since the start (default 1)",
         Count(&MachineScenario::errorImage, 1u)},
        {"--error-numbers", "XXXX-YYYY", "the two hexadecimal numbers request 707 answers (default 0000-0000)",
         SetErrorNumbers},
        {"--late-ack", "N", "acknowledge the setup stage of control transfer number N late (see --late-ack-ms)",
         Count(&MachineScenario::lateAcknowledgeTransfer, 1u)},
        {"--late-ack-ms", "N", "how late --late-ack acknowledges (default 700; the host waits 500)",
         Count(&MachineScenario::lateAcknowledgeMilliseconds)},
        {"--detach-at-transfer", "N",
         "go away, unanswered, in the data stage of control transfer number N; back after the restart time",
         Count(&MachineScenario::detachAtTransfer, 1u)},
        {"--detach-at-image", "K", "go away half-way through writing image number K; back after the restart time",
         Count(&MachineScenario::detachAtImage, 1u)},
        {"--progress-down", nullptr, "let the progress of a write count down from 100 to 0",
         Flag(&MachineScenario::progressGoesDown)},
        {"--abort-job", "K",
         "print job number K is accepted and then aborted: the machine never receives it (may be given again "
         "for more jobs)",
         Numbers(&MachineScenario::abortedJobs)},
        {"--refuse-job", "K",
         "refuse the handover of print job number K (counted as for --abort-job) on the shared-memory end: it is "
         "not acknowledged, so the installer's send fails, and the machine does not take it; the next one it takes "
         "(may be given again for more jobs)",
         Numbers(&MachineScenario::refusedJobs)},
        {"--flip-byte", "K",
         "image number K (counted as for --error-image) arrives with the middle byte of its body inverted, as if "
         "damaged on the way: its CRC-32 no longer fits and it ends in phase 8",
         Count(&MachineScenario::flippedByteImage, 1u)},
        {"--cut-image", "K",
         "image number K arrives cut short: the machine takes only its first half, and it ends in phase 8",
         Count(&MachineScenario::cutImage, 1u)},
        {"--busy-at", "K", "answer TCP vendor requests busy (status 2) from request number K on (see --busy-count)",
         Count(&MachineScenario::busyAtRequest, 1u)},
        {"--busy-count", "N", "how many TCP vendor requests --busy-at answers busy (default 1)",
         Count(&MachineScenario::busyRequestCount, 1u)},
        {"--bad-checksum-reply", "K", "send TCP reply frame number K with a checksum off by one",
         Count(&MachineScenario::badChecksumReply, 1u)},
        {"--bad-length-reply", "K", "send TCP reply frame number K with a length field one too many",
         Count(&MachineScenario::badLengthReply, 1u)},
        {"--split-reply", "K", "send TCP reply frame number K in two parts, 100 ms apart",
         Count(&MachineScenario::splitReply, 1u)},
    };
    return kOptions;
}

// The option of the name, and whether it simulates; null when there is none.
const OptionSpec* FindOption(const std::string& name, bool& simulates)
{
    // Names have to match whole and in the same case, so "--unit0=TEXT" is not found; the value
    // has to be an argument of its own.
    for (const auto* table : {&LinkOptions(), &SimulationOptions()}) {
        for (const OptionSpec& option : *table) {
            if (name == option.name) {
                // Compares addresses, not contents. It is written only on a match, so the caller
                // sets it beforehand.
                simulates = table == &SimulationOptions();
                return &option;
            }
        }
    }
    return nullptr;
}

void AddUsageLines(std::string& usage, const std::vector<OptionSpec>& options)
{
    for (const OptionSpec& option : options) {
        std::string left = std::string("  ") + option.name + (option.value ? std::string(" ") + option.value : "");
        // Pads to column 28 so that the help texts line up, with at least two spaces after a
        // longer entry. "  --name NAME" grows from 13 characters to 28, while "  --error-numbers
        // XXXX-YYYY" has 27 and becomes 29.
        left.resize(std::max<std::size_t>(left.size() + 2, 28), ' ');
        usage += left + option.help + "\n";
    }
}

} // namespace

// Applies the arguments from left to right, so a repeated option overwrites its earlier value,
// except where the field is a set. On failure the options keep what was applied before the error,
// and error is written only then.
bool ParseMachineOptions(const std::vector<std::string>& arguments, MachineOptions& options, std::string& error)
{
    // The first simulating option seen, kept to name it in the message of the --replay check;
    // empty while there is none.
    std::string simulating;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        bool simulates = false;
        const OptionSpec* option = FindOption(arguments[i], simulates);
        if (!option) {
            error = "unknown option " + arguments[i];
            return false;
        }
        std::string value;
        if (option->value) {
            if (i + 1 == arguments.size()) {
                error = arguments[i] + " needs a value (" + option->value + ")";
                return false;
            }
            // Takes the next argument whatever it looks like: "--unit0 --lan" makes "--lan" the
            // version text. Advancing i keeps the loop from reading the value as an option.
            value = arguments[++i];
        }
        if (!option->set(options, value)) {
            // Once a value was taken, i stands on it and the name is one place back.
            error = "bad value for " + arguments[i - (option->value ? 1 : 0)] + ": \"" + value + "\"";
            return false;
        }
        if (simulates && simulating.empty()) {
            simulating = option->name;
        }
    }
    // Checked here so that --replay may stand before or after the option it clashes with. Asking
    // for help does not lift this check.
    if (!options.replayPath.empty() && !simulating.empty()) {
        error = simulating + " simulates the machine, which --replay does not: the recording says how it behaves";
        return false;
    }
    // A replay needs an end to serve on as much as a simulation does. A namespace alone is not
    // enough, and only --help goes without an end.
    if (!options.help && options.name.empty() && options.lanAddress.empty()) {
        error = "--name NAME or --lan ADDRESS (or both) is required";
        return false;
    }
    return true;
}

// A new table row appears here by itself. Defaults quoted in the help are plain text, so a changed
// default has to be changed there as well.
std::string MachineUsage()
{
    std::string usage =
        "Usage: trv61kz-machine-sim [--name NAME] [--lan ADDRESS] [--replay FILE] [options]\n"
        "Runs a simulated TRV-61KZ until interrupted: on the shared-memory simulator channel (--name), on\n"
        "TCP (--lan), or one machine on both.\n"
        "With --replay it plays the machine's side of a trace the installer recorded (trv61kz-install\n"
        "--trace FILE) instead: it follows the start, continue and finish requests and the files handed\n"
        "over in their recorded order, answers every read as the machine answered it at the same time\n"
        "after the last of them, and at a request that differs from the recording logs \"diverged\" and\n"
        "goes away for good.\n"
        "Prints one line per event on standard output.\n\nOptions:\n";
    AddUsageLines(usage, LinkOptions());
    usage += "\nOptions of the simulated machine (not with --replay):\n";
    AddUsageLines(usage, SimulationOptions());
    return usage;
}
