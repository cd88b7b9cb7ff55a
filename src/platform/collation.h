// The locale comparison of texts in the Windows-1252 code page, as the system's string
// comparison built-ins, the quoted-string store and the image-name check use it.
//
// Order, strongest rule first:
//   1. alphabetic, ignoring case and accents: symbols and punctuation (in byte order)
//      before digits before letters; an accented letter sorts with its base letter
//      (é with e, Ä with a, ñ with n); ß, æ and œ sort as ss, ae and oe; þ and µ after z;
//      superscript digits with their digits; a text that is a prefix of another is first;
//   2. accents: an unaccented letter before its accented forms;
//   3. case: lower case before upper case, position by position;
//   4. byte order, so that only identical texts compare equal.
#pragma once

#include <string_view>

namespace vek::platform {

// -1, 0 or 1 as a is before, equal to, or after b. 0 only when the bytes are identical.
int compareLocale(std::string_view a, std::string_view b);

// As compareLocale without the case rule: 0 for texts that differ only in letter case
// (ASCII and the Windows-1252 letters that have both cases).
int compareLocaleIgnoreCase(std::string_view a, std::string_view b);

// The Windows-1252 lower-case form of a byte (A-Z, À-Þ except ×, Š, Œ, Ž, Ÿ); other bytes
// are returned unchanged.
unsigned char foldCase1252(unsigned char byte);

}  // namespace vek::platform
