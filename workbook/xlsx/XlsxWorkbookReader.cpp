/*
 * Turns the XML of a package's workbook part into the globals of the workbook model: version,
 * options, windows, sheet list, protection, calculation settings, defined names and extensions.
 * ReadWorkbook finds the root element and ReadActualWorkbook hands each child to a small function
 * that fills the globals or the TXlsxWorkbookRead passed along. Names are loaded in two steps:
 * ReadDefinedNames stores the records and collects their formula texts, and LoadNameDefinitions
 * later parses those texts, pairing them with the names by index. Extensions and pivot caches
 * without a reader here are carried along as XML or ids.
 */
#include "workbook/xlsx/XlsxWorkbookReader.h"

#include <algorithm>
#include <memory>

#include "workbook/core/Convert.h"
#include "workbook/core/FormulaMessages.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/globals/XlsNameRecord.h"
#include "workbook/model/globals/XlsSupBook.h"
#include "workbook/model/records/XlsBofRecord.h"
#include "workbook/xlsx/XlsAdapterSwitch.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/package/FutureStorage.h"

namespace {

// Option bits of a workbook window.
constexpr int32_t kWindowHidden = 0x01;
constexpr int32_t kWindowMinimized = 0x02;
constexpr int32_t kWindowVeryHidden = 0x04;
constexpr int32_t kWindowHorizontalScroll = 0x08;
constexpr int32_t kWindowVerticalScroll = 0x10;
constexpr int32_t kWindowSheetTabs = 0x20;
// The bit stands for grouping switched off, the reverse of the attribute autoFilterDateGrouping it
// comes from.
constexpr int32_t kWindowNoDateGrouping = 0x40;

// Extension URIs of the workbook part the model keeps under their own names.
constexpr UStringView kWorkbookPrExtUri = u"{79F54976-1DA5-4618-B147-4CDE4B953A38}";
// ReadExtLst compares these URIs exactly, letter case included, so the mixed case has to stay as
// it is.
constexpr UStringView kPivotTableReferencesExtUri = u"{983426D0-5260-488c-9760-48F4B6AC55F4}";
/// The extensions listing pivot caches of the 2010 and the 2013 kinds.
constexpr UStringView kPivotCaches2010ExtUri = u"{876F7934-8845-4945-9796-88D515C7AA90}";
constexpr UStringView kPivotCaches2013ExtUri = u"{841E416B-1EF1-43b6-AB56-02D37102CBD5}";

// Reads every `child` of the current element with `read`; other children are skipped.
template <typename F>
void ReadList(TOpenXmlReader& r, UStringView child, F&& read) {
  // `read` has to consume the element it is called on, just as the other branch does, so that the
  // loop goes on from the next sibling.
  ForEachChild(r, [&] {
    if (r.RecordName() == child)
      read();
    else
      r.FinishTagAndIgnoreChildren();
  });
}

// The same for the children the name switch `listed` knows.
template <typename F>
void ReadList(TOpenXmlReader& r, XlsAdapterSwitch::TCase (*listed)(UStringView), F&& read) {
  // Here None is the switch's answer for a name it doesn't know, so one list can accept several
  // element names.
  ForEachChild(r, [&] {
    if (listed(r.RecordName()) != XlsAdapterSwitch::None)
      read();
    else
      r.FinishTagAndIgnoreChildren();
  });
}

// Stores the saving application's version as the workbook's BOF record; a file that gives no
// numbers gets lastEdited 4 and build -1.
void ReadFileVersion(TOpenXmlReader& r, TWorkbookGlobals& g) {
  const UString codeName = r.GetAttribute(u"codeName");
  if (!codeName.empty()) g.Set_CodeName(codeName);
  const int32_t lastEdited = r.GetAttributeAsInt(u"lastEdited", 4);
  const int32_t build = r.GetAttributeAsInt(u"rupBuild", -1);
  g.SetBOF(TBOFRecord::CreateEmptyWorkbook(lastEdited, build));
  r.FinishTagAndIgnoreChildren();
}

// The default in each call is what a file means by leaving the attribute out, so changing one
// changes how such files open.
void ReadWorkbookPr(TOpenXmlReader& r, TWorkbookGlobals& g) {
  g.Set_AutoCompressPictures(r.GetAttributeAsBool(u"autoCompressPictures", true));
  g.Backup = r.GetAttributeAsBool(u"backupFile", false);
  g.Set_CheckCompatibility(r.GetAttributeAsBool(u"checkCompatibility", false));
  const UString codeName = r.GetAttribute(u"codeName");
  // This is the same property ReadFileVersion sets. The check for an empty name keeps a missing
  // attribute here from erasing a name found there.
  if (!codeName.empty()) g.Set_CodeName(codeName);
  g.Dates1904 = r.GetAttributeAsBool(u"date1904", false);
  // The version of the theme the saving application would start a workbook with; it travels
  // with the theme so that a save writes it again. Only a hint: text that is no number is 0.
  int32_t themeVersion = 0;
  if (!VzMisc::TryParse(r.GetAttributeView(u"defaultThemeVersion"), themeVersion)) themeVersion = 0;
  g.Theme->Get_Theme()->Set_ThemeVersion(themeVersion);

  const bool filterPrivacy = r.GetAttributeAsBool(u"filterPrivacy", false);
  const bool hidePivotFieldList = r.GetAttributeAsBool(u"hidePivotFieldList", false);
  const bool promptedSolutions = r.GetAttributeAsBool(u"promptedSolutions", false);
  const bool publishItems = r.GetAttributeAsBool(u"publishItems", false);
  const bool showInkAnnotation = r.GetAttributeAsBool(u"showInkAnnotation", true);
  const bool showPivotChartFilter = r.GetAttributeAsBool(u"showPivotChartFilter", false);
  // These six flags share one extension record, which is made here if the globals have none yet.
  TBookExtRecord& bookExt = g.EnsureBookExt();
  bookExt.Set_FilterPrivacy(filterPrivacy);
  bookExt.Set_HidePivotList(hidePivotFieldList);
  bookExt.Set_BuggedUserAboutSolution(promptedSolutions);
  bookExt.Set_PublishedBookItems(publishItems);
  bookExt.Set_ShowInkAnnotation(showInkAnnotation);
  bookExt.Set_ShowPivotChartFilter(showPivotChartFilter);

  g.RefreshAll = r.GetAttributeAsBool(u"refreshAllConnections", false);
  g.Set_SaveExternalLinkValues(r.GetAttributeAsBool(u"saveExternalLinkValues", true));
  // The model holds the opposite of the attribute: showBorderUnselectedTables="0" sets the hide
  // flag, and leaving it out clears it.
  g.Set_HideBorderUnselLists(!r.GetAttributeAsBool(u"showBorderUnselectedTables", true));
  // Codes of the model: 2 hides objects, 1 shows placeholders, and any other text gives 0, which
  // shows them. NoneValue is the attribute's own value, not the switch's None for an unknown name.
  switch (XlsAdapterSwitch::HashReadWorkbookPr(r.GetAttribute(u"showObjects"))) {
    case XlsAdapterSwitch::NoneValue:
      g.HideObj = 2;
      break;
    case XlsAdapterSwitch::Placeholders:
      g.HideObj = 1;
      break;
    default:
      g.HideObj = 0;
      break;
  }
  // Text that is neither of the two named choices leaves the decision on updating links to the
  // user.
  switch (XlsAdapterSwitch::HashReadWorkbookPr(r.GetAttribute(u"updateLinks"))) {
    case XlsAdapterSwitch::Always:
      g.Set_UpdateLinks(TUpdateLinkOption::Always);
      break;
    case XlsAdapterSwitch::Never:
      g.Set_UpdateLinks(TUpdateLinkOption::Never);
      break;
    default:
      g.Set_UpdateLinks(TUpdateLinkOption::UserSet);
      break;
  }
  r.FinishTagAndIgnoreChildren();
}

// Each view element adds a window of its own, so a workbook with two views gets two window
// records.
void ReadWorkbookView(TOpenXmlReader& r, TWorkbookGlobals& g) {
  TWindow1Record& window = g.AddNewWindow1();
  window.Set_ActiveSheet(r.GetAttributeAsInt(u"activeTab", 0));
  window.Set_FirstSheetVisible(r.GetAttributeAsInt(u"firstSheet", 0));
  window.Set_xWin(r.GetAttributeAsInt(u"xWindow", 0));
  window.Set_yWin(r.GetAttributeAsInt(u"yWindow", 0));
  window.Set_dxWin(r.GetAttributeAsInt(u"windowWidth", 0));
  window.Set_dyWin(r.GetAttributeAsInt(u"windowHeight", 0));
  window.Set_TabRatio(r.GetAttributeAsInt(u"tabRatio", 600));
  // The flags are gathered in one word and set together at the end. A visible window with none of
  // these attributes gets 0x08 + 0x10 + 0x20 = 0x38; if it is hidden, 0x39.
  int32_t options = 0;
  if (r.GetAttributeAsBool(u"minimized", false)) options |= kWindowMinimized;
  if (r.GetAttributeAsBool(u"showHorizontalScroll", true)) options |= kWindowHorizontalScroll;
  if (r.GetAttributeAsBool(u"showVerticalScroll", true)) options |= kWindowVerticalScroll;
  if (r.GetAttributeAsBool(u"showSheetTabs", true)) options |= kWindowSheetTabs;
  if (!r.GetAttributeAsBool(u"autoFilterDateGrouping", true)) options |= kWindowNoDateGrouping;
  const XlsAdapterSwitch::TCase visibility =
      XlsAdapterSwitch::HashReadWindow1(r.GetAttribute(u"visibility"));
  if (visibility == XlsAdapterSwitch::Hidden) options |= kWindowHidden;
  if (visibility == XlsAdapterSwitch::VeryHidden) options |= kWindowVeryHidden;
  window.Set_Options(options);
  // Children of a view are kept as whole XML on the window they belong to.
  ForEachChild(r, [&] { window.AddFutureStorage(KeepWholeElement(r)); });
}

void ReadSheet(TOpenXmlReader& r, TWorkbookGlobals& g) {
  // A small package may list any number of sheets; past what a workbook can number it is refused
  // here, before a sheet part is read or a sheet made.
  constexpr int32_t kTooManySheets = 51;
  // The number of sheets read so far is also the zero-based index the next one would get, hence
  // the comparison with the highest index; the message adds 1 to both to speak in counts.
  const int32_t count = g.BoundSheets.Get_Count();
  if (count > TSupBookRecord::kMaxSheetIndex)
    XlsMessages::ThrowException(kTooManySheets, {count + 1, TSupBookRecord::kMaxSheetIndex + 1});
  const XlsAdapterSwitch::TCase state = XlsAdapterSwitch::HashReadWindow1(r.GetAttribute(u"state"));
  // These are sheet codes, not window bits: very hidden is 0x02 here but 0x04 in a window's
  // options, though both texts go through the same name switch.
  const uint16_t options = state == XlsAdapterSwitch::Hidden       ? 0x01
                           : state == XlsAdapterSwitch::VeryHidden ? 0x02
                                                                   : 0x00;
  const UString name = r.GetAttribute(u"name");
  const UString relationshipId = r.GetRelationship(u"id");
  // A sheet without a numeric id cannot be told apart from the others: the conversion's error.
  const int32_t sheetId = Convert::ToInt32(r.GetAttribute(u"sheetId"));
  // The id was converted before either list grows, so one that fails to convert adds neither a
  // sheet nor a tab id. The two calls belong together: the tab ids run parallel to the sheets.
  g.BoundSheets.AddFromFile(
      TBoundSheetRecord::CreateWithRelationship(options, name, relationshipId));
  g.BoundSheets.AddTabIdFromFile(static_cast<uint32_t>(sheetId));
  r.FinishTagAndIgnoreChildren();
}

// The 16-bit verifier of a password given in hexadecimal; 0 (none) when absent or not one. A
// damaged verifier could check no password: the workbook opens, protected without it.
uint16_t ReadVerifier(TOpenXmlReader& r, UStringView name) {
  int64_t verifier = 0;
  try {
    // Text that is not hexadecimal throws here and ends as 0. "CC1A" gives 0xCC1A.
    verifier = r.GetAttributeAsHex(name, 0);
  } catch (const EConvertError&) {
    return 0;
  }
  // The value is read into 64 bits so that the range can be checked before narrowing: 1CC1A gives
  // 0 instead of being cut down to CC1A.
  return verifier > 0 && verifier <= 0xFFFF ? static_cast<uint16_t>(verifier) : 0;
}

// The names of the four attributes that give a password as a salted hash.
struct THashAttributes {
  // Callers fill this by position, so the order of the members must match their braces: algorithm,
  // hash, salt, spin count.
  UStringView AlgorithmName, HashValue, SaltValue, SpinCount;
};

// The hash value decides whether there is a password hash at all. Without it the other three
// attributes are ignored and the result keeps its default state.
TPackagePasswordHash ReadPasswordHash(TOpenXmlReader& r, const THashAttributes& names) {
  TPackagePasswordHash hash;
  hash.HashValue = r.GetAttribute(names.HashValue);
  if (hash.HashValue.empty()) return hash;
  hash.AlgorithmName = r.GetAttribute(names.AlgorithmName);
  hash.SaltValue = r.GetAttribute(names.SaltValue);
  hash.SpinCount = r.GetAttributeAsInt(names.SpinCount, 0);
  return hash;
}

// The workbook's protection: structure, windows and change tracking locked, with the password
// of each as a verifier, a hash, or both. A password given by its hash only has no verifier for
// an XLS copy, which is then protected without a password (as sheets are).
void ReadWorkbookProtection(TOpenXmlReader& r, TWorkbookGlobals& g) {
  TWorkbookProtection& p = g.WorkbookProtection;
  // The records are made even when a lock is off; the flag inside says whether it applies. Each
  // reset replaces a record left from before.
  p.Protect.reset(new TProtectRecord(r.GetAttributeAsBool(u"lockStructure", false)));
  p.WindowProtect.reset(new TWindowProtectRecord(r.GetAttributeAsBool(u"lockWindows", false)));
  p.Prot4Rev.reset(new TProt4RevRecord(r.GetAttributeAsBool(u"lockRevision", false)));
  const TPackagePasswordHash workbook = ReadPasswordHash(
      r,
      {u"workbookAlgorithmName", u"workbookHashValue", u"workbookSaltValue", u"workbookSpinCount"});
  // The record is built from the hash, which may be empty, and then gets the old 16-bit verifier
  // in its first word. Both forms can thus stand side by side in one record.
  p.Password.reset(new TPasswordRecord(workbook.AlgorithmName, workbook.HashValue,
                                       workbook.SaltValue, workbook.SpinCount));
  p.Password->SetWord(0, ReadVerifier(r, u"workbookPassword"));
  // Change tracking goes the other way round: the verifier is given to the constructor and the
  // hash is attached afterwards.
  p.Prot4RevPass.reset(new TProt4RevPassRecord(ReadVerifier(r, u"revisionsPassword")));
  p.Prot4RevPass->PackageHash =
      ReadPasswordHash(r, {u"revisionsAlgorithmName", u"revisionsHashValue", u"revisionsSaltValue",
                           u"revisionsSpinCount"});
  r.FinishTagAndIgnoreChildren();
}

// Read-only recommended, the user who reserved the file and the reservation password.
void ReadFileSharing(TOpenXmlReader& r, TWorkbookGlobals& g) {
  auto* sharing =
      new TFileSharingRecord(r.GetAttributeAsBool(u"readOnlyRecommended", false),
                             ReadVerifier(r, u"reservationPassword"), r.GetAttribute(u"userName"));
  // Ownership passes to FileEncryption here. The raw pointer is used once more below to attach the
  // hash, so the record must still be held there at that point.
  g.FileEncryption.SetFileSharing(TRecordPtr<TxBaseRecord>(sharing));
  sharing->PackageHash =
      ReadPasswordHash(r, {u"algorithmName", u"hashValue", u"saltValue", u"spinCount"});
  r.FinishTagAndIgnoreChildren();
}

void ReadCalcPr(TOpenXmlReader& r, TWorkbookGlobals& g) {
  const int64_t calcId = r.GetAttributeAsLong(u"calcId", 0);
  // A calcId of 0 counts as not given and leaves the globals' recalculation id as it was.
  if (calcId != 0) g.SetRecalcId(calcId);
  const XlsAdapterSwitch::TCase calcMode =
      XlsAdapterSwitch::HashReadCalcPr(r.GetAttribute(u"calcMode"));
  // 2 is automatic except for tables and 0 is manual. Any other text leaves the mode the globals
  // already had.
  if (calcMode == XlsAdapterSwitch::AutoNoTable)
    g.CalcOptions.CalcMode = 2;
  else if (calcMode == XlsAdapterSwitch::Manual)
    g.CalcOptions.CalcMode = 0;
  g.FullCalcOnLoad = r.GetAttributeAsBool(u"fullCalcOnLoad", false);
  // Any text but exactly R1C1, a missing attribute included, selects A1 references.
  g.CalcOptions.A1 = r.GetAttribute(u"refMode") != u"R1C1";
  g.CalcOptions.Iteration = r.GetAttributeAsBool(u"iterate", false);
  g.CalcOptions.CalcCount = r.GetAttributeAsInt(u"iterateCount", 100);
  g.CalcOptions.Delta = r.GetAttributeAsDouble(u"iterateDelta", 0.001);
  // Another reversed flag: fullPrecision="0" means that calculations use the values as displayed.
  g.PrecisionAsDisplayed = !r.GetAttributeAsBool(u"fullPrecision", true);
  g.CalcOptions.SaveRecalc = r.GetAttributeAsBool(u"calcOnSave", true);
  const bool concurrent = r.GetAttributeAsBool(u"concurrentCalc", true);
  // 0 turns multithreaded calculation off and -1 leaves the number of threads open. With
  // concurrentCalc on and a manual count of 4 the value is 4; with it off the count is not looked
  // at.
  g.Set_MultithreadRecalc(concurrent ? r.GetAttributeAsInt(u"concurrentManualCount", -1) : 0);
  g.Set_ForceFullRecalc(r.GetAttributeAsBool(u"forceFullCalc", false));
  r.FinishTagAndIgnoreChildren();
}

/// A pivot caches' extension, kept whole with the number of caches it lists.
void KeepPivotCachesExtension(TOpenXmlReader& r, TWorkbookGlobals& g, bool newer) {
  // The element is first taken as text and the caches are counted in that text, so the count
  // describes exactly the XML that is stored.
  const UString xml = r.GetXml();
  const int32_t count = TXlsxKeptElements::CountElements(xml, u"pivotCache");
  g.AddPivotCachesExtLst(newer, TRecordPtr<TBaseRecord>(new TFutureStorageRecord(xml)), count);
}

void ReadExtLst(TOpenXmlReader& r, TWorkbookGlobals& g) {
  // An empty extLst has no children to sort, so the element itself is kept.
  if (r.Get_IsSimpleTag()) {
    g.AddUnknownExtLst(KeepWholeElement(r));
    return;
  }
  ForEachChild(r, [&] {
    // A child that is not an `ext` gets an empty uri, matches none of the known ones and so ends
    // in the list of unknown extensions.
    const UString uri = r.RecordName() == u"ext" ? r.GetAttribute(u"uri") : UString();
    if (uri == kWorkbookPrExtUri)
      g.AddWorkbookPrExtLst(KeepWholeElement(r));
    else if (uri == kPivotTableReferencesExtUri)
      g.AddPivotTableReferencesExtLst(KeepWholeElement(r));
    else if (uri == kPivotCaches2010ExtUri || uri == kPivotCaches2013ExtUri)
      KeepPivotCachesExtension(r, g, uri == kPivotCaches2013ExtUri);
    else
      // Pivot, slicer and timeline caches have no reader here: kept whole like any other
      // extension, they are written back unchanged.
      g.AddUnknownExtLst(KeepWholeElement(r));
  });
}

void ReadExternalReferences(TOpenXmlReader& r, TXlsxWorkbookRead& read) {
  ReadList(r, u"externalReference", [&] {
    // The order must be kept: formulas in the package name an external workbook by its place in
    // this list, [1] being the first.
    read.ExternalLinkIds.push_back(r.GetRelationship(u"id"));
    r.FinishTagAndIgnoreChildren();
  });
}

// Adds one name record to the globals and its formula text to `definitions`. The text is not
// parsed yet, because it may use names that come later in the list.
void ReadDefinedName(TOpenXmlReader& r, TWorkbookGlobals& g, std::vector<UString>& definitions) {
  UString name = r.GetAttribute(u"name");
  int32_t options = 0;
  // Built-in names are stored as their one-character code.
  const int32_t builtIn = TBuiltInNames::CodeOfXlsxName(name);
  // A negative code means an ordinary name, which keeps its text. For a code of 6 the name becomes
  // the single character U+0006 and the built-in bit is set.
  if (builtIn >= 0) {
    name = UString(1, static_cast<char16_t>(builtIn));
    options |= TNameOptions::BuiltIn;
  }
  if (r.GetAttributeAsBool(u"hidden", false)) options |= 0x0001;
  if (r.GetAttributeAsBool(u"function", false)) options |= 0x0002;
  if (r.GetAttributeAsBool(u"vbProcedure", false)) options |= 0x0004;
  if (r.GetAttributeAsBool(u"xlm", false)) options |= 0x0008;
  // The function group takes six bits, 6 to 11, between the flags below and above it. Group 3
  // gives 3 << 6 = 0xC0; the mask keeps a larger number from spilling into the bits from 0x1000
  // up.
  options |= (r.GetAttributeAsInt(u"functionGroupId", 0) & 0x3F) << 6;
  if (r.GetAttributeAsBool(u"publishToServer", false)) options |= 0x2000;
  if (r.GetAttributeAsBool(u"workbookParameter", false)) options |= 0x4000;
  // Zero-based index of the sheet the name is local to; -1 makes it a name of the whole workbook.
  const int32_t sheet = r.GetAttributeAsInt(u"localSheetId", -1);
  auto record = TRecordPtr<TNameRecord>(new TNameRecord(
      BiffId::kName, nullptr, options, name, r.GetAttribute(u"shortcutKey"), sheet,
      r.GetAttribute(u"customMenu"), r.GetAttribute(u"description"), r.GetAttribute(u"help"),
      r.GetAttribute(u"statusBar"), r.GetAttribute(u"comment")));
  // One text is added for every name, even an empty one, since LoadNameDefinitions matches text
  // and name by position. The attributes have been read above, before the reader moves on to the
  // element's text.
  definitions.push_back(ReadTextElement(r));
  g.Names.Add(std::move(record));
}

// A formula of a single token, the error #REF!, given to names whose definition can't be parsed.
TParsedTokenList RefErrorFormula() {
  TBaseParsedToken error;
  error.Ptg = ptg::Err;
  error.Code = static_cast<uint8_t>(TVzFormulaErrorValue::ErrRef);
  return TParsedTokenList({error});
}

}  // namespace

