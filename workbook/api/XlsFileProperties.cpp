// The document properties of the file object: the standard ones of the container's property
// sets, the holders that a package save writes, and the user-defined ones.

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "rtl/DateTime.h"
#include "rtl/FormatSettings.h"
#include "rtl/Paths.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/Convert.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

/// Which field of the core or extended properties holds a standard property.
struct TPropertyField {
  // Each row fills exactly one of the two member pointers and leaves the other null.
  // SetStandardProperty relies on this: when Core is null it uses Extended without testing it.
  TPropertyId Id;
  UString TCoreFileProps::*Core;
  UString TExtendedFileProps::*Extended;
};

// Reading, setting and saving all go through this table, so a new row makes a property work in all
// three. An id without a row, such as Security, can still be read from the container, but setting
// it is refused.
constexpr TPropertyField kPropertyFields[] = {
    {TPropertyId::Title, &TCoreFileProps::Title, nullptr},
    {TPropertyId::Subject, &TCoreFileProps::Subject, nullptr},
    {TPropertyId::Author, &TCoreFileProps::Creator, nullptr},
    {TPropertyId::Keywords, &TCoreFileProps::Keywords, nullptr},
    {TPropertyId::Comments, &TCoreFileProps::Description, nullptr},
    {TPropertyId::Template, nullptr, &TExtendedFileProps::Template},
    {TPropertyId::LastSavedBy, &TCoreFileProps::LastModifiedBy, nullptr},
    {TPropertyId::RevisionNumber, &TCoreFileProps::Revision, nullptr},
    {TPropertyId::LastPrinted, &TCoreFileProps::LastPrinted, nullptr},
    {TPropertyId::CreateTimeDate, &TCoreFileProps::Created, nullptr},
    {TPropertyId::LastSavedTimeDate, &TCoreFileProps::Modified, nullptr},
    {TPropertyId::NameOfCreatingApplication, &TCoreFileProps::ApplicationName, nullptr},
    {TPropertyId::Category, &TCoreFileProps::Category, nullptr},
    {TPropertyId::Manager, nullptr, &TExtendedFileProps::Manager},
    {TPropertyId::Company, nullptr, &TExtendedFileProps::Company},
    {TPropertyId::ContentStatus, &TCoreFileProps::ContentStatus, nullptr},
    {TPropertyId::DocVersion, &TCoreFileProps::Version, nullptr},
};

// The pointer refers to the constant table, so it stays valid and must not be freed. Null means
// that no holder field exists for the id.
const TPropertyField* FieldOf(TPropertyId id) {
  for (const TPropertyField& field : kPropertyFields) {
    if (field.Id == id) return &field;
  }
  return nullptr;
}

/// Every standard property id the query knows, in id order.
constexpr TPropertyId kAllStandardIds[] = {
    TPropertyId::CodePage,
    TPropertyId::Title,
    TPropertyId::Subject,
    TPropertyId::Author,
    TPropertyId::Keywords,
    TPropertyId::Comments,
    TPropertyId::Template,
    TPropertyId::LastSavedBy,
    TPropertyId::RevisionNumber,
    TPropertyId::TotalEditingTime,
    TPropertyId::LastPrinted,
    TPropertyId::CreateTimeDate,
    TPropertyId::LastSavedTimeDate,
    TPropertyId::NumberOfPages,
    TPropertyId::NumberOfWords,
    TPropertyId::NumberOfCharacters,
    TPropertyId::Thumbnail,
    TPropertyId::NameOfCreatingApplication,
    TPropertyId::Security,
    TPropertyId::Category,
    TPropertyId::PresentationTarget,
    TPropertyId::Bytes,
    TPropertyId::Lines,
    TPropertyId::Paragraphs,
    TPropertyId::Slides,
    TPropertyId::Notes,
    TPropertyId::HiddenSlides,
    TPropertyId::MMClips,
    TPropertyId::ScaleCrop,
    TPropertyId::HeadingPairs,
    TPropertyId::TitlesofParts,
    TPropertyId::Manager,
    TPropertyId::Company,
    TPropertyId::LinksUpToDate,
    TPropertyId::ContentType,
    TPropertyId::ContentStatus,
    TPropertyId::Language,
    TPropertyId::DocVersion,
};

