/*
 * Keeps rows as vectors of cell text, each sized to the column count when it is appended. Every
 * method takes the one mutex, so the worker thread can write cells while a test reads them. Calls
 * naming a row or column outside the list change nothing and read back as empty text, false or -1,
 * so they never fail.
 */
#include "support/MemoryListView.h"

int MemoryListView::rowCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(rows_.size());
}

// The new row's index is the old row count: on an empty list this returns 0.
int MemoryListView::appendRow() {
    std::lock_guard lock(mutex_);
    rows_.emplace_back(static_cast<std::size_t>(columnCount_));
    return static_cast<int>(rows_.size()) - 1;
}

GbkText MemoryListView::cellText(int row, int column) const {
    std::lock_guard lock(mutex_);
    if (!hasRow(row) || column < 0 || column >= columnCount_) return {};
    return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void MemoryListView::setCellText(int row, int column, const GbkText& text) {
    std::lock_guard lock(mutex_);
    if (!hasRow(row) || column < 0 || column >= columnCount_) return;
    rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
}

// The guard check and the write happen under one lock, so another thread cannot change the guard
// cell between them; a mismatch or a bad index leaves the row as it was and returns false.
bool MemoryListView::setCellTextIf(int row, int column, const GbkText& text, int guardColumn,
                                   const GbkText& guardText) {
    std::lock_guard lock(mutex_);
    if (!hasRow(row) || column < 0 || column >= columnCount_ || guardColumn < 0 ||
        guardColumn >= columnCount_) {
        return false;
    }
    std::vector<GbkText>& cells = rows_[static_cast<std::size_t>(row)];
    if (cells[static_cast<std::size_t>(guardColumn)] != guardText) return false;
    cells[static_cast<std::size_t>(column)] = text;
    return true;
}

// The selection is dropped as well, since its old index would otherwise point past the end or at a
// later row.
void MemoryListView::deleteAllRows() {
    std::lock_guard lock(mutex_);
    rows_.clear();
    selected_ = -1;
}

// Only valid rows are recorded; an invalid request keeps the previous value, and -1 remains until
// the first valid one.
void MemoryListView::ensureRowVisible(int row) {
    std::lock_guard lock(mutex_);
    if (hasRow(row)) lastVisible_ = row;
}

int MemoryListView::selectedRow() const {
    std::lock_guard lock(mutex_);
    return hasRow(selected_) ? selected_ : -1;
}

void MemoryListView::selectRow(int row) {
    std::lock_guard lock(mutex_);
    selected_ = hasRow(row) ? row : -1;
}

int MemoryListView::lastVisibleRequest() const {
    std::lock_guard lock(mutex_);
    return lastVisible_;
}

// Returns a copy made under the lock, so the caller gets one consistent snapshot.
std::vector<std::vector<GbkText>> MemoryListView::rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
}