void TXlsxWorkbookReader::ReadWorkbook(TOpenXmlReader& r, TWorkbookGlobals& globals,
                                       TXlsxWorkbookRead& read) {
  bool isTemplate = false;
  // Fills in both flags by reference: whether the workbook has macros goes to the caller, whether
  // it is a template to the globals.
  r.SelectWorkbook(read.MacroEnabled, isTemplate);
  globals.Template = isTemplate;
  while (!r.Get_Eof() && r.NextTag()) {
    if (r.AtEndElement()) continue;
    if (XlsAdapterSwitch::HashReadWorkbook(r.RecordName()) == XlsAdapterSwitch::Workbook)
      ReadActualWorkbook(r, globals, read);
    else
      r.FinishTagAndIgnoreChildren();
  }
}

void TXlsxWorkbookReader::ReadActualWorkbook(TOpenXmlReader& r, TWorkbookGlobals& globals,
                                             TXlsxWorkbookRead& read) {
  // The children are handled in the order the file has them, and each case has to consume its
  // element.
  ForEachChild(r, [&] {
    switch (XlsAdapterSwitch::HashReadActualWorkbook(r.RecordName())) {
      case XlsAdapterSwitch::FileVersion:
        ReadFileVersion(r, globals);
        break;
      case XlsAdapterSwitch::WorkbookPr:
        ReadWorkbookPr(r, globals);
        break;
      case XlsAdapterSwitch::BookViews:
        ReadList(r, XlsAdapterSwitch::HashReadBookViews, [&] { ReadWorkbookView(r, globals); });
        break;
      case XlsAdapterSwitch::Sheets:
        ReadList(r, XlsAdapterSwitch::HashReadSheets, [&] { ReadSheet(r, globals); });
        break;
      case XlsAdapterSwitch::DefinedNames:
        ReadDefinedNames(r, globals, read.NameDefinitions);
        break;
      case XlsAdapterSwitch::CalcPr:
        ReadCalcPr(r, globals);
        break;
      case XlsAdapterSwitch::WorkbookProtection:
        ReadWorkbookProtection(r, globals);
        break;
      case XlsAdapterSwitch::FileSharing:
        ReadFileSharing(r, globals);
        break;
      case XlsAdapterSwitch::ExtLst:
        ReadExtLst(r, globals);
        break;
      case XlsAdapterSwitch::ExternalReferences:
        ReadExternalReferences(r, read);
        break;
      case XlsAdapterSwitch::PivotCaches:
        // The caches are kept as parts; the element gives each its id and relationship.
        ReadList(r, u"pivotCache", [&] {
          TXlsxPivotCache cache;
          // -1 marks a cache without an id. The attributes are copied out before the tag is
          // finished.
          cache.CacheId = r.GetAttributeAsInt(u"cacheId", -1);
          cache.RelationshipId = r.GetRelationship(u"id");
          r.FinishTagAndIgnoreChildren();
          globals.XlsxPivotCaches.Add(std::move(cache));
        });
        break;
      default:
        // The rest (custom views, function groups, smart tags, web publishing, ...) is dropped.
        r.FinishTagAndIgnoreChildren();
        break;
    }
  });
}

