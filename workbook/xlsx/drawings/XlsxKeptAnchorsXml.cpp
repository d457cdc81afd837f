/*
 * Keeps the cells and formulas named in a sheet's kept XML in step with the workbook. Reading
 * parses that text into the lists of `sheet.KeptAnchors`; committing edits the text where those
 * lists differ from what was read. Hyperlinks and comments are matched to their places by position
 * alone, so a place that went has to stay in its list until the text is written. Only then does a
 * commit settle the lists, dropping what went and taking the present cells as read, so that the
 * next commit compares against the new text.
 */
#include "workbook/xlsx/drawings/XlsxKeptAnchorsXml.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/UString.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/model/sheet/KeptFilterCriteria.h"
#include "workbook/xlsx/drawings/XlsxKeptAnchorsText.h"
#include "workbook/xlsx/drawings/XlsxKeptContentPlaces.h"
#include "workbook/xlsx/drawings/XlsxKeptFilterPlaces.h"
#include "workbook/xlsx/drawings/XlsxKeptObjectPlaces.h"
#include "workbook/xlsx/drawings/XlsxKeptRulePlaces.h"
#include "workbook/xlsx/drawings/XlsxOleObjects.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/kept/XlsxKeptEntryPlaces.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/package/FutureStorage.h"
#include "workbook/xlsx/package/XlsxExtensionUris.h"

