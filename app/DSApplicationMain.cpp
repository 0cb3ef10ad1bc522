#include "DSApplicationMain.h"

#include "DSQuitOnSignal.h"

#include <QApplication>
#include <QMainWindow>

int ds_application_main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvid"));
    QApplication::setOrganizationDomain(QStringLiteral("quillfen.org"));

    DSQuitOnSignal quitOnSignal;

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Korvid"));
    window.resize(960, 640);
    window.show();

    return QApplication::exec();
}
