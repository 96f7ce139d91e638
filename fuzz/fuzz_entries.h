// The entry points of the fuzz targets. Each takes any bytes, feeds them to
// one reader of the library or the tool, uses what loads, and aborts (a
// finding) only when something breaks a promise: a crash, a sanitizer
// report, a database that the library saves but cannot load again, or an
// exception other than the reader's own error. Errors the readers raise for
// damaged input are the expected outcome and are swallowed.
//
// The libFuzzer targets in this folder call them, and the test suite
// replays the committed seeds and reproducers through them, so both run
// exactly the same code. Each call is independent; files it needs are
// written to a temporary folder of the process and removed afterwards.
#ifndef SORV_FUZZ_FUZZ_ENTRIES_H_
#define SORV_FUZZ_FUZZ_ENTRIES_H_

#include <string_view>

namespace sorv_fuzz {

// A database stream as RecordSearch::Save(std::ostream*) writes it: load,
// search, save and load again, insert a record, save and load again.
void DatabaseStream(std::string_view bytes);

// A module file: opened as a disk-based module and, from a stream, as an
// in-memory module; both are searched.
void ModuleFile(std::string_view bytes);

// One store section: the first byte picks the store (text store, key table,
// field store, approximate index, data store) and the mode (memory or
// disk); the rest is the section. What loads is read back.
void StoreSection(std::string_view bytes);

// A CSV file read record by record with the tool's reader.
void CsvFile(std::string_view bytes);

// A row file of the tool opened and read row by row.
void RowFile(std::string_view bytes);

}  // namespace sorv_fuzz

#endif  // SORV_FUZZ_FUZZ_ENTRIES_H_
