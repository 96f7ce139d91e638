/*
 * Builds reproducible person-like records, and damaged copies of them to search with, from a seed
 * and a record or query number. Original seeds a generator from both numbers and draws the fields
 * one after another. Query picks a record number, has Original make that record again and damages
 * it as the profile asks. The output depends on the number and order of the draws, so an added,
 * dropped or moved draw shifts the values drawn after it from the same generator.
 */
#include "tools/sorv/sample_generator.h"

#include "tools/sorv/cli_error.h"

#include <array>
#include <string_view>
#include <utility>

namespace sorv {
namespace {

// splitmix64: a small, well-mixed generator whose sequence is the same on
// every platform (the standard distributions are not).
class Rng {
 public:
  explicit Rng(uint64_t state) : state_(state) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  uint64_t Below(uint64_t n) { return static_cast<uint64_t>((static_cast<unsigned __int128>(Next()) * n) >> 64); }
  // Skewed towards small values, as name frequencies are.
  uint64_t Skewed(uint64_t n) {
    // The smaller of two draws: for n = 4 the chance of 0 is 7/16 and that of 3 is 1/16. This uses
    // up two draws where Below uses one.
    const uint64_t a = Below(n), b = Below(n);
    return a < b ? a : b;
  }

 private:
  uint64_t state_;
};

// Names near the front are drawn most often, because Original asks Pick for skewed draws;
// reordering, adding or removing names changes the records a seed gives.
constexpr std::array<std::string_view, 96> kGivenNames = {
    "james", "john", "robert", "michael", "william", "david", "richard", "joseph", "thomas",
    "charles", "daniel", "matthew", "anthony", "mark", "paul", "steven", "andrew", "joshua",
    "kenneth", "kevin", "brian", "george", "timothy", "ronald", "jason", "edward", "jeffrey",
    "ryan", "jacob", "gary", "nicholas", "eric", "jonathan", "stephen", "larry", "justin",
    "scott", "brandon", "benjamin", "samuel", "gregory", "alexander", "patrick", "jack",
    "dennis", "jerry", "tyler", "aaron", "mary", "patricia", "jennifer", "linda", "elizabeth",
    "barbara", "susan", "jessica", "sarah", "karen", "lisa", "nancy", "betty", "margaret",
    "sandra", "ashley", "kimberly", "emily", "donna", "michelle", "carol", "amanda", "melissa",
    "deborah", "stephanie", "rebecca", "sharon", "laura", "cynthia", "kathleen", "amy",
    "angela", "shirley", "anna", "brenda", "pamela", "emma", "nicole", "helen", "samantha",
    "katherine", "christine", "debra", "rachel", "carolyn", "janet", "catherine", "olivia"};

constexpr std::array<std::string_view, 40> kSurnameHeads = {
    "smith", "brown", "wil", "tay", "and", "mar", "har", "tho", "rob", "mac", "mc", "ken",
    "fitz", "o'", "camp", "cart", "clar", "coll", "dav", "ed", "ev", "fer", "gib", "gra",
    "hall", "hen", "hug", "jam", "john", "kel", "lew", "mil", "mor", "nel", "par", "ric",
    "scot", "stew", "walk", "wat"};
// The empty tail comes first and is thus the most frequent, about 8% of surnames (1 - (23/24)^2),
// which leaves a bare head such as "smith".
constexpr std::array<std::string_view, 24> kSurnameTails = {
    "", "son", "ley", "lor", "ton", "ers", "ing", "ell", "ford", "man", "ins", "well",
    "wood", "by", "den", "kins", "cott", "ridge", "sen", "ard", "ham", "ney", "on", "es"};
constexpr std::array<std::string_view, 32> kPlaceHeads = {
    "ash", "bay", "bel", "brook", "cam", "car", "clo", "dar", "glen", "green", "hill", "kings",
    "lake", "lin", "mill", "mount", "new", "north", "oak", "park", "red", "river", "rose",
    "south", "spring", "stan", "wal", "west", "wil", "win", "wood", "yar"};
constexpr std::array<std::string_view, 16> kPlaceTails = {
    "field", "ford", "dale", "ton", "wood", "ville", "brook", "view", "vale", "mere", "hurst",
    "leigh", "stone", "worth", "grove", "side"};
constexpr std::array<std::string_view, 10> kStreetKinds = {
    "street", "road", "avenue", "place", "crescent", "drive", "court", "parade", "close",
    "circuit"};
constexpr std::array<std::string_view, 8> kStates = {"nsw", "vic", "qld", "wa", "sa", "tas",
                                                     "act", "nt"};

template <size_t N>
std::string_view Pick(Rng& rng, const std::array<std::string_view, N>& list, bool skewed) {
  return list[skewed ? rng.Skewed(N) : rng.Below(N)];
}

std::string Digits(uint64_t value, int width) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
  return s;
}

// The operands of + are evaluated in no set order, so every draw from a
// generator is a statement of its own: a seed gives the same file whichever
// compiler built the tool, in the order the tool has always drawn (the
// tail before the head, a field's last part first).
template <size_t H, size_t T>
std::string TwoParts(Rng& rng, const std::array<std::string_view, H>& heads,
                     const std::array<std::string_view, T>& tails) {
  const std::string_view tail = Pick(rng, tails, true);
  const std::string_view head = Pick(rng, heads, true);
  return std::string(head) + std::string(tail);
}

std::string Place(Rng& rng) { return TwoParts(rng, kPlaceHeads, kPlaceTails); }

// Column order: rec_id, given_name, surname, street_number, address_1,
// suburb, postcode, state, date_of_birth.
enum Column { kId, kGiven, kSurname, kNumber, kStreet, kSuburb, kPostcode, kState, kBirth };

// One typing error at a random place: a letter inserted, deleted or
// replaced, or two neighbouring letters swapped. A swap drawn at the last
// letter swaps it with the one before when `swap_at_end`; otherwise it
// leaves the word as it is.
void TypeOnce(Rng& rng, std::string& s, bool swap_at_end) {
  // The word must not be empty, since a position is drawn from its length. Place, letter and kind
  // are drawn on each call, even where the letter goes unused, so the number of draws does not
  // depend on the kind.
  const size_t pos = rng.Below(s.size());
  const char letter = static_cast<char>('a' + rng.Below(26));
  switch (rng.Below(4)) {
    case 0: s.insert(s.begin() + pos, letter); break;
    case 1: if (s.size() > 1) s.erase(pos, 1); break;
    case 2: s[pos] = letter; break;
    default:
      if (pos + 1 < s.size())
        std::swap(s[pos], s[pos + 1]);
      else if (swap_at_end && pos > 0)
        std::swap(s[pos - 1], s[pos]);
      break;
  }
}

// A typing error that may leave the word unchanged; the mixed profile's
// files for a seed stay as they were.
void Typo(Rng& rng, std::string& s) {
  if (!s.empty()) TypeOnce(rng, s, false);
}

// A typing error that always changes a non-empty word.
void TypingError(Rng& rng, std::string& s) {
  if (s.empty()) return;
  // Redraws until the word differs: swapping the two n's of "ann" or replacing a letter by itself
  // changes nothing. An insertion changes the length, so the loop comes to an end.
  const std::string before = s;
  while (s == before) TypeOnce(rng, s, true);
}

}  // namespace

