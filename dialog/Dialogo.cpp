#include "dialog/Dialogo.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/codigos.h"
#include "core/judgement.h"
#include "dialog/Layout.h"
#include "dialog/StatusTexts.h"
#include "platform/interface/Alert.h"
#include "platform/interface/Display.h"
#include "platform/kernel/OS.h"
#include "platform/locale/Translation.h"
#include "platform/storage/File.h"

using qb::display::SendNotification;
using qb::locale::Translate;

namespace {

constexpr uint32 VIEW_RESIZING = B_FOLLOW_LEFT | B_FOLLOW_TOP;  // 0x1212
constexpr uint32 DRAWN = B_WILL_DRAW;                           // 0x20000000
constexpr uint32 NAVIGABLE = B_WILL_DRAW | B_NAVIGABLE;         // 0x22000000

// A conversion shorter than this shows nothing; a longer one shows its share done at most this
// often.
constexpr bigtime_t PROGRESS_DELAY = 500'000;
constexpr bigtime_t PROGRESS_INTERVAL = 250'000;

// The warning's buttons: the last is what Enter, Escape and the close box give.
constexpr int32 CONVERT_ANYWAY_BUTTON = 0;

// The field of Convert's and Skip's messages that names the file they were sent for: its
// position in the selection.
constexpr const char* FILE_FIELD = "file";
// The field of the next-file command of a run that says it is in its second turn.
constexpr const char* SECOND_TURN_FIELD = "second_turn";

}  // namespace

Dialogo::Dialogo(BList list)
    : BWindow(POS_VENTANA, "Quill Byte", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE,
              B_CURRENT_WORKSPACE) {
  for (int32 i = 0; i < list.CountItems(); ++i) {
    auto* ref = static_cast<FileRef*>(list.ItemAt(i));
    if (ref != nullptr) lista_ficheros.emplace_back(ref);
  }
  selection_size_ = static_cast<int32>(lista_ficheros.size());
  elegido_lineas_origen = false;
  elegido_codepage_origen = false;
  elegido_lineas_destino = false;
  elegido_codepage_destino = false;
  ConstruyeInterfazGrafica();
  progress_ = std::make_unique<ProgressReport>(this, mensaje2, panel_mensaje);
}

Dialogo::~Dialogo() = default;

