#pragma once
// Waits, with the events flowing, for a window the program opens modally: a dialog, a box, a menu.
#include <QApplication>
#include <QWidget>
#include <QtTest>

inline constexpr int kWindowWaitLimit = 5000;

// The widget find() returns once it is of the type and visible; null after the limit.
template <typename Widget, typename Find>
Widget* WaitForVisible(Find find)
{
    Widget* widget = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        widget = dynamic_cast<Widget*>(find());
        return widget != nullptr && widget->isVisible();
    }, kWindowWaitLimit);
    return shown ? widget : nullptr;
}

template <typename Dialog>
Dialog* WaitForModal()
{
    return WaitForVisible<Dialog>([] { return QApplication::activeModalWidget(); });
}
