#include "DSNibController.h"

#include "DSNibRegistry.h"

#include <QPointer>
#include <QWidget>

DSNibController::DSNibController(QObject *parent) : QObject(parent) {}

DSNibController::~DSNibController()
{
    releaseTopLevelObjects();
}

QString DSNibController::className() const
{
    return QString::fromLatin1(metaObject()->className());
}

QString DSNibController::nibNameByRule(const QString &class_name, int suffix_length)
{
    if (class_name.size() <= suffix_length + 2)
        return QString();
    return class_name.left(class_name.size() - suffix_length).mid(2);
}

QString DSNibController::nibName() const
{
    return nibNameByRule(className(), 14);
}

void DSNibController::awakeFromNib()
{
    const QString name = nibName();
    if (name.isEmpty() || did_awaken_)
        return;
    did_awaken_ = true;
    QObjectList objects;
    if (ds_load_nib_named(name, this, objects)) {
        top_level_objects = objects;
        didLoadNib();
    } else {
        qDeleteAll(objects);
    }
}

void DSNibController::didLoadNib()
{
    observers_registered_ = true;
}

void DSNibController::unregisterObservers() {}

void DSNibController::teardown()
{
    releaseTopLevelObjects();
    if (observers_registered_) {
        unregisterObservers();
        observers_registered_ = false;
    }
}

void DSNibController::releaseTopLevelObjects()
{
    // A top-level widget may already have been taken over and deleted by a
    // parent it was placed in; guard each with a QPointer before deleting.
    QList<QPointer<QObject>> objects;
    for (QObject *object : top_level_objects)
        objects.append(object);
    top_level_objects.clear();
    for (const QPointer<QObject> &object : objects) {
        if (object && !object->parent())
            delete object.data();
    }
}