void Dialogo::ConstruyeInterfazGrafica() {
  vista_principal = new BBox(Bounds(), "vista_principal", VIEW_RESIZING, DRAWN, B_PLAIN_BORDER);
  panel_mensaje =
      new BBox(POS_PANEL_MENSAJE, "panel_mensaje", VIEW_RESIZING, DRAWN, B_PLAIN_BORDER);
  panel_origen = new BBox(POS_PANEL_ORIGEN, "panel_origen", VIEW_RESIZING, DRAWN, B_FANCY_BORDER);
  panel_origen->SetLabel(Translate("Source format:"));
  panel_destino =
      new BBox(POS_PANEL_DESTINO, "panel_destino", VIEW_RESIZING, DRAWN, B_FANCY_BORDER);
  panel_destino->SetLabel(Translate("Target format:"));

  mensaje1 = new BStringView(POS_MENSAJE1, "mensaje1", "", VIEW_RESIZING, DRAWN);
  mensaje2 = new BStringView(POS_MENSAJE2, "mensaje2", "", VIEW_RESIZING, DRAWN);
  mensaje3 = new BStringView(POS_MENSAJE3, "mensaje3", DefaultThirdLine(), VIEW_RESIZING, DRAWN);
  panel_mensaje->AddChild(mensaje1);
  panel_mensaje->AddChild(mensaje2);
  panel_mensaje->AddChild(mensaje3);
  // A screen reader reads the three lines as the one status text they are: a status, read
  // when a file is presented (announced) or when asked for, not again each time the focus
  // comes back to the window from a menu.
  panel_mensaje->SetAccessibleRole(qb::display::AccessibleRole::ROLE_STATUS);

  // The labels' mnemonics ("&" before the letter) differ between the source and the target
  // menus, so that Alt with each letter reaches one field of the window.
  // TRANSLATORS: the label of the source line-style menu; "&" marks its Alt letter, which
  // must differ from those of the window's other labels and buttons.
  lineas_origen =
      new CajaCombinada(Translate("&End of line style:"), TiposLineasStr, LINE_STYLE_COUNT,
                        POS_MENU_LINEA, LINE_MENU_DIVIDER, "lineas_origen", this);
  panel_origen->AddChild(lineas_origen);
  // TRANSLATORS: the label of the source code-page menu; "&" marks its Alt letter.
  codepage_origen =
      new CajaCombinada(Translate("C&odepage:"), JuegosCaracteresStr, CODE_PAGE_COUNT,
                        POS_MENU_CODEPAGE, CODEPAGE_MENU_DIVIDER, "codepage_origen", this,
                        ORIGINAL_CODE_PAGE_COUNT);
  panel_origen->AddChild(codepage_origen);
  // TRANSLATORS: the label of the target line-style menu, the same text as the source's with
  // another Alt letter.
  lineas_destino =
      new CajaCombinada(Translate("End of &line style:"), TiposLineasStr, LINE_STYLE_COUNT,
                        POS_MENU_LINEA, LINE_MENU_DIVIDER, "lineas_destino", this);
  panel_destino->AddChild(lineas_destino);
  // TRANSLATORS: the label of the target code-page menu, the same text as the source's with
  // another Alt letter.
  codepage_destino =
      new CajaCombinada(Translate("Code&page:"), JuegosCaracteresStr, CODE_PAGE_COUNT,
                        POS_MENU_CODEPAGE, CODEPAGE_MENU_DIVIDER, "codepage_destino", this,
                        ORIGINAL_CODE_PAGE_COUNT);
  panel_destino->AddChild(codepage_destino);

  orden_convert = new BMessage(COMMAND_CONVERT);
  // TRANSLATORS: the dialog's buttons; "&" marks each one's Alt letter.
  boton_convert = new BButton(POS_BOTON_CONVERT, "boton_convert", Translate("&Convert"),
                              orden_convert, VIEW_RESIZING, NAVIGABLE);
  orden_skip = new BMessage(COMMAND_SKIP);
  boton_skip = new BButton(POS_BOTON_SKIP, "boton_skip", Translate("&Skip"), orden_skip,
                           VIEW_RESIZING, NAVIGABLE);
  orden_cancel = new BMessage(COMMAND_CANCEL);
  boton_cancel = new BButton(POS_BOTON_CANCEL, "boton_cancel", Translate("C&ancel"), orden_cancel,
                             VIEW_RESIZING, NAVIGABLE);
  boton_convert->SetEnabled(false);
  // TRANSLATORS: a check box under the buttons: with it ticked, Convert goes on with the same
  // four choices for every remaining file that agrees with them. "&" marks its Alt letter, which
  // must differ from those of the window's other labels and buttons.
  check_remaining_ = new BCheckBox(POS_CHECK_REMAINING, "check_remaining",
                                   Translate("Same for the &remaining files"), nullptr,
                                   VIEW_RESIZING, NAVIGABLE);

  panel_preview =
      new BBox(POS_PANEL_PREVIEW, "panel_preview", VIEW_RESIZING, DRAWN, B_FANCY_BORDER);
  panel_preview->SetLabel(Translate("Preview"));
  preview_lines = new BTextView(POS_PREVIEW_LINES, "preview_lines", VIEW_RESIZING, DRAWN);
  preview_lost = new BStringView(POS_PREVIEW_LOST, "preview_lost", "", VIEW_RESIZING, DRAWN);
  panel_preview->AddChild(preview_lines);
  panel_preview->AddChild(preview_lost);

  AddChild(vista_principal);
  vista_principal->AddChild(panel_mensaje);
  vista_principal->AddChild(panel_origen);
  vista_principal->AddChild(panel_destino);
  vista_principal->AddChild(boton_convert);
  vista_principal->AddChild(boton_skip);
  vista_principal->AddChild(boton_cancel);
  vista_principal->AddChild(check_remaining_);
  vista_principal->AddChild(panel_preview);
  SetDefaultButton(boton_convert);
  SetAccessibleRole(qb::display::AccessibleRole::ROLE_DIALOG);
}

bool Dialogo::ShowAndReport() {
  if (!MuestraSiguienteFichero()) {
    // The window quit before its thread ever ran; the base's Show destroys it.
    BWindow::Show();
    return false;
  }
  BWindow::Show();
  return true;
}

void Dialogo::Show() { ShowAndReport(); }

