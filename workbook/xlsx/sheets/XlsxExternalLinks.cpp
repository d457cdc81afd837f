#include "workbook/xlsx/sheets/XlsxExternalLinks.h"

#include <optional>
#include <utility>
#include <vector>

#include "rtl/Encoding.h"
#include "workbook/core/CellAddress.h"
#include "workbook/core/FormulaMessages.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/package/__VzPackageBase.h"

namespace {

/// What an external workbook's link part says of it.
struct TLinkedBook {
  UString FileName;
  std::vector<UString> SheetNames;
  struct TName {
    UString Name;
    int32_t SheetWord = 0;  // 0 for the whole book, n for sheet n - 1
    UString RefersTo;       // as written, with its "="; empty when absent
  };
  std::vector<TName> Names;
  TSheetDataSet CachedValues;
  bool HasCachedValues = false;
  std::vector<TRecordPtr<TBaseRecord>> Kept;  // other children (alternate URLs), whole
};

/// The book held in place of a link that cannot be read, so the later links keep their numbers.
constexpr UStringView kMissingBook = u"#REF!";
/// The relationship number of the book's file inside its own link part.
constexpr int32_t kBookFileNumber = 1;
/// External-link relationships are numbered from here past the sheet count, clear of the
/// workbook part's other relationships.
constexpr int32_t kFirstLinkNumber = 100;

UString ReplaceChar(UStringView text, char16_t from, char16_t to) {
  UString result(text);
  for (char16_t& c : result)
    if (c == from) c = to;
  return result;
}

void ReadSheetNames(TOpenXmlReader& r, TLinkedBook& book) {
  ForEachChild(r, [&] {
    if (r.RecordLocalName() == u"sheetName") book.SheetNames.push_back(r.GetAttribute(u"val"));
    r.FinishTagAndIgnoreChildren();
  });
}

void ReadDefinedNames(TOpenXmlReader& r, TLinkedBook& book) {
  ForEachChild(r, [&] {
    if (r.RecordLocalName() == u"definedName") {
      const int32_t sheet = r.GetAttributeAsInt(u"sheetId", -1);
      const bool known = sheet >= 0 && sheet < TSupBookRecord::kMaxSheetIndex;
      book.Names.push_back(
          {r.GetAttribute(u"name"), known ? sheet + 1 : 0, r.GetAttribute(u"refersTo")});
    }
    r.FinishTagAndIgnoreChildren();
  });
}

/// One cached cell: its value as the `t` attribute says, or nothing for a cell without one.
std::optional<TExternalCellValue> ReadCachedCell(TOpenXmlReader& r, const UString& type) {
  std::optional<UString> text;
  ForEachChild(r, [&] {
    if (r.RecordLocalName() == u"v" && !text)
      text = ReadTextElement(r);
    else
      r.FinishTagAndIgnoreChildren();
  });
  if (!text) return std::nullopt;
  using TKind = TExternalCellValue::TKind;
  TExternalCellValue value;
  if (type == u"b") {
    value.Kind = TKind::Boolean;
    value.Code = *text == u"1" || *text == u"true" ? 1 : 0;
  } else if (type == u"e") {
    value.Kind = TKind::Error;
    value.Code = static_cast<uint8_t>(TFormulaMessages::StringToErrCode(*text, false));
  } else if (type == u"str" || type == u"s" || type == u"inlineStr") {
    value.Kind = TKind::Text;
    value.Text = std::move(*text);
  } else {
    value.Kind = TKind::Number;
    value.Number = TFormulaMessages::StringToFloat(*text);
  }
  return value;
}

/// `sheetDataSet`: the values the workbook keeps of the linked book's cells. A cell without a
/// usable reference is passed over; a number that is none raises the conversion error.
void ReadSheetDataSet(TOpenXmlReader& r, TSheetDataSet& data) {
  ForEachChild(r, [&] {
    TExternalSheetData* sheet = r.RecordLocalName() == u"sheetData"
                                    ? data.GetSheet(r.GetAttributeAsInt(u"sheetId", -1))
                                    : nullptr;
    if (!sheet) {
      r.FinishTagAndIgnoreChildren();
      return;
    }
    sheet->RefreshError = r.GetAttributeAsBool(u"refreshError", false);
    ForEachChild(r, [&] {
      if (r.RecordLocalName() != u"row") {
        r.FinishTagAndIgnoreChildren();
        return;
      }
      ForEachChild(r, [&] {
        if (r.RecordLocalName() != u"cell") {
          r.FinishTagAndIgnoreChildren();
          return;
        }
        TCellAddress address;
        try {
          address = r.GetAttributeAsAddress(u"r");
        } catch (const EVivuZedException&) {
        }
        const UString type = r.GetAttribute(u"t");
        std::optional<TExternalCellValue> value = ReadCachedCell(r, type);
        if (!value || address.IsNull() || address.Row < 1 || address.Col < 1) return;
        sheet->Add(address.Row - 1, address.Col - 1, std::move(*value));
      });
    });
  });
}

TRecordPtr<TSupBookRecord> ReadExternalBook(TOpenXmlReader& r, const UString& partName,
                                            std::vector<UString>& refersTo) {
  TLinkedBook linked;
  const UString fileId = r.GetRelationship(u"id");
  linked.FileName = TXlsxExternalLinks::FileNameOfTarget(r.GetExternalLink(fileId));
  ForEachChild(r, [&] {
    const UString name = r.RecordLocalName();
    if (name == u"sheetNames")
      ReadSheetNames(r, linked);
    else if (name == u"definedNames")
      ReadDefinedNames(r, linked);
    else if (name == u"sheetDataSet" && !linked.HasCachedValues) {
      linked.HasCachedValues = true;
      ReadSheetDataSet(r, linked.CachedValues);
    } else if (name == u"sheetDataSet") {
      r.FinishTagAndIgnoreChildren();
    } else {
      linked.Kept.push_back(KeepWholeElement(r));
    }
  });
  TRecordPtr<TSupBookRecord> book = TSupBookRecord::CreateExternalRef(kMissingBook, u"");
  // Through SetBookName, so that a name too long for the book table is refused here.
  if (!linked.FileName.empty()) book->SetBookName(linked.FileName);
  book->AddExternalSheets(linked.SheetNames);
  for (const TLinkedBook::TName& name : linked.Names)
    book->AddExternName(TExternNameRecord::CreateExternName(name.SheetWord, name.Name));
  for (const TLinkedBook::TName& name : linked.Names) refersTo.push_back(name.RefersTo);
  if (!linked.Kept.empty()) {
    // What the kept elements may name: every relationship of the part but the book's file.
    for (auto& part :
         r.GetPartsWhere(partName, [&](const TRelationship& rel) { return rel.Id != fileId; }))
      book->KeptParts.Add(std::move(part));
  }
  for (auto& kept : linked.Kept) book->AddFutureStorage(std::move(kept));
  for (const auto& [index, sheet] : linked.CachedValues.Sheets()) {
    TExternalSheetData* target = book->GetSheet(index);
    target->RefreshError = sheet.RefreshError;
    for (const auto& [address, value] : sheet.Cells())
      target->Add(address.first, address.second, value);
  }
  return book;
}

/// The items of a DDE or OLE link (`ddeItems`, `oleItems`) as the book's names: `add` reads one
/// item and leaves the reader past it.
template <typename F>
void ReadLinkItems(TOpenXmlReader& r, UStringView list, UStringView item, F&& add) {
  ForEachChild(r, [&] {
    if (r.RecordLocalName() != list) {
      r.FinishTagAndIgnoreChildren();
      return;
    }
    ForEachChild(r, [&] {
      if (r.RecordLocalName() == item)
        add();
      else
        r.FinishTagAndIgnoreChildren();
    });
  });
}

TRecordPtr<TSupBookRecord> ReadDdeLink(TOpenXmlReader& r) {
  const UString service = r.GetAttribute(u"ddeService");
  const UString topic = r.GetAttribute(u"ddeTopic");
  std::vector<TRecordPtr<TExternNameRecord>> items;
  ReadLinkItems(r, u"ddeItems", u"ddeItem", [&] {
    const UString name = r.GetAttribute(u"name");
    TRecordPtr<TExternNameRecord> item = TExternNameRecord::CreateDdeLink(
        name.empty() ? UString(u"0") : name, r.GetAttributeAsBool(u"ole", false),
        r.GetAttributeAsBool(u"advise", false), r.GetAttributeAsBool(u"preferPic", false));
    // The values last received from the server stay with the item.
    ForEachChild(r, [&] { item->AddFutureStorage(KeepWholeElement(r)); });
    items.push_back(std::move(item));
  });
  if (service.empty()) return nullptr;
  TRecordPtr<TSupBookRecord> book = TSupBookRecord::CreateOleOrDdeLink(service, topic);
  for (auto& item : items) book->AddExternName(std::move(item));
  return book;
}

/// An embedded object's link: the program that serves it and the file it lives in, with the
/// items taken from it.
TRecordPtr<TSupBookRecord> ReadOleLink(TOpenXmlReader& r) {
  const UString progId = r.GetAttribute(u"progId");
  const UString file =
      TXlsxExternalLinks::FileNameOfTarget(r.GetExternalLink(r.GetRelationship(u"id")));
  std::vector<TRecordPtr<TExternNameRecord>> items;
  ReadLinkItems(r, u"oleItems", u"oleItem", [&] {
    items.push_back(TExternNameRecord::CreateOleLink(
        r.GetAttribute(u"name"), r.GetAttributeAsBool(u"icon", false),
        r.GetAttributeAsBool(u"advise", false), r.GetAttributeAsBool(u"preferPic", false)));
    r.FinishTagAndIgnoreChildren();
  });
  if (progId.empty() || file.empty()) return nullptr;
  TRecordPtr<TSupBookRecord> book = TSupBookRecord::CreateOleOrDdeLink(progId, file);
  for (auto& item : items) book->AddExternName(std::move(item));
  return book;
}

UString LinkPartName(int32_t link) {
  return u"/xl/externalLinks/externalLink" + rtl::IntToStr(link) + u".xml";
}

/// The references of a formula inside a linked book's part, where a sheet name names a sheet of
/// that book ("Sheet1!A1" is "[2]Sheet1!A1" to this workbook's formulas). Entries of other books
/// and everything else go through the workbook's references as a package names them.
class TLinkedBookReferences : public IFormulaReferences {
 public:
  TLinkedBookReferences(TReferences& references, int32_t book, int32_t link)
      : references_(references),
        packageReferences_(references),
        book_(*references.Get_SupBook(book)),
        bookIndex_(book),
        link_(rtl::IntToStr(link)) {}
  int32_t SheetCount() const override { return book_.SheetCount(); }
  UString SheetName(int32_t sheet) const override {
    return sheet >= 0 && sheet < SheetCount() ? book_.SheetName(sheet, nullptr) : UString();
  }
  int32_t FindSheet(UStringView name) const override {
    for (int32_t i = 0; i < SheetCount(); ++i)
      if (rtl::SameTextAscii(SheetName(i), name)) return i;
    return -1;
  }
  TXtiInfo GetXti(int32_t xti) const override {
    TXtiInfo info = packageReferences_.GetXti(xti);
    if (info.Kind == TXtiInfo::TKind::External && references_.GetSupBook(xti) == bookIndex_)
      info.Kind = TXtiInfo::TKind::Local;
    return info;
  }
  int32_t AddLocalXti(int32_t first, int32_t last) override {
    return references_.AddExternXti(link_, SheetName(first), SheetName(last));
  }
  int32_t FindExternXti(UStringView workbook, UStringView first, UStringView last) const override {
    return packageReferences_.FindExternXti(workbook, first, last);
  }
  int32_t AddExternXti(UStringView workbook, UStringView first, UStringView last) override {
    return packageReferences_.AddExternXti(workbook, first, last);
  }
  int32_t AddExternName(int32_t xti, UStringView name) override {
    return packageReferences_.AddExternName(xti, name);
  }
  UString ExternNameText(int32_t xti, int32_t nameIndex) const override {
    return packageReferences_.ExternNameText(xti, nameIndex);
  }
  bool AddAddInName(UStringView name, int32_t& xti, int32_t& nameIndex) override {
    return packageReferences_.AddAddInName(name, xti, nameIndex);
  }

