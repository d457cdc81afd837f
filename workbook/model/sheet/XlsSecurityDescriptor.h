#pragma once
// The security descriptor that names the users an allow-edit range lets in without its
// password: held as the binary self-relative form the XLS record stores, and written in a
// package as its text form (owner "O:", group "G:", access list "D:" with its flags and ACE
// strings such as "(A;;CC;;;WD)").

#include <optional>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"

/// Conversion between the two forms of a security descriptor. Class-level only.
///
/// What converts: an owner and a group SID, and an access list (or none, or the null list of
/// "NO_ACCESS_CONTROL") with its protected and inheritance flags and access-allowed and
/// access-denied ACEs with their flags and masks. SIDs are written as "S-1-..." text or as the
/// two-letter names of the well-known ones that do not depend on a machine's domain; masks as
/// letter rights where every bit has one, else in hexadecimal. Anything else (an audit list,
/// object or callback ACEs, domain-relative names, control bits the text cannot say, bytes the
/// parts do not account for) does not convert: the caller then keeps the range as it was.
struct TSecurityDescriptor {
  /// The self-relative binary form of `text` (surrounding blanks ignored); nothing when the text
  /// holds an element this does not know or is malformed.
  static std::optional<TBytes> FromText(UStringView text);
  /// The text form of self-relative `bytes`; nothing when they are damaged, truncated, longer
  /// than their parts, hold nothing (no owner, group or list), or hold what the text form here
  /// cannot say exactly; a text given is one FromText converts. Every read is
  /// bounded by the bytes' length.
  static std::optional<UString> ToText(TByteSpan bytes);
};
