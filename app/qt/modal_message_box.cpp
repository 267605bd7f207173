/*
 * Shows a request as a QMessageBox, waits for the answer and maps it to the program's result
 * codes. A Yes/No request gets two buttons, its default chosen by a flag; otherwise there is a
 * single OK, and closing the box in whatever way gives the OK result.
 */
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>

#include "app/message_box.h"
#include "app/qt/qt_text.h"
#include "resources/string_table.h"

namespace {

void AddButton(QMessageBox& box, QMessageBox::StandardButton button, int labelId, bool isDefault)
{
    // The standard button brings its role and its result value for exec; only icon and label are
    // replaced.
    box.addButton(button);
    // A plain labelled button, as on every other window of the program; some styles add an icon.
    box.button(button)->setIcon(QIcon());
    box.button(button)->setText(ToQString(LoadString(labelId)));
    if (isDefault) {
        box.setDefaultButton(button);
    }
}

} // namespace

int ShowModalMessageBox(const MessageBoxRequest& request)
{
    // With no active window the parent is null, and the box stands as a window of its own.
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(ToQString(request.caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQString(request.text));
    if (request.type & kMbIconInformation) {
        box.setIcon(QMessageBox::Information);
    }
    if (request.type & kMbYesNo) {
        const bool noIsDefault = (request.type & kMbDefaultButton2) != 0;
        AddButton(box, QMessageBox::Yes, kStringButtonYes, !noIsDefault);
        AddButton(box, QMessageBox::No, kStringButtonNo, noIsDefault);
        // Esc and the close box count as No, whichever button is the default.
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? kResultYes : kResultNo;
    }
    AddButton(box, QMessageBox::Ok, kStringButtonOk, true);
    box.exec();
    return kResultOk;
}
