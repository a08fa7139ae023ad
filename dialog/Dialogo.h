// Dialogo: the conversion dialog. It walks through the selected files one at a time: presents
// each (sniffs it, presets the source menus, writes the two status lines), enables Convert once
// all four menus hold a choice, and converts, skips or cancels as the user says. It quits after
// the last file, on Cancel or the close box, and after any failure alert (a stop alert titled
// "Quillbyte" with the one button "Ok", not waited for); the files after the one on show are then
// left untouched. A conversion that runs longer than about half a second shows its progress in
// the second status line and a busy pointer until it ends. A conversion that would write
// substitutes, convert a file that looks binary, or leave the old text under the file's other
// names (hard links), asks first with a warning alert, waited for on
// the window's thread before anything is replaced: "Keep file" (also Enter, Escape and the close
// box) leaves the file as it was and on show with the four choices as they were, "Convert anyway"
// replaces it and moves on.
//
// With "Same for the remaining files" ticked, Convert converts the file on show and then each
// remaining file in turn with the same four choices, without showing it, as long as it agrees
// with them: it is text, and its judged line style and code page are the chosen sources (or the
// judgement left them open); a conversion that would lose anything keeps the file, without a
// word. The first file that does not agree, Cancel or clearing the box (each taken after the
// file in hand) stops the run: that file is shown as usual, the box cleared, and the third
// status line says how many files the run converted; a failure alert ends it as any other. While
// it goes on, the first status line says "file N of M" and the name.
//
// Every conversion's old text goes into the desktop's Trash where its file system has one that
// can be used; where not, the file is converted all the same and the status line says that no
// copy of its old text was kept (a warning alert after the last file).
//
// Threads: built and shown on one thread (the add-on entry's), which presents the first file
// before the window's thread exists; from then on only the window's thread touches it.
#pragma once

#include <deque>
#include <memory>
#include <optional>

#include "core/fichero.h"
#include "core/judgement.h"
#include "core/preview.h"
#include "core/selection.h"
#include "dialog/CajaCombinada.h"
#include "dialog/StatusTexts.h"
#include "platform/interface/Box.h"
#include "platform/interface/Button.h"
#include "platform/interface/CheckBox.h"
#include "platform/interface/StringView.h"
#include "platform/interface/TextView.h"
#include "platform/interface/Window.h"
#include "platform/storage/Entry.h"
#include "platform/support/List.h"

constexpr uint32 COMMAND_CONVERT = FourCharCode("CONV");
constexpr uint32 COMMAND_SKIP = FourCharCode("IGNO");
constexpr uint32 COMMAND_CANCEL = FourCharCode("CANC");
// Posted by the dialog to itself: the next file of a run of the same choices.
constexpr uint32 COMMAND_NEXT_OF_RUN = FourCharCode("RSTO");

using FileRef = entry_ref;
// The files still to present, in selection order, each owned; the head is the file on show.
using FileQueue = std::deque<std::unique_ptr<FileRef>>;

class Dialogo : public BWindow {
 public:
  // list holds FileRef pointers made with new, in selection order; the dialog takes them over
  // and deletes each when it is done with it (null entries are dropped). Built, not shown.
  explicit Dialogo(BList list);
  ~Dialogo() override;

  // Presents the first file and shows the window, which starts its thread. True when the
  // window is shown and its thread runs (with no screen the window quits at once, and its
  // thread counts as ended, so waiting for it returns at once). False when the dialog ended
  // while presenting its first file: its alert has been shown, the window was never shown and
  // is already destroyed, and the caller must not touch it again. Called once; take Thread()
  // before, since the dialog may be gone at any moment afterwards.
  bool ShowAndReport();
  // ShowAndReport, without the answer.
  void Show() override;

  void MessageReceived(BMessage* message) override;

  // Puts the two status lines for this leaf name, line style and code-page class into
  // "mensaje1" and "mensaje2".
  void PonMensaje(const char* name, int32 line_style, uint32 code_page_class);

