// A sentence as runs of text, each plain or in italics (column names); the
// views turn the styles into fonts.
#pragma once

#include <string>
#include <vector>

enum class DSTextStyle { Standard, Italic };

struct DSTextRun {
    std::string text;
    DSTextStyle style = DSTextStyle::Standard;
    bool operator==(const DSTextRun &) const = default;
};

class DSAttributedString {
public:
    void append(const std::string &text, DSTextStyle style = DSTextStyle::Standard)
    {
        if (text.empty())
            return;
        if (!runs_.empty() && runs_.back().style == style)
            runs_.back().text += text;
        else
            runs_.push_back({text, style});
    }
    void append(const DSAttributedString &other)
    {
        for (const DSTextRun &r : other.runs_)
            append(r.text, r.style);
    }
    const std::vector<DSTextRun> &runs() const { return runs_; }
    std::string string() const
    {
        std::string s;
        for (const DSTextRun &r : runs_)
            s += r.text;
        return s;
    }
    // The text with italic runs between asterisks, as tests and logs show it.
    std::string markedString() const
    {
        std::string s;
        for (const DSTextRun &r : runs_)
            s += r.style == DSTextStyle::Italic ? "*" + r.text + "*" : r.text;
        return s;
    }

private:
    std::vector<DSTextRun> runs_;
};
