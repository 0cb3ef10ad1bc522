#pragma once

#include <QIcon>
#include <QStringList>

#include "DSSourceBox.h"

class QMimeData;
class QUrl;

// A well in an import sheet that holds files: chosen through the sheet's
// button or dropped on it. It may take one file or several, and only files
// of some uniform types or extensions; it shows their icon and names and
// tells when its files change.
class DSFileBox : public DSSourceBox {
    Q_OBJECT
public:
    explicit DSFileBox(QWidget *parent = nullptr);

    // The paths of the files the well holds.
    const QStringList &fileURLs() const { return file_urls_; }
    void setFileURLs(const QStringList &paths);

    bool allowsMultipleURLs() const { return multiple_; }
    void setAllowsMultipleURLs(bool flag) { multiple_ = flag; }
    // When not empty, a file's type must conform to one of these.
    const QStringList &allowedUTIs() const { return utis_; }
    void setAllowedUTIs(const QStringList &types) { utis_ = types; }
    // When not empty, a file's extension must be one of these, case and all.
    const QStringList &allowedPathExtensions() const { return extensions_; }
    void setAllowedPathExtensions(const QStringList &extensions) { extensions_ = extensions; }

    bool shouldAllowURL(const QUrl &url) const;
    // The files a drag carries that the well would take, in order; empty
    // when it would take none of them (too many, or none allowed).
    QStringList acceptedPaths(const QMimeData *data) const;

    bool hasImage() const override { return !file_urls_.isEmpty(); }
    bool hasStringValue() const override { return !file_urls_.isEmpty(); }
    QIcon image() const override;
    QString stringValue() const override;

signals:
    void fileURLsChanged();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QStringList file_urls_;
    QStringList utis_;
    QStringList extensions_;
    bool multiple_ = true;
};
