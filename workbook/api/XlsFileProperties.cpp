// The document properties of the file object: the standard ones of the container's property
// sets, the holders that a package save writes, and the user-defined ones.

#include <algorithm>

#include "workbook/api/XlsFile.h"

namespace {

/// Which field of the core or extended properties holds a standard property.
struct TPropertyField {
  TPropertyId Id;
  UString TCoreFileProps::*Core;
  UString TExtendedFileProps::*Extended;
};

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

}  // namespace

UString TXlsFile::GetStandardOLEProperty(int32_t id) {
  return oleProperties_.GetStandardOLEProperty(otherStreams_, id);
}

UString TXlsFile::GetStandardProperty(TPropertyId id) {
  if (const TPropertyField* field = FieldOf(id)) {
    if (field->Core && fileProps_.core) return (*fileProps_.core).*(field->Core);
    if (field->Extended && fileProps_.extended) return (*fileProps_.extended).*(field->Extended);
  }
  return GetStandardOLEProperty(static_cast<int32_t>(id));
}

std::vector<TPropertyId> TXlsFile::GetUsedStandardProperties() {
  std::vector<TPropertyId> used;
  for (const TPropertyId id : kAllStandardIds) {
    if (!GetStandardProperty(id).empty()) used.push_back(id);
  }
  return used;
}

bool TXlsFile::SetStandardProperty(TPropertyId id, const UString& value) {
  const TPropertyField* field = FieldOf(id);
  if (!field) return false;
  if (field->Core) {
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
  if (!fileProps_.core) fileProps_.core = TCoreFileProps::FromOle2(*this);
  return *fileProps_.core;
}

TExtendedFileProps& TXlsFile::EnsureExtendedProps() {
  if (!fileProps_.extended) fileProps_.extended = TExtendedFileProps::FromOle2(*this);
  return *fileProps_.extended;
}

void TXlsFile::EnsureCustomPropsXls() {
  if (fileProps_.custom || otherStreams_.empty()) return;
  fileProps_.custom = TOleStandardProperties::ReadCustomProps(otherStreams_);
}

TDocumentCustomProperty TXlsFile::GetCustomProperty(const UString& name) {
  EnsureCustomPropsXls();
  return fileProps_.custom ? fileProps_.custom->GetProperty(name)
                           : TDocumentCustomProperty::Get_Empty();
}

std::vector<UString> TXlsFile::GetAllCustomProperties() {
  EnsureCustomPropsXls();
  return fileProps_.custom ? fileProps_.custom->AllProperties() : std::vector<UString>{};
}

void TXlsFile::SetCustomProperty(const UString& name, TDocumentCustomPropertyType kind, int32_t id,
                                 const UString& value) {
  // The container's properties first, so that setting one does not hide the others.
  EnsureCustomPropsXls();
  if (!fileProps_.custom) fileProps_.custom = std::make_unique<TCustomFileProps>();
  fileProps_.custom->SetProperty(name, kind, id, value);
}

void TXlsFile::RemoveAllProperties() {
  fileProps_.core = std::make_unique<TCoreFileProps>();
  fileProps_.extended = std::make_unique<TExtendedFileProps>();
  fileProps_.custom = std::make_unique<TCustomFileProps>();
}

bool TXlsFile::Get_PreserveCreationDate() const {
  CheckFileOpen();
  return fileProps_.core && fileProps_.core->PreserveCreationDate;
}

void TXlsFile::Set_PreserveCreationDate(bool value) {
  CheckFileOpen();
  EnsureCoreProps().PreserveCreationDate = value;
}

bool TXlsFile::Get_PreserveModifiedDate() const {
  CheckFileOpen();
  return fileProps_.core && fileProps_.core->PreserveModifiedDate;
}

void TXlsFile::Set_PreserveModifiedDate(bool value) {
  CheckFileOpen();
  EnsureCoreProps().PreserveModifiedDate = value;
}