// The control character U+0005 is part of the stream's name in the container, so the name without
// it would address a different stream.
const UString kSummaryStreamName = UString(u"\x05") + u"SummaryInformation";
// The literal must stay split in two. A hex escape takes every hex digit that follows, so joined
// to "Document" it would swallow the D and become U+005D, a closing bracket.
const UString kDocumentSummaryStreamName = UString(u"\x05") + u"DocumentSummaryInformation";

/// A W3C date text ("2021-03-04T05:06:07Z", seconds and zone optional) as a UTC date-time;
/// 0 when the text is no such date.
rtl::TDateTime W3CDateToUtc(UStringView text) {
  // Parts that the text leaves out stay 0, so "2021-03-04" means midnight and "2021-03-04T05:06"
  // means zero seconds.
  int values[6] = {0, 0, 0, 0, 0, 0};
  constexpr char16_t kSeparators[] = {u'-', u'-', u'T', u':', u':'};
  size_t pos = 0;
  for (int part = 0; part < 6; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != kSeparators[part - 1]) {
        // Stopping is allowed only before the hour (part 3) or before the seconds (part 5). So
        // "2021-03" and "2021-03-04T05" both give 0, while in "2021-03-04T05:06Z" the Z ends the
        // loop and the time is complete.
        if (part < 3 || part == 4) return 0;  // a date needs its day, a time its minutes
        break;
      }
      ++pos;
    }
    const size_t start = pos;
    // The limit of four digits keeps the sum far from overflowing an int. A longer run fails at
    // the next separator: "20210-03-04" reads 2021, then finds 0 where the dash should be and
    // gives 0.
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9' && pos - start < 4)
      values[part] = values[part] * 10 + (text[pos++] - u'0');
    // A separator must be followed by a digit, so "2021-" fails here. Empty text fails here too,
    // on the first part, which is why callers may pass it and get 0.
    if (pos == start) return 0;
  }
  rtl::TDateTime date = 0;
  rtl::TDateTime time = 0;
  // The loop checks only the shape of the text. Values out of range, such as month 13, are left to
  // the two encoders, and both must succeed.
  if (!rtl::TryEncodeDate(values[0], values[1], values[2], date) ||
      !rtl::TryEncodeTime(values[3], values[4], values[5], 0, time))
    return 0;
  // The date counts whole days and the time is a fraction of a day, so 06:00 adds 0.25.
  return date + time;
}

/// The section a standard property belongs to (the document summary's from its base on) and
/// its id there.
bool IsDocumentSummaryId(TPropertyId id) {
  return static_cast<int32_t>(id) >= kDocumentSummaryIdBase;
}

uint32_t SectionIdOf(TPropertyId id) {
  const int32_t value = static_cast<int32_t>(id);
  // Ids of the document summary are shifted by the base so that the two sections can share one
  // enum. The base plus 15 becomes 15 there, while ids below the base are used as they are.
  return static_cast<uint32_t>(IsDocumentSummaryId(id) ? value - kDocumentSummaryIdBase : value);
}

// These properties are kept as W3C text in the core holder but are saved as date values, so
// WithFileProps has to convert them.
bool IsDateProperty(TPropertyId id) {
  return id == TPropertyId::CreateTimeDate || id == TPropertyId::LastSavedTimeDate ||
         id == TPropertyId::LastPrinted;
}

/// A user-defined property in its stored kind.
TOleProperty CustomValue(const TDocumentCustomProperty& p) {
  switch (p.PropType) {
    case TDocumentCustomPropertyType::Number: {
      double number = 0;
      // Parsing with fixed US settings makes "1.5" read the same under every system locale. Text
      // that is no number is stored as text, so the value is not lost.
      return TryStrToFloatEx(p.Value, number, rtl::TFormatSettings::EnglishUS())
                 ? TOleProperty::FromNumber(number)
                 : TOleProperty::FromText(p.Value);
    }
    case TDocumentCustomPropertyType::Integer: {
      int64_t integer = 0;
      // As with numbers, a value that does not parse as a 64-bit integer is kept as text.
      return VzMisc::TryParse(p.Value, integer) ? TOleProperty::FromInteger(integer)
                                                : TOleProperty::FromText(p.Value);
    }
    case TDocumentCustomPropertyType::Boolean:
      // The comparison is exact: "true" and "1" give true, and other text, including "True" or an
      // empty value, gives false.
      return TOleProperty::FromBoolean(p.Value == u"true" || p.Value == u"1");
    case TDocumentCustomPropertyType::DateTime:
      return TOleProperty::FromDateTime(W3CDateToUtc(p.Value));
    default:
      return TOleProperty::FromText(p.Value);
  }
}

}  // namespace

