#pragma once
// A drop-down list of a dialog, once the dialog has bound it to its control.
#include <string>

class QComboBox;

class CComboBox {
public:
    CComboBox() = default;

    void Attach(QComboBox* control) { m_pControl = control; }
    QComboBox* GetControl() const { return m_pControl; }

    int GetCount() const;
    // -1 when no entry is selected.
    int GetCurSel() const;
    void SetCurSel(int index);
    // Sorted without regard to case, as a sorted list box keeps its entries; the entry's index.
    int AddString(const std::wstring& text);
    int InsertString(int index, const std::wstring& text);
    void ResetContent();
    std::wstring GetLBText(int index) const;
    void EnableWindow(bool enable);

private:
    QComboBox* m_pControl = nullptr;
};