QueryProfile ParseQueryProfile(const std::string& name) {
  if (name == "mixed") return QueryProfile::kMixed;
  if (name == "name-place") return QueryProfile::kNamePlace;
  if (name == "swapped") return QueryProfile::kSwapped;
  if (name == "heavy") return QueryProfile::kHeavy;
  if (name == "free-text") return QueryProfile::kFreeText;
  throw CliError("unknown query profile \"" + name +
                 "\" (mixed, name-place, swapped, heavy or free-text)");
}

// Must agree with the fields that Query returns for the profile: two for free text, nine
// otherwise.
std::vector<std::string> SampleGenerator::QueryColumns(QueryProfile profile) {
  if (profile == QueryProfile::kFreeText) return {Columns()[kId], "text"};
  return Columns();
}

const std::vector<std::string>& SampleGenerator::Columns() {
  // Positions here must match the Column enum, whose values index the field vectors.
  static const std::vector<std::string> columns = {
      "rec_id", "given_name", "surname", "street_number", "address_1",
      "suburb", "postcode",   "state",   "date_of_birth"};
  return columns;
}

std::vector<std::string> SampleGenerator::Original(uint64_t index) const {
  // Product and sum wrap at 64 bits. The state depends on nothing but seed and index, so a record
  // can be made without those before it.
  Rng rng(seed_ * 0x2545F4914F6CDD1Dull + index);
  std::vector<std::string> f(Columns().size());
  f[kId] = "g" + std::to_string(index);
  f[kGiven] = Pick(rng, kGivenNames, true);
  f[kSurname] = TwoParts(rng, kSurnameHeads, kSurnameTails);
  f[kNumber] = std::to_string(1 + rng.Skewed(400));
  const std::string_view kind = Pick(rng, kStreetKinds, true);
  f[kStreet] = Place(rng) + " " + std::string(kind);
  // The suburb fixes state and postcode, as a real address would.
  Rng town(rng.Below(4000) + 7);
  // One draw from the record's generator picks one of 4000 towns, and the town's own generator
  // gives name, state and postcode, so two records with the same town agree in all three.
  f[kSuburb] = Place(town);
  f[kState] = Pick(town, kStates, true);
  f[kPostcode] = Digits(200 + town.Below(9800), 4);
  // Days stop at 28 so that every month has them. Year 1930, month 1 and day 5 give "19300105".
  const uint64_t day = 1 + rng.Below(28);
  const uint64_t month = 1 + rng.Below(12);
  const uint64_t year = 1930 + rng.Below(80);
  f[kBirth] = Digits(year, 4) + Digits(month, 2) + Digits(day, 2);
  return f;
}