// Builds both property set streams from the holders and returns a new image with them put in;
// `image` itself is not changed.
TBytes TXlsFile::WithFileProps(const TBytes& image) const {
  const TFileProps& props = *fileProps_;
  // Without a template image, or when no holder was ever created, there is nothing to merge and
  // the image goes back as it came.
  if (!templateImage_ || (!props.core && !props.extended && !props.custom)) return image;
  TOleSectionToWrite summary{TOlePropertySetWriter::kSummaryFmtId, {}, {}};
  TOleSectionToWrite documentSummary{TOlePropertySetWriter::kDocSummaryFmtId, {}, {}};
  for (const TPropertyField& field : kPropertyFields) {
    // The text starts empty for each row, so a property whose holder is missing looks the same as
    // one that was never given.
    UString text;
    if (field.Core && props.core) text = (*props.core).*(field.Core);
    if (field.Extended && props.extended) text = (*props.extended).*(field.Extended);
    TOleSectionToWrite& section = IsDocumentSummaryId(field.Id) ? documentSummary : summary;
    // The save times are always there, so that the save can stamp them.
    if (IsDateProperty(field.Id)) {
      // Creation and save times are written even with empty text, as date 0. LastPrinted is left
      // out when empty.
      if (!text.empty() || field.Id != TPropertyId::LastPrinted)
        section.Properties.emplace_back(SectionIdOf(field.Id),
                                        TOleProperty::FromDateTime(W3CDateToUtc(text)));
    } else if (!text.empty()) {
      section.Properties.emplace_back(SectionIdOf(field.Id), TOleProperty::FromText(text));
    }
  }
  // This copies the section, so the loop above must be finished first. The user-defined section,
  // if there is one, goes second in the same stream.
  std::vector<TOleSectionToWrite> documentSections = {documentSummary};
  if (props.custom && props.custom->HasProps()) {
    TOleSectionToWrite user{TOlePropertySetWriter::kUserDefinedFmtId, {}, {}};
    for (const TDocumentCustomProperty& p : props.custom->GetPropertiesToSave()) {
      const uint32_t id = static_cast<uint32_t>(p.Id);
      // The name and the value are stored in separate lists and belong together only through the
      // shared id.
      user.Names.emplace_back(id, p.Name);
      user.Properties.emplace_back(id, CustomValue(p));
    }
    documentSections.push_back(std::move(user));
  }
  const TBytes summaryBytes = TOlePropertySetWriter::Build(std::span(&summary, 1));
  const TBytes documentBytes = TOlePropertySetWriter::Build(documentSections);
  const TBytes withSummary = TOle2File::ReplaceStream(image, kSummaryStreamName, summaryBytes);
  // The second replacement works on the result of the first. Starting from `image` again would
  // lose the new summary stream.
  return TOle2File::ReplaceStream(withSummary, kDocumentSummaryStreamName, documentBytes);
}

UString TXlsFile::GetStandardOLEProperty(int32_t id) {
  return oleProperties_.GetStandardOLEProperty(otherStreams_, id);
}

UString TXlsFile::GetStandardProperty(TPropertyId id) {
  // Once a holder exists its field wins even when empty, so a cleared title reads as empty and
  // does not bring back the container's value. The container is asked only while the holder is
  // missing or for ids without a row.
  if (const TPropertyField* field = FieldOf(id)) {
    if (field->Core && fileProps_->core) return (*fileProps_->core).*(field->Core);
    if (field->Extended && fileProps_->extended) return (*fileProps_->extended).*(field->Extended);
  }
  return GetStandardOLEProperty(static_cast<int32_t>(id));
}

// A property counts as used when its text is not empty, so one that was set to an empty value is
// not listed.
std::vector<TPropertyId> TXlsFile::GetUsedStandardProperties() {
  std::vector<TPropertyId> used;
  for (const TPropertyId id : kAllStandardIds) {
    if (!GetStandardProperty(id).empty()) used.push_back(id);
  }
  return used;
}

