// Writes the user manual as a PDF from its Markdown text.
//
//   make_user_manual resources/manual/user-manual.md share/korvid/korvid-user-manual.pdf
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s manual.md manual.pdf\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "make_user_manual: cannot read %s\n", argv[1]);
        return 1;
    }
    QTextDocument text;
    text.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 11));
    text.setMarkdown(QString::fromUtf8(source.readAll()));

    QPdfWriter pdf(QString::fromLocal8Bit(argv[2]));
    pdf.setTitle(QStringLiteral("Korvid User Manual"));
    pdf.setCreator(QStringLiteral("Korvid"));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    // The layout works in the screen's 96 pixels an inch, so the page is laid
    // out in the same units as the text's points.
    pdf.setResolution(96);
    text.setPageSize(pdf.pageLayout().paintRectPixels(pdf.resolution()).size());
    text.print(&pdf);
    return 0;
}
