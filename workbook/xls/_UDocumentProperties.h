#pragma once
// The document properties as the workbook facade names them: the ids of its standard-property
// query, one user-defined property, and the properties object every workbook file carries.

#include <cstdint>

#include "rtl/UString.h"
#include "workbook/xls/_UOle2Properties.h"

class TExcelFile;

/// Ids of the facade's standard-property query. A property of the summary stream is asked for by
/// its property id; one of the document summary stream by 0xFFFF + its property id.
enum class TPropertyId : int32_t {
  CodePage = 1,
  Title = 2,
  Subject = 3,
  Author = 4,
  Keywords = 5,
  Comments = 6,
  Template = 7,
  LastSavedBy = 8,
  RevisionNumber = 9,
  TotalEditingTime = 10,
  LastPrinted = 11,
  CreateTimeDate = 12,
  LastSavedTimeDate = 13,
  NumberOfPages = 14,
  NumberOfWords = 15,
  NumberOfCharacters = 16,
  Thumbnail = 17,
  NameOfCreatingApplication = 18,
  Security = 19,
  Category = 0x10001,
  PresentationTarget = 0x10002,
  Bytes = 0x10003,
  Lines = 0x10004,
  Paragraphs = 0x10005,
  Slides = 0x10006,
  Notes = 0x10007,
  HiddenSlides = 0x10008,
  MMClips = 0x10009,
  ScaleCrop = 0x1000A,
  HeadingPairs = 0x1000B,
  TitlesofParts = 0x1000C,
  Manager = 0x1000D,
  Company = 0x1000E,
  LinksUpToDate = 0x1000F,
  ContentType = 0x10019,
  ContentStatus = 0x1001A,
  Language = 0x1001B,
  DocVersion = 0x1001C,
};

/// Where the ids of the document summary stream begin in TPropertyId.
constexpr int32_t kDocumentSummaryIdBase = 0xFFFF;

/// One user-defined property.
struct TDocumentCustomProperty {
  UString Name;
  /// Format id of its property set, in the braced GUID form.
  UString FmtId;
  int32_t Id = 0;
  UString LinkTarget;
  /// Element name of the value when PropType is Unsupported.
  UString TypeName;
  TDocumentCustomPropertyType PropType = TDocumentCustomPropertyType::Unsupported;
  /// The value as text.
  UString Value;

  /// Empty texts, id 0, kind Unsupported: what lookups of an unknown name answer.
  static TDocumentCustomProperty Get_Empty() { return {}; }
};

/// Orders user-defined properties by Id, then by FmtId code unit by code unit.
struct TDocumentCustomPropertyComparer {
  bool operator()(const TDocumentCustomProperty& a, const TDocumentCustomProperty& b) const {
    if (a.Id != b.Id) return a.Id < b.Id;
    return a.FmtId < b.FmtId;
  }
};

/// The document-properties object of a workbook file: made with the file and bound to it; it
/// holds nothing else of its own.
class TDocumentProperties {
 public:
  explicit TDocumentProperties(TExcelFile& file) : file_(&file) {}
  TExcelFile& File() const { return *file_; }

 private:
  TExcelFile* file_;
};
