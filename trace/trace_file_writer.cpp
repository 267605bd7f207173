#include "trace/trace_file_writer.h"

#include <chrono>

#include "platform/console_output.h"
#include "platform/system_error.h"
#include "platform/text.h"

namespace {

// How long a recorded line may wait for its write. Each write costs the recording threads too (a
// status read recorded without pause: 2 ms between writes added some 9 % to its round trip, 10 ms
// some 5 %), so the lines gather for a while.
constexpr std::chrono::milliseconds kWriteInterval{10};

} // namespace

CTraceFileWriter::~CTraceFileWriter()
{
    Close();
}

bool CTraceFileWriter::Open(const std::wstring& path, std::string& error)
{
    Close();
    const SystemFile file = CreatePrivateFile(path, error);
    if (file == kNoSystemFile) {
        return false;
    }
    m_hFile = file;
    m_strPath = path;
    {
        // Lines of an event that ended as the last file closed belong to none.
        std::lock_guard<std::mutex> guard(m_lock);
        m_strPending.clear();
    }
    m_bStopping = false;
    m_bFailed = false;
    m_thread = std::thread(&CTraceFileWriter::Run, this);
    return true;
}

void CTraceFileWriter::Close()
{
    if (!m_thread.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
    WritePending();
    CloseSystemFile(m_hFile);
    m_hFile = kNoSystemFile;
}

void CTraceFileWriter::Put(const CJsonObject& event)
{
    std::lock_guard<std::mutex> guard(m_lock);
    event.AppendTo(m_strPending);
    m_strPending += '\n';
}

void CTraceFileWriter::Run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_bStopping) {
        m_wake.wait_for(lock, kWriteInterval);
        lock.unlock();
        WritePending();
        lock.lock();
    }
}

void CTraceFileWriter::WritePending()
{
    m_strWriting.clear();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_strWriting.swap(m_strPending);
    }
    Write(m_strWriting);
}

void CTraceFileWriter::Write(const std::string& lines)
{
    if (lines.empty() || m_bFailed) {
        return;
    }
    if (!WriteToSystemFile(m_hFile, lines.data(), lines.size())) {
        m_bFailed = true;
        const std::string notice =
            "trv61kz: the trace " + WideToUtf8(m_strPath) + " cannot be written (" + LastSystemErrorText() + "); it ends here\n";
        WriteStandardStream(StandardStream::kError, notice.data(), notice.size());
    }
}
