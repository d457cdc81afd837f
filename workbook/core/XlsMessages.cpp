/*
 * Turns a numeric message code into readable text and, on request, into an exception that carries
 * both. A code is the position of its text in the table, so the order of the entries is part of
 * the contract with callers: a new text belongs at the end, together with a higher Count, because
 * inserting one in the middle would shift the codes after it. Control runs from ThrowException to
 * GetString, which picks the template, loads it and fills in the arguments. Nothing here changes
 * after start-up, as the table is constant.
 */
#include "workbook/core/XlsMessages.h"

#include <array>

#include "workbook/core/VzMessages.h"

namespace {

// Texts 58 to 74 end with a space and 62 to 73 with a quote before it: both are part of the text.
constexpr std::array<UStringView, XlsMessages::Count> kXlsTexts = {
    /* 0 */ u"VivuZed: Internal Error",
    /* 1 */ u"Too many entries for this kind of record ({0} out of a maximum of {1})",
    /* 2 */ u"Trying to add more than one CONTINUE record to the same record",
    /* 3 */ u"Record with ID 0x{0:X} is invalid",
    /* 4 */ u"Error reading Excel records. File invalid",
    /* 5 */ u"File \"{0}\" is password protected",
    /* 6 */ u"Feature not supported on Windows CE",
    /* 7 */ u"The file format is not xls 2 or up.",
    /* 8 */ u"Formula at Row {0}, column {1}  is not supported. Token Id: 0x{0:X2}",
    /* 9 */ u"Error in Worksheet name: \"{0}\". Token Id: 0x{1:X2}",
    /* 10 */ u"Error reading formula, Token Id: 0x{0:X2} is not supported",
    /* 11 */ u"Invalid type on collection: \"{0}\"",
    /* 12 */ u"Invalid OLE Stream operation on stream: \"{0}\"",
    /* 13 */ u"End of stream reached with {0} bytes left to read",
    /* 14 */ u"Error reading record",
    /* 15 */ u"Invalid String. Probably too long.",
    /* 16 */ u"File is saved on an old and unsupported Excel version.",
    /* 17 */ u"Duplicated ROW record",
    /* 18 */ u"Missing ROW Record for row {0}",
    /* 19 */ u"Escher record is not fully loaded",
    /* 20 */ u"Error loading Escher record",
    /* 21 */ u"Error loading Escher record. Duplicated BStore",
    /* 22 */ u"Error loading Escher record. Duplicated Dg",
    /* 23 */ u"Error loading Escher record. Duplicated Dgg",
    /* 24 */ u"Error loading Escher record. Duplicated Solver container",
    /* 25 */ u"Error processing Escher record",
    /* 26 */ u"This file has a not implemented kind of record: {0}",
    /* 27 */ u"Can't copy OLE objects embedded on a sheet",
    /* 28 */ u"Error in Chart formula. Token Id: 0x{0:X2}",
    /* 29 */ u"A section of the workbook is not loaded",
    /* 30 */ u"The file has an unsupported drawing record",
    /* 31 */ u"The index \"{0}\" of the property \"{1}\" is not in the range {2}-{3}",
    /* 32 */ u"Bad Conditional format. Token Id: 0x{0:X2}",
    /* 33 */ u"Invalid conditional format record.",
    /* 34 */ u"Sheet number \"{0}\" invalid. Must be between {1} and {2}",
    /* 35 */ u"Sheet name already exists: \"{0}\"",
    /* 36 */
    u"Too many manual Page breaks for this sheet. If you want to ignore this error, please set the "
    u"ErrorAction property to the right value.",
    /* 37 */ u"Invalid Row ({0})",
    /* 38 */ u"Invalid Column ({0})",
    /* 39 */ u"Number of ROW record is not the same that the cell count",
    /* 40 */ u"Can't find Shared Formula",
    /* 41 */ u"To save this file, you must select a visible sheet",
    /* 42 */ u"There are not visible sheets on the file",
    /* 43 */ u"Invalid number of rows. Verify you are not trying to insert more than {0} rows.",
    /* 44 */
    u"Invalid number of columns. Verify you are not trying to insert more than {0} columns.",
    /* 45 */ u"Invalid arguments to call MoveRange",
    /* 46 */ u"Sheet",
    /* 47 */ u"Can't delete sheets on files containing macros.",
    /* 48 */ u"Can't rename a sheet code name on files containing macros.",
    /* 49 */
    u"Too many rows ({0}): The maximum number of rows supported by this file format is {1}.",
    /* 50 */
    u"Too many columns ({0}): The maximum number of columns supported by this file format is {1}.",
    /* 51 */ u"Too many sheets in the file ({0}): Maximum is {1}.",
    /* 52 */ u"Invalid password to open or create a file.",
    /* 53 */ u"Password is too long. It must be less than 16 characters.",
    /* 54 */ u"This encryption method is not currently supported by VivuZed.",
    /* 55 */
    u"The name \"{0}\" is not valid for a named range. It should have no more than 255 characters, "
    u"must no start with a number, and must not contain special characters.",
    /* 56 */
    u"The name \"{0}\" already exists in the file at index \"{1}\" and you are trying to define it "
    u"again at index \"{2}\".",
    /* 57 */
    u"The name \"{0}\" references an existing table in Excel. Defined names can't have the same "
    u"name as a table.",
    /* 58 */ u"Can't find the ObjectPath \"{0}\". ",
    /* 59 */ u"The array contains an invalid element: \"{0}\". ",
    /* 60 */ u"The Pocket Excel file (pxl) is not on a format VivuZed can understand. ",
    /* 61 */
    u"The Pocket Excel file (pxl) is not on a format VivuZed can understand. Unknown Token: "
    u"\"0x{0:X}\" ",
    /* 62 */ u"The string \"{0}\" is longer than the maximum allowed by Excel ({1} characters)\" ",
    /* 63 */ u"The string in method \"{0}\" can't be null or empty\" ",
    /* 64 */
    u"The header or footer \"{0}\" is longer than the maximum allowed by Excel ({1} characters)\" ",
    /* 65 */
    u"The file is not on any on the formats supported by VivuZed (Excel 2 or newer, pxl, text or "
    u"xlsx).\" ",
    /* 66 */ u"Pocket Excel does not have support for formulas that reference external files.\" ",
    /* 67 */ u"VivuZed can't read the properties of this file.\" ",
    /* 68 */ u"The file contains a chart that is invalid.\" ",
    /* 69 */
    u"When TVzInsertMode is not NoneDown or NoneRight, dest row and dest col cannot be inside the "
    u"original range.\" ",
    /* 70 */ u"Cannot change part of a table.\" ",
    /* 71 */ u"Cannot change part of an Array Formula.\" ",
    /* 72 */ u"Cannot move a range outside the spreadsheet.\" ",
    /* 73 */
    u"There are too many rules for a conditional format. The maximum number of rules you can have "
    u"on one cell for Excel 97-2000 is 4.\" ",
    /* 74 */ u"There are too many cell formats in this file. ",
    /* 75 */ u"The first formula in the data validation has more than 255 characters: \"{0}\".",
    /* 76 */ u"The second formula in the data validation has more than 255 characters: \"{0}\".",
    /* 77 */ u"The first formula in the data validation cannot be null with the stated conditions.",
    /* 78 */
    u"The second formula in the data validation cannot be null with the stated conditions.",
    /* 79 */ u"There is an invalid hyperlink in the file.",
    /* 80 */ u"The type of Hyperlink is invalid: \"{0}\".",
    /* 81 */ u"The format string is longer than 255 characters: \"{0}\".",
    /* 82 */ u"There are too many custom numeric formats in this file.",
    /* 83 */
    u"In order to save as xlsx, you need to specify a stream that can be both read and written.",
    /* 84 */ u"The file has zero bytes.",
    /* 85 */
    u"The stream you are trying to open is at the end, with no bytes left to read. Try moving the "
    u"stream back to its start before opening it.",
    /* 86 */
    u"If you specify a Gradient pattern style, then you need to ensure Pattern.Gradient property "
    u"is not null.",
    /* 87 */
    u"This object doesn't support ranges spanning more than one sheet. Sheets {0} and {1} must be "
    u"the same.",
    /* 88 */ u"The file \"{0}\" doesn't contain the part \"{1}\".",
    /* 89 */
    u"The file contains invalid XML. Excel can sometimes create those files (normally when there "
    u"is a button or object with a carriage return in its text), and a strict XML reader can't "
    u"read them.",
    /* 90 */ u"Sheet \"{0}\" has already been processed and can't be read again.",
    /* 91 */ u"The file has an invalid name.",
    /* 92 */ u"The file has an invalid formula.",
    /* 93 */ u"The file has an invalid format.",
    /* 94 */
    u"There is more than one custom property with the same id \"{0}\". Every custom property must "
    u"have an unique id.",
    /* 95 */
    u"The id \"{0}\" for the custom property \"{1}\" is invalid. It must be bigger than 1.",
    /* 96 */
    u"The value at cell \"{0}\" must be a string. Table headers can't have formulas or numbers or "
    u"be empty.",
    /* 97 */
    u"Cells used for table headers must be unique ignoring the case. The cells {0} and {1} have "
    u"the same value.",
    /* 98 */
    u"The name \"{0}\" is not valid for a table. Make sure the name starts with a letter or "
    u"underscore, contains only valid characters, and it doesn't conflict with existing names or "
    u"cell references.",
    /* 99 */
    u"The number of columns for table \"{0}\" is different from the number of columns in the table "
    u"range.",
    /* 100 */
    u"Sheet \"{0}\" is a chart sheet or another kind of sheet that can't be saved in this format "
    u"yet: the file would lose it.",
};

}  // namespace

