/*
 * Turns message numbers into text and raises the engine's exceptions from them. Three constant
 * tables are indexed directly by enum value, so an entry's position is its number, and inserting
 * or removing one in the middle would renumber those after it. A request goes through the
 * bounds-checked Lookup, then LoadResStringTS copies the text under a lock, and only core messages
 * with arguments go on to StringFormat. The raising methods build on the same lookups, so a thrown
 * text equals what GetString returns for the same input.
 */
#include "workbook/core/VzMessages.h"

#include <array>
#include <mutex>

namespace {

// Wraps the mutex in a function so that it is initialized on first use, which also covers calls
// made while other static objects are still being constructed.
std::mutex& MessageLock() {
  static std::mutex lock;
  return lock;
}

// The core messages by number; numbers this system never raises keep their place with no text.
constexpr std::array<UStringView, static_cast<size_t>(VzErr::Count)> kVzErrTexts = {
    /* 0 */ u"VivuZed: Internal Error.",
    /* 1 */ u"Invalid cell value: \"{0}\"",
    /* 2 */ u"There is no open file.",
    /* 3 */ u"Invalid row index: \"{0}\"",
    /* 4 */ u"Invalid column index: \"{0}\"",
    /* 5 */ u"Invalid value for parameter \"{0}\": {1} is not on the range {2} - {3}",
    /* 6 */ u"Invalid value for parameter \"{0}\": {1} There are no elements in the list.",
    /* 7 */ u"",
    /* 8 */ u"",
    /* 9 */ u"Sheet does not exist: \"{0}\"",
    /* 10 */ u"Formula too long: \"{0}\"'",
    /* 11 */ u"String expected on formula: \"{0}\"",
    /* 12 */ u"Unterminated string on formula: \"{0}\"",
    /* 13 */ u"Unexpected Identifier: \"{0}\" on formula \"{1}\"",
    /* 14 */ u"Unexpected character \"{0}\" at pos {1} on formula: \"{2}\"",
    /* 15 */ u"Table \"{0}\" doesn't exist at pos {1} on formula: \"{2}\"",
    /* 16 */ u"Table \"{0}\" doesn't exist.",
    /* 17 */ u"Missing closing parentheses on formula: \"{0}\"",
    /* 18 */ u"Missing closing square bracket on formula: \"{0}\"",
    /* 19 */
    u"Invalid number of parameters to function \"{0}\": Expected between {1} and {2} parameters "
    u"and found {3}",
    /* 20 */ u"Unexpected end of formula: \"{0}\"",
    /* 21 */ u"Formula must start with \"=\" or \"{{=\": \"{0}\"'",
    /* 22 */ u"Formula can't be evaluated: \"{0}\"",
    /* 23 */ u"",
    /* 24 */ u"Function not found: \"{0}\" on formula \"{1}\"",
    /* 25 */ u"",
    /* 26 */ u"Invalid Cell: \"{0}\"",
    /* 27 */
    u"Invalid Cell: \"{0}\". If you are trying to set a named range linked to other file, make "
    u"sure to create a workspace including all the files first.",
    /* 28 */ u"Invalid range: \"{0}\". A valid range is for example A1:A2",
    /* 29 */ u"",
    /* 30 */ u"",
    /* 31 */ u"",
    /* 32 */ u"Too much arguments on function: \"{0}\"",
    /* 33 */ u"",
    /* 34 */ u"",
    /* 35 */ u"",
    /* 36 */ u"",
    /* 37 */ u"",
    /* 38 */
    u"Function with index {0} is not defined. Verify your localized copy of FunctionNames.resx",
    /* 39 */ u"",
    /* 40 */ u"",
    /* 41 */ u"",
    /* 42 */ u"",
    /* 43 */ u"",
    /* 44 */ u"",
    /* 45 */ u"",
    /* 46 */ u"",
    /* 47 */ u"Image is invalid.",
    /* 48 */ u"",
    /* 49 */ u"",
    /* 50 */ u"",
    /* 51 */ u"",
    /* 52 */ u"Can't find named range \"{0}\"",
    /* 53 */ u"",
    /* 54 */ u"",
    /* 55 */ u"",
    /* 56 */ u"",
    /* 57 */ u"",
    /* 58 */ u"",
    /* 59 */ u"Property \"RecalcMode\" can only be changed before opening any file.",
    /* 60 */ u"Workbook parameter cannot be null for this method.",
    /* 61 */ u"",
    /* 62 */ u"",
    /* 63 */ u"",
    /* 64 */ u"",
    /* 65 */ u"",
    /* 66 */ u"",
    /* 67 */ u"",
    /* 68 */ u"",
    /* 69 */ u"",
    /* 70 */ u"",
    /* 71 */ u"",
    /* 72 */ u"",
    /* 73 */ u"",
    /* 74 */ u"",
    /* 75 */ u"",
    /* 76 */ u"",
    /* 77 */ u"",
    /* 78 */ u"",
    /* 79 */ u"",
    /* 80 */ u"",
    /* 81 */ u"",
    /* 82 */ u"",
    /* 83 */ u"",
    /* 84 */ u"",
    /* 85 */ u"",
    /* 86 */ u"",
    /* 87 */ u"",
    /* 88 */ u"",
    /* 89 */ u"",
    /* 90 */ u"",
    /* 91 */ u"",
    /* 92 */ u"",
    /* 93 */ u"",
    /* 94 */ u"",
    /* 95 */ u"",
    /* 96 */ u"",
    /* 97 */ u"",
    /* 98 */ u"",
    /* 99 */ u"",
    /* 100 */ u"End of stream reached with {0} bytes left to read",
    /* 101 */ u"Error on formula \"{0}\" Arrays must have the same number of columns on each row.",
    /* 102 */
    u"Invalid array column length: \"{0}\" Columns on an array must be between 1 and {1}.",
    /* 103 */ u"Invalid array row length: \"{0}\" Rows on an array must be between 1 and {1}.",
    /* 104 */ u"Invalid error code: \"{0}\".",
    /* 105 */ u"",
    /* 106 */ u"",
    /* 107 */ u"",
    /* 108 */ u"",
    /* 109 */ u"",
    /* 110 */ u"",
    /* 111 */ u"",
    /* 112 */ u"",
    /* 113 */ u"",
    /* 114 */ u"",
    /* 115 */ u"",
    /* 116 */ u"",
    /* 117 */ u"",
    /* 118 */ u"",
    /* 119 */ u"",
    /* 120 */ u"",
    /* 121 */ u"",
    /* 122 */ u"",
    /* 123 */ u"",
    /* 124 */ u"",
    /* 125 */ u"",
    /* 126 */ u"",
    /* 127 */ u"",
    /* 128 */ u"",
    /* 129 */ u"",
    /* 130 */ u"",
    /* 131 */ u"",
    /* 132 */ u"",
    /* 133 */ u"",
    /* 134 */ u"",
    /* 135 */ u"",
    /* 136 */ u"",
    /* 137 */ u"",
    /* 138 */ u"",
    /* 139 */ u"",
    /* 140 */ u"",
    /* 141 */ u"",
    /* 142 */ u"",
    /* 143 */ u"",
    /* 144 */ u"",
    /* 145 */
    u"Cannot add ExcelFile \"{0}\" to the Workspace, because the workspace already contains a "
    u"reference to it. ExcelFile references in a workspace must be unique.",
    /* 146 */ u"",
    /* 147 */ u"",
    /* 148 */ u"",
    /* 149 */ u"Can't find font \"{0}\". We will use font \"{1}\" as a substitute font.",
    /* 150 */ u"",
    /* 151 */ u"",
    /* 152 */ u"",
    /* 153 */ u"",
    /* 154 */ u"The name cannot be empty.",
    /* 155 */ u"The name cannot have more than {0} characters.",
    /* 156 */ u"Style \"{0}\" doesn't exist.",
    /* 157 */ u"Named style \"{0}\" already exists.",
    /* 158 */ u"Style \"{0}\" is a built-in style and can't be renamed.",
    /* 159 */ u"Style \"{0}\" is a built-in style and can't be deleted.",
    /* 160 */
    u"Style formats cannot be added with AddFormat. If you want to create a style, use SetStyle "
    u"instead. If you want to format a cell, set TVzFormat.IsStyle = false  and TVzFormat.Parent = "
    u"\"This Style\" before calling AddFormat.",
    /* 161 */
    u"You can't replace a style format by a cell format or viceversa. When changing XF formats, "
    u"you need to replace them with formats of the same type.",
    /* 162 */
    u"Cannot read property \"{0}\". The class contains a color of type \"{1}\" and the property "
    u"\"{0}\" is only valid when ColorType is of kind \"{2}\".",
    /* 163 */ u"",
    /* 164 */
    u"The value is invalid for TExcelColor.{0}. It must be a member of the enumeration, and not be "
    u"\"None\".",
    /* 165 */ u"String constant \"{0} in formula \"{1}\" is too long. (max 255 chars)",
    /* 166 */ u"",
    /* 167 */ u"You can't use a themed color to define a theme color.",
    /* 168 */ u"The parameter \"{0}\" cannot be null.",
    /* 169 */ u"",
    /* 170 */ u"The range name \"{0}\" already exists.",
    /* 171 */
    u"The range name \"{0}\" contains invalid characters. It must contain only letters, numbers "
    u"and spaces and must begin with a letter. It can't be a valid cell reference either.",
    /* 172 */ u"",
    /* 173 */ u"",
    /* 174 */ u"",
    /* 175 */ u"",
    /* 176 */ u"",
    /* 177 */ u"",
    /* 178 */ u"",
    /* 179 */ u"",
    /* 180 */ u"",
    /* 181 */ u"",
    /* 182 */ u"",
    /* 183 */ u"",
    /* 184 */ u"",
    /* 185 */ u"",
    /* 186 */ u"",
    /* 187 */ u"",
    /* 188 */ u"",
    /* 189 */ u"",
    /* 190 */ u"",
    /* 191 */ u"Incompatible Types: Value is of type {0} and should be of type {1}.",
    /* 192 */ u"",
    /* 193 */ u"",
    /* 194 */ u"",
    /* 195 */ u"Value type is invalid for ShapeOption \"{0}\".",
    /* 196 */
    u"The XML that defines a ShapeGeom must begin with \"shapeGeom\" and it starts with \"{0}\".",
    /* 197 */
    u"The first element in a ShapeGeom must be \"prstGeom\" or \"custGeom\" and it is \"{0}\".",
    /* 198 */ u"The column \"{0}\" in formula \"{1}\" doesn't exist.",
    /* 199 */ u"A table style name cannot be empty.",
    /* 200 */ u"The table style name \"{0}\" does not exist in the workbook.",
    /* 201 */ u"The table style name \"{0}\" already not exist in the workbook.",
    /* 202 */
    u"Strict xlsx files don't support macros. You must save the file as xlsx (not xlsm), or set "
    u"ExcelFile.StrictXml = false.",
    /* 203 */ u"",
};

// Order follows VzMessage. The size is written by hand, so a new enumerator needs both a text here
// and a larger size; without them Lookup returns an empty text for it.
constexpr std::array<UStringView, 4> kVzMessageTexts = {u"Custom", u"Series", u"AM", u"PM"};

// Order follows CondFmtError, with entry 0 for a successful validation. Entry 10 is two adjacent
// literals joined into one text; a comma between them would make a fifteenth initializer, which an
// array of 14 rejects at compile time. A size larger than the number of texts would compile and
// leave empty entries at the end.
constexpr std::array<UStringView, 14> kCondFmtErrorTexts = {
    u"No error was found.",
    u"There are no ranges.",
    u"There are no rules.",
    u"One range has a Top less than 0;",
    u"One range has bottom bigger than the maximum rows allowed in a sheet.",
    u"One range has the top bigger than the bottom.",
    u"One range has a Left less than 0;",
    u"One range has right bigger than the maximum columns allowed in a sheet.",
    u"One range has the left bigger than the right.",
    u"Priority must be bigger than 0.",
    u"An iconset must have a list of values with a count of the number of icons -1. So if the "
    u"iconset has 3 icons, the values must be 2.",
    u"You can't specify an iconset of none. An iconset of none can only be used in custom icons.",
    u"A color scale must have at least 2 values.",
    u"The number of colors in the color scale must be the same as the number of values.",
};

// Shared by the three tables; N comes from the table passed in, so the bound always matches it.
// The returned view points at literal text that lives as long as the program.
template <size_t N, typename E>
UStringView Lookup(const std::array<UStringView, N>& table, E id) {
  // The conversion to an unsigned type lets one comparison cover both ends: an id of -1 becomes a
  // huge index and fails the test below, just as 204 does for the core table.
  const auto i = static_cast<size_t>(id);
  return i < N ? table[i] : UStringView();
}

}  // namespace

