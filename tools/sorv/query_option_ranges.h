// The query options of the tool: what `sorv search` and `sorv match` take
// on the command line and `sorv serve` takes as JSON keys. For each option
// this table holds its name, the values it accepts, what it means (for help
// text) and the member of Pelk::Sorv2::Host::QueryOptions it sets; that
// member's default value is the option's default. It is the one place those
// ranges are written: the command line and the service both check against
// it, each phrasing its own errors.
//
// The tables are constant and may be read from any thread.
#ifndef SORV_TOOLS_QUERY_OPTION_RANGES_H_
#define SORV_TOOLS_QUERY_OPTION_RANGES_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "pelk/sorv2/host/options.h"

namespace sorv {

// The member of QueryOptions a numeric option sets.
template <class T>
using QueryOptionsMember = T Pelk::Sorv2::Host::QueryOptions::*;
using QueryNumberField =
    std::variant<QueryOptionsMember<uint32_t>, QueryOptionsMember<int32_t>,
                 QueryOptionsMember<double>, QueryOptionsMember<Pelk::Sorv2::Host::SearchType>,
                 QueryOptionsMember<Pelk::Sorv2::Host::Evaluation>>;

struct QueryNumberOption {
  std::string_view key;   // JSON key; the command line's name is OptionFlag(key)
  std::string_view help;  // meaning and unit, without the default
  QueryNumberField field;
  double low, high;             // inclusive
  std::span<const int> one_of;  // not empty: only these values of the range

  // False only for an option that sets a double.
  bool integer() const;
  double Get(const Pelk::Sorv2::Host::QueryOptions& options) const;
  // REQUIRES: `value` lies in the option's range (and set).
  void Set(Pelk::Sorv2::Host::QueryOptions& options, double value) const;
};

// An option that is on or off. The command line gives "on" as a flag, and
// "off" as a second flag where `off_key` is not empty.
struct QueryFlagOption {
  std::string_view key;
  std::string_view help;
  void (*set)(Pelk::Sorv2::Host::QueryOptions& options, bool on);
  bool (*get)(const Pelk::Sorv2::Host::QueryOptions& options);
  std::string_view off_key = {};
  std::string_view off_help = {};
};

std::span<const QueryNumberOption> QueryNumberOptions();
std::span<const QueryFlagOption> QueryFlagOptions();

// The option named `key`. REQUIRES: it is in QueryNumberOptions().
const QueryNumberOption& QueryNumberOptionNamed(std::string_view key);

// The command line's name of the option with JSON key `key`:
// "search_type" -> "--search-type".
std::string OptionFlag(std::string_view key);

}  // namespace sorv

#endif  // SORV_TOOLS_QUERY_OPTION_RANGES_H_
