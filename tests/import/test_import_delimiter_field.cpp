// The custom delimiter field of the delimited-text import options: one
// printable ASCII character or nothing, typed as a user does.
#include "DSDelimiterFormatter.h"
#include "DSImportAccessory.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

TEST(DelimiterField, TakesOnePrintableCharacter)
{
    static int argc = 1;
    static char name[] = "korvid-delimiter-test";
    static char *argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
    DSImportAccessory accessory(DSImportAccessory::Delimited);
    auto *field = accessory.findChild<QLineEdit *>(QStringLiteral("delimited_text_import_field"));
    ASSERT_TRUE(field);
    ASSERT_TRUE(qobject_cast<const DSDelimiterFormatter *>(field->validator()));
    QTest::keyClicks(field, ";");
    EXPECT_EQ(field->text(), ";");
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "");
    // Characters the test's key table lacks, sent as the keyboard sends them.
    for (const QString &typed : {QStringLiteral("\t"), QStringLiteral("\u00e9")}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
        QApplication::sendEvent(field, &press);
        EXPECT_EQ(field->text(), "") << typed.toStdString();
    }
    QTest::keyClicks(field, "ab");
    EXPECT_EQ(field->text(), "a");
}
