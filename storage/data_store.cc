#include "pelk/sorv2/storage/data_store.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "foundations/huge_pages.h"
#include "pelk/base.h"
#include "pelk/sorv2/foundations/section_reader.h"
#include "pelk/sorv2/foundations/sorv_exception.h"
#include "pelk/sorv2/foundations/stream_helper.h"
#include "pelk/sorv2/storage/field_store.h"
#include "pelk/sorv2/storage/text_store.h"

namespace Pelk::Sorv2 {

namespace {

constexpr uint8_t kNewFieldBit = 0x80;
constexpr uint8_t kStepMask = 0x7F;
constexpr int32_t kMaxStep = 127;
// Words of one record: the word index of an RWIndex_t has 9 bits.
constexpr uint32_t kMaxRecordWords = kRWIndexWordLimit;
// Arrays trimmed at fixation when they hold more spare elements than this.
constexpr size_t kTrimSlack = 50;
// Bytes of a record header and of a word entry in both formats.
constexpr uint64_t kHeaderBytes = 24;
constexpr uint64_t kEntryBytes = 8;
// The smallest disk block: header, n = 0, m = 1, one field ID, one count.
constexpr uint64_t kMinBlockBytes = kHeaderBytes + 4 + 4 + 8;
// Loaders grow their arrays by at most this many elements ahead of the data
// actually read, so a corrupt count costs no more than the stream holds.
constexpr size_t kLoadBatch = 1 << 16;
constexpr uint32_t kNoText = 0xFFFFFFFF;

// Frequency-weighted length term of one word: ln((len + L) / L) with
// L = ln(freq + e - 1), so that a string that occurs once weighs ln(len + 1)
// and frequent strings weigh less.
double LenFreqTerm(uint32_t freq, double len) {
  if (freq == 0) return std::log(len + 1.0);
  static const double kShift = std::exp(1.0) - 1.0;
  const double l = std::log(static_cast<double>(freq) + kShift);
  return std::log((len + l) / l);
}

// The two norm terms of one string, as they are added per word.
struct WordTerms {
  float logLen;
  float lenFreq;
};

void WriteRecItem(std::ostream* out, const RecItem& r) {
  StoreIO::WriteUInt64(out, r.GetRecID());
  StoreIO::WriteFloat(out, r.GetLenFreqNorm());
  StoreIO::WriteFloat(out, r.GetLogLenNorm());
  StoreIO::WriteULong(out, r.GetRecWordsCount());
  StoreIO::WriteULong(out, r.GetStartWordIndex());
}

RecItem ReadRecItem(SectionReader& section) {
  RecItem r;
  r.SetRecID(section.UInt64());
  r.SetLenFreqNorm(section.Float());
  r.SetLogLenNorm(section.Float());
  r.SetRecWordsCount(section.ULong());
  r.SetStartWordIndex(section.ULong());
  return r;
}

// Reads `count` values that the stream claims to hold, growing `out` batch
// by batch so that memory follows the bytes actually delivered.
template <typename T, typename ReadFn>
void ReadArray(uint64_t count, std::vector<T>& out, ReadFn read) {
  out.clear();
  while (out.size() < count) {
    const size_t batch = static_cast<size_t>(std::min<uint64_t>(kLoadBatch, count - out.size()));
    const size_t old = out.size();
    out.resize(old + batch);
    read(std::span<T>(out.data() + old, batch));
  }
}

}  // namespace

DataStore::DataStore(Taker2Parameters& params) : m_params(params) {}

DataStore::~DataStore() = default;

void DataStore::ClearCurrentRecord() {
  m_currentWordIndex = 0;
  m_currentFieldID = 0;
  m_currentTextIDs.clear();
  m_currentSteps.clear();
}

uint32_t DataStore::InsertRecordHeader(sRIHead& h) {
  m_currentHeader = sRIHead();
  m_currentHeader.RecID = h.RecID;
  m_currentHeader.StartWordIndex = m_wordCount;
  ClearCurrentRecord();
  return m_recordCount + 1;
}

uint8_t DataStore::CheckedStep(uint32_t fieldID) const {
  if (fieldID == 0) throw SorvException(SorvException::FieldIdZero);
  const int32_t d = static_cast<int32_t>(fieldID - m_currentFieldID);
  if (d < 0) throw SorvException(SorvException::EntriesNotSequential);
  if (d > kMaxStep) throw SorvException(SorvException::FieldStepTooLarge);
  ValidateRWIndexArgs(m_currentWordIndex, m_recordCount);
  return d == 0 ? 0 : static_cast<uint8_t>(kNewFieldBit + d);
}

void DataStore::ValidateWord(uint32_t fieldID) const { CheckedStep(fieldID); }

RWIndex_t DataStore::InsertWord(uint32_t textID, uint32_t fieldID) {
  const uint8_t step = CheckedStep(fieldID);
  m_currentSteps.push_back(step);
  m_currentTextIDs.push_back(textID);
  m_currentFieldID = fieldID;
  const RWIndex_t rw = MakeRWIndex(m_recordCount, m_currentWordIndex);
  ++m_currentWordIndex;
  return rw;
}

uint32_t DataStore::InsertRecord() {
  const uint32_t n = m_currentWordIndex;
  if (n > 0) {
    m_wordCount += n;
    m_fixated = false;
    m_currentHeader.RecWordsCount = n;
    m_fieldSteps.insert(m_fieldSteps.end(), m_currentSteps.begin(), m_currentSteps.end());
    m_textIDs.insert(m_textIDs.end(), m_currentTextIDs.begin(), m_currentTextIDs.end());
  }
  m_records.emplace_back(m_currentHeader);
  ClearCurrentRecord();
  return ++m_recordCount;
}

int32_t DataStore::Fixate(bool /*flag*/, FieldStore* fs, TextStore* ts) {
  if (m_fixated || m_records.empty()) return 0;
  if (fs != nullptr && ts != nullptr) {
    // After an earlier fixation the text IDs of the older words are gone;
    // norms computed now would read past the ones that are left.
    if (m_textIDs.size() != m_wordCount) throw SorvException(SorvException::InconsistentState);
    // Both terms depend on the string alone: compute them once per text ID,
    // in text-ID order, instead of chasing every word's string.
    const uint32_t texts = std::min(fs->GetSize(), ts->GetSize());
    std::vector<WordTerms> terms(texts);
    for (uint32_t t = 0; t < texts; ++t) {
      const double len = ts->GetTextItemLen(t);
      terms[t].logLen = static_cast<float>(std::log(len + 1.0));
      terms[t].lenFreq = static_cast<float>(LenFreqTerm(fs->GetListSize(t), len));
    }
    for (RecItem& r : m_records) {
      float logLen = 0.0f;
      float lenFreq = 0.0f;
      const uint32_t end = r.GetStartWordIndex() + r.GetRecWordsCount();
      for (uint32_t w = r.GetStartWordIndex(); w < end; ++w) {
        const uint32_t t = m_textIDs[w];
        if (t >= texts) throw SorvException(SorvException::InconsistentState);
        logLen += terms[t].logLen;
        lenFreq += terms[t].lenFreq;
      }
      r.SetLogLenNorm(logLen);
      r.SetLenFreqNorm(lenFreq);
    }
  }
  MoveToHugePages(m_records);
  MoveToHugePages(m_fieldSteps);
  if (m_records.capacity() - m_records.size() > kTrimSlack) m_records.shrink_to_fit();
  if (m_fieldSteps.capacity() - m_fieldSteps.size() > kTrimSlack) m_fieldSteps.shrink_to_fit();
  m_fixated = true;
  std::vector<uint32_t>().swap(m_textIDs);
  return static_cast<int32_t>(m_records.size());
}

void DataStore::ResumeBuilding(FieldStore* fs) {
  if (m_diskLoaded) throw SorvException(SorvException::BadCall);
  std::vector<uint32_t> ids(m_wordCount, kNoText);
  for (uint32_t t = 0; t < fs->GetSize(); ++t) {
    const ListElements list = fs->Occurrences(t);
    if (list.empty()) throw SorvException(SorvException::InconsistentState);
    bool consistent = true;
    for (uint32_t k = 0; k < list.size() && consistent; ++k) {
      const uint32_t rec = RWIndexRecord(list.span()[k]);
      const uint32_t word = RWIndexWord(list.span()[k]);
      consistent = rec < m_records.size() && word < m_records[rec].GetRecWordsCount();
      if (consistent) {
        uint32_t& slot = ids[m_records[rec].GetStartWordIndex() + word];
        consistent = slot == kNoText;
        slot = t;
      }
    }
    if (!consistent) throw SorvException(SorvException::InconsistentState);
  }
  if (std::find(ids.begin(), ids.end(), kNoText) != ids.end()) {
    throw SorvException(SorvException::InconsistentState);
  }
  m_textIDs.swap(ids);
  m_recordCount = static_cast<uint32_t>(m_records.size());
  m_fixated = false;
}

void DataStore::CheckOccurrences(const FieldStore& fs) const {
  const bool inMemory = !m_diskLoaded;
  const uint32_t records = inMemory ? static_cast<uint32_t>(m_records.size())
                                    : static_cast<uint32_t>(m_recordOffsets.size());
  auto check = [&](std::span<const RWIndex_t> list) {
    for (const RWIndex_t rw : list) {
      const uint32_t rec = RWIndexRecord(rw);
      if (rec >= records ||
          (inMemory && RWIndexWord(rw) >= m_records[rec].GetRecWordsCount())) {
        throw SorvException(SorvException::InconsistentState);
      }
    }
  };
  for (uint32_t t = 0; t < fs.GetSize(); ++t) {
    // Lists in place where the store has them; packed ones are decoded.
    const std::span<const RWIndex_t> inPlace = fs.GetFixedList(t);
    if (inPlace.size() == fs.GetListSize(t) && fs.GetFixed() == FieldStore::kFixed) {
      check(inPlace);
      continue;
    }
    const ListElements list = fs.Occurrences(t);
    if (list.empty()) throw SorvException(SorvException::InconsistentState);
    check(list.span());
  }
}

// --- memory-format accessors -------------------------------------------

const RecItem& DataStore::RecordAt(uint32_t rec) const {
  // The indexes come from occurrence lists read from a stream; one compare
  // keeps a damaged list from reading outside the records.
  if (rec >= m_records.size()) throw SorvException(eErrIndexOutOfRange);
  return m_records[rec];
}

uint64_t DataStore::GetRecordIDFromRWIndex(RWIndex_t rw) const {
  return RecordAt(RWIndexRecord(rw)).GetRecID();
}

void DataStore::GetAttributes(uint32_t rec, uint32_t word, sRIHead* head, uint32_t* fieldID,
                              uint32_t* pos) const {
  const RecItem& r = RecordAt(rec);
  if (word >= r.GetRecWordsCount()) throw BaseException(eErrIndexOutOfRange, "[361]");
  r.GetsRecItem(*head);
  const uint8_t* steps = m_fieldSteps.data() + r.GetStartWordIndex();
  uint32_t f = 0;
  uint32_t p = 0;
  for (uint32_t w = 0; w <= word; ++w) {
    if (steps[w] & kNewFieldBit) {
      f += steps[w] & kStepMask;
      p = 1;
    } else {
      ++p;
    }
  }
  *fieldID = f;
  *pos = p;
}

uint64_t DataStore::GetFieldAttributes(uint32_t rec, std::vector<uint32_t>& fieldIDs,
                                       std::vector<uint32_t>& counts, float& logLenNorm,
                                       float& lenFreqNorm) const {
  fieldIDs.clear();
  counts.clear();
  fieldIDs.reserve(32);
  counts.reserve(32);
  const RecItem& r = RecordAt(rec);
  logLenNorm = r.GetLogLenNorm();
  lenFreqNorm = r.GetLenFreqNorm();
  const uint8_t* steps = m_fieldSteps.data() + r.GetStartWordIndex();
  uint32_t f = 0;
  uint32_t c = 0;
  for (uint32_t w = 0; w < r.GetRecWordsCount(); ++w) {
    if (steps[w] & kNewFieldBit) {
      if (f != 0) {
        fieldIDs.push_back(f);
        counts.push_back(c);
      }
      f += steps[w] & kStepMask;
      c = 1;
    } else {
      ++c;
    }
  }
  fieldIDs.push_back(f);
  counts.push_back(c);
  return r.GetRecID();
}

uint64_t DataStore::InternalGetRecord(uint32_t rec, RecItem* out,
                                      std::vector<sRecDSEntry>* entries) const {
  const RecItem& r = RecordAt(rec);
  *out = r;
  if (entries != nullptr) {
    entries->clear();
    entries->reserve(r.GetRecWordsCount());
    const uint8_t* steps = m_fieldSteps.data() + r.GetStartWordIndex();
    sRecDSEntry e;
    for (uint32_t w = 0; w < r.GetRecWordsCount(); ++w) {
      if (steps[w] & kNewFieldBit) {
        e.FieldID += steps[w] & kStepMask;
        e.Position = 1;
      } else {
        ++e.Position;
      }
      entries->push_back(e);
    }
  }
  return r.GetRecID();
}

// --- stream accessors ----------------------------------------------------

void DataStore::SeekRecord(std::istream* in, uint32_t rec) const {
  if (in == nullptr || m_recordOffsets.empty()) {
    throw SorvException(eErrInvalidArgument);
  }
  if (rec >= m_recordOffsets.size()) {
    throw SorvException(eErrIndexOutOfRange);
  }
  SectionReader::Store(in).Seek(m_basePos + m_recordOffsets[rec]);
}

int32_t DataStore::ReadBlockHead(std::istream* in, RecItem* head) const {
  // The header reports the store's error, the word count the file error.
  SectionReader section = SectionReader::Store(in);
  *head = ReadRecItem(section);
  const int32_t n = SectionReader::File(in).Long();
  if (n < 0 || static_cast<uint32_t>(n) > kMaxRecordWords ||
      static_cast<uint32_t>(n) != head->GetRecWordsCount()) {
    throw SorvException(SorvException::InconsistentState);
  }
  return n;
}

uint64_t DataStore::GetRecordIDFromRWIndex(std::istream* in, RWIndex_t rw) const {
  SeekRecord(in, RWIndexRecord(rw));
  SectionReader section = SectionReader::Store(in);
  return ReadRecItem(section).GetRecID();
}

void DataStore::GetAttributes(std::istream* in, uint32_t rec, uint32_t word, sRIHead* head,
                              sRecDSEntry& e) const {
  SeekRecord(in, rec);
  RecItem r;
  const int32_t n = ReadBlockHead(in, &r);
  if (word >= static_cast<uint32_t>(n)) throw BaseException(eErrIndexOutOfRange, "[361]");
  SectionReader section = SectionReader::Store(in);
  section.Skip(word * kEntryBytes);
  e.FieldID = section.ULong();
  e.Position = section.ULong();
  r.GetsRecItem(*head);
}

void DataStore::GetAttributes(std::istream* in, uint32_t rec, uint32_t word, sRIHead* head,
                              uint32_t* fieldID, uint32_t* pos) const {
  sRecDSEntry e;
  GetAttributes(in, rec, word, head, e);
  *fieldID = e.FieldID;
  *pos = e.Position;
}

uint64_t DataStore::GetFieldAttributes(std::istream* in, uint32_t rec,
                                       std::vector<uint32_t>& fieldIDs,
                                       std::vector<uint32_t>& counts, float& logLenNorm,
                                       float& lenFreqNorm) const {
  SeekRecord(in, rec);
  RecItem r;
  const int32_t n = ReadBlockHead(in, &r);
  logLenNorm = r.GetLogLenNorm();
  lenFreqNorm = r.GetLenFreqNorm();
  SectionReader section = SectionReader::Store(in);
  section.Skip(n * kEntryBytes);
  const uint32_t m = SectionReader::File(in).ULong();
  if (m == 0) throw SorvException(eErrInvalidArgument);
  // A record has one run per field it touches, and a record without words
  // the single run (0, 0).
  if (m > std::max<uint32_t>(n, 1)) throw SorvException(SorvException::InconsistentState);
  fieldIDs.resize(m);
  counts.resize(m);
  section.ULongs(fieldIDs);
  section.ULongs(counts);
  return r.GetRecID();
}

// --- persistence -----------------------------------------------------------

void DataStore::Save(std::ostream* out, bool diskMode, FieldStore* fs, TextStore* ts) {
  if (m_diskLoaded) throw SorvException(SorvException::InconsistentState);
  if (diskMode) {
    SaveInDiskMode(out, fs, ts);
  } else {
    SaveInMemoryMode(out);
  }
}

void DataStore::Load(std::istream* in, bool diskMode) {
  if (diskMode) {
    LoadInDiskMode(in);
  } else {
    LoadInMemoryMode(in);
  }
}

void DataStore::SaveInMemoryMode(std::ostream* out) {
  StoreIO::WriteULong(out, kVersion);
  StoreIO::WriteULong(out, m_wordCount);
  StoreIO::WriteULong(out, static_cast<uint32_t>(m_records.size()));
  StoreIO::WriteULong(out, static_cast<uint32_t>(m_fieldSteps.size()));
  for (const RecItem& r : m_records) WriteRecItem(out, r);
  if (!m_fieldSteps.empty()) StoreIO::WriteBytes(out, m_fieldSteps.data(), m_fieldSteps.size());
}

void DataStore::SaveInDiskMode(std::ostream* out, FieldStore* fs, TextStore* ts) {
  if (!m_fixated) Fixate(false, fs, ts);
  const uint32_t recordCount = static_cast<uint32_t>(m_records.size());

  // Every block's size is known beforehand, so the offset table is written
  // in place and the section streams out without seeking back.
  std::vector<uint32_t> fieldIDs;
  std::vector<uint32_t> counts;
  std::vector<uint32_t> offsets;
  offsets.reserve(recordCount);
  uint64_t offset = 0;
  for (uint32_t i = 0; i < recordCount; ++i) {
    offsets.push_back(static_cast<uint32_t>(offset));
    float logLen, lenFreq;
    GetFieldAttributes(i, fieldIDs, counts, logLen, lenFreq);
    offset += kHeaderBytes + 4 + kEntryBytes * m_records[i].GetRecWordsCount() + 4 +
              8 * static_cast<uint64_t>(fieldIDs.size());
  }

  StreamHelper::WriteULong(out, kVersion);
  StoreIO::WriteULong(out, m_wordCount);
  StoreIO::WriteULong(out, recordCount);
  StoreIO::WriteULongs(out, offsets);
  const int64_t base = static_cast<int64_t>(out->tellp());

  RecItem r;
  std::vector<sRecDSEntry> entries;
  std::vector<uint32_t> entryValues;
  for (uint32_t i = 0; i < recordCount; ++i) {
    InternalGetRecord(i, &r, &entries);
    WriteRecItem(out, r);
    StreamHelper::WriteLong(out, static_cast<int32_t>(entries.size()));
    entryValues.clear();
    for (const sRecDSEntry& e : entries) {
      entryValues.push_back(e.FieldID);
      entryValues.push_back(e.Position);
    }
    StoreIO::WriteULongs(out, entryValues);
    float logLen, lenFreq;
    GetFieldAttributes(i, fieldIDs, counts, logLen, lenFreq);
    StreamHelper::WriteULong(out, static_cast<uint32_t>(fieldIDs.size()));
    StoreIO::WriteULongs(out, fieldIDs);
    StoreIO::WriteULongs(out, counts);
  }
  m_basePos = base;
  m_recordOffsets.swap(offsets);
}

void DataStore::LoadInMemoryMode(std::istream* in) {
  SectionReader section = SectionReader::Store(in);
  section.UnsignedVersion(kVersion, kVersion);
  const uint32_t wordCount = section.ULong();
  const uint32_t recordCount = section.ULong();
  const uint32_t stepCount = section.ULong();
  section.Require(kHeaderBytes * recordCount + stepCount);

  std::vector<RecItem> records;
  records.reserve(std::min<size_t>(recordCount, kLoadBatch));
  for (uint32_t i = 0; i < recordCount; ++i) records.push_back(ReadRecItem(section));
  std::vector<uint8_t> steps;
  ReadArray(stepCount, steps, [&](std::span<uint8_t> v) { section.Bytes(v.data(), v.size()); });

  // The records must tile the word range in order, or the accessors, which
  // trust RWIndex_t values, would leave the step array.
  uint64_t next = 0;
  for (const RecItem& r : records) {
    if (r.GetStartWordIndex() != next || r.GetRecWordsCount() > kMaxRecordWords) {
      throw SorvException(SorvException::InconsistentState);
    }
    next += r.GetRecWordsCount();
  }
  if (next != wordCount || stepCount != wordCount) {
    throw SorvException(SorvException::InconsistentState);
  }

  MoveToHugePages(records);
  MoveToHugePages(steps);
  m_records.swap(records);
  m_fieldSteps.swap(steps);
  m_wordCount = wordCount;
  m_recordCount = recordCount;
  std::vector<uint32_t>().swap(m_textIDs);
  std::vector<uint32_t>().swap(m_recordOffsets);
  m_basePos = 0;
  m_currentHeader = sRIHead();
  ClearCurrentRecord();
  m_fixated = true;
  m_diskLoaded = false;
}

void DataStore::LoadInDiskMode(std::istream* in) {
  // The version reports the file error, the rest the store's.
  SectionReader::File(in).UnsignedVersion(kVersion, kVersion);
  SectionReader section = SectionReader::Store(in);
  const uint32_t wordCount = section.ULong();
  const uint32_t recordCount = section.ULong();
  section.Require(4ull * recordCount);
  std::vector<uint32_t> offsets;
  ReadArray(recordCount, offsets, [&](std::span<uint32_t> v) { section.ULongs(v); });
  const std::streamoff base = in->tellg();
  if (base < 0) section.Fail();

  // Blocks follow each other from offset 0, each at least a header and its
  // two counts long, and the last one lies inside the stream.
  for (uint32_t i = 0; i < recordCount; ++i) {
    const uint64_t expected = i == 0 ? 0 : uint64_t{offsets[i - 1]} + kMinBlockBytes;
    if ((i == 0 && offsets[0] != 0) || offsets[i] < expected) {
      throw SorvException(SorvException::InconsistentState);
    }
  }
  // The section ends with the last block: read its counts so that a stream
  // cut anywhere in the section is refused now rather than at search time,
  // and leave the stream where the section ends, as the memory format does.
  if (recordCount > 0) {
    section.Require(uint64_t{offsets.back()} + kMinBlockBytes);
    section.Seek(base + offsets.back());
    RecItem last;
    const int32_t n = ReadBlockHead(in, &last);
    section.Skip(n * kEntryBytes);
    const uint32_t m = section.ULong();
    if (m == 0 || m > std::max<uint32_t>(n, 1)) throw SorvException(SorvException::InconsistentState);
    section.Skip(8ull * m);
  }

  std::vector<RecItem>().swap(m_records);
  std::vector<uint8_t>().swap(m_fieldSteps);
  std::vector<uint32_t>().swap(m_textIDs);
  m_recordOffsets.swap(offsets);
  m_basePos = base;
  m_wordCount = wordCount;
  m_recordCount = recordCount;
  m_currentHeader = sRIHead();
  ClearCurrentRecord();
  // Only a fixated store is written in this format, and its blocks carry
  // the norms.
  m_fixated = true;
  m_diskLoaded = true;
}

}  // namespace Pelk::Sorv2
