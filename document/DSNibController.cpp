#include "DSNibController.h"

#include <utility>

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
        for (QObject *object : objects)
            top_level_objects.append(object);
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

QObjectList DSNibController::topLevelObjects() const
{
    QObjectList objects;
    for (const QPointer<QObject> &object : top_level_objects)
        if (object)
            objects.append(object.data());
    return objects;
}

void DSNibController::releaseTopLevelObjects()
{
    const QList<QPointer<QObject>> objects = std::exchange(top_level_objects, {});
    for (const QPointer<QObject> &object : objects) {
        if (object && !object->parent())
            delete object.data();
    }
}
