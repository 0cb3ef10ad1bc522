#pragma once

#include <QFrame>
#include <QStringList>

class QLabel;

// A well that holds files: chosen through its sheet's button or dropped on
// it. It may be limited to one file and to some extensions; it tells when
// its files change.
class DSFileBox : public QFrame {
    Q_OBJECT
public:
    explicit DSFileBox(QWidget *parent = nullptr);

    const QStringList &fileURLs() const { return file_urls_; }
    void setFileURLs(const QStringList &paths);
    bool allowsMultipleFiles() const { return multiple_; }
    void setAllowsMultipleFiles(bool flag) { multiple_ = flag; }
    // Extensions (case ignored) a file must have; empty: any file.
    void setAllowedExtensions(const QStringList &extensions) { extensions_ = extensions; }
    bool acceptsPath(const QString &path) const;
    // What a drop of these files would leave in the well; empty when none
    // of them is accepted.
    QStringList acceptedPaths(const QStringList &paths) const;

signals:
    void fileURLsChanged();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void refresh();

    QStringList file_urls_;
    QStringList extensions_;
    bool multiple_ = true;
    QLabel *label_ = nullptr;
};
