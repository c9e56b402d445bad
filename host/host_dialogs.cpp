#include "host/host_dialogs.h"

#include <cstdio>
#include <utility>

#include "platform/com/error_info.h"
#include "platform/rtl/text.h"

namespace {

// The answer a dialog gives without a user: mrOk.
constexpr std::int32_t kAnswerOk = 1;

class HostDialog : public Implements<TInterfacedObject, IQAVDialog> {
 public:
  explicit HostDialog(ComPtr<HostDialogs> service) : service_(std::move(service)) {}

  std::int32_t ShowMessage(IUnknown*, BSTR Text, std::int32_t Kind, std::int32_t Flags) override {
    return SafeCallOr(IQAVDialog::IID, "qavhost", -1, [&] {
      answer_ = buttons_.empty() ? kAnswerOk : buttons_[std::size_t(defaultButton_)].second;
      service_->Show({caption_, BStr::Wide(Text), Kind, Flags, helpContext_, answer_});
      return 0;
    });
  }
  HRESULT Set_Caption(BSTR Value) override {
    return SafeCall(IQAVDialog::IID, "qavhost", E_UNEXPECTED, [&] { caption_ = BStr::Wide(Value); });
  }
  BSTR Get_Caption() override { return SafeCallText(IQAVDialog::IID, [&] { return caption_; }); }
  HRESULT AddButton(BSTR Caption, std::int32_t Answer) override {
    return SafeCall(IQAVDialog::IID, "qavhost", E_UNEXPECTED, [&] { buttons_.emplace_back(BStr::Wide(Caption), Answer); });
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
  HRESULT Set_CheckBoxText(BSTR) override { return S_OK; }
  VARIANT_BOOL Get_CheckBoxChecked() override { return VARIANT_FALSE; }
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

std::int32_t HostDialogs::CreateDialog(IQAVDialog** Dialog) {
  if (!Dialog) return 1;
  *Dialog = nullptr;
  return SafeCallOr(IQAVDialogs::IID, "qavhost", 1, [&] {
    *Dialog = ComPtr<IQAVDialog>(NewObject<HostDialog>(ComPtr<HostDialogs>(this))).Detach();
    return 0;
  });
}

String HostDialogs::Line(const ShownMessage& message) {
  return (message.caption.empty() ? String("message") : WideToUtf8(message.caption)) + ": " +
         WideToUtf8(message.text);
}

void HostDialogs::Show(const ShownMessage& message) {
  messages_.push_back(message);
  if (echo_) std::fprintf(stderr, "qavhost: %s\n", Line(message).c_str());
}