void Dialogo::TellNoFileToConvert() {
  // Waited for: the add-on entry returns once the user has read it.
  (new BAlert("Quillbyte",
              Translate("There is no file to convert in the selection, only folders."),
              Translate("Ok"), nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT))
      ->Go();
}

bool Dialogo::IsFolder(const FileRef& ref) {
  BEntry target(&ref, true);
  return target.IsDirectory();
}

void Dialogo::DropHead() {
  if (lista_ficheros.empty()) return;
  lista_ficheros.pop_front();
  ++head_position_;
}

void Dialogo::MarkCommandsForFileOnShow() {
  for (BMessage* command : {orden_convert, orden_skip}) {
    command->RemoveName(FILE_FIELD);
    command->AddInt32(FILE_FIELD, head_position_);
  }
}

bool Dialogo::IsForFileOnShow(const BMessage* command) const {
  int32 position = 0;
  // A command that names no file (posted by a program, not by a button) counts for the file on
  // show.
  if (command->FindInt32(FILE_FIELD, &position) != B_OK) return true;
  if (position != head_position_) return false;
  // The second click of a double click that began on the file before: the user has not seen
  // this one yet.
  bigtime_t interval = 0;
  get_click_speed(&interval);
  return system_time() - shown_at_ >= interval;
}

void Dialogo::Fail(const char* text) {
  (new BAlert("Quillbyte", text, Translate("Ok"), nullptr, nullptr, B_WIDTH_AS_USUAL, B_STOP_ALERT))
      ->Show();
  Quit();
}

bool Dialogo::MuestraSiguienteFichero() {
  // Folders, and links to folders, are passed over in their turn without a word.
  while (!lista_ficheros.empty() && IsFolder(*lista_ficheros.front())) DropHead();
  if (lista_ficheros.empty()) {
    // Only while the first file is presented: the selection held folders and nothing else.
    if (!presented_any_) TellNoFileToConvert();
    if (without_copy_ > 0) {
      // No status line is left to say it in.
      char text[TEXT_AREA_SIZE];
      ComposeNoCopyKept(without_copy_, text);
      (new BAlert("Quillbyte", text, Translate("Ok"), nullptr, nullptr, B_WIDTH_AS_USUAL,
                  B_WARNING_ALERT))
          ->Show();
    }
    // The window goes when the last file is done: the desktop says what was done.
    if (presented_any_) SendNotification(ComposeSummary(converted_, skipped_), "");
    Quit();
    return false;
  }
  if (lista_ficheros.size() == 1) {
    boton_skip->SetEnabled(false);
    check_remaining_->SetEnabled(false);
  }
  fichero_actual = std::make_unique<BEntry>(lista_ficheros.front().get(), false);
  presented_any_ = true;
  MarkCommandsForFileOnShow();
  char name[B_FILE_NAME_LENGTH] = {};
  if (fichero_actual->GetName(name) != B_OK) {
    // An entry that names no place (a link planted on its way): the name as it was handed over.
    lista_ficheros.front()->name.copy(name, B_FILE_NAME_LENGTH - 1);
  }
  FileJudgement judgement;
  JudgedWindow window;
  if (!JudgeFile(*fichero_actual, &judgement, &window, choice_settings_)) {
    char text[TEXT_AREA_SIZE];
    ComposeOpenFailure(name, text, WhyItCannotBeOpened());
    Fail(text);
    return false;
  }
  JudgeWithTheSelection(&judgement);
  // Only what the judgement is sure of is preset; a menu left at "Unknown" holds no choice, and
  // Convert waits for the user's.
  elegido_lineas_origen = judgement.line_style_row >= 0;
  elegido_codepage_origen = judgement.code_page_row >= 0;
  elegido_lineas_destino = false;
  elegido_codepage_destino = false;
  lineas_origen->SetElementoElegido(judgement.line_style_row);
  codepage_origen->SetElementoElegido(judgement.code_page_row);
  shown_judgement_ = judgement;
  shown_window_ = std::move(window);
  shown_readings_ = ReadCleanly(shown_window_, shown_judgement_);
  const StatusLines lines = ShowJudgement(name);
  MarkCleanReadings();
  ShowPreview();
  shown_at_ = system_time();
  // A screen reader hears of the new file once, with its status, wherever the focus is.
  Announce(ComposePresentation(name, head_position_ + 1, selection_size_, lines).c_str());
  return true;
}

