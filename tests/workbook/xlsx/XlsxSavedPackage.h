#pragma once
// A workbook made from the empty template and saved as a package, and the package taken apart
// again: its parts by name, each part parsed into a small element tree, and its relationships.
// For tests that check what a save writes element by element.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/TemplateFiles.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/core/FakeExcelFile.h"
#include "workbook/xls/XlsRecordLoader.h"
#include "workbook/xls/XlsSheetRecordSource.h"
#include "workbook/xlsx/XlsxRecordWriter.h"
#include "workbook/xlsx/package/Zippy.h"
#include "workbook/xlsx/package/__VzXmlReader.h"

namespace saved_package {

/// A workbook made from the empty template, with columns beside its one sheet.
struct TTemplateBook {
  TFakeExcelFile File;
  TWorkbook Workbook{&File};
  TFileProps Props;
  std::unique_ptr<TColInfoList> Columns;
  /// The storages of embedded OLE objects the save finds (none by default).
  TXlsxOleObjects::TStorageSource OleStorages;

  TTemplateBook() {
    const TBytes stream = template_files::Stream(
        template_files::Templates().at(template_files::kEntries[0]), u"Workbook");
    TMemoryBiffStream input(stream);
    TEncryptionData encryption;
    TBinRecordLoader loader(input, encryption);
    loader.ReadHeader();
    TBinSheetRecordSource source(loader);
    Workbook.LoadFromStream(source);
    Columns = std::make_unique<TColInfoList>(true);
    Workbook.Get_Sheets().Get_Item(0)->Cells->SetColumns(Columns.get());
  }
  TSheet& Sheet() { return *Workbook.Get_Sheets().Get_Item(0); }

  /// `strict`: as a package read with the strict namespaces is saved.
  std::vector<uint8_t> Save(bool strict = false) {
    TXlsxSaveSettings settings;
    settings.File = &File;
    settings.StrictOpenXml = strict;
    settings.SheetColumns = {Columns.get()};
    settings.OleStorages = OleStorages;
    rtl::TMemoryStream out;
    SaveWorkbookAsXlsx(out, Workbook, Props, settings, false, false);
    return out.Bytes();
  }
};

/// The parts of a package by name.
inline std::map<std::string, std::string> Parts(const std::vector<uint8_t>& bytes) {
  std::map<std::string, std::string> parts;
  TZippyReader zip(true);
  zip.Open(std::make_unique<rtl::TMemoryStream>(bytes));
  for (int32_t i = 0; i < zip.Files().Count(); ++i) {
    const TZipFileInfo& info = zip.Files().GetItemsByIndex(i);
    const std::vector<uint8_t> data = template_files::ReadStream(*zip.GetFile(info));
    parts[rtl::ToUtf8(info.FileName)] = std::string(data.begin(), data.end());
  }
  return parts;
}

/// A parsed element: local name, attributes (prefixed ones as "prefix:name"), text, children.
struct TNode {
  std::string Name;
  std::map<std::string, std::string> Atts;
  std::string Text;
  std::vector<TNode> Kids;

  const TNode& Kid(const std::string& name) const {
    for (const TNode& k : Kids)
      if (k.Name == name) return k;
    ADD_FAILURE() << Name << " has no " << name;
    static const TNode none;
    return none;
  }
  bool Has(const std::string& name) const {
    for (const TNode& k : Kids)
      if (k.Name == name) return true;
    return false;
  }
  std::vector<std::string> KidNames() const {
    std::vector<std::string> names;
    for (const TNode& k : Kids) names.push_back(k.Name);
    return names;
  }
  std::vector<const TNode*> All(const std::string& name) const {
    std::vector<const TNode*> found;
    for (const TNode& k : Kids)
      if (k.Name == name) found.push_back(&k);
    return found;
  }
  std::string Att(const std::string& name) const {
    auto it = Atts.find(name);
    return it == Atts.end() ? "<none>" : it->second;
  }
};

inline TNode Parse(const std::string& text) {
  rtl::TMemoryStream in(std::vector<uint8_t>(text.begin(), text.end()));
  TXmlReader r(in, u"part.xml");
  TNode root;
  std::vector<TNode*> stack;
  while (r.Read()) {
    if (r.IsEndElement()) {
      stack.pop_back();
      continue;
    }
    TNode node;
    node.Name = rtl::ToUtf8(r.LocalName());
    for (const TXmlAtt& a : r.GetAttributes()) {
      if (a.Prefix == u"xmlns" || (a.Prefix.empty() && a.LocalName == u"xmlns")) continue;
      node.Atts[(a.Prefix.empty() ? "" : rtl::ToUtf8(a.Prefix) + ":") + rtl::ToUtf8(a.LocalName)] =
          rtl::ToUtf8(a.Value);
    }
    TNode* placed;
    if (stack.empty()) {
      root = std::move(node);
      placed = &root;
    } else {
      stack.back()->Kids.push_back(std::move(node));
      placed = &stack.back()->Kids.back();
    }
    if (!r.IsEmptyElement()) {
      stack.push_back(placed);
      UString text;
      if (r.TryReadElementContentAsString(text)) placed->Text = rtl::ToUtf8(text);
    }
  }
  return root;
}

/// Relationship id -> "type word|target" of a relationship part.
inline std::map<std::string, std::string> Rels(const std::string& text) {
  std::map<std::string, std::string> rels;
  for (const TNode& rel : Parse(text).Kids) {
    const std::string type = rel.Att("Type");
    rels[rel.Att("Id")] = type.substr(type.rfind('/') + 1) + "|" + rel.Att("Target");
  }
  return rels;
}

/// Writes `bytes` to a fresh temporary file and returns its path; the caller removes it.
inline std::filesystem::path SaveToTemp(const std::string& stem, const std::vector<uint8_t>& bytes,
                                        const std::string& extension = ".xlsx") {
  const auto path = testing_paths::UniqueTempPath(stem, extension);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace saved_package