namespace kept_anchors_xml {

// ---- elements with a `ref` (hyperlinks, comments)

struct TRefSite {
  // Offsets count into the very text RefSites walked; once edits are applied to it they no longer
  // fit.
  size_t Begin = 0;  // the element, start tag to end tag
  size_t End = 0;
  size_t ValueBegin = 0;  // its `ref`'s value
  size_t ValueEnd = 0;
  // Not null in a site RefSites hands out: a `ref` that does not read ends the walk before the
  // site is added.
  TXlsCellRange Cells;
  // A link's `location` value (unescaped), where it has one.
  std::optional<UString> Location;
  // Both stay 0 for a link without a `location`, so test `Location` before using them.
  size_t LocationBegin = 0;
  size_t LocationEnd = 0;
};

// Every `localName` element of `xml` with the cells its `ref` names; false when one has none
// that reads, or does not end.
bool RefSites(std::string_view xml, std::string_view localName, std::vector<TRefSite>& sites) {
  // On a false return the sites found before the bad element stay in `sites`. ReadAnchors still
  // takes those as places and marks the element unreadable; the commits change nothing in such
  // text.
  size_t pos = 0;
  TTag tag;
  while (xml_text::NextTag(xml, pos, tag)) {
    if (tag.IsEnd || tag.LocalName != localName) continue;
    TRefSite site;
    site.Begin = tag.Begin;
    site.End = xml_text::ElementEnd(xml, tag);
    if (site.End == std::string_view::npos) return false;
    const auto ref = tag.Attribute(xml, "ref");
    if (!ref) return false;
    // `Attribute` gives the value but not where it stands, and the edits need the offsets, so the
    // spans are looked up in the attribute list.
    for (const auto& a : tag.Attributes) {
      if (a.Name == "ref") site.ValueBegin = a.ValueBegin, site.ValueEnd = a.ValueEnd;
      if (a.Name == "location") site.LocationBegin = a.ValueBegin, site.LocationEnd = a.ValueEnd;
    }
    if (const auto location = tag.Attribute(xml, "location")) site.Location = Unescaped(*location);
    site.Cells = xml_text::RangeOfRef(rtl::FromUtf8(*ref));
    if (site.Cells.IsNull()) return false;
    sites.push_back(site);
    // Goes on behind the end tag, so nothing inside an element is taken for a further site.
    pos = site.End;
  }
  return true;
}

// The edits that give each site the cells of its place (an element whose place went is taken
// out); false when the sites are not the places.
bool RefEdits(const std::vector<TRefSite>& sites, const std::vector<const TKeptAnchor*>& places,
              xml_text::TEdits& edits) {
  // Site i belongs to place i, with nothing else to tell them apart. When the counts differ the
  // pairing is lost, and it returns before adding an edit.
  if (sites.size() != places.size()) return false;
  for (size_t i = 0; i < sites.size(); ++i) {
    const TKeptAnchor& a = *places[i];
    // A place that went takes the whole element along. One that moved has just its `ref` value
    // replaced, which leaves the other attributes as written, and one back at the cells it was
    // read with needs no edit.
    if (a.IsGone()) {
      edits.emplace_back(sites[i].Begin, sites[i].End, std::string());
    } else if (a.Cells != a.Read) {
      edits.emplace_back(sites[i].ValueBegin, sites[i].ValueEnd,
                         rtl::ToUtf8(xml_text::RefOf(a.Cells)));
    }
  }
  return true;
}

bool IsLinksFragment(const TFutureStorageRecord& record) {
  UString root;
  bool namesRelationship = false;
  return TXlsxKeptElements::Inspect(record.Xml(), root, namesRelationship) && root == kLinksElement;
}

// The place a link points at inside the workbook (a defined name, or text that does not read,
// stays as it is).
TKeptFormula LinkLocation(const TRefSite& site, const TFormulaContext& formulas,
                          int32_t sheetIndex) {
  // A link without a location still gets an empty formula, so that `LinkLocations` keeps the same
  // indexes as `Links`.
  if (!site.Location) return TKeptFormula{};
  return TKeptFormulaText::ParsePlace(*site.Location, formulas, sheetIndex);
}

// Builds the storage anew record by record: a copy of each, with the changed text in place of a
// links fragment that has edits.
void CommitLinks(TSheet& sheet, const TFormulaContext& formulas) {
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  std::vector<TKeptAnchor>& links = sheet.KeptAnchors.Links;
  if (!storage) return;
  std::unique_ptr<TFutureStorage> edited;
  // The index in `links` of the first link of the fragment at hand, as ReadAnchors puts the links
  // of several fragments in one list. With fragments of 3 and 2 links, the second starts at
  // `links[3]`.
  size_t next = 0;
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const TFutureStorageRecord& record = storage->Get_Item(i);
    TRecordPtr<TBaseRecord> copy(record.MemberwiseClone());
    if (IsLinksFragment(record)) {
      const std::string xml = rtl::ToUtf8(record.Xml());
      std::vector<TRefSite> sites;
      std::vector<const TKeptAnchor*> places;
      // Offers the places not yet used; they are cut to the fragment's own number below. A
      // fragment with more links than places left is copied as it is and does not move `next`.
      for (size_t k = next; k < links.size() && places.size() < links.size(); ++k)
        places.push_back(&links[k]);
      xml_text::TEdits edits;
      if (RefSites(xml, "hyperlink", sites) && sites.size() <= places.size()) {
        places.resize(sites.size());
        // Locations that name cells which moved, or a sheet that was renamed or deleted.
        const std::vector<TKeptFormula>& locations = sheet.KeptAnchors.LinkLocations;
        for (size_t k = 0; k < sites.size() && next + k < locations.size(); ++k) {
          // A link that went is cut out whole by RefEdits, so an edit of its location would
          // overlap that cut.
          if (places[k]->IsGone() || !sites[k].Location) continue;
          if (const std::optional<UString> text =
                  TKeptFormulaText::EditedText(locations[next + k], formulas))
            edits.emplace_back(sites[k].LocationBegin, sites[k].LocationEnd,
                               xml_text::EscapedAttributeValue(*text));
        }
        // Counts links that went as well: they stay in `links` until TakeAsRead, which runs after
        // this.
        next += sites.size();
        if (RefEdits(sites, places, edits) && !edits.empty()) {
          // The edited text is read again to see whether a link is left. If none is, `continue`
          // passes over the `Add` below, and the record is missing from the new storage.
          std::vector<TRefSite> left;
          const std::string changed = xml_text::Apply(xml, std::move(edits));
          // A `hyperlinks` element without links is not valid: it goes with its last link.
          if (!RefSites(changed, "hyperlink", left) || left.empty()) continue;
          copy.reset(new TFutureStorageRecord(rtl::FromUtf8(changed)));
        }
      }
    }
    TFutureStorage::Add(edited, std::move(copy));
  }
  // If no record was added, `edited` is still null and the sheet is left without a storage.
  sheet.SetFutureStorage(std::move(edited));
}

