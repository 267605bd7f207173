#pragma once
// The wait of a program that runs until it is told to stop: Ctrl+C or SIGTERM, on Windows the
// console's control events (Ctrl+C, Ctrl+Break, its closing). Made before any thread starts, so
// that the stop reaches this wait and no other thread. One object at a time.

#include <memory>

class CStopRequest {
public:
    CStopRequest();
    ~CStopRequest();
    CStopRequest(const CStopRequest&) = delete;
    CStopRequest& operator=(const CStopRequest&) = delete;

    // Until a stop arrives.
    void Wait();

private:
    struct SState;
    std::unique_ptr<SState> m_pState;
};