// The caller gets its own string, so it can format or move it without touching the tables.
UString LoadResStringTS(UStringView resource) {
  // Held until the returned string has been built, and released even if that allocation throws.
  // The mutex is not recursive, so nothing that runs under this guard may call LoadResStringTS
  // again.
  std::lock_guard<std::mutex> guard(MessageLock());
  return UString(resource);
}

// The lock is already released when formatting starts, so StringFormat and the conversion of its
// arguments run outside it.
UString TVzMessages::GetString(VzErr id, TVzArgs args) {
  UString text = LoadResStringTS(Lookup(kVzErrTexts, id));
  // Skipping the formatter matters for texts that contain braces: message 21 has a doubled brace,
  // which stays doubled on this path.
  if (args.empty()) return text;
  return StringFormat(text, args);
}

// Serves calls such as GetString(VzErr::NoOpenFile), where the default empty list leads to the
// unformatted path. Building TVzArgs explicitly selects the other overload; passing the list on as
// it is would call this one again.
UString TVzMessages::GetString(VzErr id, std::initializer_list<TVzArg> args) {
  return GetString(id, TVzArgs(args.begin(), args.size()));
}

// The enum type alone selects the table, and the numbers overlap: 1 is "Series" here, "There are
// no ranges." for CondFmtError and the invalid cell value text for VzErr. Casting an id to the
// wrong enum therefore yields a plausible but unrelated text.
UString TVzMessages::GetString(VzMessage id) {
  return LoadResStringTS(Lookup(kVzMessageTexts, id));
}

