// Notes of an XLS sheet saved into a package as comments: the formatting runs of a note's text
// become rich text runs of its comment, its box stands in the legacy drawing where the sheet's
// drawing places it with its text aligned as the note's TXO says, and a strict package goes
// without the legacy drawing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/workbook/xlsx/XlsxSavedPackage.h"
#include "workbook/model/sheet/XlsComment.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"

namespace comments_writer_test {

using saved_package::Parse;
using saved_package::Parts;
using saved_package::Rels;
using saved_package::SaveToTemp;
using saved_package::TNode;
using saved_package::TTemplateBook;

// A comment at B2 whose first four characters ("Ann:") are in a bold font of the workbook.
void AddBoldLeadComment(TTemplateBook& book) {
  TSheet& sheet = book.Sheet();
  ASSERT_EQ(sheet.AddComments({{1, 1, u"Ann: paid twice", u"Ann", false}}), 1);
  TVzFont bold = book.Workbook.Get_Globals().Formats.Fonts.GetFont(0);
  bold.Style = bold.Style.With(TVzFontStyle::Bold);
  const int32_t boldIndex = book.Workbook.Get_Globals().Formats.Fonts.AddFont(bold);
  for (int32_t i = 0; i < sheet.Drawing.Get_Count(); ++i) {
    TxBaseRecord& txo = *sheet.Drawing.Get_Item(i);
    if (txo.Id != BiffId::kTxo) continue;
    TxBaseRecord* runs = txo.Continue.get();
    while (runs && runs->Continue) runs = runs->Continue.get();
    ASSERT_NE(runs, nullptr);
    txo.SetWord(12, 24);
    // The text centred across the box and at its bottom.
    txo.SetWord(0, (txo.GetWord(0) & ~0x7E) | (2 << 1) | (3 << 4));
    runs->Data = {0,  0, static_cast<uint8_t>(boldIndex),
                  0,  0, 0,
                  0,  0,  // bold from 0
                  4,  0, 0,
                  0,  0, 0,
                  0,  0,  // font 0 from 4
                  15, 0, 0,
                  0,  0, 0,
                  0,  0};  // the end
  }
}

TEST(XlsxCommentsWriter, RunsBecomeRichTextAndTheBoxKeepsItsPlace) {
  TTemplateBook book;
  AddBoldLeadComment(book);
  const std::vector<TCommentInfo> comments = TCommentReader::ReadAll(book.Sheet());
  ASSERT_EQ(comments.size(), 1u);
  ASSERT_TRUE(comments[0].HasBox);
  const TCommentBox& box = comments[0].Box;
  const auto properties = book.Sheet().GetCommentProperties(1, 1);
  ASSERT_TRUE(properties.has_value());
  EXPECT_EQ(properties->Box, TXlsCellRange::Create(box.Row1, box.Col1, box.Row2, box.Col2));

  const auto parts = Parts(book.Save());
  const TNode text =
      Parse(parts.at("xl/comments1.xml")).Kid("commentList").Kid("comment").Kid("text");
  const auto runs = text.All("r");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]->Kid("t").Text, "Ann:");
  EXPECT_EQ(runs[0]->Kid("rPr").All("b").size(), 1u);
  EXPECT_EQ(runs[1]->Kid("t").Text, " paid twice");
  EXPECT_TRUE(runs[1]->Kid("rPr").All("b").empty());

  const TNode vml = Parse(parts.at("xl/drawings/vmlDrawing1.vml"));
  const std::string anchor = vml.Kid("shape").Kid("ClientData").Kid("Anchor").Text;
  // Offsets in pixels: 1/1024 of a 64-pixel column, 1/256 of a 17-pixel row.
  const std::string expected =
      std::to_string(box.Col1) + ", " + std::to_string(box.Dx1 * 64 / 1024) + ", " +
      std::to_string(box.Row1) + ", " + std::to_string(box.Dy1 * 17 / 256) + ", " +
      std::to_string(box.Col2) + ", " + std::to_string(box.Dx2 * 64 / 1024) + ", " +
      std::to_string(box.Row2) + ", " + std::to_string(box.Dy2 * 17 / 256);
  EXPECT_EQ(anchor, expected);
  const TNode& data = vml.Kid("shape").Kid("ClientData");
  EXPECT_EQ(data.Kid("TextHAlign").Text, "Center");
  EXPECT_EQ(data.Kid("TextVAlign").Text, "Bottom");
  EXPECT_EQ(vml.Kid("shape").Att("fillcolor"), "#ffffe1") << "a system colour: the note colour";

  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const auto path = SaveToTemp("quorvex_comment_runs", book.Save());
  const std::string read = testing_paths::RunPython(python, R"(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
cell = openpyxl.load_workbook(sys.argv[1]).active['B2']
print(cell.comment.author, '|', cell.comment.text)
)",
                                                    {path.string()});
  std::filesystem::remove(path);
  EXPECT_EQ(read, "Ann | Ann: paid twice\n");
}

TEST(XlsxCommentsWriter, StrictPackagesHaveCommentsWithoutTheLegacyDrawing) {
  TTemplateBook book;
  AddBoldLeadComment(book);
  const auto parts = Parts(book.Save(true));
  EXPECT_EQ(parts.count("xl/drawings/vmlDrawing1.vml"), 0u);
  EXPECT_TRUE(Parse(parts.at("xl/worksheets/sheet1.xml")).All("legacyDrawing").empty());
  EXPECT_EQ(Rels(parts.at("xl/worksheets/_rels/sheet1.xml.rels")),
            (std::map<std::string, std::string>{{"flId1", "comments|../comments1.xml"}}));
  EXPECT_EQ(Parse(parts.at("xl/comments1.xml")).Kid("commentList").All("comment").size(), 1u);
}

}  // namespace comments_writer_test
