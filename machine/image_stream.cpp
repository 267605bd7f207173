/*
 * Collects the header first, takes the image's length from it, then fills up to that length. A
 * complete or refused stream ignores further bytes until TakeImage or Reset.
 */
#include "machine/image_stream.h"

#include <algorithm>

#include "machine/machine_image.h"

StreamState CImageStream::Append(const std::uint8_t* data, std::size_t length)
{
    if (m_state == StreamState::kRefused || m_state == StreamState::kComplete || length == 0) {
        return m_state;
    }
    m_state = StreamState::kReceiving;
    if (m_nExpected == 0) {
        // Takes no more than the header still lacks, as the length is unknown until then.
        const std::size_t headerPart = std::min(length, kImageHeaderSize - std::min(m_bytes.size(), kImageHeaderSize));
        m_bytes.insert(m_bytes.end(), data, data + headerPart);
        data += headerPart;
        length -= headerPart;
        if (m_bytes.size() < kImageHeaderSize) {
            return m_state;
        }
        const auto announced = AnnouncedImageLength(m_bytes.data(), m_bytes.size());
        if (!announced) {
            m_state = StreamState::kRefused;
            return m_state;
        }
        m_nExpected = *announced;
    }
    // With 100 bytes expected and 40 held, a piece of 80 gives 60 and the rest is dropped.
    const std::size_t wanted = m_nExpected - std::min(m_bytes.size(), m_nExpected);
    m_bytes.insert(m_bytes.end(), data, data + std::min(length, wanted));
    if (m_bytes.size() >= m_nExpected) {
        m_state = StreamState::kComplete;
    }
    return m_state;
}

std::vector<std::uint8_t> CImageStream::TakeImage()
{
    std::vector<std::uint8_t> image = std::move(m_bytes);
    // A moved-from vector has no specified content, so Reset clears it along with the length and
    // state.
    Reset();
    return image;
}

void CImageStream::Reset()
{
    m_bytes.clear();
    m_nExpected = 0;
    m_state = StreamState::kEmpty;
}
