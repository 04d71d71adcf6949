/*
 * Looks up the device manager's texts by number in a table built on the first call and kept from
 * then on.
 */
#include "devman/gui/devman_strings.h"

#include <map>

namespace qv {

std::string DevManString(int number) {
  static const std::map<int, const char*> table = {
      {1000, "Port"},
      {1001, "Status"},
      {1002, "Device"},
      {1010, "not available"},
      {1011, "in use"},
      {1012, "in use"},
      {1013, "unused"},
      {1014, "offline"},
      {1015, "online"},
      {1020, "<unknown device>"},
      {1040, "ATTENTION: You are about to force port * offline which is already used by an application. Do you "
             "really want to force this port offline?"},
      {2001, "qdm.hlp"},
      {2100, "Quorvik Parallel Port Driver Installation"},
      {2103, "Quorvik Parallel Port Driver Registration"},
  };
  const auto found = table.find(number);
  // An unknown number gives an empty string, not an error, so a mistyped number shows up only as a
  // missing text.
  return found == table.end() ? std::string() : found->second;
}

}  // namespace qv