void CommitComments(TSheet& sheet) {
  TKeptPart* part = KeptPartOf(sheet, kCommentsPart);
  if (!part) return;
  const std::string_view xml = xml_text::Utf8Text(*part);
  std::vector<TRefSite> sites;
  std::vector<const TKeptAnchor*> places;
  // ReadAnchors added the notes in the order of the `comment` elements, which is the order
  // RefEdits pairs them in.
  for (const TKeptNote& note : sheet.KeptAnchors.Notes) places.push_back(&note.Cell);
  xml_text::TEdits edits;
  if (RefSites(xml, "comment", sites) && RefEdits(sites, places, edits) && !edits.empty())
    part->Data = BytesOf(xml_text::Apply(xml, std::move(edits)));
}

// The places, as committed: those that went are no more, the rest are as read now.
void TakeAsRead(TXlsxKeptAnchors& anchors, const TFormulaContext& formulas) {
  for (TKeptFormula& f : anchors.ChartFormulas) f.Edited = false;
  for (std::vector<TKeptFormula>* list :
       {&anchors.AxisFormulas, &anchors.ControlFormulas, &anchors.ControlShapeFormulas,
        &anchors.ActiveXFormulas}) {
    for (TKeptFormula& f : *list) {
      // A formula for which no edited text comes back keeps the text it has.
      if (const std::optional<UString> text = TKeptFormulaText::EditedText(f, formulas))
        f.Text = *text;
      f.Edited = false;
    }
  }
  // The filter is tested for having gone before its cells are taken as read; the sort inside it is
  // treated the same way below.
  if (anchors.Filter && anchors.Filter->Cells.IsGone()) anchors.Filter.reset();
  if (anchors.Filter) {
    anchors.Filter->DxfsChanged = false;
    anchors.Filter->CriteriaRead = anchors.Filter->Criteria;
    anchors.Filter->Cells.Read = anchors.Filter->Cells.Cells;
    anchors.Filter->Cells.RowsCollapsed = anchors.Filter->Cells.ColsCollapsed = false;
    std::optional<TKeptSort>& sort = anchors.Filter->Sort;
    if (sort && sort->Cells.IsGone()) sort.reset();
    if (sort) {
      // Keys that went are no more.
      TSortStateCells now{sort->Cells.Range, {}};
      std::vector<int32_t> dxfIds;
      // `DxfIds` is indexed by key, so it must be as long as `Keys`, and both are thinned
      // together. Keys B, none, D with formats 4, 7, -1 become B, D with 4, -1.
      for (size_t i = 0; i < sort->Cells.Keys.size(); ++i) {
        if (sort->Cells.Keys[i].IsNull()) continue;
        now.Keys.push_back(sort->Cells.Keys[i]);
        dxfIds.push_back(sort->DxfIds[i]);
      }
      // `Read` takes the new cells first and `Cells` is then copied from it, so the two compare
      // equal.
      sort->Cells = sort->Read = std::move(now);
      sort->DxfIds = std::move(dxfIds);
      sort->DxfsChanged = false;
    }
  }
  // The lists of entries that went are no more.
  std::erase_if(anchors.EntryRanges, [](const TKeptRanges& r) { return r.Cells.empty(); });
  // Runs after the emptied lists are erased, as their empty `Cells` are what marks them.
  for (TKeptRanges& r : anchors.EntryRanges) r.Read = r.Cells;
  for (TKeptContentPlaces& content : anchors.ContentPlaces) {
    for (TKeptRanges& r : content.Ranges) r.Read = r.Cells;
    for (TKeptFormula& f : content.Formulas) {
      if (const std::optional<UString> text = TKeptFormulaText::EditedText(f, formulas))
        f.Text = *text;
      f.Edited = false;
    }
  }
  for (TKeptFormula& f : anchors.EntryFormulas) {
    if (const std::optional<UString> text = EntryText(f, formulas)) f.Text = *text;
    f.Edited = false;
  }
  std::erase_if(anchors.Rules, [](const TKeptRule& r) { return r.IsGone(); });
  for (TKeptRule& rule : anchors.Rules) {
    rule.Read = rule.Cells;
    rule.DxfsChanged = false;
    // The rule has been through CommitRules by now, so it counts as one that was read.
    rule.Added = false;
    for (TKeptFormula& f : rule.Formulas) {
      // Tokens that cannot be turned into text leave the earlier text standing, and the remaining
      // rules are still settled.
      if (f.Edited && f.Tokens) {
        try {
          f.Text = TFormulaConvertInternalToText::AsXlsxString(*f.Tokens, formulas, 0, 0);
        } catch (const std::exception&) {
        }
      }
      f.Edited = false;
    }
  }
  // With `Read` equal to `Cells`, RefEdits makes no edit for the place until it moves again.
  auto settle = [](TKeptAnchor& a) {
    a.Read = a.Cells;
    a.RowsCollapsed = a.ColsCollapsed = false;
  };
  // Gives each link a location entry before the loop below erases from both lists at one index. It
  // runs from the end so that an erasure does not shift links still to be looked at.
  anchors.LinkLocations.resize(anchors.Links.size());
  for (size_t i = anchors.Links.size(); i-- > 0;) {
    if (!anchors.Links[i].IsGone()) continue;
    anchors.Links.erase(anchors.Links.begin() + static_cast<std::ptrdiff_t>(i));
    anchors.LinkLocations.erase(anchors.LinkLocations.begin() + static_cast<std::ptrdiff_t>(i));
  }
  for (TKeptAnchor& a : anchors.Links) settle(a);
  for (TKeptFormula& f : anchors.LinkLocations) {
    if (const std::optional<UString> text = TKeptFormulaText::EditedText(f, formulas))
      f.Text = *text;
    f.Edited = false;
  }
  std::erase_if(anchors.Notes, [](const TKeptNote& n) { return n.Cell.IsGone(); });
  for (TKeptNote& n : anchors.Notes) {
    settle(n.Cell);
    settle(n.Box);
  }
  for (TKeptAnchor& a : anchors.Controls) settle(a);
  for (TKeptAnchor& a : anchors.ControlShapes) settle(a);
  for (TKeptAnchor& a : anchors.OleObjects) settle(a);
  for (TKeptAnchor& a : anchors.OleShapes) settle(a);
  // Shapes and their removable marks are two lists under one index, so both are rebuilt together.
  // A shape without a mark counts as not removable.
  std::vector<TKeptAnchor> shapes;
  std::vector<bool> removable;
  for (size_t i = 0; i < anchors.Shapes.size(); ++i) {
    if (anchors.Shapes[i].IsGone()) continue;
    shapes.push_back(anchors.Shapes[i]);
    settle(shapes.back());
    removable.push_back(i < anchors.ShapeRemovable.size() && anchors.ShapeRemovable[i]);
  }
  anchors.Shapes = std::move(shapes);
  anchors.ShapeRemovable = std::move(removable);
}