// Arguments are matched to placeholders by number, so the caller must pass them in the order the
// chosen text counts them. Text 31 takes the index, the property name, the lower limit and the
// upper limit: 7, "Zoom", 1 and 5 give: The index "7" of the property "Zoom" is not in the range
// 1-5. Reordering the numbers inside a text therefore means changing its callers too. Not every
// entry is an error; text 46 is the bare word "Sheet", which is useful without raising anything.
UString XlsMessages::GetString(int32_t code, TVzArgs args) {
  // Both bounds are tested before the cast and the array access. A negative code such as -1 would
  // otherwise become a huge size_t, and operator[] on std::array does no range check of its own. A
  // code below 0, or one equal to Count or above, selects an empty view, so an unknown code does
  // not fail at this step. The views point at string literals, which live as long as the program,
  // so nothing has to be copied or freed here.
  const UStringView stored =
      code >= 0 && code < Count ? kXlsTexts[static_cast<size_t>(code)] : UStringView();
  // Loading comes before formatting, so the loader receives the template with its placeholders
  // still in it. With the two steps exchanged it would receive a different text for each argument
  // value.
  UString text = LoadResStringTS(stored);
  // Without arguments the formatting step is skipped and the loaded text is returned as it stands.
  // For a text with placeholders, such as 37, "Invalid Row ({0})", this means that {0} is not
  // filled in; a caller that wants the row shown has to pass it.
  if (args.empty()) return text;
  // With the single argument 12, text 37 becomes "Invalid Row (12)".
  return StringFormat(text, args);
}

