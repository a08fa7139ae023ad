#include "dialog/Dialogo.h"

#include <string_view>

#include "core/codigos.h"
#include "core/judgement.h"
#include "dialog/Layout.h"
#include "dialog/StatusTexts.h"
#include "platform/interface/Alert.h"
#include "platform/kernel/OS.h"
#include "platform/locale/Translation.h"
#include "platform/storage/File.h"

using qb::locale::Translate;

namespace {

constexpr uint32 kViewResizing = B_FOLLOW_LEFT | B_FOLLOW_TOP;  // 0x1212
constexpr uint32 kDrawn = B_WILL_DRAW;                           // 0x20000000
constexpr uint32 kNavigable = B_WILL_DRAW | B_NAVIGABLE;         // 0x22000000

// A conversion shorter than this shows nothing; a longer one shows its share done at most this
// often.
constexpr bigtime_t kProgressDelay = 500'000;
constexpr bigtime_t kProgressInterval = 250'000;

// The warning's buttons: the last is what Enter, Escape and the close box give.
constexpr int32 kConvertAnywayButton = 0;

// The field of Convert's and Skip's messages that names the file they were sent for: its
// position in the selection.
constexpr const char* kFileField = "file";

}  // namespace

Dialogo::Dialogo(BList list)
    : BWindow(POS_VENTANA, "Quill Byte", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE,
              B_CURRENT_WORKSPACE) {
  for (int32 i = 0; i < list.CountItems(); ++i) {
    auto* ref = static_cast<FileRef*>(list.ItemAt(i));
    if (ref != nullptr) lista_ficheros.emplace_back(ref);
  }
  elegido_lineas_origen = false;
  elegido_codepage_origen = false;
  elegido_lineas_destino = false;
  elegido_codepage_destino = false;
  ConstruyeInterfazGrafica();
  progress = std::make_unique<ProgressReport>(this, mensaje2);
}

Dialogo::~Dialogo() = default;

void Dialogo::ConstruyeInterfazGrafica() {
  vista_principal = new BBox(Bounds(), "vista_principal", kViewResizing, kDrawn, B_PLAIN_BORDER);
  panel_mensaje =
      new BBox(POS_PANEL_MENSAJE, "panel_mensaje", kViewResizing, kDrawn, B_PLAIN_BORDER);
  panel_origen = new BBox(POS_PANEL_ORIGEN, "panel_origen", kViewResizing, kDrawn, B_FANCY_BORDER);
  panel_origen->SetLabel(Translate("Source format:"));
  panel_destino =
      new BBox(POS_PANEL_DESTINO, "panel_destino", kViewResizing, kDrawn, B_FANCY_BORDER);
  panel_destino->SetLabel(Translate("Target format:"));

  mensaje1 = new BStringView(POS_MENSAJE1, "mensaje1", "", kViewResizing, kDrawn);
  mensaje2 = new BStringView(POS_MENSAJE2, "mensaje2", "", kViewResizing, kDrawn);
  mensaje3 = new BStringView(POS_MENSAJE3, "mensaje3", DefaultThirdLine(), kViewResizing, kDrawn);
  panel_mensaje->AddChild(mensaje1);
  panel_mensaje->AddChild(mensaje2);
  panel_mensaje->AddChild(mensaje3);
  // A screen reader reads the three lines as the one status text they are.
  panel_mensaje->SetAccessibleRole(qb::display::AccessibleRole::ROLE_TEXT);

  lineas_origen =
      new CajaCombinada(Translate("End of line style:"), TiposLineasStr, LINE_STYLE_COUNT,
                        POS_MENU_LINEA, LINE_MENU_DIVIDER, "lineas_origen", this);
  panel_origen->AddChild(lineas_origen);
  codepage_origen =
      new CajaCombinada(Translate("Codepage:"), JuegosCaracteresStr, CODE_PAGE_COUNT,
                        POS_MENU_CODEPAGE, CODEPAGE_MENU_DIVIDER, "codepage_origen", this);
  panel_origen->AddChild(codepage_origen);
  lineas_destino =
      new CajaCombinada(Translate("End of line style:"), TiposLineasStr, LINE_STYLE_COUNT,
                        POS_MENU_LINEA, LINE_MENU_DIVIDER, "lineas_destino", this);
  panel_destino->AddChild(lineas_destino);
  codepage_destino =
      new CajaCombinada(Translate("Codepage:"), JuegosCaracteresStr, CODE_PAGE_COUNT,
                        POS_MENU_CODEPAGE, CODEPAGE_MENU_DIVIDER, "codepage_destino", this);
  panel_destino->AddChild(codepage_destino);

  orden_convert = new BMessage(COMMAND_CONVERT);
  boton_convert = new BButton(POS_BOTON_CONVERT, "boton_convert", Translate("Convert"),
                              orden_convert, kViewResizing, kNavigable);
  orden_skip = new BMessage(COMMAND_SKIP);
  boton_skip = new BButton(POS_BOTON_SKIP, "boton_skip", Translate("Skip"), orden_skip,
                           kViewResizing, kNavigable);
  orden_cancel = new BMessage(COMMAND_CANCEL);
  boton_cancel = new BButton(POS_BOTON_CANCEL, "boton_cancel", Translate("Cancel"), orden_cancel,
                             kViewResizing, kNavigable);
  boton_convert->SetEnabled(false);

  AddChild(vista_principal);
  vista_principal->AddChild(panel_mensaje);
  vista_principal->AddChild(panel_origen);
  vista_principal->AddChild(panel_destino);
  vista_principal->AddChild(boton_convert);
  vista_principal->AddChild(boton_skip);
  vista_principal->AddChild(boton_cancel);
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
  ++head_position;
}

