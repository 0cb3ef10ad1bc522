# Test files compiled on their own instead of in a batch with their
# program's other files: each defines a file-local name another file of its
# batch defines too. A new clash shows as a redefinition error in a
# Unity/unity_N_cxx.cxx object; list the file named in the error here. A
# file whose file-local name hides a shared fixture's (kX in
# test_summary_command_filters.cpp) is listed too: the files after it in
# its batch would read its values instead.
set(KORVID_UNITY_SKIP
  tests/databases/test_mysql.cpp
  tests/derived/test_filters.cpp
  tests/import/test_import_access.cpp
  tests/import/test_import_dbf.cpp
  tests/import/test_import_dictionaries.cpp
  tests/import/test_import_json.cpp
  tests/import/test_import_music.cpp
  tests/import/test_import_numbers13.cpp
  tests/import/test_import_rdata.cpp
  tests/import/test_import_readstat.cpp
  tests/import/test_import_sheets.cpp
  tests/import/test_import_sqlite.cpp
  tests/import/test_import_statfiles_sheets.cpp
  tests/libmlkern/test_cox.cpp
  tests/libmlkern/test_library.cpp
  tests/libmlkern/test_many_rows.cpp
  tests/model/test_columns_index.cpp
  tests/model/test_columns_numeric.cpp
  tests/model/test_columns_selection.cpp
  tests/model/test_columns_stored.cpp
  tests/model/test_columns_working_state.cpp
  tests/model/test_stats_join.cpp
  tests/model/test_time_stored.cpp
  tests/model/test_time_summaries.cpp
  tests/model/test_time_units.cpp
  tests/models/test_model_faults.cpp
  tests/models/test_model_fits.cpp
  tests/models/test_model_predictions.cpp
  tests/pictures/test_pictures_covariates.cpp
  tests/pictures/test_pictures_response.cpp
  tests/pivot/test_engine.cpp
  tests/summary/summary_fixture.cpp
  tests/summary/test_summary_command_filters.cpp
  tests/summary/test_summary_commands_run.cpp
  tests/summary/test_summary_reporters.cpp
  tests/summary/test_summary_reporters_survival_time.cpp
  tests/summary/test_summary_sentences.cpp
)