// Lets callers write the arguments as a braced list at the call. The array behind such a list
// lives until the caller's full expression ends, which covers this whole call, and the result is a
// string of its own.
UString XlsMessages::GetString(int32_t code, std::initializer_list<TVzArg> args) {
  // The explicit TVzArgs selects the other overload. Passing `args` on unchanged would choose this
  // same overload again and recurse without end.
  return GetString(code, TVzArgs(args.begin(), args.size()));
}

// Does not return normally, so code after a call is reached only through a handler. The numbers
// are separate from those of TVzMessages: 26 here is a record kind that is not implemented, while
// the range parser raises 26 of its own table for a text that is no range. A handler must
// therefore look at the exception type as well as the code.
void XlsMessages::ThrowException(int32_t code, TVzArgs args) {
  // The text is completed before the throw, while the caller's arguments still exist; unwinding
  // may destroy the objects they were made from. The exception then needs only the finished
  // string.
  UString message = GetString(code, args);
  // The code travels beside the text, so a handler can tell errors apart by number without
  // comparing messages whose wording varies with the arguments. It is passed on as given, even
  // when it lies outside the table.
  throw EVivuZedXlsAdapterException(std::move(message), code);
}

void XlsMessages::ThrowException(int32_t code, std::initializer_list<TVzArg> args) {
  // Only the argument form changes here. The exception is built in the overload above, so both
  // ways of calling raise the same type with the same text and code.
  ThrowException(code, TVzArgs(args.begin(), args.size()));
}
