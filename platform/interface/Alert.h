// BAlert: a small window with a text and up to three buttons, whose labels may mark a mnemonic
// with "&" as a control's do. Go shows it and returns the index
// of the button pressed (0 for button0); Show returns at once. Either way the alert destroys
// itself when a button is pressed, on its own thread, whatever happens meanwhile to the window
// that showed it. With no screen the alert is written to standard error instead and Go gives -1.
//
// Go on the display's own thread (the main thread of a program whose BApplication started the
// display) runs the display until a button is pressed; on any other thread it blocks that
// thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/interface/Window.h"

enum button_width {
  B_WIDTH_AS_USUAL = 0,
  B_WIDTH_FROM_WIDEST = 1,
  B_WIDTH_FROM_LABEL = 2,
};

enum button_spacing {
  B_EVEN_SPACING = 0,
  B_OFFSET_SPACING = 1,
};

class BAlert : public BWindow {
 public:
  // button0 is required; a null button0 becomes "OK" so that the alert can always be closed.
  BAlert(const char* title, const char* text, const char* button0, const char* button1 = nullptr,
         const char* button2 = nullptr, button_width width = B_WIDTH_AS_USUAL,
         alert_type type = B_INFO_ALERT);
  BAlert(const char* title, const char* text, const char* button0, const char* button1,
         const char* button2, button_width width, button_spacing spacing, alert_type type);
  ~BAlert() override;

  // Shows the alert and blocks until a button is pressed; the alert is gone when it returns.
  int32 Go();

  // The window the alert is about, before it is shown: the alert is then shown centred over it,
  // kept above it and modal to it (the window takes no input while the alert is up). The
  // window must stay open while the alert is up, as it does while its thread waits in Go.
  void SetOwner(const BWindow* window);

  const char* Text() const { return text_.c_str(); }
  int32 CountButtons() const { return static_cast<int32>(buttons_.size()); }
  const char* ButtonLabel(int32 index) const;
  alert_type AlertType() const { return type_; }

  void DispatchMessage(BMessage* message, BHandler* handler) override;

  // Alerts shown and not yet destroyed, in the whole process.
  static int32 CountOpen();
  // Blocks until no alert is open, or the timeout passes (B_TIMED_OUT). A program waits with it
  // before it ends so that alerts shown without waiting (Show) are still answered.
  static status_t WaitUntilNoneOpen(bigtime_t timeout = B_INFINITE_TIMEOUT);

 protected:
  void Publish(qb::display::Display* display) override;
  void Unpublish(qb::display::Display* display) override;
  void ReportNoScreen() const override;

 private:
  struct GoState;

  std::string text_;
  std::vector<std::string> buttons_;
  uint64 owner_ = 0;
  alert_type type_;
  button_width width_;
  button_spacing spacing_;
  std::shared_ptr<GoState> go_;
};
