/*
 * Turns a file format's number into a template name: 1 to 5 select the later generations, while 0,
 * negatives and larger values share the default.
 */
#include "resources/EmptyFiles.h"

const char16_t* EmptyFiles::EntryName(TExcelFileFormat format) {
  switch (static_cast<int32_t>(format)) {
    case 1:
      return u"EmptyWorkbook2007.xls";
    case 2:
      return u"EmptyWorkbook2010.xls";
    case 3:
      return u"EmptyWorkbook2013.xls";
    case 4:
      return u"EmptyWorkbook2016.xls";
    case 5:
      return u"EmptyWorkbook2019.xls";
    default:
      return u"EmptyWorkbook.xls";
  }
}
