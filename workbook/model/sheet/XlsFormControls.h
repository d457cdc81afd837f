#pragma once
// The form controls of a sheet's drawing (buttons, check boxes, option buttons, list and combo
// boxes, scroll bars, spinners, group boxes, labels, edit boxes and dialog frames), read from their
// shapes and OBJ records so that writers of other formats can state them: where each lies, its
// text, the cells it is tied to (as BIFF8 formula tokens) and its settings; and the shape and OBJ
// record that state such a control again, for writers that bring controls of other formats into a
// drawing.

#include <cstdint>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

/// OBJ kinds of the form controls.
namespace FormControl {
constexpr int32_t kButton = 0x07;
constexpr int32_t kCheckBox = 0x0B;
constexpr int32_t kOptionButton = 0x0C;
constexpr int32_t kEditBox = 0x0D;
constexpr int32_t kLabel = 0x0E;
constexpr int32_t kDialogBox = 0x0F;
constexpr int32_t kSpinner = 0x10;
constexpr int32_t kScrollBar = 0x11;
constexpr int32_t kListBox = 0x12;
constexpr int32_t kGroupBox = 0x13;
constexpr int32_t kComboBox = 0x14;
}  // namespace FormControl

/// One form control anchored to cells.
struct TFormControlInfo {
  /// The shape: its anchor, name and text (ObjectKind is one of FormControl's kinds).
  TDrawingShapeInfo Shape;
  /// The formula tokens (BIFF8) of the cell the control sets, of the cells a list shows, and of
  /// the macro a button runs; empty when the control has none.
  TBytes LinkedCell;
  TBytes ListRange;
  TBytes Macro;
  /// Check boxes and option buttons: 0 unchecked, 1 checked, 2 mixed.
  int32_t Checked = 0;
  /// Option buttons: the first of its group.
  bool FirstButton = false;
  /// Drawn flat rather than shaded.
  bool Flat = false;
  /// Scroll bars and spinners: value, range, step and page step; scroll bars lie across when
  /// Horizontal.
  int32_t Value = 0, Min = 0, Max = 100, Step = 1, Page = 10;
  bool Horizontal = false;
  /// Lists: the selected item (1-based, 0 none), the selection kind (0 single, 1 multiple,
  /// 2 extended) and, for combo boxes, the lines the list drops.
  int32_t Selected = 0;
  int32_t SelectionKind = 0;
  int32_t DropLines = 8;
  /// Lists: the items the list holds, as far as known (0 when not).
  int32_t ListLines = 0;
  /// Lists that select more than one item: the items selected (1-based, rising).
  std::vector<int32_t> SelectedItems;
  /// Combo boxes: the style (0 a drop-down list, 1 one with an edit box, 2 a list always open)
  /// and the least width of the list dropped, in pixels (0: the box's own).
  int32_t DropStyle = 0;
  int32_t DropWidth = 0;
  /// Check boxes, option buttons and group boxes: the character of the key that works the
  /// control with the menu key (0 none).
  int32_t Accelerator = 0;
  /// Printed with the sheet.
  bool Printed = true;
  /// Controls showing text: the runs of its caption (first character, the workbook's font
  /// index; the caption starts in font 0 before the first), where it stands (as TXO records
  /// count: across 1 left, 2 centred, 3 right, 4 justified, 7 distributed; down 1 top,
  /// 2 centred, 3 bottom, 4 justified, 7 distributed; 0 the kind's own: a button's centred both
  /// ways, the others' left and centred down) and the formula (BIFF8 tokens) of the cell it is
  /// taken from (empty: the caption is its own).
  std::vector<std::pair<int32_t, int32_t>> TextRuns;
  int32_t HorizontalAlignment = 0;
  int32_t VerticalAlignment = 0;
  TBytes TextLink;
  /// Option buttons: the next button of its group, as a position in the list of controls it is
  /// part of (the last names the first, a lone button itself); -1 when none is known.
  int32_t NextInGroup = -1;
};

struct TFormControlReader {
  /// The form controls among the shapes of `drawing` standing on the sheet, in drawing order.
  /// Drop-down lists the program draws itself (autofilter and validation arrows, pivot fields)
  /// are not among them. A control whose OBJ record cannot be walked keeps what was read before
  /// the damage. Never raises.
  static std::vector<TFormControlInfo> ReadAll(const TDrawing& drawing);
  /// Makes the option buttons of `controls` consistent before they are written, group by group:
  /// a group is the buttons lying wholly inside one group box (the smallest of those holding
  /// them) or, for the others, the sheet's; in drawing order each names the next (the last the
  /// first), the first alone is flagged first, one at most is checked (the first checked) and
  /// all are tied to the group's cell (that of the first button with one). Never raises.
  static void FixOptionButtons(std::vector<TFormControlInfo>& controls);
};

struct TFormControlWriter {
  /// The shape of `control` as TDrawing::AddShapes takes it: a control shape over the corners
  /// its Shape gives, with its anchor flags, and an OBJ record of its kind holding its settings
  /// and formulas (BIFF8 tokens as TFormControlInfo holds them; one of more than 1,024 bytes of
  /// tokens is left out) in the sub-records TFormControlReader reads; buttons, check boxes,
  /// option buttons, labels, group boxes, edit boxes and dialog frames show Shape.Text in a TXO
  /// record with its runs, alignment and linked cell; the shape carries Shape.Name. Values are cut
  /// to the 16-bit range the records hold. Not stated: the ring that ties option buttons of one
  /// group (NewShapes states it), and of a list that selects more than one item the lines past
  /// 4,000 (a reader takes them from the list's cells) with the items selected among them, and an
  /// edit box's own settings (what it takes, several lines, a scroll bar): the control keeps its
  /// kind, place and text. Core error 0 for a kind that is no form control or a text longer than
  /// 65,535 characters.
  static TDrawing::TNewShape NewShape(const TFormControlInfo& control);
  /// The shapes of `controls` for one AddShapes call, in order: each as NewShape makes it, an
  /// option button naming the object of the next of its group (NextInGroup) as the records
  /// chain a group's buttons.
  static std::vector<TDrawing::TNewShape> NewShapes(const std::vector<TFormControlInfo>& controls);
  /// The OBJ sub-record naming the macro an object runs (a control's, a shape's, a picture's):
  /// `tokens` (BIFF8) as its formula. Empty for no tokens, and for more than 1,024 bytes of them
  /// (as a control's formulas, so that the record stays within its size).
  static TBytes MacroSubRecord(const TBytes& tokens);
  /// Makes the TXO record data `txo` (as TDrawing::ShapeText makes it) take its text from the
  /// cell `tokens` (BIFF8) name, the text it holds staying as last shown. Nothing for no tokens,
  /// and for more than 1,024 bytes of them (as MacroSubRecord).
  static void SetTextLink(const TBytes& tokens, TBytes& txo);
};
