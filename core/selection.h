// Files judged together: the page that the other files of one selection (the dialog's) or one
// folder (the command's) were confidently judged in presets a file whose own evidence is thin,
// where that file reads plausibly in it. Forty short notes in Windows 1251 leave no doubt
// together, although each alone holds too few letters to tell its page.
#pragma once

#include <cstddef>
#include <vector>

#include "core/judgement.h"

class SelectionPages {
 public:
  // Counts a judgement that names its page with evidence enough (neither thin nor UTF-8, a
  // mark, or binary); the others tell nothing of the selection's page.
  void Add(const FileJudgement& judgement);
  // The row that more than half of the confident judgements named, or -1.
  int Row() const;
  // How many judgements were counted.
  int Confident() const { return confident_; }

 private:
  int counts_[CODE_PAGE_COUNT] = {};
  int confident_ = 0;
};

// Presets `selection_row` in *judgement where its evidence is thin and the row reads it plausibly;
// leaves it as it is otherwise (and for a selection_row of -1).
void JudgeTogether(int selection_row, FileJudgement* judgement);

// Adds to *pages the judgements of the regular files among `entries` (links not followed), each
// judged from its window (JudgeFile) with `settings`, at most `limit` of them.
void AddJudgedFiles(const std::vector<const BEntry*>& entries, const ChoiceSettings& settings,
                    SelectionPages* pages, size_t limit = 64);