 private:
  TReferences& references_;
  TXlsxLinkReferences packageReferences_;
  const TSupBookRecord& book_;
  int32_t bookIndex_;
  UString link_;
};

/// Gives the names of the book `book` of the workbook's references, just added as the `link`-th
/// link, the formulas their `refersTo` texts hold. A text the formula engine cannot read is kept
/// as read for package saves. The book's names are not this workbook's: a formula naming one
/// cannot be read, and keeps its text.
void SetNameFormulas(TReferences& references, int32_t book, const std::vector<UString>& refersTo,
                     int32_t link) {
  TExternNameRecordList& names = references.Get_SupBook(book)->Get_ExternNames();
  TLinkedBookReferences linked(references, book, link);
  for (size_t i = 0; i < refersTo.size() && i < static_cast<size_t>(names.Get_Count()); ++i) {
    UStringView body = refersTo[i];
    if (!body.empty() && body[0] == u'=') body.remove_prefix(1);
    if (body.empty()) continue;
    TExternNameRecord& name = *names.Get_Item(static_cast<int32_t>(i));
    try {
      TFormulaConvertTextToInternal parser(TFormulaContext{nullptr, &linked}, -1, false,
                                           u"=" + UString(body), TFormulaType::Name);
      parser.SetReadingXlsx(true);
      if (parser.Parse()) {
        TBytes tokens;
        TBytes extra;
        TFormulaConvertInternalToBiff8::GetTokenData(parser.GetTokens(), tokens, extra);
        name.SetFormula(tokens, extra);
        int32_t offset = 0;
        if (name.GetFormulaOffset(offset) && BitOps::GetWord(name.Data, offset) > 0) continue;
      }
    } catch (const EVivuZedException&) {
    }
    name.SetUnreadRefersTo(refersTo[i]);
  }
}

/// The `refersTo` text of a name of the `book`-th book of the references, the `link`-th link;
/// the text as read when the formula engine could not read it; empty when it has no formula or
/// one without a text form.
UString RefersTo(const TExternNameRecord& name, TReferences& references, int32_t book,
                 int32_t link) {
  if (!name.Get_UnreadRefersTo().empty()) return name.Get_UnreadRefersTo();
  int32_t offset = 0;
  if (!name.GetFormulaOffset(offset)) return {};
  const int32_t cce = BitOps::GetWord(name.Data, offset);
  if (cce == 0) return {};
  try {
    const TParsedTokenList tokens =
        TFormulaConvertBiff8ToInternal::ParseRPN(name.Data, offset + 2, cce);
    TLinkedBookReferences linked(references, book, link);
    return u"=" + TFormulaConvertInternalToText::AsXlsxString(
                      tokens, TFormulaContext{nullptr, &linked}, -1, -1);
  } catch (const EVivuZedException&) {
    return {};
  }
}

void WriteCachedCell(TOpenXmlWriter& w, int32_t row, int32_t col, const TExternalCellValue& value) {
  using TKind = TExternalCellValue::TKind;
  w.WriteStartElement(u"cell", false);
  w.WriteAtt(u"r", TCellAddress::Create(row + 1, col + 1).Get_CellRef());
  switch (value.Kind) {
    case TKind::Number:
      w.WriteElement(u"v", value.Number);
      break;
    case TKind::Text:
      w.WriteAtt(u"t", u"str");
      w.WriteElement(u"v", value.Text);
      break;
    case TKind::Boolean:
      w.WriteAtt(u"t", u"b");
      w.WriteElement(u"v", value.Code != 0 ? u"1" : u"0");
      break;
    case TKind::Error:
      w.WriteAtt(u"t", u"e");
      w.WriteElement(u"v", TFormulaMessages::ErrString(value.Code));
      break;
    default:
      break;
  }
  w.WriteEndElement();
}

/// The cached values of the book's sheets, sheet by sheet and row by row.
void WriteSheetDataSet(TOpenXmlWriter& w, const TSupBookRecord& book) {
  const TSheetDataSet* data = book.Get_SheetData();
  if (!data || data->Sheets().empty()) return;
  w.WriteStartElement(u"sheetDataSet");
  for (const auto& [index, sheet] : data->Sheets()) {
    w.WriteStartElement(u"sheetData", false);
    w.WriteAtt(u"sheetId", index);
    if (sheet.RefreshError) w.WriteAtt(u"refreshError", u"1");
    int32_t openRow = -1;
    for (const auto& [address, value] : sheet.Cells()) {
      if (address.first != openRow) {
        if (openRow >= 0) w.WriteEndElement();
        openRow = address.first;
        w.WriteStartElement(u"row", false);
        w.WriteAtt(u"r", openRow + 1);
      }
      WriteCachedCell(w, address.first, address.second, value);
    }
    if (openRow >= 0) w.WriteEndElement();
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

/// The `bookIndex`-th book of `references`, written as the `link`-th link.
void WriteExternalBook(TOpenXmlWriter& w, const UString& partName, TReferences& references,
                       int32_t bookIndex, int32_t link) {
  const TSupBookRecord& book = *references.Get_SupBook(bookIndex);
  const UString fileId = w.GetRId(kBookFileNumber);
  w.CreateRelationshipToUri(TXlsxExternalLinks::TargetOfFileName(book.BookName()), tmExternal,
                            w.Namespaces().ExternalLinkPathRel, fileId);
  // The kept elements' relationships are numbered after the book file's.
  TXlsxRelationshipIds ids;
  int32_t next = kBookFileNumber + 1;
  TXlsxKeptParts::Number(w, book.KeptParts, next, ids);
  TXlsxKeptParts::Write(w, partName, book.KeptParts, ids);
  static constexpr UStringView kOrder[] = {u"alternateUrls", u"sheetNames", u"definedNames",
                                           u"sheetDataSet"};
  TXlsxKeptElements kept(book.Get_FutureStorage(), kOrder, &ids);
  w.WriteStartElement(u"externalBook", false);
  w.WriteAtt(u"r", u"id", w.Namespaces().RelationshipsNamespace, fileId);
  kept.WriteBefore(w, u"sheetNames");
  w.WriteStartElement(u"sheetNames");
  for (int32_t i = 0; i < book.SheetCount(); ++i) {
    w.WriteStartElement(u"sheetName", false);
    w.WriteAtt(u"val", book.SheetName(i, nullptr));
    w.WriteEndElement();
  }
  w.WriteEndElement();
  w.WriteStartElement(u"definedNames");
  const TExternNameRecordList& names = book.Get_ExternNames();
  for (int32_t i = 0; i < names.Get_Count(); ++i) {
    const TExternNameRecord* name = names.Get_Item(i);
    w.WriteStartElement(u"definedName", false);
    w.WriteAtt(u"name", name->Get_Name());
    w.WriteAtt(u"refersTo", RefersTo(*name, references, bookIndex, link), true);
    const int32_t sheetWord = name->Get_SheetIndexInOtherFile();
    if (sheetWord > 0) w.WriteAtt(u"sheetId", sheetWord - 1);
    w.WriteEndElement();
  }
  w.WriteEndElement();
  WriteSheetDataSet(w, book);
  kept.WriteRest(w);
  w.WriteEndElement();
}

bool IsOleLink(const TSupBookRecord& book) {
  const TExternNameRecordList& names = book.Get_ExternNames();
  for (int32_t i = 0; i < names.Get_Count(); ++i)
    if (!names.Get_Item(i)->Get_IsDdeLink()) return true;
  return false;
}

void WriteOptionalFlag(TOpenXmlWriter& w, UStringView name, int32_t flags, int32_t bit) {
  if ((flags & bit) != 0) w.WriteAtt(name, true);
}

/// A DDE link (`ddeLink`, its topic written as held) or an embedded object's link (`oleLink`,
/// its file an external relationship of the part), with the items of each.
void WriteDdeOrOleLink(TOpenXmlWriter& w, const TSupBookRecord& book) {
  using namespace TExternNameOptions;
  const UString link = book.Get_OleOrDdeLink();
  const size_t separator = link.find(char16_t{3});
  const UString application = link.substr(0, separator);
  UString topic = separator == UString::npos ? UString() : link.substr(separator + 1);
  const bool ole = IsOleLink(book);
  if (ole) {
    constexpr UStringView kFileUrl = u"file:///";
    if (UStringView(topic).substr(0, kFileUrl.size()) == kFileUrl) topic.erase(0, kFileUrl.size());
    const UString fileId = w.GetRId(kBookFileNumber);
    w.CreateRelationshipToUri(TXlsxExternalLinks::TargetOfFileName(topic), tmExternal,
                              w.Namespaces().OleObjectRel, fileId);
    w.WriteStartElement(u"oleLink", false);
    w.WriteAtt(u"r", u"id", w.Namespaces().RelationshipsNamespace, fileId);
    w.WriteAtt(u"progId", application);
  } else {
    w.WriteStartElement(u"ddeLink", false);
    w.WriteAtt(u"ddeService", application);
    w.WriteAtt(u"ddeTopic", topic);
  }
  const TExternNameRecordList& names = book.Get_ExternNames();
  if (names.Get_Count() > 0) {
    w.WriteStartElement(ole ? u"oleItems" : u"ddeItems");
    for (int32_t i = 0; i < names.Get_Count(); ++i) {
      const TExternNameRecord& name = *names.Get_Item(i);
      const int32_t flags = name.Get_OptionFlags();
      w.WriteStartElement(ole ? u"oleItem" : u"ddeItem", false);
      w.WriteAtt(u"name", name.Get_Name());
      if (ole) WriteOptionalFlag(w, u"icon", flags, Icon);
      if (!ole) WriteOptionalFlag(w, u"ole", flags, Ole);
      WriteOptionalFlag(w, u"advise", flags, WantAdvise);
      WriteOptionalFlag(w, u"preferPic", flags, WantPict);
      w.WriteFutureStorage(name.Get_FutureStorage());
      w.WriteEndElement();
    }
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

}  // namespace

void TXlsxExternalLinks::ReadExternalLink(TOpenXmlReader& r, UStringView relationshipId,
                                          TReferences& references) {
  r.SelectPart(relationshipId, r.Namespaces().MainNamespace);
  const UString partName = r.Get_CurrentUri();
  TRecordPtr<TSupBookRecord> book;
  std::vector<UString> refersTo;
  bool rootSeen = false;
  while (!r.Get_Eof() && r.NextTag()) {
    if (r.AtEndElement()) continue;
    if (rootSeen || r.RecordLocalName() != u"externalLink") {
      r.FinishTagAndIgnoreChildren();
      continue;
    }
    rootSeen = true;
    ForEachChild(r, [&] {
      const UString name = r.RecordLocalName();
      if (name == u"externalBook" && !book)
        book = ReadExternalBook(r, partName, refersTo);
      else if (name == u"ddeLink" && !book)
        book = ReadDdeLink(r);
      else if (name == u"oleLink" && !book)
        book = ReadOleLink(r);
      else
        r.FinishTagAndIgnoreChildren();
    });
  }
  if (!book) book = TSupBookRecord::CreateExternalRef(kMissingBook, u"");
  references.AddSupBook(std::move(book));
  SetNameFormulas(references, references.Get_SupBookCount() - 1, refersTo, LinkCount(references));
}

int32_t TXlsxExternalLinks::LinkCount(const TReferences& references) {
  int32_t count = 0;
  for (int32_t b = 0; b < references.Get_SupBookCount(); ++b)
    if (references.Get_SupBook(b)->NeedsSavingXlsx()) ++count;
  return count;
}

int32_t TXlsxExternalLinks::RelationshipNumber(int32_t sheetCount, int32_t link) {
  return sheetCount + kFirstLinkNumber + link;
}

void TXlsxExternalLinks::WriteExternalReferences(TOpenXmlWriter& w, const TReferences& references,
                                                 int32_t sheetCount) {
  const int32_t count = LinkCount(references);
  if (count == 0) return;
  w.WriteStartElement(u"externalReferences");
  for (int32_t link = 1; link <= count; ++link) {
    w.WriteStartElement(u"externalReference", false);
    w.WriteRelationship(u"id", RelationshipNumber(sheetCount, link));
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

void TXlsxExternalLinks::WriteExternalLinkParts(TOpenXmlWriter& w, const TReferences& references,
                                                int32_t sheetCount) {
  // Formula texts only read the table; the link numbering needs it without const.
  TReferences& linkReferences = const_cast<TReferences&>(references);
  int32_t link = 0;
  for (int32_t b = 0; b < references.Get_SupBookCount(); ++b) {
    const TSupBookRecord& book = *references.Get_SupBook(b);
    if (!book.NeedsSavingXlsx()) continue;
    ++link;
    w.CreatePart(LinkPartName(link), kContentType);
    w.CreateRelationshipFromUri(TOpenXmlManager::WorkbookPartUri().Text,
                                w.Namespaces().ExternalLinkRel,
                                RelationshipNumber(sheetCount, link));
    w.WriteStartDocument(u"externalLink", true);
    // A DDE or OLE link's stored name also reads as a book name: the link is asked first.
    if (!book.Get_OleOrDdeLink().empty())
      WriteDdeOrOleLink(w, book);
    else
      WriteExternalBook(w, LinkPartName(link), linkReferences, b, link);
    w.WriteEndDocument();
  }
}

UString TXlsxExternalLinks::TargetOfFileName(UStringView fileName) {
  return TOpenXmlWriter::ExternalFileTarget(fileName);
}

UString TXlsxExternalLinks::FileNameOfTarget(UStringView target) {
  // A book on the web is named by its URL as written: decoding it, or turning its slashes
  // round, would name another place.
  if (TOpenXmlWriter::HasWebScheme(target)) return UString(target);
  UString text = rtl::DecodePercentEscapes(target);
  constexpr UStringView kFileScheme = u"file:";
  if (text.size() >= kFileScheme.size() &&
      rtl::SameTextAscii(UStringView(text).substr(0, kFileScheme.size()), kFileScheme)) {
    text.erase(0, kFileScheme.size());
    // "file:///C:/dir" is a drive path, "file://server/share" a network one.
    if (text.rfind(u"///", 0) == 0)
      text.erase(0, 3);
    else if (text.rfind(u"//", 0) != 0 && text.rfind(u"/", 0) == 0)
      text.erase(0, 1);
  }
  return ReplaceChar(text, u'/', u'\\');
}
