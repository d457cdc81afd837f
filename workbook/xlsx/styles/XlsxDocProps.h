#pragma once
// The three document-property parts of a workbook package (core, extended and custom), written
// from the workbook's property holders. A core or extended holder that is still empty at save
// time is filled from the file's standard OLE properties and stays filled.

#include <cstdint>
#include <vector>

#include "rtl/UString.h"
#include "workbook/xls/_UOle2Properties.FileProps.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

/// What the extended part says about the workbook itself rather than its property holders.
struct TXlsxAppPropsInfo {
  /// Names of the visible sheets in sheet order (hidden and very hidden ones left out).
  std::vector<UString> VisibleSheetNames;
  /// The workbook has a workbook password.
  bool HasWorkbookPassword = false;
  /// Opening read-only is recommended.
  bool ReadOnlyRecommended = false;
  /// The shared workbook has a password.
  bool SharedWorkbookHasPassword = false;
};

class TOpenXmlReader;

/// Reading and writing of /docProps/core.xml, /docProps/app.xml and /docProps/custom.xml.
struct TXlsxDocProps {
  static constexpr UStringView kCoreContentType =
      u"application/vnd.openxmlformats-package.core-properties+xml";
  static constexpr UStringView kExtendedContentType =
      u"application/vnd.openxmlformats-officedocument.extended-properties+xml";
  static constexpr UStringView kCustomContentType =
      u"application/vnd.openxmlformats-officedocument.custom-properties+xml";
  /// The application named when the workbook keeps no name of its own.
  static constexpr UStringView kApplicationName = u"VivuZed Engine";
  /// The kit version the extended part's AppVersion is made from.
  static constexpr UStringView kKitVersion = u"6.22";

  /// Writes /docProps/core.xml and the package relationship `relationshipNumber`. An empty core
  /// holder is first filled from `oleSource` (or left with empty texts when there is none).
  /// Created and modified dates are the kept texts when their keep flags say so, else the
  /// current time in UTC. Errors of the OLE query and of the writer pass through.
  static void WriteCoreFileProperties(TOpenXmlWriter& writer, TFileProps& props,
                                      IStandardOlePropertySource* oleSource,
                                      int32_t relationshipNumber);
  /// The document of the core part, into the part the writer has open.
  static void WriteActualCoreFileProperties(TOpenXmlWriter& writer, const TCoreFileProps& core);

  /// Writes /docProps/app.xml and the package relationship `relationshipNumber`, filling an empty
  /// extended holder as the core writer does.
  static void WriteExtendedFileProperties(TOpenXmlWriter& writer, TFileProps& props,
                                          IStandardOlePropertySource* oleSource,
                                          const TXlsxAppPropsInfo& info,
                                          int32_t relationshipNumber);
  /// The document of the extended part. `core` may be null (no kept application name).
  static void WriteActualExtendedFileProperties(TOpenXmlWriter& writer,
                                                const TExtendedFileProps& extended,
                                                const TCoreFileProps* core,
                                                const TXlsxAppPropsInfo& info);

  /// Writes /docProps/custom.xml and the package relationship `relationshipNumber` when the
  /// custom holder exists and holds a property; nothing otherwise. XLS messages 94 and 95 of the
  /// property ids pass through before the part is created.
  static void WriteCustomFileProperties(TOpenXmlWriter& writer, const TFileProps& props,
                                        int32_t relationshipNumber);

  /// Reads the package's core, extended and custom property parts into `props`: a holder is
  /// made for each part the package has (the application name of the extended part goes to the
  /// core holder), texts as written, dates as their W3C texts, the keep flags left false. A part
  /// that cannot be read is left out rather than failing the open: the properties are not what
  /// a workbook is opened for. A custom property whose value is not a single typed value
  /// (a vector, an array, a blob) is left out.
  static void ReadFileProperties(TOpenXmlReader& reader, TFileProps& props);

  /// "06.0022" of "6.22": major part padded with "0" and cut to two characters, minor part to
  /// four; "00.0000" for a version without a point.
  static UString AppVersionText(UStringView version);
  /// The current time in UTC as "yyyy-MM-ddTHH:mm:ssZ".
  static UString NowUtcText();
};
