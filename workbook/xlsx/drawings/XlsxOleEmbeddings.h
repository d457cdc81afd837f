#pragma once
// Embedded objects whose package part is no compound file: a document of a program that stores
// its documents as zip packages, or plain bytes. An XLS file holds every embedded object as a
// storage of its compound file, so such an embedding goes into one made for it; a package save
// of the XLS file takes a document back out of its storage.

#include <optional>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"

struct TXlsxOleEmbeddings {
  /// The storage, as a compound file of its own, an embedding part `data` gives: a compound file
  /// is one already and comes as it is; of the others,
  /// - a zip package (its first bytes say so) goes whole into the "Package" stream, the storage
  ///   of the class `progId` names (its class id where the class is one of the package documents
  ///   this system knows, and the CompObj stream naming it, in UTF-16 too where the name holds
  ///   characters outside ASCII), with the `\x01Ole` stream of an embedded object;
  /// - any other bytes go in as a packaged file: the `\x01Ole10Native` stream holds them under
  ///   the file name of `partName` (a name with characters outside ASCII in its UTF-16 forms too,
  ///   after the bytes; its ANSI forms show those characters as '?'), in a storage of the
  ///   packager's class; `progId` becomes "Package", the class the object's record names then.
  /// Never raises but what running out of memory raises.
  static TBytes StorageOf(TByteSpan data, UStringView partName, UString& progId);

  /// A package document as the package's embedding part holds it.
  struct TPackageDocument {
    TBytes Data;
    UString ContentType;
    /// The part name's extension, without its dot ("docx").
    UString Extension;
  };
  /// The document an object of class `progId` holds in the "Package" stream of its `storage`
  /// (a compound file), where the class is a package document this system knows and the stream
  /// holds a zip package; none otherwise (the storage then goes to a package whole). Never
  /// raises but what running out of memory raises.
  static std::optional<TPackageDocument> PackageOf(const TBytes& storage, UStringView progId);

  /// The class name (program id) the `\x01CompObj` stream of the compound file `storage` gives:
  /// its Unicode form where the stream holds one, else its ANSI form. Empty when the storage has
  /// no such stream, or it or the stream does not read (every count is checked against what
  /// remains). Never raises but what running out of memory raises.
  static UString ClassNameOf(const TBytes& storage);
};
