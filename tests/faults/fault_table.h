#pragma once
// The fault campaign's findings, one row a case: what happened, what the user was told, what the
// machine took, and how many images the user was told are installed that the machine never wrote
// (which must always be 0). Printed when the campaign ends and written to fault-table.md.

#include <ostream>
#include <string>
#include <vector>

struct SFaultRow {
    std::string link;     // "USB" or "LAN"
    std::string fault;
    std::string outcome;
    std::string userSaw;  // the text the user was shown, on one line
    std::string imagesTaken;
    int reportedButNotInstalled = 0;
};

class CFaultTable {
public:
    static CFaultTable& Campaign();

    void Add(SFaultRow row) { m_rows.push_back(std::move(row)); }
    const std::vector<SFaultRow>& Rows() const { return m_rows; }
    // A Markdown table with a heading line.
    void Print(std::ostream& out) const;

private:
    std::vector<SFaultRow> m_rows;
};

// A text of several lines on one line of the table.
std::string OneLine(const std::wstring& text);
// Of the images an install needed, how many the user was told are installed ("unit kind version",
// toldInstalled of them) that the machine never wrote whole.
int ReportedButNotWritten(const std::vector<std::string>& needed, int toldInstalled,
                          const std::vector<std::string>& written);
// Items joined by commas; "none" for no item.
std::string Joined(const std::vector<std::string>& items);