std::vector<std::string> SampleGenerator::Query(uint64_t query, uint64_t originals,
                                                QueryProfile profile) const {
  Rng rng(~seed_ * 0x9E3779B97F4A7C15ull + query);
  const uint64_t original = rng.Below(originals);
  std::vector<std::string> f = Original(original);
  // Query 5 made from record 12 is keyed "g12-q5", which keeps the true match readable from the
  // key.
  f[kId] += "-q" + std::to_string(query);
  static constexpr Column kText[] = {kGiven, kSurname, kStreet, kSuburb};
  switch (profile) {
    case QueryProfile::kMixed:
      break;
    case QueryProfile::kNamePlace: {
      for (Column c : {kNumber, kStreet, kPostcode, kState, kBirth}) f[c].clear();
      static constexpr Column kTyped[] = {kGiven, kSurname, kSuburb};
      const uint64_t errors = 1 + rng.Below(2);
      for (uint64_t e = 0; e < errors; ++e) TypingError(rng, f[kTyped[rng.Below(3)]]);
      return f;
    }
    case QueryProfile::kSwapped:
      for (Column c : {kNumber, kPostcode, kBirth}) f[c].clear();
      std::swap(f[kGiven], f[kSurname]);
      return f;
    case QueryProfile::kHeavy: {
      const uint64_t damages = 4 + rng.Below(3);
      for (uint64_t d = 0; d < damages; ++d) {
        // One damage in five rewrites a digit of the date of birth, perhaps with the same digit.
        // Nothing in this profile clears the date, so it is not checked for being empty.
        if (rng.Below(5) == 0) {
          std::string& dob = f[kBirth];
          // Since C++17 the right-hand side of an assignment is evaluated first, so the digit is
          // drawn before the position.
          dob[rng.Below(dob.size())] = static_cast<char>('0' + rng.Below(10));
        } else {
          TypingError(rng, f[kText[rng.Below(4)]]);
        }
      }
      return f;
    }
    case QueryProfile::kFreeText: {
      // The error is made before the fields are joined, so it falls in a name, the street or the
      // suburb and not in a number. The loop starts at 1 to keep the key out of the text.
      TypingError(rng, f[kText[rng.Below(4)]]);
      std::string text;
      for (size_t c = 1; c < f.size(); ++c) {
        if (f[c].empty()) continue;
        if (!text.empty()) text.push_back(' ');
        text += f[c];
      }
      return {f[kId], text};
    }
  }
  // Just the mixed profile gets here. Of six equal chances, three are a typing error, and one each
  // a cleared field, exchanged names and a rewritten date digit.
  const uint64_t damages = 1 + rng.Below(3);
  for (uint64_t d = 0; d < damages; ++d) {
    switch (rng.Below(6)) {
      case 0:
      case 1:
      case 2: {
        Typo(rng, f[kText[rng.Below(4)]]);
        break;
      }
      // Draws 1 to 8, so the key at 0 is not cleared.
      case 3: f[1 + rng.Below(f.size() - 1)].clear(); break;
      case 4: std::swap(f[kGiven], f[kSurname]); break;
      default: {
        std::string& dob = f[kBirth];
        // An earlier round may have cleared the date.
        if (!dob.empty()) dob[rng.Below(dob.size())] = static_cast<char>('0' + rng.Below(10));
        break;
      }
    }
  }
  return f;
}

}  // namespace sorv
