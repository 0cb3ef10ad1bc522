#pragma once

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class DSStatDocument;
class QTimer;
class QWidget;

// A QApplication for the whole test program, the document model installed,
// and alerts recorded instead of shown.
void ds_test_ensure_application();

// A new empty folder under the test's temporary directory.
QString ds_test_temp_path(const QString &name);

// Runs the action once a modal dialog is up, then lets the dialog's own
// event loop go on; used to answer the save question. The watch ends once
// it has acted or when the returned timer goes, so one that never saw a
// dialog cannot act in a later case on what its own case has freed.
[[nodiscard]] std::unique_ptr<QTimer> ds_test_when_modal(std::function<void(QWidget *dialog)> action);

// A new untitled document with its window set up and shown.
std::unique_ptr<DSStatDocument> ds_test_new_document_with_window();