void Dialogo::JudgeWithTheSelection(FileJudgement* judgement) {
  if (!queue_judged_) {
    if (!judgement->thin_evidence) {
      selection_pages_.Add(*judgement);
      return;
    }
    // The first file too thin to tell alone: the files still to come are judged for it, once.
    std::vector<BEntry> queued;
    queued.reserve(lista_ficheros.size());
    for (size_t i = 1; i < lista_ficheros.size(); ++i)
      queued.emplace_back(lista_ficheros[i].get(), false);
    std::vector<const BEntry*> entries;
    for (const BEntry& entry : queued) entries.push_back(&entry);
    AddJudgedFiles(entries, choice_settings_, &selection_pages_);
    queue_judged_ = true;
  }
  JudgeTogether(selection_pages_.Row(), judgement);
}

void Dialogo::ShowPreview() {
  ShowPreviewIn(codepage_origen->GetElementoElegido(), codepage_destino->GetElementoElegido());
}

void Dialogo::ShowPreviewIn(int source_row, int target_row) {
  const FilePreview preview =
      MakePreview(shown_window_, shown_judgement_, shown_readings_, source_row, target_row);
  std::string text;
  std::vector<qb::display::TextMark> marks;
  ComposePreviewLines(preview, &text, &marks);
  panel_preview->SetLabel(PreviewTitle(preview).c_str());
  preview_lines->SetText(text.c_str(), std::move(marks));
  preview_lost->SetText(LostCharactersLine(preview).c_str());
}

void Dialogo::MarkCleanReadings() {
  for (int row = 0; row < CODE_PAGE_COUNT; ++row)
    codepage_origen->SetNota(row, CleanReadingNote(shown_readings_, row).c_str());
}

StatusLines Dialogo::ShowJudgement(const char* name) {
  StatusLines lines;
  ComposeJudgementLines(name, shown_judgement_, &lines);
  // Where it must be shortened to fit, the name is, and the verdict after it stays whole.
  mensaje1->SetText(lines.line1, lines.name_start, lines.name_length);
  mensaje2->SetText(lines.line2);
  mensaje3->SetText(lines.line3);
  return lines;
}

void Dialogo::PonMensaje(const char* name, int32 line_style, uint32 code_page_class) {
  StatusLines lines;
  ComposeStatusLines(name, line_style, code_page_class, &lines);
  mensaje1->SetText(lines.line1);
  mensaje2->SetText(lines.line2);
}

void Dialogo::ReiniciarPantalla() {
  boton_convert->SetEnabled(false);
  lineas_origen->SetElementoElegido(-1);
  lineas_destino->SetElementoElegido(-1);
  codepage_origen->SetElementoElegido(-1);
  codepage_destino->SetElementoElegido(-1);
}

std::optional<Dialogo::Choices> Dialogo::MenuChoices() const {
  auto row_inside = [](const CajaCombinada* caja, int row_count) {
    const int row = caja->GetElementoElegido();
    return row >= 0 && row < row_count;
  };
  if (!row_inside(lineas_origen, LINE_STYLE_COUNT) ||
      !row_inside(lineas_destino, LINE_STYLE_COUNT) ||
      !row_inside(codepage_origen, CODE_PAGE_COUNT) ||
      !row_inside(codepage_destino, CODE_PAGE_COUNT)) {
    return std::nullopt;
  }
  const int source_code_page_row = codepage_origen->GetElementoElegido();
  const int target_code_page_row = codepage_destino->GetElementoElegido();
  Choices choices;
  choices.source_lines = TiposLineasInt[lineas_origen->GetElementoElegido()];
  choices.target_lines = TiposLineasInt[lineas_destino->GetElementoElegido()];
  choices.source_code_page = JuegosCaracteresInt[source_code_page_row];
  choices.target_code_page = JuegosCaracteresInt[target_code_page_row];
  choices.source_code_page_name = JuegosCaracteresStr[source_code_page_row];
  choices.target_code_page_name = JuegosCaracteresStr[target_code_page_row];
  choices.source_code_page_row = source_code_page_row;
  choices.target_code_page_row = target_code_page_row;
  return choices;
}

Dialogo::ConversionOutcome Dialogo::ConvertirFicheroActual() {
  const std::optional<Choices> choices = MenuChoices();
  // Ignored altogether while a menu holds no choice: the file stays as it was and on show.
  if (!choices) return ConversionOutcome::KEPT;
  return Convert(*choices, true);
}

