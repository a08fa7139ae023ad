/*
 * Tallies the code pages that confidently judged files name, so that their majority can settle a
 * file with thin evidence: AddJudgedFiles fills the counts, Row picks the winner, JudgeTogether
 * applies a row.
 */
#include "core/selection.h"

#include <sys/stat.h>

#include "platform/storage/Entry.h"

void SelectionPages::Add(const FileJudgement& judgement) {
  if (judgement.binary || judgement.thin_evidence || !judgement.CodePageDetected()) return;
  const int row = judgement.code_page_row;
  if (row < 0 || row >= CODE_PAGE_COUNT) return;
  ++counts_[row];
  ++confident_;
}

int SelectionPages::Row() const {
  // At most one row can hold more than half, so the scan order does not matter: 3 of 5 wins, 2 of
  // 4 gives -1, and so does an empty tally.
  for (int row = 0; row < CODE_PAGE_COUNT; ++row)
    if (2 * counts_[row] > confident_) return row;
  return -1;
}

void JudgeTogether(int selection_row, FileJudgement* judgement) {
  if (selection_row < 0 || !judgement->thin_evidence) return;
  if ((judgement->plausible_rows & RowBit(selection_row)) == 0) return;
  judgement->code_page_row = selection_row;
}

void AddJudgedFiles(const std::vector<const BEntry*>& entries, const ChoiceSettings& settings,
                    SelectionPages* pages, size_t limit) {
  size_t judged = 0;
  for (const BEntry* entry : entries) {
    if (judged == limit) break;
    // Regular files only: opening a FIFO for reading would wait for a writer.
    struct stat st;
    if (entry->InitCheck() != B_OK || entry->GetStat(&st) != B_OK || !S_ISREG(st.st_mode))
      continue;
    FileJudgement judgement;
    if (!JudgeFile(*entry, &judgement, nullptr, settings)) continue;
    // A judged file uses up the limit even if Add then ignores it; one skipped above does not.
    ++judged;
    pages->Add(judgement);
  }
}
