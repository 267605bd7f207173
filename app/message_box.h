#pragma once
// Every message box of the program goes through ShowMessageBox, which captions it with the program
// title. What finally shows the box can be replaced: tests read the box there and answer it.
#include <functional>
#include <string>

enum MessageBoxType : unsigned {
    kMbOk = 0x0000,
    kMbYesNo = 0x0004,
    kMbIconInformation = 0x0040,
    kMbDefaultButton2 = 0x0100,
};

enum MessageBoxResult : int {
    kResultOk = 1,
    kResultCancel = 2,
    kResultYes = 6,
    kResultNo = 7,
};

struct MessageBoxRequest {
    std::wstring caption;
    std::wstring text;
    unsigned type;
};

using MessageBoxPresenter = std::function<int(const MessageBoxRequest&)>;

// Installs what shows the boxes and returns the one it replaces; an empty one restores the
// program's own modal box.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);

// The toolkit's own modal box: the button pressed.
int ShowModalMessageBox(const MessageBoxRequest& request);

// Shows the text with the program title as caption (empty when the title is missing) and returns
// the button pressed.
int ShowMessageBox(const std::wstring& text, unsigned type);
