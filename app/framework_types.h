#pragma once
// Values the program's windows and the toolkits behind them share.

// The wizard's buttons a page asks for.
enum WizardButtons : unsigned {
    kWizardNone = 0,
    kWizardBack = 0x1,
    kWizardNext = 0x2,
    kWizardFinish = 0x4,
};

// The wizard's result after Finish; Cancel gives 2, a page's own end its own result.
inline constexpr int kWizardFinished = 12325;

// What a dialog's control tells the dialog.
enum ControlNotification : unsigned {
    kNotifyClicked = 0,    // a push button was pressed
    kNotifySelChange = 1,  // the user chose another entry of a drop-down list
};
