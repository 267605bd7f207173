#pragma once
// One page of a property sheet: built from its template the first time it shows.
#include <QFont>
#include <QWidget>
#include <string>

class CBitmap;
class CPropertySheet;

class CPropertyPage : public QWidget {
public:
    explicit CPropertyPage(int templateId);
    ~CPropertyPage() override;

    int GetTemplateId() const { return m_nTemplateId; }
    bool IsCreated() const { return m_pSheet != nullptr; }
    // The sheet builds the page's controls in the font, then runs OnInitDialog.
    void Create(CPropertySheet* sheet, const QFont& font);

    virtual bool OnInitDialog();
    virtual bool OnSetActive();
    // Cancel, the close box or Esc: true lets the wizard close.
    virtual bool OnQueryCancel();

protected:
    CPropertySheet* GetParentSheet() const { return m_pSheet; }
    bool HasDlgItem(int id) const;
    void SetDlgItemText(int id, const std::wstring& text);
    std::wstring GetDlgItemText(int id) const;
    void SetDlgItemBitmap(int id, const CBitmap& bitmap);
    void SetProgressRange(int id, int lower, int upper);
    void SetProgressPos(int id, int position);

private:
    int m_nTemplateId;
    CPropertySheet* m_pSheet;
};