// None gives "No error was found." and not an empty text, so an empty result cannot serve as a
// test for success.
UString TVzMessages::GetString(CondFmtError id) {
  return LoadResStringTS(Lookup(kCondFmtErrorTexts, id));
}

// A number outside the table is still raised with its own ErrorCode; without arguments its message
// is then empty.
void TVzMessages::ThrowException(VzErr id, TVzArgs args) {
  // The text is complete before the throw, so the exception does not depend on the arguments,
  // which may be gone by the time it is caught. If building the text fails, that failure
  // propagates in place of the core exception.
  UString message = GetString(id, args);
  // The enum value becomes the code unchanged: InvalidRowIndex is raised with ErrorCode 3.
  throw EVivuZedCoreException(std::move(message), static_cast<int32_t>(id));
}

// The list's elements stay alive for the whole call, long enough for the other overload to format
// them.
void TVzMessages::ThrowException(VzErr id, std::initializer_list<TVzArg> args) {
  ThrowException(id, TVzArgs(args.begin(), args.size()));
}

// Throws the base class, so a handler for EVivuZedCoreException does not catch it and the
// validation number is not carried along. None is not filtered out: passing it raises an exception
// saying that no error was found, so callers must test for it first.
void TVzMessages::ThrowException(CondFmtError id) { throw EVivuZedException(GetString(id)); }
