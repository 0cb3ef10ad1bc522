#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QVector>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class DSDateFormatterICU;
class DSNumberFormatterICU;

// A text style: font by PostScript name, size in points, colour.
struct DSTextStyle {
    QString font_name;
    double size = 0;
    QColor color;
    // The installed face that stands for the PostScript name.
    QFont font() const;
    bool operator==(const DSTextStyle &) const = default;
};

// A line style: colour, width in points, dash pattern (drawn, left out, ...;
// empty for a solid line).
struct DSLineStyle {
    QColor color;
    double width = 1;
    std::vector<double> dash;
    bool operator==(const DSLineStyle &) const = default;
};

// The drawing style of pictures and tables: a stack of layers of keyed
// values, read by key from the top layer, which a push copies. Number formatters are shared
// objects that the style refers to, never copies; so are date formatters.
// A flag is stored as a flag, and an integer read as a flag is true when not 0.
class DSStyle {
public:
    using Value = std::variant<DSTextStyle, DSLineStyle, QColor, const DSNumberFormatterICU *,
                               const DSDateFormatterICU *, QFont, bool, double, int64_t, std::string>;

    DSStyle() : layers_(1) {}

    // A new top layer holds every key in force, so a key removed from it is
    // absent until the layer is popped.
    void pushLayer() { layers_.push_back(layers_.back()); }
    void popLayer()
    {
        if (layers_.size() > 1)
            layers_.pop_back();
    }

    void setTextStyle(const DSTextStyle &style, const std::string &key) { set(key, style); }
    void setLineStyle(const DSLineStyle &style, const std::string &key) { set(key, style); }
    void setColor(const QColor &color, const std::string &key) { set(key, color); }
    // A null formatter removes the key from the top layer.
    void setNumberFormatter(const DSNumberFormatterICU *formatter, const std::string &key)
    {
        if (formatter)
            set(key, formatter);
        else
            removeValueForKey(key);
    }
    void setDateFormatter(const DSDateFormatterICU *formatter, const std::string &key)
    {
        if (formatter)
            set(key, formatter);
        else
            removeValueForKey(key);
    }
    void setFont(const QFont &font, const std::string &key) { set(key, font); }
    void setBoolValue(bool value, const std::string &key) { set(key, value); }
    void setDoubleValue(double value, const std::string &key) { set(key, value); }
    void setIntegerValue(int64_t value, const std::string &key) { set(key, value); }
    void setStringValue(const std::string &value, const std::string &key) { set(key, value); }
    // Removes the key from the top layer only.
    void removeValueForKey(const std::string &key) { layers_.back().erase(key); }

    // None when no layer holds the key with a value of that kind.
    std::optional<DSTextStyle> textStyleForKey(const std::string &key) const { return get<DSTextStyle>(key); }
    std::optional<DSLineStyle> lineStyleForKey(const std::string &key) const { return get<DSLineStyle>(key); }
    std::optional<QColor> colorForKey(const std::string &key) const { return get<QColor>(key); }
    const DSNumberFormatterICU *numberFormatterForKey(const std::string &key) const
    {
        return get<const DSNumberFormatterICU *>(key).value_or(nullptr);
    }
    const DSDateFormatterICU *dateFormatterForKey(const std::string &key) const
    {
        return get<const DSDateFormatterICU *>(key).value_or(nullptr);
    }
    std::optional<QFont> fontForKey(const std::string &key) const { return get<QFont>(key); }
    // False when absent.
    bool boolValueForKey(const std::string &key) const
    {
        if (const std::optional<bool> flag = get<bool>(key))
            return *flag;
        return get<int64_t>(key).value_or(0) != 0;
    }
    std::optional<double> doubleValueForKey(const std::string &key) const { return get<double>(key); }
    std::optional<int64_t> integerValueForKey(const std::string &key) const { return get<int64_t>(key); }
    std::optional<std::string> stringValueForKey(const std::string &key) const { return get<std::string>(key); }

    const Value *valueForKey(const std::string &key) const
    {
        auto it = layers_.back().find(key);
        return it == layers_.back().end() ? nullptr : &it->second;
    }
    // The keys of every layer.
    std::vector<std::string> allKeys() const
    {
        std::map<std::string, int> keys;
        for (const auto &layer : layers_)
            for (const auto &entry : layer)
                keys[entry.first] = 0;
        std::vector<std::string> out;
        for (const auto &entry : keys)
            out.push_back(entry.first);
        return out;
    }

private:
    void set(const std::string &key, Value value) { layers_.back()[key] = std::move(value); }
    template <class T> std::optional<T> get(const std::string &key) const
    {
        const Value *value = valueForKey(key);
        if (!value || !std::holds_alternative<T>(*value))
            return std::nullopt;
        return std::get<T>(*value);
    }

    std::vector<std::map<std::string, Value>> layers_;
};