// Appends to `definitions` without clearing it, so the caller should pass in a list that is in
// step with the names already in the globals.
void TXlsxWorkbookReader::ReadDefinedNames(TOpenXmlReader& r, TWorkbookGlobals& globals,
                                           std::vector<UString>& definitions) {
  ReadList(r, XlsAdapterSwitch::HashReadDefinedNames,
           [&] { ReadDefinedName(r, globals, definitions); });
}

void TXlsxWorkbookReader::LoadNameDefinitions(TWorkbookGlobals& globals,
                                              const std::vector<UString>& definitions,
                                              bool raiseOnInvalid) {
  // The parser looks up names and references in the globals through these pointers, so this should
  // run after all names have been read; a definition may use a name listed after its own.
  const TFormulaContext context{&globals.Names, &globals.References};
  // Stops at the shorter of the two lists: with 5 names and 3 texts, the last 2 names are left
  // untouched.
  const int32_t count =
      std::min(globals.Names.Get_Count(), static_cast<int32_t>(definitions.size()));
  for (int32_t i = 0; i < count; ++i) {
    TNameRecord& name = *globals.Names.Get_Item(i);
    const UString& text = definitions[static_cast<size_t>(i)];
    // A built-in or function name written without a definition is read back without one, as the
    // file it came from held it.
    if (text.empty() && name.Get_StandsWithoutFormula()) continue;
    // A name of the whole workbook has sheet index -1 and is parsed as if it stood on the first
    // sheet.
    const int32_t sheet = name.SheetIndex >= 0 ? name.SheetIndex : 0;
    try {
      // The file holds the definition without an equals sign, which is added for the parser:
      // Sheet1!$A$1 becomes =Sheet1!$A$1.
      TFormulaConvertTextToInternal parser(context, sheet, raiseOnInvalid, u"=" + text,
                                           TFormulaType::Name);
      // This has to be set before Parse, so that the text is read by the rules of the XLSX format.
      parser.SetReadingXlsx(true);
      if (parser.Parse()) {
        name.Set_FormulaData(std::make_unique<TParsedTokenList>(parser.GetTokens()));
      } else {
        // When Parse returns false the name becomes #REF! whatever raiseOnInvalid says; that flag
        // matters to this function when an exception arrives.
        name.Set_FormulaData(std::make_unique<TParsedTokenList>(RefErrorFormula()));
      }
    } catch (const EVivuZedException&) {
      // Rethrowing ends the loop: names before this one already have their formulas, while this
      // one and those after it do not. Exceptions of other types pass through in either mode.
      if (raiseOnInvalid) throw;
      // The name stays, pointing nowhere; the file still opens.
      name.Set_FormulaData(std::make_unique<TParsedTokenList>(RefErrorFormula()));
    }
  }
}
