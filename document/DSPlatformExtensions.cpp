#include "DSPlatformExtensions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTextCursor>

bool ds_font_has_italic_face(const QFont &font)
{
    const QFontInfo info(font);
    const QStringList styles = QFontDatabase::styles(info.family());
    for (const QString &style : styles) {
        if (QFontDatabase::italic(info.family(), style))
            return true;
    }
    return false;
}

QFont ds_italicize(const QFont &font)
{
    QFont italic = font;
    if (ds_font_has_italic_face(font)) {
        italic.setStyle(QFont::StyleItalic);
        return italic;
    }
    italic.setStyle(QFont::StyleOblique);
    return italic;
}

QFont ds_italic_system_font_of_size(double size)
{
    QFont font = QApplication::font();
    font.setPointSizeF(size);
    return ds_italicize(font);
}

QFont ds_bold_italic_system_font_of_size(double size)
{
    QFont font = QApplication::font();
    font.setPointSizeF(size);
    font.setBold(true);
    return ds_italicize(font);
}

QColor ds_button_text_color(const QAbstractButton *button)
{
    if (!button)
        return QApplication::palette().color(QPalette::ButtonText);
    return button->palette().color(QPalette::ButtonText);
}

void ds_set_button_text_color(QAbstractButton *button, const QColor &color)
{
    if (!button)
        return;
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::WindowText, color);
    button->setPalette(palette);
}

void ds_append_string(QTextCursor &cursor, const QString &text, const QTextCharFormat &attributes)
{
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text, attributes);
}

void ds_set_object_for_key(QVariantMap &map, const QString &key, const QVariant &value)
{
    if (!value.isValid())
        map.remove(key);
    else
        map.insert(key, value);
}
