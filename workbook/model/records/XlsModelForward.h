#pragma once
// Classes of the record model that the record base refers to only by pointer or reference. They
// are defined by the sections, lists and cell lists built on top of the base.

class TSheetInfo;         // copy context of copies, inserts, deletes and moves
class TSheet;             // one sheet section
class TWorkbookGlobals;   // the workbook's global section
class TBorderList;        // the workbook's shared border sets
class ICellList;          // the cell list as seen by the cell records
class TOpenXmlWriter;     // XLSX element writer
class TFormulaRecord;     // formula cell record
class TSSTEntry;          // shared-string entry (a text cell)
class TPxlStream;         // Pocket Excel output
class TExcelFile;         // the workbook file object
class TBaseRecordLoader;  // the loader of a record stream (XLS layer)
class TPxlSaveData;       // context of a Pocket Excel save

struct TOle2EncryptionData;  // the encoding engine of the stream being written
