/*
 * Puts a host interface of UTF-8 text and option structs over the library's RecordSearch. The
 * factories create or open the library object and hand it to the constructor, which applies the
 * module sizes. AddRecord splits text with the same SplitWords that Query uses, so stored and
 * searched words take the same form. Search has the Query build a library query and wraps the hits
 * in Results.
 */
#include "pelk/sorv2/host/database.h"

#include <utility>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/out_of_memory.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/host/words.h"
#include "pelk/sorv2/query/results_store.h"

namespace Pelk::Sorv2::Host {
namespace {

bool Logs(const DatabaseOptions& options) { return !options.log_folder.empty(); }

// A size of 0 keeps the library's current value. The setter takes all three at once, so the
// current ones are read first: sizes of 0, 300 and 0 change only max_ace_store.
void ApplyModuleSize(RecordSearch& db, const ModuleSize& size) {
  uint32_t min_hash_table = 0, max_ace_store = 0, max_text_store = 0;
  db.GetModuleSizePrms(&min_hash_table, &max_ace_store, &max_text_store);
  if (size.min_hash_table) min_hash_table = size.min_hash_table;
  if (size.max_ace_store) max_ace_store = size.max_ace_store;
  if (size.max_text_store) max_text_store = size.max_text_store;
  db.SetModuleSizePrms(min_hash_table, max_ace_store, max_text_store);
}

}  // namespace

Database::Database(Ref<RecordSearch> db, const DatabaseOptions& options)
    : db_(std::move(db)), options_(options) {
  // REQUIRES: the reference is not null, as it is followed here without a check.
  ApplyModuleSize(*db_, options_.module_size);
}

// Every call here raises running out of memory as the library's error.

Database Database::InMemory(const DatabaseOptions& options) {
  if (options.storage == Storage::kDisk)
    throw SorvException(eErrInvalidArgument, "disk storage needs a database path");
  // Create hands out one reference; Adopt takes it over, so the Database releases it.
  return OrOutOfMemory([&] {
    return Database(Adopt(RecordSearch::Create(Logs(options), options.log_folder)), options);
  });
}

Database Database::Create(const std::string& path, const DatabaseOptions& options) {
  return OrOutOfMemory([&] {
    return Database(Adopt(RecordSearch::Create(path, options.storage == Storage::kDisk, false,
                                               Logs(options), options.log_folder)),
                    options);
  });
}

Database Database::Open(const std::string& path, const DatabaseOptions& options) {
  return OrOutOfMemory([&] {
    return Database(Adopt(RecordSearch::Open(path, options.storage == Storage::kDisk,
                                             Logs(options), options.log_folder)),
                    options);
  });
}

void Database::AddRecord(uint64_t record_id, std::span<const FieldText> fields) {
  OrOutOfMemory([&] {
    // Split everything first, so that text the splitting refuses leaves no
    // record half-added.
    words_.clear();
    std::vector<uint32_t> field_of_word;
    for (const FieldText& field : fields) {
      // Query::ToLibraryQuery passes 0 to match any field, so 0 cannot name a field of its own.
      if (field.field_id == 0) throw SorvException(SorvException::FieldIdZero);
      SplitWords(field.text, options_.word_case, words_);
      // Only the words just added get this field's ID. "Anna Meier" in field 1 and "Bern" in field
      // 2 give 1, 1, 2, in step with words_.
      field_of_word.resize(words_.size(), field.field_id);
    }
    // The head opens the record, the items fill it and InsertRecord closes it. A record whose
    // fields hold no words still makes the first and last call.
    db_->InsertRecordHead(record_id);
    for (size_t i = 0; i < words_.size(); ++i)
      db_->InsertItem(words_[i], field_of_word[i], eStrNotGiven, false);
    db_->InsertRecord();
  });
}

void Database::Finish() { db_->FixateActive(); }

void Database::Save() { db_->Save(true); }

void Database::Save(const std::string& path) { db_->Save(path); }

Results Database::Search(const Query& query) const {
  return OrOutOfMemory([&] {
    // Converted before the check for an empty query, so options out of range are reported even
    // when there is nothing to search for.
    Ref<SorvQuery> library_query = query.ToLibraryQuery();
    if (query.empty()) return Results();
    return Results(Adopt(db_->SearchForRecord(library_query.get())), query.options().top);
  });
}

uint64_t Database::record_count() const { return db_->GetRecCount(0); }

uint64_t Database::word_count() const { return db_->GetWcount(0); }

}  // namespace Pelk::Sorv2::Host