// Returns false, with nothing changed or created, for an id that has no holder field.
bool TXlsFile::SetStandardProperty(TPropertyId id, const UString& value) {
  const TPropertyField* field = FieldOf(id);
  if (!field) return false;
  if (field->Core) {
    // Creating the holder first loads the container's values. A blank holder would hide the other
    // core properties, since GetStandardProperty stops asking the container once it exists.
    TCoreFileProps& core = EnsureCoreProps();
    core.*(field->Core) = value;
    // A package save writes these two only when they were given.
    if (id == TPropertyId::LastSavedBy) core.HasLastModifiedBy = true;
    if (id == TPropertyId::NameOfCreatingApplication) core.HasApplicationName = true;
  } else {
    EnsureExtendedProps().*(field->Extended) = value;
  }
  return true;
}

TCoreFileProps& TXlsFile::EnsureCoreProps() {
  // The holder is assigned only after FromOle2 returns, so a GetStandardProperty call made during
  // the load still reaches the container. The returned reference lasts until RemoveAllProperties
  // replaces the holder.
  if (!fileProps_->core) fileProps_->core = TCoreFileProps::FromOle2(*this);
  return *fileProps_->core;
}

TExtendedFileProps& TXlsFile::EnsureExtendedProps() {
  if (!fileProps_->extended) fileProps_->extended = TExtendedFileProps::FromOle2(*this);
  return *fileProps_->extended;
}

void TXlsFile::EnsureCustomPropsXls() {
  // An existing holder is never read again, which protects values already set. With no streams the
  // holder stays null, so callers must test it afterwards.
  if (fileProps_->custom || otherStreams_.empty()) return;
  fileProps_->custom = TOleStandardProperties::ReadCustomProps(otherStreams_);
}

TDocumentCustomProperty TXlsFile::GetCustomProperty(const UString& name) {
  EnsureCustomPropsXls();
  return fileProps_->custom ? fileProps_->custom->GetProperty(name)
                            : TDocumentCustomProperty::Get_Empty();
}

std::vector<UString> TXlsFile::GetAllCustomProperties() {
  EnsureCustomPropsXls();
  return fileProps_->custom ? fileProps_->custom->AllProperties() : std::vector<UString>{};
}

void TXlsFile::SetCustomProperty(const UString& name, TDocumentCustomPropertyType kind, int32_t id,
                                 const UString& value) {
  // The container's properties first, so that setting one does not hide the others.
  EnsureCustomPropsXls();
  if (!fileProps_->custom) fileProps_->custom = std::make_unique<TCustomFileProps>();
  fileProps_->custom->SetProperty(name, kind, id, value);
}

// The holders become empty objects and not null: null would let reads fall back to the container
// and the Ensure methods load the old values again. The preserve flags kept in the old core holder
// go with it.
void TXlsFile::RemoveAllProperties() {
  fileProps_->core = std::make_unique<TCoreFileProps>();
  fileProps_->extended = std::make_unique<TExtendedFileProps>();
  fileProps_->custom = std::make_unique<TCustomFileProps>();
}

// Asking does not create the holder; while there is none, the answer is false.
bool TXlsFile::Get_PreserveCreationDate() const {
  CheckFileOpen();
  return fileProps_->core && fileProps_->core->PreserveCreationDate;
}

void TXlsFile::Set_PreserveCreationDate(bool value) {
  CheckFileOpen();
  // Creating the holder here also has an effect on saving: WithFileProps no longer returns early
  // when there is a template image.
  EnsureCoreProps().PreserveCreationDate = value;
}

bool TXlsFile::Get_PreserveModifiedDate() const {
  CheckFileOpen();
  return fileProps_->core && fileProps_->core->PreserveModifiedDate;
}

void TXlsFile::Set_PreserveModifiedDate(bool value) {
  CheckFileOpen();
  EnsureCoreProps().PreserveModifiedDate = value;
}

// The name is the full path of the active file, or the document's title when no file name is set.
UString TXlsFile::NameForLinks() const {
  if (!activeFileName_.empty()) {
    std::error_code error;
    const std::filesystem::path absolute =
        std::filesystem::absolute(rtl::ToPath(activeFileName_), error);
    // The error code form of `absolute` reports failure without throwing, and the name is then
    // returned as it was set. Normalizing works on the text alone: "/a/b/../c.xls" becomes
    // "/a/c.xls", with no look at the disk.
    return error ? activeFileName_ : rtl::FromPath(absolute.lexically_normal());
  }
  // Reading a property fills nothing a caller could tell apart.
  return const_cast<TXlsFile*>(this)->GetStandardProperty(TPropertyId::Title);
}
