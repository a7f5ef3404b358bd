// Reads the xml form of a property list into Core Foundation values.
#include "plist_reader.h"

namespace iokit {

CFTypeRef ReadXmlPropertyList(std::string_view, HeldBytes*, std::string* fault) {
  *fault = "not a property list: this form is not read yet";
  return nullptr;
}

}  // namespace iokit
