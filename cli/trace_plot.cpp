/*
 * Draws a trace as one SVG picture: phase and progress as step curves over time, silences as
 * bands, images as vertical marks. Everything is appended to a single string, and SVG paints
 * elements in the order they are written, so the order of calls in Svg decides what covers what.
 * The parts inside the frame share X, PhaseY and ProgressY, which map times and values to
 * coordinates. Texts are escaped on their way into the markup, while attributes are inserted as
 * given.
 */
#include "cli/trace_plot.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "cli/trace_show.h"
#include "platform/text.h"
#include "resources/string_table.h"

namespace {

// The canvas and the frame of the plot, in SVG units with y growing downwards. The frame is 860
// wide and 370 high; the room around it holds the title, the scales and the legend.
constexpr int kWidth = 1000;
constexpr int kHeight = 560;
constexpr int kLeft = 70;
constexpr int kRight = 930;
constexpr int kTop = 80;
constexpr int kBottom = 450;
constexpr int kLegendTop = 505;
constexpr int kMaxPhase = 15;
constexpr int kMaxProgress = 100;
constexpr int kProgressTick = 20;
constexpr int kMaxTimeTicks = 10;
constexpr long long kMicroseconds = 1000000;

constexpr const char* kColourNormal = "#1f77b4";
constexpr const char* kColourUpdate = "#ff7f0e";
constexpr const char* kColourProgress = "#2ca02c";
constexpr const char* kColourHandOver = "#9467bd";
constexpr const char* kColourWritten = "#17becf";
constexpr const char* kColourError = "#d62728";
constexpr const char* kColourRestart = "#7f7f7f";
constexpr const char* kColourLost = "#d62728";

std::string Escaped(const std::wstring& text)
{
    std::string escaped;
    // Going byte by byte is enough: in UTF-8 the four characters replaced are single bytes that
    // never occur inside a longer sequence.
    for (const char c : WideToUtf8(text)) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// A coordinate with one decimal, whatever the locale.
std::string Coordinate(double value)
{
    // Works on whole tenths because printing a double could use the locale's decimal comma, which
    // would break the SVG number. 12.34 becomes 123 tenths and "12.3"; 70 stays "70".
    const long long tenths = std::llround(value * 10);
    const long long whole = tenths / 10;
    const long long tenth = std::llabs(tenths % 10);
    // Integer division loses the sign when the whole part is 0: -0.4 is -4 tenths with a whole
    // part of 0 and needs the minus added here, while -12.3 keeps its own.
    const std::string sign = tenths < 0 && whole == 0 ? "-" : "";
    return tenth == 0 ? sign + std::to_string(whole) : sign + std::to_string(whole) + "." + std::to_string(tenth);
}

std::string Attribute(const char* name, double value)
{
    return std::string(" ") + name + "=\"" + Coordinate(value) + "\"";
}

// Roughly how wide a text is drawn at the legend's size: wide characters take two columns.
double TextWidth(const std::wstring& text)
{
    constexpr double kColumnWidth = 7;
    // Code units from 0x1100 up count twice: three Latin letters make 21, three wide characters
    // 42. The estimate only lays out the legend and places band labels.
    const auto columns = std::count_if(text.begin(), text.end(), [](wchar_t c) { return c >= 0x1100; });
    return kColumnWidth * static_cast<double>(text.size() + static_cast<std::size_t>(columns));
}

// Ticks 1, 2 or 5 times a power of ten seconds apart, at most ten of them.
long long TimeTickStep(long long span)
{
    long long step = kMicroseconds / 10;
    // The steps run 0.1, 0.2, 0.5, 1, 2, 5 seconds and so on, as the factor cycles through times
    // 2, times 2.5 and times 2. A span of 30.6 s holds 15 steps of 2 s, which is too many, and 6
    // of 5 s, so the step is 5 s. Halving before multiplying by 5 is exact, as the step is even
    // there.
    for (int factor = 0; span / step > kMaxTimeTicks; factor = (factor + 1) % 3) {
        step = factor == 1 ? step / 2 * 5 : step * 2;
    }
    return step;
}

std::wstring TickLabel(long long time)
{
    const std::wstring seconds = SecondsText(time);
    // Ticks fall on tenths of seconds: the hundredths and thousandths are zeros.
    return time % kMicroseconds == 0 ? seconds.substr(0, seconds.find(L'.')) : seconds.substr(0, seconds.size() - 2);
}

// Builds the picture of one timeline, which it holds by reference and which must outlive it.
class CTracePlot {
public:
    // The span is the trace's length plus 2 percent, so that its end stays clear of the right
    // edge, and at least one second, so that X never divides by zero.
    CTracePlot(const CTraceTimeline& timeline, const std::wstring& file)
        : m_timeline(timeline), m_strFile(file), m_nSpan(std::max(timeline.EndTime() * 51 / 50, kMicroseconds))
    {
    }

    std::string Svg();

private:
    // For a trace of 30 s the span is 30.6 s, and its end lands at 70 + 860 * 30 / 30.6, about
    // 913.
    double X(long long time) const { return kLeft + static_cast<double>(time) * (kRight - kLeft) / m_nSpan; }
    // Larger values lie higher, so they are subtracted from the bottom: phase 0 is at 450, phase 3
    // at 376 and phase 15 at 80, the top of the frame.
    static double PhaseY(int phase) { return kBottom - static_cast<double>(phase) * (kBottom - kTop) / kMaxPhase; }
    static double ProgressY(int progress)
    {
        return kBottom - static_cast<double>(progress) * (kBottom - kTop) / kMaxProgress;
    }

    void Text(double x, double y, const std::wstring& text, const std::string& attributes = {});
    void Line(double x1, double y1, double x2, double y2, const std::string& attributes);
    void Title();
    void Axes();
    void TimeAxis();
    void ValueAxes();
    void Silences();
    void Curves();
    // One step line per stretch of answered reads, broken where the machine fell silent, and where
    // the mode changed when byMode.
    void Curve(const std::function<double(const STraceSample&)>& y, bool byMode, const char* colour);
    void ImageMarks();
    void Legend();

    const CTraceTimeline& m_timeline;
    std::wstring m_strFile;
    long long m_nSpan;
    std::string m_strSvg;
};

void CTracePlot::Text(double x, double y, const std::wstring& text, const std::string& attributes)
{
    // The attributes follow the last one directly, so they must start with a blank.
    m_strSvg += "<text" + Attribute("x", x) + Attribute("y", y) + attributes + ">" + Escaped(text) + "</text>\n";
}

void CTracePlot::Line(double x1, double y1, double x2, double y2, const std::string& attributes)
{
    m_strSvg += "<line" + Attribute("x1", x1) + Attribute("y1", y1) + Attribute("x2", x2) + Attribute("y2", y2) +
                attributes + "/>\n";
}

void CTracePlot::Title()
{
    Text(kLeft, 30, TraceOutcomeText(m_timeline), " class=\"title\" font-size=\"18\" font-weight=\"bold\"");
    Text(kLeft, 52, TraceSummaryText(m_timeline, m_strFile), " fill=\"#555\"");
}

void CTracePlot::TimeAxis()
{
    const long long step = TimeTickStep(m_nSpan);
    for (long long time = 0; time <= m_nSpan; time += step) {
        Line(X(time), kBottom, X(time), kBottom + 5, " stroke=\"#333\"");
        Text(X(time), kBottom + 18, TickLabel(time), " text-anchor=\"middle\"");
    }
    Text((kLeft + kRight) / 2.0, kBottom + 38, LoadString(kStringTraceAxisTime), " text-anchor=\"middle\"");
}

void CTracePlot::ValueAxes()
{
    for (int phase = 0; phase <= kMaxPhase; ++phase) {
        Line(kLeft, PhaseY(phase), kRight, PhaseY(phase), " stroke=\"#eee\"");
        Line(kLeft - 5, PhaseY(phase), kLeft, PhaseY(phase), " stroke=\"#333\"");
        Text(kLeft - 8, PhaseY(phase) + 4, std::to_wstring(phase), " text-anchor=\"end\"");
    }
    for (int progress = 0; progress <= kMaxProgress; progress += kProgressTick) {
        Line(kRight, ProgressY(progress), kRight + 5, ProgressY(progress), " stroke=\"#333\"");
        Text(kRight + 8, ProgressY(progress) + 4, std::to_wstring(progress), "");
    }
    const double middle = (kTop + kBottom) / 2.0;
    // The label is written at the origin and placed by the transform, which turns it around its
    // own anchor and then shifts it, so its middle ends up at the middle of the axis.
    Text(0, 0, LoadString(kStringTraceLabelPhase),
         " text-anchor=\"middle\" transform=\"translate(24," + Coordinate(middle) + ") rotate(-90)\"");
    Text(0, 0, LoadString(kStringTraceLabelProgress),
         " text-anchor=\"middle\" transform=\"translate(" + std::to_string(kWidth - 24) + "," + Coordinate(middle) +
             ") rotate(90)\"");
}

void CTracePlot::Axes()
{
    m_strSvg += "<rect" + Attribute("x", kLeft) + Attribute("y", kTop) + Attribute("width", kRight - kLeft) +
                Attribute("height", kBottom - kTop) + " fill=\"none\" stroke=\"#333\"/>\n";
    TimeAxis();
    ValueAxes();
}

void CTracePlot::Silences()
{
    int restarts = 0;
    for (const STraceSilence& silence : m_timeline.Silences()) {
        // Only restarts are counted, from 1; a silence of the other kind gets 0 as its number.
        std::wstring label = SilenceLabel(silence, silence.IsRestart() ? ++restarts : 0);
        const std::wstring result = SilenceResultText(silence, m_timeline.EndTime());
        const long long end = silence.answerTime.value_or(m_timeline.EndTime());
        const double left = X(silence.silentTime);
        const std::string kind = silence.IsRestart() ? "restart" : "lost";
        std::string attributes = " class=\"band " + kind + (silence.answerTime ? "" : " unanswered") +
                                 "\" fill=\"" + (silence.IsRestart() ? kColourRestart : kColourLost) +
                                 "\" fill-opacity=\"0.22\"";
        if (!silence.answerTime) {
            attributes += std::string(" stroke=\"") + kColourLost + "\" stroke-dasharray=\"4 3\"";
        }
        // A silence too short to see still gets a band one unit wide. The tooltip joins label and
        // result here, before the label itself is extended below; the other way round the result
        // would appear twice.
        m_strSvg += "<rect" + Attribute("x", left) + Attribute("y", kTop) +
                    Attribute("width", std::max(X(end) - left, 1.0)) + Attribute("height", kBottom - kTop) +
                    attributes + "><title>" + Escaped(label + L": " + result) + "</title></rect>\n";
        // A band that runs to the trace's end says why there, across it where it is wide enough;
        // every other band's label runs down its left edge.
        std::string placement = "translate(" + Coordinate(left + 4) + "," + std::to_string(kTop + 6) + ") rotate(90)";
        if (!silence.answerTime) {
            label += L": " + result;
            if (X(end) - left >= TextWidth(label) + 8) {
                placement = "translate(" + Coordinate(left + 6) + "," + std::to_string(kTop + 16) + ")";
            }
        }
        Text(0, 0, label, " font-size=\"11\" fill=\"#444\" transform=\"" + placement + "\"");
    }
}

// Walks samples and silences side by side in one pass, so both lists must be in order of time. A
// value holds until a read differs: phases 3, 3 and 5 give a move to y 376, one horizontal line to
// the third sample and a vertical one to 326.7, while the second sample adds nothing.
void CTracePlot::Curve(const std::function<double(const STraceSample&)>& y, bool byMode, const char* colour)
{
    const std::vector<STraceSample>& samples = m_timeline.Samples();
    const std::vector<STraceSilence>& silences = m_timeline.Silences();
    auto silence = silences.begin();
    std::string path;
    bool pathInUpdateMode = false;
    // Extends the open path to the given time, writes it out and empties it. With no path open it
    // does nothing, so several silences in a row, or one before the first sample, need no check.
    // The colour comes from pathInUpdateMode, which may therefore change only after the old path
    // is closed.
    const auto endPath = [&](long long until) {
        if (!path.empty()) {
            const char* stroke = byMode ? (pathInUpdateMode ? kColourUpdate : kColourNormal) : colour;
            m_strSvg += "<path d=\"" + path + " H" + Coordinate(X(until)) + "\" fill=\"none\" stroke=\"" + stroke +
                        "\" stroke-width=\"" + (byMode ? "2" : "1.5") + "\"/>\n";
            path.clear();
        }
    };
    double lastY = 0;
    for (const STraceSample& sample : samples) {
        bool broken = false;
        for (; silence != silences.end() && silence->silentTime <= sample.time; ++silence) {
            endPath(silence->silentTime);
            broken = true;
        }
        if (!broken && byMode && sample.IsUpdateMode() != pathInUpdateMode) {
            endPath(sample.time);
        }
        if (path.empty()) {
            path = "M" + Coordinate(X(sample.time)) + "," + Coordinate(y(sample));
            pathInUpdateMode = sample.IsUpdateMode();
        } else if (y(sample) != lastY) {
            path += " H" + Coordinate(X(sample.time)) + " V" + Coordinate(y(sample));
        }
        lastY = y(sample);
    }
    // If the machine fell silent after its last sample, the curve stops there and not at the
    // trace's end.
    endPath(silence != silences.end() ? silence->silentTime : m_timeline.EndTime());
}

void CTracePlot::Curves()
{
    Curve([](const STraceSample& sample) { return ProgressY(sample.progress); }, false, kColourProgress);
    // Drawn second, so the phase lies over the progress. With byMode set the mode picks the
    // colour, and the null one is never used.
    Curve([](const STraceSample& sample) { return PhaseY(sample.phase); }, true, nullptr);
}

void CTracePlot::ImageMarks()
{
    int number = 0;
    for (const STraceImage& image : m_timeline.Images()) {
        const std::wstring label = FormatText(LoadString(kStringTraceLabelImage).c_str(), std::to_wstring(++number).c_str());
        const double x = X(image.handOverTime);
        const std::wstring details = label + L": " + std::to_wstring(image.size) + L" B, CRC-32 " + image.crc32 +
                                     L", " + ImageResultText(image);
        m_strSvg += "<g class=\"hand-over\"><title>" + Escaped(details) + "</title>\n";
        Line(x, kTop, x, kBottom, std::string(" stroke=\"") + kColourHandOver + "\" stroke-width=\"1.5\" stroke-dasharray=\"6 3\"");
        Text(x, kTop - 8, label, std::string(" text-anchor=\"middle\" fill=\"") + kColourHandOver + "\"");
        m_strSvg += "</g>\n";
        // An image with no end time keeps its hand-over line but gets no circle; otherwise the
        // circle sits at the height of the phase it ended in.
        if (image.endTime) {
            const bool written = image.IsWritten();
            m_strSvg += "<circle class=\"image-end " + std::string(written ? "written" : "error") + "\"" +
                        Attribute("cx", X(*image.endTime)) + Attribute("cy", PhaseY(image.endPhase)) +
                        " r=\"5\" fill=\"" + (written ? kColourWritten : kColourError) +
                        "\" stroke=\"#333\"><title>" + Escaped(details) + "</title></circle>\n";
        }
    }
}

void CTracePlot::Legend()
{
    const std::wstring phase = LoadString(kStringTraceLabelPhase);
    struct SItem {
        std::wstring label;
        std::string swatch;  // drawn with its left end at 0, its middle at 0
    };
    const std::string lineEnd = " x1=\"0\" y1=\"0\" x2=\"24\" y2=\"0\"";
    const std::string bandEnd = " x=\"0\" y=\"-7\" width=\"24\" height=\"14\" fill-opacity=\"0.22\"";
    std::vector<SItem> items = {
        {phase + L" (" + LoadString(kStringTraceModeNormal) + L")",
         "<line" + lineEnd + " stroke=\"" + kColourNormal + "\" stroke-width=\"2\"/>"},
        {phase + L" (" + LoadString(kStringTraceModeUpdate) + L")",
         "<line" + lineEnd + " stroke=\"" + kColourUpdate + "\" stroke-width=\"2\"/>"},
        {LoadString(kStringTraceLabelProgress), "<line" + lineEnd + " stroke=\"" + kColourProgress + "\" stroke-width=\"1.5\"/>"},
        {LoadString(kStringTraceLabelHandOver),
         "<line" + lineEnd + " stroke=\"" + kColourHandOver + "\" stroke-width=\"1.5\" stroke-dasharray=\"6 3\"/>"},
        {LoadString(kStringTraceLabelWritten),
         std::string("<circle cx=\"12\" cy=\"0\" r=\"5\" stroke=\"#333\" fill=\"") + kColourWritten + "\"/>"},
        {LoadString(kStringTraceLabelRestart), "<rect" + bandEnd + " fill=\"" + kColourRestart + "\"/>"},
    };
    const std::vector<STraceSilence>& silences = m_timeline.Silences();
    // The entry for a lost machine appears only if the picture has such a band; the entries above
    // are always listed.
    if (std::any_of(silences.begin(), silences.end(), [](const STraceSilence& s) { return !s.IsRestart(); })) {
        items.push_back({LoadString(kStringTraceMachineLost), "<rect" + bandEnd + " fill=\"" + kColourLost + "\"/>"});
    }
    double x = kLeft;
    double y = kLegendTop;
    m_strSvg += "<g class=\"legend\">\n";
    for (const SItem& item : items) {
        const double width = 32 + TextWidth(item.label) + 20;
        // An item that would pass the frame's right edge goes to a new row. One that is already
        // first in its row stays there however wide it is, since moving it would only leave an
        // empty row.
        if (x + width > kRight && x > kLeft) {
            x = kLeft;
            y += 24;
        }
        m_strSvg += "<g transform=\"translate(" + Coordinate(x) + "," + Coordinate(y) + ")\">" + item.swatch;
        m_strSvg += "<text x=\"32\" y=\"4\">" + Escaped(item.label) + "</text></g>\n";
        x += width;
    }
    m_strSvg += "</g>\n";
}

std::string CTracePlot::Svg()
{
    m_strSvg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
               std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) + "\" viewBox=\"0 0 " +
               std::to_string(kWidth) + " " + std::to_string(kHeight) +
               "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    // The white ground comes first, since it would cover anything written before it.
    m_strSvg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    Title();
    Axes();
    Silences();
    Curves();
    ImageMarks();
    Legend();
    m_strSvg += "</svg>\n";
    return m_strSvg;
}

} // namespace

std::string TracePlotSvg(const CTraceTimeline& timeline, const std::wstring& file)
{
    return CTracePlot(timeline, file).Svg();
}
