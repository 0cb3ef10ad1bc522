#pragma once

#include <string>

class DSExternalTableLink;

// Where a table link's file is. A file reference keeps the absolute path and
// the path relative to the document package; it is stored as the link's
// source bookmark when a document is given, else as its temporary bookmark.
// Resolving prefers the temporary copy (a download), then the reference
// resolved against the document, then the absolute path.
void ds_link_set_file(DSExternalTableLink *link, const std::string &path, const std::string &documentPackage);
std::string ds_link_file(const DSExternalTableLink *link, const std::string &documentPackage);
// row_limit when apply_row_limit is on, else 0 (every record).
long long ds_effective_row_limit(const DSExternalTableLink *link);
