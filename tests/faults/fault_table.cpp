/*
 * Turns the results of the campaign's cases into a Markdown table, headed by the number of cases
 * and the sum of images wrongly reported as installed. The rows gather in one table per process,
 * reached through Campaign(), so Print shows only what was added before it runs. The free
 * functions prepare the text and the count that a row holds.
 */
#include "tests/faults/fault_table.h"

#include <algorithm>

#include "platform/text.h"

namespace {

// A cell of a Markdown table: a bar would end it.
std::string Cell(const std::string& text)
{
    std::string cell;
    for (const char c : text) {
        if (c == '|') {
            cell += '\\';
        }
        cell += c;
    }
    return cell;
}

} // namespace

CFaultTable& CFaultTable::Campaign()
{
    static CFaultTable table;
    return table;
}

void CFaultTable::Print(std::ostream& out) const
{
    int falseReports = 0;
    for (const SFaultRow& row : m_rows) {
        falseReports += row.reportedButNotInstalled;
    }
    out << "Fault campaign: " << m_rows.size() << " cases, " << falseReports
        << " images reported installed that the machine did not write\n\n"
        << "| link | fault | outcome | what the user saw | images the machine took "
           "| reported installed, not written |\n"
        << "|---|---|---|---|---|---|\n";
    for (const SFaultRow& row : m_rows) {
        out << "| " << row.link << " | " << Cell(row.fault) << " | " << Cell(row.outcome) << " | " << Cell(row.userSaw)
            << " | " << Cell(row.imagesTaken) << " | " << row.reportedButNotInstalled << " |\n";
    }
}

std::string OneLine(const std::wstring& text)
{
    // Leading line breaks vanish and a run of them gives one separator, since the line then
    // already ends in a space: "a\n\nb" becomes "a / b".
    std::string line;
    for (const char c : WideToUtf8(text)) {
        if (c != '\n') {
            line += c;
        } else if (!line.empty() && line.back() != ' ') {
            line += " / ";
        }
    }
    return line;
}

int ReportedButNotWritten(const std::vector<std::string>& needed, int toldInstalled,
                          const std::vector<std::string>& written)
{
    const auto notWritten = static_cast<int>(std::count_if(needed.begin(), needed.end(), [&](const std::string& image) {
        return std::find(written.begin(), written.end(), image) == written.end();
    }));
    // With 4 images needed and 1 not written, a claim of 4 gives 4 - 3 = 1. A claim of 0 would
    // give -3, hence the floor at 0.
    return std::max(0, toldInstalled - (static_cast<int>(needed.size()) - notWritten));
}

std::string Joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : ", ") + item;
    }
    return text.empty() ? "none" : text;
}
