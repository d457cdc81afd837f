#include "parsing/ParserCommons.h"

UString CleanupText(UStringView s) {
  UString r(s);
  for (char16_t& c : r) {
    if (c == u'\u00B7' || c == u'\u2022')
      c = u'-';
    else if (c == u'\u2018')
      c = u'\'';
  }
  return r;
}