Dialogo::ConversionOutcome Dialogo::Convert(const Choices& choices, bool ask) {
  progress_->Start(choices, ask);
  ConversionFailure failure;
  ConversionResult result = ConvierteFichero(
      *fichero_actual, choices.source_lines, choices.target_lines,
      static_cast<int32>(choices.source_code_page), static_cast<int32>(choices.target_code_page),
      progress_.get(), &failure);
  progress_->Finish();
  const bool replaced = result == CONVERSION_CORRECTA || result == CONVERSION_UNCONFIRMED;
  if (replaced && !progress_->CopyKept()) ++without_copy_;
  if (replaced) ++converted_;
  if (result == CONVERSION_CORRECTA) return ConversionOutcome::CONVERTED;

  char name[B_FILE_NAME_LENGTH] = {};
  fichero_actual->GetName(name);
  char text[TEXT_AREA_SIZE];
  if (result == CONVERSION_UNCONFIRMED) {
    // Converted all the same: the user hears of it, and the dialog goes on to the next file.
    ComposeUnconfirmedConversion(name, text);
    (new BAlert("Quillbyte", text, Translate("Ok"), nullptr, nullptr, B_WIDTH_AS_USUAL,
                B_WARNING_ALERT))
        ->Show();
    return ConversionOutcome::CONVERTED;
  }
  if (result == CONVERSION_KEPT) {
    // The same file stays on show, as it was before Convert, for other choices; one of a run
    // is presented when the run stops.
    if (ask) ShowJudgement(name);
    return ConversionOutcome::KEPT;
  }
  const FailureReason reason = ReasonOf(failure);
  if (result == CONVERSION_ERROR_ORIGEN) {
    ComposeOpenFailure(name, text, reason);
  } else if (result == CONVERSION_ERROR_TEMPORAL) {
    ComposeTemporaryFailure(text);
  } else {
    // Reading, writing or replacing failed, or the file changed meanwhile: it was left as it
    // was, and the user must hear of it rather than see the dialog move on.
    ComposeWriteFailure(name, text, reason);
  }
  Fail(text);
  return ConversionOutcome::ENDED;
}

FailureReason Dialogo::WhyItCannotBeOpened() const {
  if (fichero_actual->InitCheck() != B_OK)
    return ReasonOf({fichero_actual->InitCheck(), FileReplacement::OPENING});
  BFile file(fichero_actual.get(), B_READ_ONLY);
  return ReasonOf({file.InitCheck(), FileReplacement::OPENING});
}

LossChoice Dialogo::AskBeforeLosing(const ConversionLosses& losses,
                                    const Choices& choices) {
  char name[B_FILE_NAME_LENGTH] = {};
  fichero_actual->GetName(name);
  char text[TEXT_AREA_SIZE];
  const FilePreview preview =
      MakePreview(shown_window_, shown_judgement_, shown_readings_, choices.source_code_page_row,
                  choices.target_code_page_row);
  ComposeLossWarning(name, losses, choices.source_code_page_name,
                     choices.target_code_page_name, text,
                     NameLostCharactersOf(preview, NAME_SPACE_IN_WARNING));
  // The user answers while the conversion waits: not busy meanwhile, and the status lines say
  // again what they said before Convert.
  SetBusy(false);
  ShowJudgement(name);
  // TRANSLATORS: the warning's buttons; "&" marks each one's Alt letter.
  auto* alert = new BAlert("Quillbyte", text, Translate("Convert &anyway"),
                           Translate("&Keep file"), nullptr, B_WIDTH_AS_USUAL, B_WARNING_ALERT);
  // The dialog's own: over it and modal to it, while this thread waits for the answer.
  alert->SetOwner(this);
  // Without a screen Go gives -1, and the file is kept.
  return alert->Go() == CONVERT_ANYWAY_BUTTON ? LossChoice::REPLACE : LossChoice::KEEP;
}

