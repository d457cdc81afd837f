#pragma once
// The transaction grid's table model: it stores no cell text. Every cell is asked of the window
// when the view paints it, so a change of the date format needs only a repaint and the grid never
// holds a copy of the data.

#include <QAbstractTableModel>
#include <functional>

#include "rtl/StringList.h"
#include "rtl/UString.h"

/// A table of RowCount rows and one column per caption. Cell texts come from the value callback
/// (column, row); alignment and header texts from the captions.
class TTransactionsModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  /// Answers the text of a cell; called for rows below RowCount only.
  using TValueFunc = std::function<UString(int Col, int Row)>;

  TTransactionsModel(const rtl::TStringList& captions, TValueFunc value, QObject* parent);

  /// Sets the number of rows the grid shows (the window sets it after every load and clear).
  /// The rows' data must stay alive until the next call.
  void SetRowCount(int count);
  int RowCount() const { return rowCount_; }
  /// Asks the view to fetch every visible cell again (new date format, changed amounts).
  void Refresh();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  std::vector<UString> captions_;
  std::vector<bool> rightAligned_;
  TValueFunc value_;
  int rowCount_ = 0;
};
