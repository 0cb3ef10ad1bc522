#pragma once

#include <cstdint>
#include <vector>

#include "DSError.h"
#include "store/DSManagedObject.h"

class DSManagedObjectContext;

// The pasteboard form of an encoded object graph (a table dragged between
// documents): a self-describing archive of the array of encoded objects.
//
//   std::vector<uint8_t> bytes = ds_archive_object_graph(table->encodedManagedObjectDependencies());
//   ... in the receiving document:
//   std::vector<DSManagedObject *> made;
//   if (!ds_insert_archived_object_graph(bytes.data(), bytes.size(), &context, &made, &error)) ...
//   for (DSManagedObject *o : made) if (o->isKindOfEntity("DSTable")) ...
std::vector<uint8_t> ds_archive_object_graph(const std::vector<DSEncodedObject> &graph);

// Reads the archive back. Fails on bytes that are not such an archive.
[[nodiscard]] bool ds_unarchive_object_graph(const uint8_t *bytes, size_t length, std::vector<DSEncodedObject> *graph,
                               DSError *error);

// Checks a decoded graph against model: each object has a string "id" (each
// once) and a "class" naming a concrete entity of model; every other key is
// an attribute of that entity holding a value its type accepts, or a
// relationship holding a URI string (to-one) or an array of them (to-many).
// An unknown class or key is an error: nothing of it may be created.
[[nodiscard]] bool ds_validate_object_graph(const std::vector<DSEncodedObject> &graph, const DSManagedObjectModel *model,
                              DSError *error);

// Makes the objects of a validated graph in context in two passes
// (attributes, then relationships among the new objects; references to
// anything outside the graph are dropped) and appends them, in graph order,
// to made. Nothing is created when validation fails.
[[nodiscard]] bool ds_insert_object_graph(const std::vector<DSEncodedObject> &graph, DSManagedObjectContext *context,
                            std::vector<DSManagedObject *> *made, DSError *error);

// Unarchive + insert.
[[nodiscard]] bool ds_insert_archived_object_graph(const uint8_t *bytes, size_t length, DSManagedObjectContext *context,
                                     std::vector<DSManagedObject *> *made, DSError *error);
