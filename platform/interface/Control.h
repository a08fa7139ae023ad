// BControl: a view that the user operates, with a label, an enabled state and a command message
// that it owns. Invoke sends a copy of the message, with "when" (int64, system_time) and the
// pointer "source" (the control) added, to the target, or to the control's window when no
// target is set; a disabled control still invokes when asked from code, but the user's clicks
// reach only enabled ones. An "&" in the label marks the character after it as the control's
// mnemonic (qb::display::ParseMnemonic); Label() gives the label as it was set.
#pragma once

#include <string>

#include "platform/app/Invoker.h"
#include "platform/interface/View.h"

class BControl : public BView, public BInvoker {
 public:
  BControl(BRect frame, const char* name, const char* label, BMessage* message,
           uint32 resizingMode, uint32 flags);
  ~BControl() override = default;

  virtual void SetLabel(const char* label);
  const char* Label() const { return label_.c_str(); }
  virtual void SetEnabled(bool enabled);
  bool IsEnabled() const { return enabled_; }
  virtual void SetValue(int32 value);
  int32 Value() const { return value_; }

  status_t Invoke(BMessage* message = nullptr) override;
  // The user clicked it while it was enabled: a button invokes, a check box turns over first.
  virtual void Clicked() { Invoke(); }

 protected:
  void Describe(qb::display::ViewState* state) const override;

 private:
  std::string label_;
  bool enabled_ = true;
  int32 value_ = 0;
};
