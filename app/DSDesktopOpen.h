#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

// Hands a URL to the desktop (browser, mail program, PDF viewer). When no
// program takes it, the user is told what could not be opened and is given
// the address to copy; false then.
bool ds_open_with_desktop(const QUrl &url, const QString &what, const QString &address, QWidget *parent = nullptr);

// The messages shown since start-up because the desktop opened nothing
// (the newest last); tests read them when alerts are off.
QStringList ds_desktop_open_failures();
