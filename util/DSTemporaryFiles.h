#pragma once

#include <string>

// The application's private temporary directory, made once with mkdtemp
// (mode 0700) under $TMPDIR (or /tmp). Only files the application made there
// are ever deleted: a downloaded file of a link is removed through
// ds_remove_temporary_file, which refuses any other path.

// The directory, made on first use; empty when it cannot be made.
std::string ds_temporary_directory();

// A new empty file in the directory, its name ending in the suffix (".csv"),
// made with mkstemps and recorded as the application's own; empty on failure.
std::string ds_make_temporary_file(const std::string &suffix);

// Whether the path names a file that this process made in its directory.
bool ds_is_own_temporary_file(const std::string &path);

// Deletes the file when it is one of the application's own temporary files
// and forgets it; any other path is left alone and false is answered.
bool ds_remove_temporary_file(const std::string &path);

// At quit: deletes the application's own temporary files that are left and
// the directory when nothing else is in it.
void ds_remove_temporary_directory();
