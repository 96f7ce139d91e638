// Database: a record database as a host uses it.
//
//   Database db = Database::InMemory();
//   db.AddRecord(101, {{1, "Anna"}, {2, "Meier"}, {3, "Berlin"}});
//   db.Finish();
//   Results hits = db.Search(Query().AddField(2, "maier"));
//
// A record is a record ID and the text of its fields; the text is split into
// words (words.h) with the options' word_case. Field IDs start at 1.
//
// Ownership: a Database owns its library database (RecordSearch) through a
// counted reference; it is move-only, and a moved-from Database may only be
// destroyed or assigned to. Results keep their own reference to what they
// read, so they may outlive the Database.
//
// Thread safety: building (AddRecord, Finish, Save) needs one thread at a
// time and no search running. A finished database may be searched from
// several threads at once: concurrent searches of one database are a
// guarantee of the library, each search working on its own query and
// results.
#ifndef PELK_SORV2_HOST_DATABASE_H_
#define PELK_SORV2_HOST_DATABASE_H_

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pelk/export.h"
#include "pelk/ref.h"
#include "pelk/sorv2/database/record_search.h"
#include "pelk/sorv2/host/options.h"
#include "pelk/sorv2/host/query.h"
#include "pelk/sorv2/host/results.h"

namespace Pelk::Sorv2::Host {

// The UTF-8 text of one field of a record.
struct FieldText {
  uint32_t field_id;  // 1 or more
  std::string_view text;
};

class PELK_SORV_API Database {
 public:
  // An empty database in memory; save it with Save(path). Storage::kDisk
  // raises 1: disk mode needs the path of a database file (Create).
  static Database InMemory(const DatabaseOptions& options = DatabaseOptions());
  // An empty database whose file will be `path` (module files of disk mode
  // go beside it). Nothing is written before Finish or Save. A path without
  // a '/' raises 3.
  static Database Create(const std::string& path, const DatabaseOptions& options = DatabaseOptions());
  // The database saved at `path`, opened with `options.storage` as it was
  // built. Searching needs only read access to the files; a missing or
  // unreadable file raises 3 naming it, a damaged one the loader's error.
  static Database Open(const std::string& path, const DatabaseOptions& options = DatabaseOptions());

  Database(Database&&) noexcept = default;
  Database& operator=(Database&&) noexcept = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database() = default;

  // Adds a record. Fields with no words add nothing. Invalid UTF-8 (1) and
  // a field ID of 0 (518) are refused before anything is added; a word the
  // library refuses later (509 when the open module is on disk, a word limit)
  // raises its error with the words before it in the record.
  void AddRecord(uint64_t record_id, std::span<const FieldText> fields);
  void AddRecord(uint64_t record_id, std::initializer_list<FieldText> fields) {
    AddRecord(record_id, std::span<const FieldText>(fields.begin(), fields.size()));
  }
  // Closes the open module so that every record can be searched; in disk
  // mode writes it to its module file. Records added later open a new
  // module.
  void Finish();

  // Writes the database to its path (Create, Open); raises 3 when it has
  // none. The old file is replaced only once the new one is complete.
  void Save();
  // Writes the database to `path` the same way.
  void Save(const std::string& path);

  // REQUIRES for searching: Finish after the last AddRecord (an unfinished
  // module holds no searchable records). An empty query gives no hits.
  Results Search(const Query& query) const;

  uint64_t record_count() const;
  uint64_t word_count() const;
  uint64_t module_count() const { return db_->GetModuleCount(); }
  const DatabaseOptions& options() const { return options_; }

  // The database of the core interface underneath, for calls this
  // class does not offer.
  RecordSearch& library() const { return *db_; }

 private:
  Database(Ref<RecordSearch> db, const DatabaseOptions& options);

  Ref<RecordSearch> db_;
  DatabaseOptions options_;
  std::vector<std::u16string> words_;  // reused between records
};

}  // namespace Pelk::Sorv2::Host

#endif  // PELK_SORV2_HOST_DATABASE_H_