 private:
  // What Convert was pressed with: the four menus' rows, read once, as the codes the conversion
  // takes and the code pages' labels that the warning names.
  struct Choices {
    LineStyle source_lines = LINEAS_UNIX;
    LineStyle target_lines = LINEAS_UNIX;
    CodePageId source_code_page = CODEPAGE_UTF8;
    CodePageId target_code_page = CODEPAGE_UTF8;
    const char* source_code_page_name = "";
    const char* target_code_page_name = "";
    int source_code_page_row = -1;
    int target_code_page_row = -1;
  };

  // Tells the user how a long conversion goes, from inside ConvierteFichero, and asks before one
  // that would lose something replaces the file.
  class ProgressReport : public ConversionObserver {
   public:
    // The share done goes into line and is the progress value of status, the text it is in.
    ProgressReport(Dialogo* window, BStringView* line, BView* status)
        : window_(window), line_(line), status_(status) {}
    // A conversion with these choices begins; the warning names its code pages. Without
    // `ask`, a conversion that would lose anything keeps the file without a word.
    void Start(const Choices& choices, bool ask);
    void Progress(int64_t done, int64_t total) override;
    LossChoice DecideOnLosses(const ConversionLosses& losses) override;
    FileReplacement::OldText WhereTheOldTextGoes() override {
      return FileReplacement::TRASHED_IF_POSSIBLE;
    }
    void OldTextTrashed(status_t status) override { trash_status_ = status; }
    void Finish();
    // Whether the old text of the conversion that ended is in the Trash (or nothing replaced
    // it).
    bool CopyKept() const { return trash_status_ == B_OK; }

   private:
    Dialogo* window_;
    BStringView* line_;
    BView* status_;
    Choices choices_;
    bigtime_t start_ = 0;
    bigtime_t last_shown_ = 0;
    bool shown_ = false;
    bool ask_ = true;
    status_t trash_status_ = B_OK;
  };

  // A run of the same choices over the remaining files: the choices, the file in hand's place
  // in it and its length (files, folders left out), and how many it converted.
  struct Run {
    bool active = false;
    Choices choices;
    int64 number = 0;
    int64 count = 0;
    int64 converted = 0;
  };

  // How converting the file on show ended.
  enum class ConversionOutcome { CONVERTED, KEPT, ENDED };

  void ConstruyeInterfazGrafica();
  // Gives false when the window has quit: the handler in hand must then stop at once.
  bool MuestraSiguienteFichero();
  // ENDED when the window has quit; KEPT when the file stays as it was and on show: the user
  // chose to keep it, or a menu holds no choice and nothing was done. A conversion whose flush
  // could not be confirmed is CONVERTED, with an alert saying so.
  ConversionOutcome ConvertirFicheroActual();
  // Converts the file on show with these choices; `ask` as ProgressReport::Start takes it.
  ConversionOutcome Convert(const Choices& choices, bool ask);
  // After the file on show was converted or skipped: drops it and presents the next one, with
  // a word where no copy of the old text was kept.
  void GoOn();
  // The run of the same choices, begun after the file on show was converted with them.
  void StartRun(const Choices& choices);
  void ConvertNextOfRun();
  // Ends the run at the head of the queue, which is presented as usual.
  void StopRun();
  // The four choice menus take picks, or not (while a run goes on).
  void EnableMenus(bool enabled);
  // Whether a file judged so, from the bytes of its window, agrees with the run's choices.
  static bool Agrees(const FileJudgement& judgement, const JudgedWindow& window,
                     const Choices& choices);
  // Why the file on show cannot be opened for reading, as the system says it.
  FailureReason WhyItCannotBeOpened() const;
  // The warning before a lossy conversion with these choices, answered on this thread: KEEP
  // unless the user chose "Convert anyway".
  LossChoice AskBeforeLosing(const ConversionLosses& losses, const Choices& choices);
  void ReiniciarPantalla();
  // The choices the four menus hold, or nothing while any of them holds no choice inside its
  // table.
  std::optional<Choices> MenuChoices() const;
  // Puts the three status lines of the file on show, from its judgement, into "mensaje1" to
  // "mensaje3", and gives them.
  StatusLines ShowJudgement(const char* name);
  // Shows the file on show's text in the preview box as the code-page menus read it now: in the
  // source page chosen (or the most likely one), with what the target chosen lacks.
  void ShowPreview();
  // The same in the code pages of these rows (-1 for none).
  void ShowPreviewIn(int source_row, int target_row);
  // Presets the page the selection was confidently judged in, where the file on show is too thin
  // to tell its own and reads plausibly in it.
  void JudgeWithTheSelection(FileJudgement* judgement);
  // Notes beside the source code pages that read the file on show cleanly.
  void MarkCleanReadings();
  // Shows a failure alert and quits the window.
  void Fail(const char* text);
  // The notice for a selection of folders only, waited for.
  void TellNoFileToConvert();
  // A folder, or a link that leads to one.
  static bool IsFolder(const FileRef& ref);
  // Removes and releases the head of the queue, if any.
  void DropHead();
  // Puts the position of the file on show into Convert's and Skip's messages, so that a
  // command queued for an earlier file is known for what it is.
  void MarkCommandsForFileOnShow();
  // False for a command queued for an earlier file, and for one that comes within the desktop's
  // double-click interval after the file on show was presented.
  bool IsForFileOnShow(const BMessage* command) const;

