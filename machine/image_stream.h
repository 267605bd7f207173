#pragma once
// Puts an image together from a byte stream (a raw print job on the bulk pipe): the header's
// length field says how long the image is, so the stream needs no end marker.

#include <cstddef>
#include <cstdint>
#include <vector>

enum class StreamState {
    kEmpty,      // nothing received since the last image
    kReceiving,  // part of an image
    kComplete,   // a whole image is ready to be taken
    kRefused,    // the header announced no usable length; everything up to Reset is dropped
};

class CImageStream {
public:
    // Appends bytes; bytes after the end of the announced image are dropped.
    StreamState Append(const std::uint8_t* data, std::size_t length);
    StreamState GetState() const { return m_state; }
    // The complete image; the stream is empty again afterwards.
    std::vector<std::uint8_t> TakeImage();
    void Reset();

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_nExpected = 0;  // 0 while the header is incomplete
    StreamState m_state = StreamState::kEmpty;
};
