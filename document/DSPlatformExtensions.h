#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextCharFormat>
#include <QVariantMap>

class QAbstractButton;
class QTextCursor;

// The slant of a synthesised oblique face: a shear of 0.249328 (14 degrees),
// for painters that draw such text themselves.
inline constexpr double ds_italic_shear = 0.249328;

// The italic face of the font's family; when the family has none, the same
// face marked oblique, which the font system slants by itself.
QFont ds_italicize(const QFont &font);
QFont ds_italic_system_font_of_size(double size);
QFont ds_bold_italic_system_font_of_size(double size);
// Whether the font as resolved has an italic face of its own.
bool ds_font_has_italic_face(const QFont &font);

// The colour of a button's title; the control text colour when it has none.
QColor ds_button_text_color(const QAbstractButton *button);
void ds_set_button_text_color(QAbstractButton *button, const QColor &color);

// Appends the text with the character format at the cursor.
void ds_append_string(QTextCursor &cursor, const QString &text, const QTextCharFormat &attributes);

// Sets the value for the key, or removes the key when the value is invalid.
void ds_set_object_for_key(QVariantMap &map, const QString &key, const QVariant &value);