void Dialogo::MessageReceived(BMessage* message) {
  switch (message->what) {
    case COMMAND_CHOICE: {
      void* caja = nullptr;
      if (message->FindPointer("caja", &caja) != B_OK) return;
      // A choice counts only while its menu holds it: one queued before the menus were reset
      // for the next file must not count for that file.
      auto holds = [caja](CajaCombinada* menu) {
        return caja == menu && menu->GetElementoElegido() >= 0;
      };
      if (holds(lineas_origen)) elegido_lineas_origen = true;
      if (holds(codepage_origen)) elegido_codepage_origen = true;
      if (holds(lineas_destino)) elegido_lineas_destino = true;
      if (holds(codepage_destino)) elegido_codepage_destino = true;
      // Redrawn at once for a change of either code page.
      if (caja == codepage_origen || caja == codepage_destino) ShowPreview();
      if (elegido_lineas_origen && elegido_codepage_origen && elegido_lineas_destino &&
          elegido_codepage_destino && MenuChoices()) {
        boton_convert->SetEnabled(true);
      }
      return;
    }
    case COMMAND_CANCEL:
      // During a run, Cancel stops it: the file in hand is done by now.
      if (run_.active) {
        StopRun();
        return;
      }
      Quit();
      return;
    case COMMAND_CONVERT: {
      // A second click, queued while the first was still being handled, was for a file that is
      // no longer on show.
      if (!IsForFileOnShow(message)) return;
      const std::optional<Choices> choices = MenuChoices();
      if (ConvertirFicheroActual() != ConversionOutcome::CONVERTED) return;
      if (choices && check_remaining_->Value() == B_CONTROL_ON && lista_ficheros.size() > 1) {
        StartRun(*choices);
        return;
      }
      break;
    }
    case COMMAND_SKIP:
      if (!IsForFileOnShow(message)) return;
      ++skipped_;
      break;
    case COMMAND_NEXT_OF_RUN:
      // A click reaches the window as input that the window turns into the button's command,
      // a second message: the next file waits for a second turn of the queue, so that a Cancel
      // (or the box cleared) clicked while the file in hand was converted comes first.
      if (!message->HasField(SECOND_TURN_FIELD)) {
        BMessage again(COMMAND_NEXT_OF_RUN);
        again.AddBool(SECOND_TURN_FIELD, true);
        PostMessage(&again);
        return;
      }
      ConvertNextOfRun();
      return;
    default:
      BWindow::MessageReceived(message);
      return;
  }
  // Convert done, or Skip: on to the next file.
  GoOn();
}

void Dialogo::GoOn() {
  DropHead();
  ReiniciarPantalla();
  if (!MuestraSiguienteFichero()) return;
  if (without_copy_ > 0) {
    char text[TEXT_AREA_SIZE];
    ComposeNoCopyKept(without_copy_, text);
    mensaje3->SetText(text);
    without_copy_ = 0;
  }
}

bool Dialogo::Agrees(const FileJudgement& judgement, const JudgedWindow& window,
                     const Choices& choices) {
  if (judgement.binary || judgement.utf32_mark) return false;
  // A line style the judgement left open agrees; a loss is the conversion's to find, which
  // keeps a file that would lose anything.
  if (judgement.line_style_row >= 0 &&
      TiposLineasInt[judgement.line_style_row] != choices.source_lines) {
    return false;
  }
  if (judgement.code_page_row >= 0)
    return JuegosCaracteresInt[judgement.code_page_row] == choices.source_code_page;
  // A code page left open agrees where the text reads cleanly in the chosen one: a text in
  // another page may read there as letters all the same, which no count of the conversion's
  // would catch. Nothing read (an empty file) reads alike in every page.
  return window.bytes.empty() ||
         ReadsCleanly(choices.source_code_page_row, window.bytes.data(),
                      static_cast<int32_t>(window.bytes.size()), window.more_follows);
}

void Dialogo::StartRun(const Choices& choices) {
  run_ = Run();
  run_.active = true;
  run_.choices = choices;
  run_.number = 1;
  run_.converted = 1;
  for (const std::unique_ptr<FileRef>& ref : lista_ficheros) {
    if (!IsFolder(*ref)) ++run_.count;
  }
  // Nothing but Cancel and the box itself counts while the run goes on.
  boton_skip->SetEnabled(false);
  DropHead();
  ReiniciarPantalla();
  // The menus say what each file of the run is converted with, and take no pick meanwhile.
  const auto row_of = [](int32_t lines) {
    for (int row = 0; row < LINE_STYLE_COUNT; ++row)
      if (TiposLineasInt[row] == lines) return row;
    return -1;
  };
  lineas_origen->SetElementoElegido(row_of(choices.source_lines));
  codepage_origen->SetElementoElegido(choices.source_code_page_row);
  lineas_destino->SetElementoElegido(row_of(choices.target_lines));
  codepage_destino->SetElementoElegido(choices.target_code_page_row);
  EnableMenus(false);
  PostMessage(COMMAND_NEXT_OF_RUN);
}