void Dialogo::MarkCommandsForFileOnShow() {
  for (BMessage* command : {orden_convert, orden_skip}) {
    command->RemoveName(kFileField);
    command->AddInt32(kFileField, head_position);
  }
}

bool Dialogo::IsForFileOnShow(const BMessage* command) const {
  int32 position = 0;
  // A command that names no file (posted by a program, not by a button) counts for the file on
  // show.
  if (command->FindInt32(kFileField, &position) != B_OK) return true;
  return position == head_position;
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
    if (!presented_any) TellNoFileToConvert();
    Quit();
    return false;
  }
  if (lista_ficheros.size() == 1) boton_skip->SetEnabled(false);
  fichero_actual = std::make_unique<BEntry>(lista_ficheros.front().get(), false);
  presented_any = true;
  MarkCommandsForFileOnShow();
  char name[B_FILE_NAME_LENGTH] = {};
  if (fichero_actual->GetName(name) != B_OK) {
    // An entry that names no place (a link planted on its way): the name as it was handed over.
    lista_ficheros.front()->name.copy(name, B_FILE_NAME_LENGTH - 1);
  }
  FileJudgement judgement;
  if (!JudgeFile(*fichero_actual, &judgement)) {
    char text[TEXT_AREA_SIZE];
    ComposeOpenFailure(name, text, WhyItCannotBeOpened());
    Fail(text);
    return false;
  }
  // Only what the judgement is sure of is preset; a menu left at "Unknown" holds no choice, and
  // Convert waits for the user's.
  elegido_lineas_origen = judgement.line_style_row >= 0;
  elegido_codepage_origen = judgement.code_page_row >= 0;
  elegido_lineas_destino = false;
  elegido_codepage_destino = false;
  lineas_origen->SetElementoElegido(judgement.line_style_row);
  codepage_origen->SetElementoElegido(judgement.code_page_row);
  shown_line_style = judgement.line_style;
  shown_class = judgement.code_page_class;
  shown_judgement = judgement;
  ShowJudgement(name);
  return true;
}

