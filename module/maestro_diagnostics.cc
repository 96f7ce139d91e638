// Maestro: the text dumps of a query and of a results store.
//
// The dumps are for a person reading them: columns are padded with spaces
// and numbers are written the way iostreams write them by default, so a
// score of exactly 1 reads "1".

#include <ctime>
#include <fstream>
#include <iomanip>
#include <mutex>
#include <string>
#include <vector>

#include "pelk/base.h"
#include "pelk/sorv2/foundations/paths.h"
#include "pelk/sorv2/foundations/utf8.h"
#include "pelk/sorv2/module/maestro.h"
#include "pelk/sorv2/query/results_store.h"
#include "pelk/sorv2/query/sorv_query.h"

namespace Pelk::Sorv2 {

namespace {

std::mutex& DumpFolderMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& DumpFolderSetting() {
  static std::string folder;  // empty: the system's temporary folder
  return folder;
}

// The local time in the C library's ctime/asctime form,
// "Www Mmm dd hh:mm:ss yyyy\n"; empty when the time has no such form.
std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[64];
  if (localtime_r(&now, &local) == nullptr || asctime_r(&local, text) == nullptr) return {};
  return text;
}

}  // namespace

void Maestro::SetDumpFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(DumpFolderMutex());
  DumpFolderSetting() = folder;
}

std::string Maestro::GetDumpFolder() {
  std::lock_guard<std::mutex> lock(DumpFolderMutex());
  const std::string& folder = DumpFolderSetting();
  return folder.empty() ? DefaultDumpFolder() : folder;
}

void Maestro::DumpQueryToFile(std::vector<QueryItemFreq>& freqs, SorvQuery* query) const {
  if (query == nullptr) throw BaseException(eErrInvalidArgument, "DumpQueryToFile: no query");
  for (const QueryItemFreq& f : freqs) {
    if (f.QueryIndex >= query->GetQueryWordsCount()) {
      throw BaseException(eErrIndexOutOfRange, std::to_string(f.QueryIndex));
    }
  }
  const int32_t module = static_cast<int32_t>(m_moduleID);
  std::ofstream out(DumpFileName(GetDumpFolder(), module), std::ios::out | std::ios::trunc);
  if (!out.is_open()) return;

  // The time text ends with its own line break, so the closing stars start
  // the next line.
  out << "*** Query for the module " << module << " - " << LocalTimeText() << " ***\n";
  out << "Query  words count: " << freqs.size() << "\n";
  out << std::left;
  for (const QueryItemFreq& f : freqs) {
    std::u16string word;
    float weight = 0;
    eStrType type{};
    uint16_t fieldID = 0;
    query->GetQueryItem(f.QueryIndex, word, weight, type, fieldID);
    // The word column counts 16-bit units, the length the library gives
    // every word.
    out << Utf16ToUtf8(word);
    if (word.size() < 50) out << std::string(50 - word.size(), ' ');
    out << "field Id=" << std::setw(4) << fieldID;
    out << "weight=" << std::setprecision(6) << std::setw(4) << weight;
    out << "type=" << std::setw(3) << static_cast<int32_t>(type);
    out << "freq=" << std::setw(10) << f.Freq;
    out << "RelativeFreq=" << std::setprecision(4) << std::setw(10) << f.RelativeFreq * 100;
    out << "SearchCallIndex:" << std::setw(1) << f.SearchCallIndex << "\n";
  }
  out << "\n\n";
}

void Maestro::DumpResultsStoreFromModuleToFile(ResultsStore* results) const {
  if (results == nullptr) {
    throw BaseException(eErrInvalidArgument, "DumpResultsStoreFromModuleToFile: no store");
  }
  const int32_t module = static_cast<int32_t>(m_moduleID);
  std::ofstream out(DumpFileName(GetDumpFolder(), module), std::ios::out | std::ios::app);
  if (!out.is_open()) return;

  std::string time = LocalTimeText();
  if (!time.empty() && time.back() == '\n') time.pop_back();
  out << "*** Results for the module " << module << " - " << time << " ***\n";
  out << "Results count: " << results->size() << "\n";
  out << std::left;
  for (const ResItem64& r : results->GetResults()) {
    out << "Id=" << std::setw(15) << r.GetRecID();
    out << "Confidence=" << std::setw(4) << r.GetScore() << "\n";
  }
  out << "\n\n";
}

}  // namespace Pelk::Sorv2
