#include "document_test_support.h"

#include "DSDataModel.h"
#include "DSStatDocument.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdlib>

namespace {

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

} // namespace

void ds_test_ensure_application()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "korvid-test";
    static char *argv[] = {name, nullptr};
    qputenv("KORVID_NO_ALERTS", "1");
    new QApplication(argc, argv);
    DSStatDocument::setCurrentModelBuilder(ds_make_data_model);
}

QString ds_test_temp_path(const QString &name)
{
    return QDir(scratch().path()).filePath(name);
}

void ds_test_when_modal(std::function<void(QWidget *dialog)> action)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [action, poll] {
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            action(dialog);
            return;
        }
        QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(0, *poll);
}

std::unique_ptr<DSStatDocument> ds_test_new_document_with_window()
{
    auto document = std::make_unique<DSStatDocument>();
    DSError error;
    if (!document->initWithType(QString::fromLatin1(DSStatDocument::DocumentType), &error))
        return nullptr;
    document->makeWindowControllers();
    document->windowControllerDidLoadNib();
    document->showWindows();
    return document;
}