void Dialogo::ShowJudgement(const char* name) {
  StatusLines lines;
  ComposeJudgementLines(name, shown_judgement, &lines);
  mensaje1->SetText(lines.line1);
  mensaje2->SetText(lines.line2);
  mensaje3->SetText(lines.line3);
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

bool Dialogo::MenusHoldChoices() const {
  auto inside = [](const CajaCombinada* caja, int count) {
    int index = caja->GetElementoElegido();
    return index >= 0 && index < count;
  };
  return inside(lineas_origen, LINE_STYLE_COUNT) && inside(lineas_destino, LINE_STYLE_COUNT) &&
         inside(codepage_origen, CODE_PAGE_COUNT) && inside(codepage_destino, CODE_PAGE_COUNT);
}

Dialogo::ConversionOutcome Dialogo::ConvertirFicheroActual() {
  const int32 source_lines = TiposLineasInt[lineas_origen->GetElementoElegido()];
  const int32 target_lines = TiposLineasInt[lineas_destino->GetElementoElegido()];
  const auto source_code_page =
      static_cast<int32>(JuegosCaracteresInt[codepage_origen->GetElementoElegido()]);
  const auto target_code_page =
      static_cast<int32>(JuegosCaracteresInt[codepage_destino->GetElementoElegido()]);
  progress->Start();
  ConversionFailure failure;
  ConversionResult result =
      ConvierteFichero(*fichero_actual, source_lines, target_lines, source_code_page,
                       target_code_page, progress.get(), &failure);
  progress->Finish();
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
    // The same file stays on show, as it was before Convert, for other choices.
    ShowJudgement(name);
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
    return ReasonOf({fichero_actual->InitCheck(), FileReplacement::kOpening});
  BFile file(fichero_actual.get(), B_READ_ONLY);
  return ReasonOf({file.InitCheck(), FileReplacement::kOpening});
}

LossChoice Dialogo::AskBeforeLosing(const ConversionLosses& losses) {
  char name[B_FILE_NAME_LENGTH] = {};
  fichero_actual->GetName(name);
  char text[TEXT_AREA_SIZE];
  ComposeLossWarning(name, losses, JuegosCaracteresStr[codepage_origen->GetElementoElegido()],
                     JuegosCaracteresStr[codepage_destino->GetElementoElegido()], text);
  // The user answers while the conversion waits: not busy meanwhile, and the status lines say
  // again what they said before Convert.
  SetBusy(false);
  ShowJudgement(name);
  auto* alert = new BAlert("Quillbyte", text, Translate("Convert anyway"), Translate("Keep file"),
                           nullptr, B_WIDTH_AS_USUAL, B_WARNING_ALERT);
  // Without a screen Go gives -1, and the file is kept.
  return alert->Go() == kConvertAnywayButton ? LossChoice::REPLACE : LossChoice::KEEP;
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
      if (elegido_lineas_origen && elegido_codepage_origen && elegido_lineas_destino &&
          elegido_codepage_destino && MenusHoldChoices()) {
        boton_convert->SetEnabled(true);
      }
      return;
    }
    case COMMAND_CANCEL:
      Quit();
      return;
    case COMMAND_CONVERT:
      // A second click, queued while the first was still being handled, was for a file that is
      // no longer on show.
      if (!IsForFileOnShow(message) || !MenusHoldChoices()) return;
      if (ConvertirFicheroActual() != ConversionOutcome::CONVERTED) return;
      break;
    case COMMAND_SKIP:
      if (!IsForFileOnShow(message)) return;
      break;
    default:
      BWindow::MessageReceived(message);
      return;
  }
  // Convert done, or Skip: on to the next file.
  DropHead();
  ReiniciarPantalla();
  MuestraSiguienteFichero();
}

void Dialogo::ProgressReport::Start() {
  start_ = system_time();
  last_shown_ = 0;
  shown_ = false;
}

void Dialogo::ProgressReport::Progress(int64_t done, int64_t total) {
  bigtime_t now = system_time();
  if (now - start_ < kProgressDelay) return;
  if (shown_ && now - last_shown_ < kProgressInterval && done < total) return;
  window_->SetBusy(true);
  int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
  char text[TEXT_AREA_SIZE];
  ComposeProgress(percent, text);
  line_->SetText(text);
  last_shown_ = now;
  shown_ = true;
}

LossChoice Dialogo::ProgressReport::DecideOnLosses(const ConversionLosses& losses) {
  return window_->AskBeforeLosing(losses);
}

void Dialogo::ProgressReport::Finish() { window_->SetBusy(false); }
