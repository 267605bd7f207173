#pragma once
// A window that receives device-change notices: it registers itself as a notice target, and each
// notice arrives on the window's event loop as a CDeviceChangeEvent, which the window's default
// event handling ignores like any message it has no use for.
#include <QEvent>
#include <cstdint>

#include "platform/device_notice.h"

class QObject;

class CDeviceChangeEvent : public QEvent {
public:
    static const QEvent::Type kType;

    CDeviceChangeEvent(std::uint32_t event, std::uintptr_t parameter);

    std::uint32_t GetEvent() const { return m_nEvent; }
    std::uintptr_t GetParameter() const { return m_nParameter; }

private:
    std::uint32_t m_nEvent;
    std::uintptr_t m_nParameter;
};

class CNoticeWindow {
public:
    explicit CNoticeWindow(QObject* window);
    virtual ~CNoticeWindow();
    CNoticeWindow(const CNoticeWindow&) = delete;
    CNoticeWindow& operator=(const CNoticeWindow&) = delete;

    NoticeTarget GetNoticeTarget() const { return m_hTarget; }

private:
    NoticeTarget m_hTarget;
};