// Collects into a local object that replaces the sheet's anchors at the end, so changes not yet
// committed are lost by reading again.
void ReadAnchors(TSheet& sheet, const TFormulaContext& formulas, int32_t sheetIndex) {
  TXlsxKeptAnchors anchors;
  // A chart sheet kept whole names cells only through its charts' formulas.
  if (sheet.KeptSheetPart) {
    if (const TKeptPart* drawing = DrawingOf(sheet))
      ReadChartFormulas(*drawing, formulas, sheetIndex, anchors.ChartFormulas);
    // The other lists stay empty for such a sheet, and CommitAnchors likewise stops after the
    // chart formulas.
    sheet.KeptAnchors = std::move(anchors);
    return;
  }
  // Keeps the first element that did not read; later ones do not replace it.
  auto refuse = [&](UStringView element) {
    if (anchors.Unreadable.empty()) anchors.Unreadable = UString(element);
  };
  if (const TFutureStorage* storage = sheet.Get_FutureStorage()) {
    for (int32_t i = 0; i < storage->Get_Count(); ++i) {
      const TFutureStorageRecord& record = storage->Get_Item(i);
      if (!IsLinksFragment(record)) continue;
      std::vector<TRefSite> sites;
      if (!RefSites(rtl::ToUtf8(record.Xml()), "hyperlink", sites)) refuse(kLinksElement);
      for (const TRefSite& s : sites) {
        anchors.Links.push_back(TKeptAnchor::Of(s.Cells));
        anchors.LinkLocations.push_back(LinkLocation(s, formulas, sheetIndex));
      }
    }
  }
  if (const TKeptPart* part = KeptPartOf(sheet, kCommentsPart)) {
    std::vector<TRefSite> sites;
    if (!RefSites(xml_text::Utf8Text(*part), "comment", sites)) refuse(kLegacyDrawing);
    // The note's box is left empty here and filled from the legacy drawing below, so the comments
    // have to be read before it.
    for (const TRefSite& s : sites) anchors.Notes.push_back({TKeptAnchor::Of(s.Cells), {}});
  }
  std::map<std::string, TKeptAnchor, std::less<>> oleObjectsByShape;
  // Has to come before the legacy shapes, which look up their object in this map by shape number.
  ReadOleObjects(sheet, anchors, oleObjectsByShape);
  if (const TKeptPart* part = KeptPartOf(sheet, u"vmlDrawing")) {
    std::vector<TLegacyShapeSite> sites;
    if (!LegacyShapeSites(xml_text::Utf8Text(*part), sites)) refuse(kLegacyDrawing);
    for (const TLegacyShapeSite& s : sites) {
      if (s.Kind == TLegacyShapeKind::Picture) {
        // The shape of an OLE object follows as the object's own anchor does, so that both
        // forms show it in one place; a picture standing only here, as its data says.
        const auto object = oleObjectsByShape.find(s.ShapeNumber);
        TKeptAnchor a = ObjectAnchor(AnchorCells(s.Anchor), s.MovesWithCells, s.SizesWithCells);
        // Where an object is found, its own settings win over the ones the legacy shape states.
        if (object != oleObjectsByShape.end()) {
          a.KeepsPlace = object->second.KeepsPlace;
          a.KeepsSize = object->second.KeepsSize;
        }
        anchors.OleShapes.push_back(a);
        continue;
      }
      if (s.Kind == TLegacyShapeKind::Control) {
        anchors.ControlShapes.push_back(TKeptAnchor::Of(AnchorCells(s.Anchor)));
        // The formulas of the control shapes follow one another in one list, with no mark of which
        // shape each came from; their order alone tells.
        for (const UString& text : s.FormulaTexts)
          anchors.ControlShapeFormulas.push_back(
              TKeptFormulaText::Parse(text, formulas, sheetIndex));
        continue;
      }
      // A shape belongs to the note whose cell its row and column name. A note whose box is
      // already set is passed over, so a second shape for the same cell does not overwrite it.
      for (TKeptNote& note : anchors.Notes) {
        if (note.Cell.Read.Top == s.Row.Value && note.Cell.Read.Left == s.Col.Value &&
            note.Box.Read.IsNull()) {
          if (s.HasAnchor) note.Box = TKeptAnchor::Of(AnchorCells(s.Anchor));
          break;
        }
      }
    }
  }
  if (const TKeptPart* part = KeptPartOf(sheet, kDrawing)) {
    std::vector<TShapeSite> sites;
    if (!ShapeSites(xml_text::Utf8Text(*part), sites)) refuse(kDrawing);
    for (const TShapeSite& s : sites) {
      anchors.Shapes.push_back(TKeptAnchor::Of(ShapeCells(s)));
      // Added in step with `Shapes`, since TakeAsRead reads both under one index.
      anchors.ShapeRemovable.push_back(s.Removable);
    }
    ReadChartFormulas(*part, formulas, sheetIndex, anchors.ChartFormulas);
  }
  for (const TKeptPart* part : ControlPropertyParts(sheet))
    for (const TFormulaSite& site : ControlPropertySites(xml_text::Utf8Text(*part)))
      anchors.ControlFormulas.push_back(TKeptFormulaText::Parse(site.Text, formulas, sheetIndex));
  ReadControls(sheet, formulas, sheetIndex, anchors);
  ReadRules(sheet, formulas, sheetIndex, anchors);
  ReadEntries(sheet, formulas, sheetIndex, anchors);
  ReadContent(sheet, formulas, sheetIndex, anchors);
  ReadFilter(sheet, anchors);
  sheet.KeptAnchors = std::move(anchors);
}

