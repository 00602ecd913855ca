/*
 * Formats an element's name, skipping negative indices: 2 and -1 give "name[2]".
 */
#include "syntax/field_log.h"

namespace kelo {

std::string FieldEntry::Label() const {
  std::string label = name;
  if (index1 >= 0) label += "[" + std::to_string(index1) + "]";
  if (index2 >= 0) label += "[" + std::to_string(index2) + "]";
  return label;
}

}  // namespace kelo
