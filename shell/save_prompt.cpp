/*
 * Shows the close handshake's save prompt as a warning dialog. It picks the quit or update set of
 * button texts and builds the message from the reason plus that set's closing line. It then maps
 * the pressed button's text back to a SavePromptAnswer, which it delivers through run_on_main.
 */
#include "shell/save_prompt.hpp"

#include <string>

namespace pexora::shell {

using platform::App;

namespace {

struct PromptTexts {
  const char* title;
  const char* retry;
  const char* leave;
  const char* cancel;
  const char* closing;
};

// Each set's retry, leave and cancel texts become the dialog's three buttons in that order, and
// classify matches against the same texts.
constexpr PromptTexts kQuitTexts{"退出前保存", "重试保存", "仍然退出", "取消退出",
                                 "选择“仍然退出”可能丢失尚未保存的修改。"};
constexpr PromptTexts kUpdateTexts{"安装更新前保存", "重试保存", "跳过保存并安装", "取消更新",
                                   "选择“跳过保存并安装”可能丢失尚未保存的修改。"};

const char* reason_text(SavePromptReason reason) {
  switch (reason) {
    case SavePromptReason::PageSilent:
      return "页面尚未响应保存请求，无法确认最近的修改已保存。";
    case SavePromptReason::FlushTimedOut:
      return "保存仍未完成。你可以继续重试，也可以取消操作，留在文档中。";
    case SavePromptReason::FlushFailed:
      return "最近的修改尚未全部保存。请重试保存，或取消后处理保存问题。";
    case SavePromptReason::CloseFailed:
      return "文档已完成本次保存，但窗口没有关闭。可以重试或取消操作。";
  }
  // Reached only for a value outside the four named reasons, which leaves the reason line empty.
  return "";
}

// A plain yes or no stands for the first or second button; anything else is cancel.
SavePromptAnswer classify(const PromptTexts& texts, const std::string& pressed) {
  // Matching is by exact text: pressing the leave button of kQuitTexts gives Leave, and any
  // unknown text, an empty one included, gives Cancel.
  if (pressed == texts.retry || pressed == "Yes") return SavePromptAnswer::Retry;
  if (pressed == texts.leave || pressed == "No") return SavePromptAnswer::Leave;
  return SavePromptAnswer::Cancel;
}

}  // namespace

void show_save_prompt(App& app, SavePromptReason reason, bool for_update,
                      std::function<void(SavePromptAnswer)> answered) {
  const PromptTexts& texts = for_update ? kUpdateTexts : kQuitTexts;
  platform::MessageDialog dialog;
  dialog.title = texts.title;
  dialog.message = std::string(reason_text(reason)) + "\n\n" + texts.closing;
  dialog.level = platform::MessageLevel::Warning;
  dialog.buttons = {texts.retry, texts.leave, texts.cancel};
  // The dialog is attached to the main window only when that window exists.
  if (app.window("main")) dialog.parent_label = "main";
  // texts refers to one of the two static constants, so capturing it by reference stays valid
  // after this function returns; the answer is classified at once and only the resulting enum is
  // carried to the main thread.
  app.show_message_dialog(std::move(dialog),
                          [&app, &texts, answered = std::move(answered)](const std::string& pressed) {
                            // Runs at once on the main thread, where the platform answers.
                            (void)app.run_on_main([answered, answer = classify(texts, pressed)] { answered(answer); });
                          });
}

}  // namespace pexora::shell
