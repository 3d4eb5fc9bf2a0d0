#include "shell/save_prompt.hpp"

#include "shell/quit_delegate.hpp"
#include "shell/updater/updater.hpp"

namespace pexora::shell {

using platform::App;
using Tag = ClosePhase::Tag;

namespace {

struct PromptTexts {
  const char* title;
  const char* retry;
  const char* leave;
  const char* cancel;
  const char* closing;
};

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
  return "";
}

enum class Answer { Retry, Leave, Cancel };

Answer classify(const SavePromptContext& prompt, const std::string& pressed) {
  if (pressed == prompt.retry_label || pressed == "Yes") return Answer::Retry;
  if (pressed == prompt.leave_label || pressed == "No") return Answer::Leave;
  return Answer::Cancel;
}

}  // namespace

void show_save_prompt(App& app, std::uint64_t epoch, SavePromptReason reason) {
  if (!app.is_main_thread()) {
    (void)app.run_on_main([&app, epoch, reason] { show_save_prompt(app, epoch, reason); });
    return;
  }
  bool update_set = false;
  if (auto hs = app.state().get<CloseHandshake>()) {
    update_set = hs->with([&](CloseFields& f) {
      return f.epoch == epoch && f.phase.tag != Tag::Idle && f.phase.kind == CloseKind::InstallUpdate;
    });
  }
  const PromptTexts& texts = update_set ? kUpdateTexts : kQuitTexts;
  platform::MessageDialog dialog;
  dialog.title = texts.title;
  dialog.message = std::string(reason_text(reason)) + "\n\n" + texts.closing;
  dialog.level = platform::MessageLevel::Warning;
  dialog.buttons = {texts.retry, texts.leave, texts.cancel};
  SavePromptContext prompt{epoch, texts.retry, texts.leave, update_set};

  if (app.window("main")) dialog.parent_label = "main";
  // Nothing waits for the answer; it arrives on the main thread.
  app.show_message_dialog(std::move(dialog), [&app, prompt = std::move(prompt)](const std::string& pressed) {
    on_save_prompt_answer(app, prompt, pressed);
  });
}

void on_save_prompt_answer(App& app, const SavePromptContext& prompt, const std::string& pressed) {
  if (!app.is_main_thread()) {
    (void)app.run_on_main([&app, prompt, pressed] { on_save_prompt_answer(app, prompt, pressed); });
    return;
  }
  const Answer answer = classify(prompt, pressed);
  auto hs = app.state().get<CloseHandshake>();
  if (!hs) return;
  struct Outcome {
    bool act = false;
    CloseKind kind = CloseKind::CloseMainWindow;
    std::uint64_t epoch = 0;
  };
  const Outcome out = hs->with([&](CloseFields& f) -> Outcome {
    // An answer for an attempt that moved on changes nothing.
    if (f.epoch != prompt.epoch || f.phase.tag != Tag::Failed) return {};
    const CloseKind kind = f.phase.kind;
    f.hidden_close_epoch.reset();
    if (answer == Answer::Retry) {
      ++f.epoch;
      f.phase = ClosePhase{Tag::Requested, kind, {}};
    } else {
      f.phase = ClosePhase{};
    }
    return {true, kind, f.epoch};
  });
  if (!out.act) return;

  switch (answer) {
    case Answer::Retry:
      // A pending termination request stays pending for the new attempt.
      emit_lifecycle(app, "before-close", out.epoch);
      spawn_close_watchdog(app, out.epoch);
      return;
    case Answer::Leave:
      switch (out.kind) {
        case CloseKind::CloseMainWindow:
          if (auto main = app.window("main")) (void)main->destroy();
          return;
        case CloseKind::QuitApp:
          if (!reply_should_terminate(app, true)) exit_application(app, 0);
          return;
        case CloseKind::InstallUpdate:
          updater::install_downloaded_update(app, prompt.epoch);
          return;
      }
      return;
    case Answer::Cancel:
      (void)reply_should_terminate(app, false);
      if (prompt.update_set) updater::cancel_install_at_prompt(app);
      emit_lifecycle(app, "close-cancelled", prompt.epoch);
      return;
  }
}

}  // namespace pexora::shell
