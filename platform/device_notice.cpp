/*
 * Holds the main window's target in one atomic, so threads may set and read it without a lock.
 */
#include "platform/device_notice.h"

#include <atomic>

namespace {

std::atomic<NoticeTarget> g_mainNoticeTarget{0};

} // namespace

void SetMainNoticeTarget(NoticeTarget target)
{
    g_mainNoticeTarget.store(target);
}

NoticeTarget GetMainNoticeTarget()
{
    return g_mainNoticeTarget.load();
}