// A copy from another workbook leaves the lists of slicers of its extension list behind: the
// slicer parts and caches they show are the original workbook's. A list left empty goes.
void LeaveSlicerLists(TSheet& sheet) {
  const TFutureStorage* storage = sheet.Get_FutureStorage();
  if (!sheet.SlicerListsLeftBehind || !storage) return;
  std::unique_ptr<TFutureStorage> edited;
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const TFutureStorageRecord& record = storage->Get_Item(i);
    const std::string xml = rtl::ToUtf8(record.Xml());
    // Picks an `ext` only directly under an `extLst` and only when its `uri` is that of a slicer
    // list; other extensions stay.
    const std::optional<std::string> without = xml_text::WithoutElements(
        xml,
        [&](const TTag& tag, const TTag* parent) {
          return parent && parent->LocalName == "extLst" && tag.LocalName == "ext" &&
                 xlsx_extension_uris::IsSlicerList(
                     rtl::FromUtf8(tag.Attribute(xml, "uri").value_or("")));
        },
        {"extLst"});
    // Three outcomes: the record is copied when there is no result or no difference, written anew
    // when markup is left, and dropped when no `<` remains, as for a fragment that held slicer
    // lists and nothing else.
    if (!without || *without == xml) {
      TFutureStorage::Add(edited, TRecordPtr<TBaseRecord>(record.MemberwiseClone()));
    } else if (without->find('<') != std::string::npos) {
      TFutureStorage::Add(
          edited, TRecordPtr<TBaseRecord>(new TFutureStorageRecord(rtl::FromUtf8(*without))));
    }
  }
  sheet.SetFutureStorage(std::move(edited));
  // Cleared so that the next commit does not walk the storage again.
  sheet.SlicerListsLeftBehind = false;
}

