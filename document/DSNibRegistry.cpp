#include "DSNibRegistry.h"

#include <QHash>
#include <QtDebug>

namespace {

QHash<QString, DSNibFunction> &registry()
{
    static QHash<QString, DSNibFunction> nibs;
    return nibs;
}

} // namespace

void ds_register_nib(const QString &name, DSNibFunction function)
{
    registry().insert(name, function);
}

DSNibFunction ds_nib_named(const QString &name)
{
    return registry().value(name, nullptr);
}

bool ds_load_nib_named(const QString &name, QObject *owner, QObjectList &top_level_objects)
{
    DSNibFunction function = ds_nib_named(name);
    if (!function) {
        qWarning().noquote() << QStringLiteral("WARNING - failed locate NIB named %1").arg(name);
        return false;
    }
    return function(owner, top_level_objects);
}
