#pragma once

#include <QObjectList>
#include <QString>

// A window layout ("nib") is built in code by a function named after the
// layout. The function makes the layout's top-level objects with the owner's
// outlets connected, and hands them back; the owner keeps them alive.
using DSNibFunction = bool (*)(QObject *owner, QObjectList &top_level_objects);

// Registers the builder of the layout of that name; a later registration
// under the same name replaces the earlier one.
void ds_register_nib(const QString &name, DSNibFunction function);

// The builder of the named layout, or null when no layout has that name.
DSNibFunction ds_nib_named(const QString &name);

// Builds the named layout with the owner. Logs "WARNING - failed locate NIB
// named ..." and answers false when there is no such layout.
bool ds_load_nib_named(const QString &name, QObject *owner, QObjectList &top_level_objects);
