// Image headers from both ends of the install. The installer's version token (GetImageVersion) is
// read from any bytes of any length: at most four characters, and none from an image too short to
// hold the kind field. The machine takes an image from a stream whose header announces its
// length: what it makes of the stream may not depend on how the stream is cut into transfers, and
// a whole image is the stream's first bytes, as long as the header says.
//
// Input: a field of cut sizes (each byte one piece of 1 to 256 bytes, repeated), then the image.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/image_stream.h"
#include "machine/machine_image.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "updater/firmware_image.h"

namespace {

// The kind field, and with it the version token, ends there.
constexpr std::size_t kKindFieldEnd = 32;
constexpr std::size_t kTokenLength = 4;

void CheckInstallerToken(const FuzzBytes& image)
{
    const std::wstring version = GetImageVersion(reinterpret_cast<const std::byte*>(image.data()), image.size());
    FUZZ_CHECK(version.size() <= kTokenLength);
    if (image.size() < kKindFieldEnd) {
        FUZZ_CHECK(version.empty());
    }
}

struct SStreamResult {
    StreamState state;
    FuzzBytes image;
};

SStreamResult Stream(const FuzzBytes& bytes, const FuzzBytes& cuts)
{
    CImageStream stream;
    std::size_t at = 0;
    for (std::size_t piece = 0; at < bytes.size(); ++piece) {
        const std::size_t size = cuts.empty() ? bytes.size() : std::size_t{cuts[piece % cuts.size()]} + 1;
        const std::size_t taken = std::min(size, bytes.size() - at);
        stream.Append(bytes.data() + at, taken);
        at += taken;
    }
    const StreamState state = stream.GetState();
    return {state, state == StreamState::kComplete ? stream.TakeImage() : FuzzBytes()};
}

void CheckMachineStream(const FuzzBytes& bytes, const FuzzBytes& cuts)
{
    const SStreamResult whole = Stream(bytes, {});
    const SStreamResult cut = Stream(bytes, cuts);
    FUZZ_CHECK(whole.state == cut.state && whole.image == cut.image);
    if (whole.state != StreamState::kComplete) {
        return;
    }
    FUZZ_CHECK(AnnouncedImageLength(bytes.data(), bytes.size()) == whole.image.size());
    FUZZ_CHECK(std::equal(whole.image.begin(), whole.image.end(), bytes.begin()));
    const MachineImage facts = InspectImage(whole.image);
    FUZZ_CHECK(!facts.wellFormed || facts.unit == 0 || facts.unit == 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CFuzzInput input(data, size);
    const FuzzBytes cuts = input.Field();
    // Exactly as long as the input, so that reading past the image's end is caught.
    const FuzzBytes image = input.Rest();
    CheckInstallerToken(image);
    CheckMachineStream(image, cuts);
    return 0;
}
