// Conversions between host file names (UTF-8 bytes) and the File Manager's
// names: UTF-16 for HFSUniStr255 and Mac Roman Pascal strings for FSSpec.
#ifndef CORESERVICES_NAME_CONVERSION_H_
#define CORESERVICES_NAME_CONVERSION_H_

#include <string>
#include <string_view>

namespace coreservices {

// The UTF-16 name that the File Manager shows for a host file name. A ':' shows
// as '/' (and '/' as ':'), as Carbon shows BSD names. A byte that is not part
// of valid UTF-8 becomes the lone unit 0xDC00 + byte, so the name converts back
// unchanged.
std::u16string DisplayNameFromFileName(std::string_view file_name);

// The host file name for a File Manager UTF-16 name, the inverse of
// DisplayNameFromFileName. Returns false for a name that cannot name an item:
// empty, ".", "..", a NUL, a ':' (which would be a '/' on the host), or a
// surrogate that is neither paired nor an escaped byte.
bool FileNameFromDisplayName(std::u16string_view display_name,
                             std::string* file_name);

// The Mac Roman form of a UTF-16 name, composed to form C first; a character
// that Mac Roman lacks becomes '?'. Cut to `max_bytes`.
std::string MacRomanFromDisplayName(std::u16string_view display_name,
                                    size_t max_bytes);

// The UTF-16 form of Mac Roman bytes.
std::u16string DisplayNameFromMacRoman(std::string_view mac_roman);

}  // namespace coreservices

#endif  // CORESERVICES_NAME_CONVERSION_H_
