#include "host/host_dialogs.h"

#include <cstdio>
#include <utility>

#include "platform/rtl/text.h"

namespace {

// The answer a dialog gives without a user: mrOk.
constexpr std::int32_t kAnswerOk = 1;

class HostDialog : public Implements<TInterfacedObject, IQAVDialog> {
 public:
  explicit HostDialog(ComPtr<HostDialogs> service) : service_(std::move(service)) {}

  std::int32_t ShowMessage(IUnknown*, const WideString& Text, std::int32_t Kind, std::int32_t Flags) override {
    answer_ = buttons_.empty() ? kAnswerOk : buttons_[std::size_t(defaultButton_)].second;
    service_->Show({caption_, Text, Kind, Flags, helpContext_, answer_});
    return 0;
  }
  HRESULT Set_Caption(const WideString& Value) override {
    caption_ = Value;
    return S_OK;
  }
  WideString Get_Caption() override { return caption_; }
  HRESULT AddButton(const WideString& Caption, std::int32_t Answer) override {
    buttons_.emplace_back(Caption, Answer);
    return S_OK;
  }
  HRESULT ClearButtons() override {
    buttons_.clear();
    defaultButton_ = 0;
    return S_OK;
  }
  std::int32_t Get_ButtonCount() override { return std::int32_t(buttons_.size()); }
  HRESULT Set_DefaultButton(std::int32_t Index) override {
    if (Index < 0 || Index >= Get_ButtonCount()) return E_INVALIDARG;
    defaultButton_ = Index;
    return S_OK;
  }
  std::int32_t Get_DefaultButton() override { return defaultButton_; }
  // Nobody is there to tick the box, so its text is not kept.
  HRESULT Set_CheckBoxText(const WideString&) override { return S_OK; }
  bool Get_CheckBoxChecked() override { return false; }
  // The dialog closes at once anyway.
  HRESULT Set_Timeout(std::int32_t) override { return S_OK; }
  HRESULT Set_HelpContext(std::int32_t Value) override {
    helpContext_ = Value;
    return S_OK;
  }
  std::int32_t Get_HelpContext() override { return helpContext_; }
  std::int32_t Get_Answer() override { return answer_; }

 private:
  ComPtr<HostDialogs> service_;
  WideString caption_;
  std::vector<std::pair<WideString, std::int32_t>> buttons_;
  std::int32_t defaultButton_ = 0;
  std::int32_t helpContext_ = 0;
  std::int32_t answer_ = 0;
};

}  // namespace

std::int32_t HostDialogs::CreateDialog(ComPtr<IQAVDialog>& Dialog) {
  Dialog = ComPtr<IQAVDialog>(NewObject<HostDialog>(ComPtr<HostDialogs>(this)));
  return 0;
}

String HostDialogs::Line(const ShownMessage& message) {
  return (message.caption.empty() ? String("message") : WideToUtf8(message.caption)) + ": " +
         WideToUtf8(message.text);
}

void HostDialogs::Show(const ShownMessage& message) {
  messages_.push_back(message);
  if (echo_) std::fprintf(stderr, "qavhost: %s\n", Line(message).c_str());
}
