#pragma once
// What opening a file and starting a new one share: the embedded empty templates, the
// compound-file image a workbook without one of its own is saved into, and the BIFF8 load.

#include "workbook/core/VzBytes.h"
#include "workbook/core/VzConsts.h"

class TWorkbook;
class IBiffStream;
class TProtection;

namespace xls_file_images {

/// The compound file of the empty template of `format`, from the embedded archive.
TBytes EmptyTemplateFile(TExcelFileFormat format);
/// The compound file of the v2007 template with an empty "Workbook" stream ready for the records
/// of a save, its summary stream stamped with the current time: the container of every XLS save
/// of a workbook that was not read from a compound file of its own.
TBytes GenericOtherStreams();
/// Loads a BIFF8 workbook stream from its position into `workbook` (which must be new). An
/// encrypted stream is opened with the password of `protection` (or its event); without one it
/// fails with XLS message 52. After an encrypted load, `protection` holds the password that
/// opened it and the file's method. The loader's errors pass through.
void LoadBiff8Workbook(TWorkbook& workbook, IBiffStream& records,
                       TProtection* protection = nullptr);

}  // namespace xls_file_images