void CommitAnchors(TSheet& sheet, const TFormulaContext& formulas) {
  if (!sheet.KeptAnchors.IsChanged()) return;
  // Comes before the test for a chart sheet kept whole, because its chart formulas are the one
  // thing such a sheet has to write.
  CommitChartFormulas(sheet, formulas);
  if (sheet.KeptSheetPart) {
    TakeAsRead(sheet.KeptAnchors, formulas);
    return;
  }
  // The writers from here on need the lists as they were read plus the changes, places that went
  // included. TakeAsRead therefore has to stay behind them.
  CommitLinks(sheet, formulas);
  CommitComments(sheet);
  CommitLegacyShapes(sheet, formulas);
  CommitShapes(sheet);
  CommitChoiceAnchors(sheet, sheet.KeptAnchors.Controls, ControlAnchorSites);
  CommitActiveXFormulas(sheet, formulas);
  CommitChoiceAnchors(sheet, sheet.KeptAnchors.OleObjects, OleObjectAnchorSites);
  CommitOleLinks(sheet);
  CommitControlProperties(sheet, formulas);
  CommitRules(sheet, formulas);
  CommitEntries(sheet, formulas);
  CommitContent(sheet, formulas);
  const std::optional<TKeptFilter>& filter = sheet.KeptAnchors.Filter;
  // A negative column marks a criterion taken out: columns 2, -1, 5 mean the second went. This is
  // noted before CommitFilter and TakeAsRead, which settle the filter.
  const bool criteriaDropped =
      filter && std::any_of(filter->Criteria.begin(), filter->Criteria.end(),
                            [](int32_t column) { return column < 0; });
  CommitFilter(sheet);
  TakeAsRead(sheet.KeptAnchors, formulas);
  // Criteria taken out change which colour formats and sort keys are left: the filter is read
  // again as it now stands.
  if (criteriaDropped && sheet.KeptAnchors.Filter) {
    // Tested again because TakeAsRead drops a filter whose cells went, and that one must not be
    // read back.
    sheet.KeptAnchors.Filter.reset();
    ReadFilter(sheet, sheet.KeptAnchors);
  }
}

}  // namespace kept_anchors_xml

void TXlsxKeptAnchorsXml::Read(TSheet& sheet, const TFormulaContext& formulas, int32_t sheetIndex) {
  kept_anchors_xml::ReadAnchors(sheet, formulas, sheetIndex);
}

void TXlsxKeptAnchorsXml::Commit(TSheet& sheet, const TFormulaContext& formulas) {
  // The slicer lists have a condition of their own, so a copied sheet loses them even when no
  // place changed and CommitAnchors returned at once.
  kept_anchors_xml::CommitAnchors(sheet, formulas);
  kept_anchors_xml::LeaveSlicerLists(sheet);
}
