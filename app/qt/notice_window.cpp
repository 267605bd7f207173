#include "app/qt/notice_window.h"

#include <QCoreApplication>

const QEvent::Type CDeviceChangeEvent::kType = static_cast<QEvent::Type>(QEvent::registerEventType());

CDeviceChangeEvent::CDeviceChangeEvent(std::uint32_t event, std::uintptr_t parameter)
    : QEvent(kType)
    , m_nEvent(event)
    , m_nParameter(parameter)
{
}

// The handler runs on the notice dispatcher's thread; posting an event is safe from there, and
// the window outlives the handler because the target is unregistered first.
CNoticeWindow::CNoticeWindow(QObject* window)
    : m_hTarget(RegisterNoticeTarget([window](std::uint32_t event, std::uintptr_t parameter) {
        QCoreApplication::postEvent(window, new CDeviceChangeEvent(event, parameter));
    }))
{
}

CNoticeWindow::~CNoticeWindow()
{
    UnregisterNoticeTarget(m_hTarget);
}
