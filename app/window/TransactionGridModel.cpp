/*
 * Feeds the transaction view on demand: the constructor fixes the columns from the captions,
 * SetRowCount sets the row total, and data passes each request for a cell's text to the callback.
 * Caption and alignment vectors are filled in step, so one column index reads both.
 */
#include "app/window/TransactionGridModel.h"

#include "app/ParsedTransactionColumnNames.h"

TTransactionsModel::TTransactionsModel(const rtl::TStringList& captions, TValueFunc value,
                                       QObject* parent)
    : QAbstractTableModel(parent), value_(std::move(value)) {
  for (const UString& caption : captions.Items()) {
    captions_.push_back(caption);
    rightAligned_.push_back(GetParsedColumnAttributes(caption).RightAligned);
  }
}

// The reset makes the view discard its indexes and selection, which would otherwise point at rows
// that are gone; a negative count is taken as 0.
void TTransactionsModel::SetRowCount(int count) {
  beginResetModel();
  rowCount_ = count < 0 ? 0 : count;
  endResetModel();
}

void TTransactionsModel::Refresh() {
  // Without rows or columns the bottom right index would be built from -1 and be invalid.
  if (rowCount_ == 0 || captions_.empty()) return;
  emit dataChanged(index(0, 0), index(rowCount_ - 1, static_cast<int>(captions_.size()) - 1),
                   {Qt::DisplayRole});
}

int TTransactionsModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells of a flat table have no children.
  return parent.isValid() ? 0 : rowCount_;
}

int TTransactionsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(captions_.size());
}

QVariant TTransactionsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount_ ||
      index.column() >= static_cast<int>(captions_.size()))
    return {};
  if (role == Qt::DisplayRole) {
    // Calling an empty std::function would throw, so an unset callback gives a blank cell.
    const UString text = value_ ? value_(index.column(), index.row()) : UString();
    return QString::fromStdU16String(text);
  }
  if (role == Qt::TextAlignmentRole) {
    const Qt::Alignment h = rightAligned_[index.column()] ? Qt::AlignRight : Qt::AlignLeft;
    return static_cast<int>((h | Qt::AlignVCenter).toInt());
  }
  return {};
}

QVariant TTransactionsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(captions_.size()))
    return QAbstractTableModel::headerData(section, orientation, role);
  if (role == Qt::DisplayRole) return QString::fromStdU16String(captions_[section]);
  return {};
}
