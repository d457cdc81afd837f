#pragma once
// The form controls a package sheet keeps as read (each `control` of its `controls` element with
// its properties part and its shape in the legacy drawing), stated as form controls of the model
// so that an XLS save writes them as control shapes with their OBJ and TXO records.

#include <cstdint>
#include <vector>

#include "workbook/formula/FormulaContext.h"
#include "workbook/model/formats/XlsFontRecords.h"
#include "workbook/model/sheet/XlsFormControls.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/xlsx/drawings/XlsxKeptDrawingToXls.h"

struct TXlsxKeptControlsToXls {
  /// The controls of `sheet`'s kept `controls` element, in order. From each control's properties
  /// part: its kind, check state, first button of a group, linked cell and list (formulas read
  /// as formulas of sheet `sheetIndex` against `context`), value, range, step and page, across,
  /// selected item (and items, of a list selecting several) and selection kind, a combo box's
  /// style, drop lines and list width, drawn flat; from the control its name and whether it
  /// prints; from its shape of the legacy drawing (the shape whose id the control names): where
  /// it lies (its `Anchor`, cells and offsets as TXlsxKeptDrawingToXls::Read makes them),
  /// whether it moves and sizes with its cells, its caption, its accelerator key and whether it
  /// prints (unless the control says), its caption's fonts (from its text box's formatting tags,
  /// added to `fonts` as AddFont adds them) and alignment (the properties part's, else the
  /// shape's data's, else its paragraph's across), and the cell the caption is taken from (the
  /// properties part's `fmlaTxbx`, else the shape's); its macro from the control, else from its
  /// shape. The option buttons are made consistent (TFormControlReader::FixOptionButtons). A macro
  /// naming a procedure of the workbook's code (no defined name: "[0]!Module1.Run") becomes a
  /// name of the workbook's own book (TReferences::AddOwnBookName, which adds it to `context`'s
  /// references). Left out: a control whose properties part is missing or does not read or
  /// names no kind of control known, one without a shape
  /// that places it, and of a control a formula that does not read or that BIFF8 cannot hold, a
  /// macro that names neither a name, a cell nor a procedure (or a link the workbook lacks), and
  /// a caption longer than 65,535 characters. Places and
  /// formulas are as the kept XML now names them (TXlsxKeptAnchorsXml::Commit brings them up to
  /// the edits of the cells). After them, in drawing order, the controls of the legacy drawing
  /// that no `control` names (as older writers keep controls), with the same settings from
  /// their shapes' data. Never raises but what running out of memory raises.
  static std::vector<TFormControlInfo> Read(const TSheet& sheet, const TFormulaContext& context,
                                            int32_t sheetIndex, TFontRecordList& fonts);
  /// The drawing objects that state `controls` (TFormControlWriter::NewShape), in order, for
  /// TXlsxKeptDrawingToXls::Add.
  static std::vector<TXlsDrawingObject> Objects(const std::vector<TFormControlInfo>& controls);
  /// The BIFF8 tokens of the macro a package names for an object (a control's, a shape's, a
  /// picture's), read as a formula of sheet `sheetIndex` against `context`: a formula naming a
  /// defined name, a name of a linked book or a cell, also as a name of the workbook itself
  /// ("[0]!Macro1"); else a procedure of the workbook's code ("[0]!Module1.Run", "Run": letters,
  /// digits, underscores and dots) as a name of the workbook's own book
  /// (TReferences::AddOwnBookName, which adds it to `context`'s references). Empty for anything
  /// else, which the records could not read back. Never raises but what running out of memory
  /// raises.
  static TBytes MacroTokens(const UString& text, const TFormulaContext& context,
                            int32_t sheetIndex);
  /// The BIFF8 tokens of the formula `text` of a package object (a control's linked cell, a
  /// shape's text link), read as a formula of sheet `sheetIndex` against `context`. Empty for no
  /// formula or one that does not read or cannot be written. Never raises but what running out of
  /// memory raises.
  static TBytes FormulaTokens(const UString& text, const TFormulaContext& context,
                              int32_t sheetIndex);
};