void Dialogo::EnableMenus(bool enabled) {
  for (CajaCombinada* menu : {lineas_origen, codepage_origen, lineas_destino, codepage_destino})
    menu->SetEnabled(enabled);
}

void Dialogo::ConvertNextOfRun() {
  if (!run_.active) return;
  while (!lista_ficheros.empty() && IsFolder(*lista_ficheros.front())) DropHead();
  if (lista_ficheros.empty()) {
    // Every file agreed: the dialog ends as after the last file.
    run_.active = false;
    MuestraSiguienteFichero();
    return;
  }
  if (check_remaining_->Value() != B_CONTROL_ON) {
    StopRun();
    return;
  }
  fichero_actual = std::make_unique<BEntry>(lista_ficheros.front().get(), false);
  FileJudgement judgement;
  JudgedWindow window;
  char name[B_FILE_NAME_LENGTH] = {};
  // One that cannot be judged is presented, which says why.
  // Judged as it would be judged on show: with the desktop's choices and the selection's pages.
  if (fichero_actual->GetName(name) != B_OK ||
      !JudgeFile(*fichero_actual, &judgement, &window, choice_settings_)) {
    StopRun();
    return;
  }
  JudgeWithTheSelection(&judgement);
  if (!Agrees(judgement, window, run_.choices)) {
    StopRun();
    return;
  }
  ++run_.number;
  char text[TEXT_AREA_SIZE];
  ComposeRunProgress(run_.number, run_.count, name, text);
  mensaje1->SetText(text);
  mensaje2->SetText("");
  mensaje3->SetText("");
  // The preview follows the file in hand, in the run's code pages.
  shown_judgement_ = judgement;
  shown_window_ = std::move(window);
  shown_readings_ = ReadCleanly(shown_window_, shown_judgement_);
  ShowPreviewIn(run_.choices.source_code_page_row, run_.choices.target_code_page_row);
  const ConversionOutcome outcome = Convert(run_.choices, false);
  if (outcome == ConversionOutcome::ENDED) return;
  if (outcome == ConversionOutcome::KEPT) {
    StopRun();
    return;
  }
  ++run_.converted;
  DropHead();
  PostMessage(COMMAND_NEXT_OF_RUN);
}

void Dialogo::StopRun() {
  run_.active = false;
  check_remaining_->SetValue(B_CONTROL_OFF);
  boton_skip->SetEnabled(lista_ficheros.size() > 1);
  EnableMenus(true);
  ReiniciarPantalla();
  const int64 without_copy = without_copy_;
  without_copy_ = 0;
  if (!MuestraSiguienteFichero()) return;
  char text[TEXT_AREA_SIZE];
  ComposeRunStopped(run_.converted, without_copy, text);
  mensaje3->SetText(text);
}

void Dialogo::ProgressReport::Start(const Choices& choices, bool ask) {
  choices_ = choices;
  ask_ = ask;
  trash_status_ = B_OK;
  start_ = system_time();
  last_shown_ = 0;
  shown_ = false;
}

void Dialogo::ProgressReport::Progress(int64_t done, int64_t total) {
  bigtime_t now = system_time();
  if (now - start_ < PROGRESS_DELAY) return;
  if (shown_ && now - last_shown_ < PROGRESS_INTERVAL && done < total) return;
  window_->SetBusy(true);
  int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
  char text[TEXT_AREA_SIZE];
  ComposeProgress(percent, text);
  line_->SetText(text);
  // A screen reader reads the share done as the status's progress value.
  status_->SetAccessibleProgress(percent);
  last_shown_ = now;
  shown_ = true;
}

LossChoice Dialogo::ProgressReport::DecideOnLosses(const ConversionLosses& losses) {
  if (!ask_) return LossChoice::KEEP;
  return window_->AskBeforeLosing(losses, choices_);
}

void Dialogo::ProgressReport::Finish() {
  window_->SetBusy(false);
  status_->SetAccessibleProgress(-1);
}
