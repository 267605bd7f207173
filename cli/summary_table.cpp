/*
 * Turns machine runs into a text table in two passes, since no row can be padded before every row,
 * the heading included, has been measured.
 */
#include "cli/summary_table.h"

#include <algorithm>
#include <array>

#include "platform/text.h"
#include "resources/string_table.h"

namespace {

constexpr std::size_t kColumns = 4;
constexpr const wchar_t* kColumnGap = L"  ";
constexpr const wchar_t* kNoVersion = L"-";

using Row = std::array<std::wstring, kColumns>;

std::wstring OrNone(const std::wstring& text)
{
    return text.empty() ? kNoVersion : text;
}

Row RowOf(const SMachineRun& run)
{
    return {run.queue, OrNone(run.versionBefore), OrNone(VersionNow(run)), OutcomeWords(run)};
}

// The row with each column but the last padded to the column's width.
std::wstring Line(const Row& row, const std::array<int, kColumns>& widths)
{
    std::wstring line;
    for (std::size_t column = 0; column + 1 < kColumns; ++column) {
        // Padding is counted in terminal columns, not characters: a cell that takes 5 columns of a
        // width of 8 gets 3 blanks and then the gap. The clamp to 0 matters because a negative
        // count cast to size_t would ask for an enormous string.
        const int padding = widths[column] - DisplayWidth(row[column]);
        line += row[column] + std::wstring(static_cast<std::size_t>(std::max(padding, 0)), L' ') + kColumnGap;
    }
    return line + row[kColumns - 1] + L"\n";
}

} // namespace

std::wstring FormatSummaryTable(const std::vector<SMachineRun>& runs)
{
    // The heading is a row like the others, so it can widen a column too, and it is all that is
    // left when there are no runs.
    std::vector<Row> rows = {{LoadString(kStringCliAllQueue), LoadString(kStringCliAllBefore),
                              LoadString(kStringCliAllAfter), LoadString(kStringCliAllOutcome)}};
    for (const SMachineRun& run : runs) {
        rows.push_back(RowOf(run));
    }
    std::array<int, kColumns> widths{};
    for (const Row& row : rows) {
        for (std::size_t column = 0; column < kColumns; ++column) {
            widths[column] = std::max(widths[column], DisplayWidth(row[column]));
        }
    }
    std::wstring table;
    for (const Row& row : rows) {
        table += Line(row, widths);
    }
    return table;
}
