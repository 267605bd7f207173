#pragma once
// The trace file and the thread that writes it. Recording a line only appends it to what waits;
// the thread writes what has gathered every few milliseconds, whole lines in one write, so that
// recording costs the recording thread no system call, and a program killed half-way leaves every
// line but those of its last moments.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/file.h"
#include "trace/json_object.h"

class CTraceFileWriter {
public:
    CTraceFileWriter() = default;
    // Writes what waits and closes the file.
    ~CTraceFileWriter();
    CTraceFileWriter(const CTraceFileWriter&) = delete;
    CTraceFileWriter& operator=(const CTraceFileWriter&) = delete;

    // Creates the file anew (mode 0600) and starts the thread; false, with the system's reason.
    bool Open(const std::wstring& path, std::string& error);
    // Writes what waits, ends the thread and closes the file.
    void Close();
    const std::wstring& GetPath() const { return m_strPath; }
    // The event as one line, written within a few milliseconds.
    void Put(const CJsonObject& event);

private:
    void Run();
    // Writes the lines that wait.
    void WritePending();
    // Writes the lines; after a failed write (a full disk) it says so once on standard error and
    // drops the rest, since the program itself must go on.
    void Write(const std::string& lines);

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::string m_strPending;
    // The lines being written; the two texts trade places, keeping their room for the next lines.
    std::string m_strWriting;
    bool m_bStopping = false;
    bool m_bFailed = false;
    std::thread m_thread;
    SystemFile m_hFile = kNoSystemFile;
    std::wstring m_strPath;
};