  FileQueue lista_ficheros;
  // The position in the selection of the queue's head, and whether any file has been presented.
  int32 head_position_ = 0;
  int32 selection_size_ = 0;
  bool presented_any_ = false;
  // The files converted and skipped so far, for the summary after the last.
  int64 converted_ = 0;
  int64 skipped_ = 0;
  bigtime_t shown_at_ = 0;  // when the file on show was presented
  std::unique_ptr<BEntry> fichero_actual;
  BBox* vista_principal = nullptr;
  BBox* panel_mensaje = nullptr;
  BBox* panel_origen = nullptr;
  BBox* panel_destino = nullptr;
  BStringView* mensaje1 = nullptr;
  BStringView* mensaje2 = nullptr;
  BStringView* mensaje3 = nullptr;
  CajaCombinada* lineas_origen = nullptr;
  CajaCombinada* lineas_destino = nullptr;
  CajaCombinada* codepage_origen = nullptr;
  CajaCombinada* codepage_destino = nullptr;
  BButton* boton_convert = nullptr;
  BButton* boton_skip = nullptr;
  BButton* boton_cancel = nullptr;
  BCheckBox* check_remaining_ = nullptr;
  BMessage* orden_convert = nullptr;
  BMessage* orden_skip = nullptr;
  BMessage* orden_cancel = nullptr;
  bool elegido_lineas_origen = false;
  bool elegido_codepage_origen = false;
  bool elegido_lineas_destino = false;
  bool elegido_codepage_destino = false;
  // What sniffing said of the file on show, to give its status lines back after a conversion
  // that was not done.
  FileJudgement shown_judgement_;
  // The desktop's language, which orders otherwise equal pages; and the pages the files of the
  // selection were confidently judged in, for a file whose own evidence is thin (the files still
  // queued are judged for it once, at the first such file).
  ChoiceSettings choice_settings_ = DesktopChoiceSettings();
  SelectionPages selection_pages_;
  bool queue_judged_ = false;
  // The bytes it was judged from and the pages that read them cleanly, for the preview.
  JudgedWindow shown_window_;
  CleanReadings shown_readings_;
  // The preview at the bottom of the window: a box named by the page it reads in, its lines and
  // the line that names the characters a target lacks.
  BBox* panel_preview = nullptr;
  BTextView* preview_lines = nullptr;
  BStringView* preview_lost = nullptr;
  std::unique_ptr<ProgressReport> progress_;
  Run run_;
  // Files converted since the last one presented whose old text could not go into the Trash.
  int64 without_copy_ = 0;
};
